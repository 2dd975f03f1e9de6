// The libtiff-fields writer: directory handling of the list walk.
#include "metadata/TiffFieldSerializer.h"

#include <algorithm>
#include <cstdio>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataList.h"
#include "metadata/TiffFieldSerializerTags.h"

namespace Nv::OstrelC {

TiffAndExifAndGpsWriter::TiffAndExifAndGpsWriter(TIFF* tiff) : m_Tiff(tiff) {}

bool TiffAndExifAndGpsWriter::WriteListStart(const std::string& name, CMetaDataList& list)
{
    (void)name;
    const std::uint32_t kind = list.GetKind();
    // A list opened inside a skipped list is skipped too, so nothing below a failed custom
    // directory reaches directory 0.
    const bool skipped = !m_Open.empty() && m_Open.back() == EOpened::eSkipped;
    EOpened opened = skipped ? EOpened::eSkipped : EOpened::ePlain;
    if (kind == MetaKind::kExif || kind == MetaKind::kGps) {
        // One custom directory at a time: libtiff builds one directory at a
        // time, and creating a custom one drops the one being built.
        const bool inCustom = std::find(m_Open.begin(), m_Open.end(), EOpened::eCustom) != m_Open.end();
        // EXIF and GPS lists start as skipped and become custom only when libtiff creates the
        // directory; one nested in an open custom directory stays skipped without counting as a
        // failure.
        opened = EOpened::eSkipped;
        if (m_Tiff && !skipped && !inCustom) {
            const int failed = kind == MetaKind::kExif ? TIFFCreateEXIFDirectory(m_Tiff) : TIFFCreateGPSDirectory(m_Tiff);
            // libtiff's create calls answer 0 on success.
            if (failed == 0)
                opened = EOpened::eCustom;
            else
                m_DirectoryFailure = true;
        }
    }
    // Both stacks grow and shrink together, so the kind at the top always belongs to the state at
    // the top.
    m_Open.push_back(opened);
    m_OpenKinds.push_back(kind);
    return opened != EOpened::eSkipped;
}

bool TiffAndExifAndGpsWriter::WriteListEnd(const std::string& name, CMetaDataList& list)
{
    (void)name;
    (void)list;
    // An end with no matching start is refused.
    if (m_Open.empty())
        return false;
    const EOpened opened = m_Open.back();
    const std::uint32_t kind = m_OpenKinds.back();
    m_Open.pop_back();
    m_OpenKinds.pop_back();
    // Plain lists end with true and skipped ones with false, without touching libtiff.
    if (opened != EOpened::eCustom)
        return opened == EOpened::ePlain;
    std::uint64_t offset = 0;
    // The steps stop at the first failure: the custom directory is written, directory 0 is read
    // back, then the tag points to the new offset.
    const bool done = TIFFWriteCustomDirectory(m_Tiff, &offset) && TIFFSetDirectory(m_Tiff, 0) &&
                      TIFFSetField(m_Tiff, kind == MetaKind::kExif ? TIFFTAG_EXIFIFD : TIFFTAG_GPSIFD, offset) == 1;
    if (!done)
        m_DirectoryFailure = true;
    return done;
}

bool TiffAndExifAndGpsWriter::Write(const std::string& listName, const std::string& key, CMetaDataBaseClass& value)
{
    (void)listName;
    const auto* binary = dynamic_cast<const CBinaryMetaData*>(&value);
    const std::optional<std::uint16_t> tag = TiffTags::ParseTagKey(key);
    if (!binary || !tag) {
        std::printf("Unexpected data - not compatible with writer\n");
        return false;
    }
    // Null handle, skipped list or offset tag: refused silently, not recorded as a directory
    // failure.
    if (!m_Tiff || (!m_Open.empty() && m_Open.back() == EOpened::eSkipped) || TiffTags::IsFileOffsetTag(*tag))
        return false;
    return SetTiffFieldFromValue(m_Tiff, *tag, *binary);
}

} // namespace Nv::OstrelC
