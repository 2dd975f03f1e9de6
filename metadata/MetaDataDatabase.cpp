// The image database's prototypes, its path lookup by text and its copy.
#include "metadata/MetaDataDatabase.h"

#include "metadata/BinaryMetaData.h"
#include "metadata/TextualMetaData.h"

namespace Nv::OstrelC {

// RegisterMetaType copies the prototype it is given, so one local binary value can serve all five
// binary kinds. Calling this a second time prints "Key is already here" once per kind and keeps
// the first prototypes.
void CMetaDataDatabase::RegisterInternalTypes()
{
    const CBinaryMetaData binary;
    for (std::uint32_t kind : {MetaKind::kGeoTiff, MetaKind::kTiff, MetaKind::kExif, MetaKind::kNorvale, MetaKind::kGps})
        RegisterMetaType(kind, binary);
    RegisterMetaType(MetaKind::kXmp, CTextualMetaData());
}

CMetaDataBaseClass* CMetaDataDatabase::GetMetaObjectByString(const std::string& path)
{
    // With create false, a missing value gives null and nothing is inserted.
    return LookupObjectPath(path, false);
}

std::unique_ptr<CMetaDataDatabase> CMetaDataDatabase::Copy() const
{
    auto copy = std::make_unique<CMetaDataDatabase>();
    // CopyTreeFrom copies only the base's prototypes and tree. The lens range fields belong to
    // this class, so they are set by hand below; a field added here and left out of this list
    // keeps its default in every copy.
    copy->CopyTreeFrom(*this);
    copy->m_FocalLengthMin = m_FocalLengthMin;
    copy->m_FocalLengthMax = m_FocalLengthMax;
    copy->m_MaxApertureFNumber = m_MaxApertureFNumber;
    copy->m_MinApertureFNumber = m_MinApertureFNumber;
    copy->m_LensRangeValid = m_LensRangeValid;
    return copy;
}

} // namespace Nv::OstrelC
