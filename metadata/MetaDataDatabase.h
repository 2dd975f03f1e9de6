#pragma once
// The metadata database of one image: the tree of named lists ("tiff",
// "exif", "gps", "geotiff", "norvale", "xmp") with the prototypes of its
// record kinds, and the lens range that the import from the raw file
// derives from the maker's capture tags.
//
// The import (PopulateFromCaptureImage) reads the raw file through the
// image's tag queries and never fails: a missing tag, an unreadable one or
// an unexpected type only leaves that value out. The queries record their
// own failures as the thread's latest error, which the import ignores.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/MetaDataDatabaseBase.h"

namespace Nv::OstrelC {

class CaptureImage;
class CBinaryMetaData;

class CMetaDataDatabase : public CMetaDataDatabaseBase {
public:
    // Prototypes: an empty binary value for the kinds 7, 5, 1, 2 and 3, an
    // empty text for kind 4 (the XMP namespaces); the root (0) has none.
    void RegisterInternalTypes();

    // LookupObjectPath(path, false).
    CMetaDataBaseClass* GetMetaObjectByString(const std::string& path);

    // A database of its own for one write to complete and serialise: the
    // tree copied (new lists, the values shared), the prototypes and the
    // lens range. Only reads this one, so several writes may copy it at once
    // beside readers; what the copy is given never reaches this database.
    std::unique_ptr<CMetaDataDatabase> Copy() const;

    // ---- import from the raw file ----

    // The tiff, exif and norvale lists, the XMP packet, the EXIF values and
    // XMP properties derived from the capture tags, and the GPS fields of
    // the packet, in that order.
    void PopulateFromCaptureImage(CaptureImage& image);
    // "tiff": the TIFF fields of the include list, read-only.
    void ReadTiffTags(CaptureImage& image, const std::vector<unsigned>& include);
    // "exif": every TIFF and EXIF field but the MakerNote; the fields of the
    // not-writable list, and any other that is no EXIF field, are kept out
    // of written files.
    void ReadExifTags(CaptureImage& image, const std::vector<unsigned>& notWritable);
    // "norvale": the capture tags but the excluded ones, read-only.
    void ReadNorvaleData(CaptureImage& image, const std::vector<unsigned>& exclude);
    // The XMP packet (TIFF tag 700) into "xmp"; true when one was found and
    // read whole.
    bool ReadXmpData(CaptureImage& image);
    // Lens range, DateTimeDigitized, LensModel, LensSerialNumber,
    // ExifVersion, focal-plane resolution, 35 mm focal length, sensing
    // method, file source, scene type and lens specification. Creates the
    // exif list when the raw file gave none. Always true.
    bool ExtendExifData();
    // The maker value of capture tag from as EXIF tag to (a text as ASCII,
    // a number as LONG); false without an exif list, a maker value, or a
    // LONG or ASCII one.
    bool CopyNorvaleTagToExif(unsigned from, unsigned to);
    // The "gps" list from the packet's exif namespace.
    bool GenerateGpsTags(CaptureImage& image);
    // The tiff, aux, photoshop and xmp namespaces of the packet, made anew
    // from the EXIF and capture values (an XMP file with the standard head
    // and tail is created when the raw file had no packet).
    void ExtendXmpBlock();

    // The binary maker value of the capture tag, or null.
    CBinaryMetaData* LookupNorvaleTag(unsigned tag) const;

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

// The packet head and tail of an XMP file that the library makes itself.
std::string StandardXmpPacketHead();
inline constexpr char kStandardXmpPacketTail[] = "</rdf:RDF></x:xmpmeta>";

} // namespace Nv::OstrelC
