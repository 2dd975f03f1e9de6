// The image database's prototypes and its path lookup by text.
#include "metadata/MetaDataDatabase.h"

#include "metadata/BinaryMetaData.h"
#include "metadata/TextualMetaData.h"

namespace Nv::OstrelC {

void CMetaDataDatabase::RegisterInternalTypes()
{
    const CBinaryMetaData binary;
    for (std::uint32_t kind : {MetaKind::kGeoTiff, MetaKind::kTiff, MetaKind::kExif, MetaKind::kNorvale, MetaKind::kGps})
        RegisterMetaType(kind, binary);
    RegisterMetaType(MetaKind::kXmp, CTextualMetaData());
}

CMetaDataBaseClass* CMetaDataDatabase::GetMetaObjectByString(const std::string& path)
{
    return LookupObjectPath(path, false);
}

} // namespace Nv::OstrelC
