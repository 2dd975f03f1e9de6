// The metadata blocks of the JPEG and JPEG 2000 files.
#include "C/Source/WriterMetadataBlocks.h"

#include <cstdio>

#include "metadata/BinaryTiffSerializer.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpSerializer.h"

namespace Nv::OstrelC {

namespace {
// The padding block of the packet: room for a later editor to grow it in
// place.
constexpr std::uint32_t kXmpPaddingBlock = 1024;
} // namespace

CMetaDataList* WritableRootList(CMetaDataDatabase& database, const char* name)
{
    CMetaDataList* list = database.GetRoot().LookupList(name);
    return list && list->IsWritable() ? list : nullptr;
}

bool WriteRootList(CMetaDataDatabase& database, const char* name, TiffAndExifAndGpsBinaryWriter& block)
{
    CMetaDataList* list = WritableRootList(database, name);
    if (!list)
        return false;
    list->Write(name, block);
    return true;
}

std::string BuildXmpPacket(CMetaDataDatabase& database, std::uint32_t minimumSize)
{
    auto* file = dynamic_cast<CXmpFile*>(WritableRootList(database, "xmp"));
    if (!file) {
        std::printf("Did not find xmp block\n");
        return {};
    }
    std::printf("Found xmp list\n");
    XmpWriter writer(minimumSize, kXmpPaddingBlock);
    file->Write("xmp", writer);
    return writer.GetText();
}

} // namespace Nv::OstrelC
