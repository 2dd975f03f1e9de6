#pragma once
// The metadata database of one image: the tree of named lists ("tiff",
// "exif", "gps", "geotiff", "norvale", "xmp") with the prototypes of its
// record kinds, and the lens range that the import from the raw file
// derives from the maker's capture tags.
#include <string>

#include "metadata/MetaDataDatabaseBase.h"

namespace Nv::OstrelC {

class CMetaDataDatabase : public CMetaDataDatabaseBase {
public:
    // Prototypes: an empty binary value for the kinds 7, 5, 1, 2 and 3, an
    // empty text for kind 4 (the XMP namespaces); the root (0) has none.
    void RegisterInternalTypes();

    // LookupObjectPath(path, false).
    CMetaDataBaseClass* GetMetaObjectByString(const std::string& path);

    // Lens range: shortest and longest focal length in millimetres, the
    // f-numbers at the largest and smallest aperture, and whether they were
    // read without failure (all 0 and false until the import sets them).
    float GetFocalLengthMin() const { return m_FocalLengthMin; }
    float GetFocalLengthMax() const { return m_FocalLengthMax; }
    float GetMaxApertureFNumber() const { return m_MaxApertureFNumber; }
    float GetMinApertureFNumber() const { return m_MinApertureFNumber; }
    bool IsLensRangeValid() const { return m_LensRangeValid; }

protected:
    float m_FocalLengthMin = 0.0f;
    float m_FocalLengthMax = 0.0f;
    float m_MaxApertureFNumber = 0.0f;
    float m_MinApertureFNumber = 0.0f;
    bool m_LensRangeValid = false;
};

} // namespace Nv::OstrelC
