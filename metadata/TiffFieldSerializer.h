#pragma once
// TiffAndExifAndGpsWriter: the metadata lists as fields of a TIFF file that
// libtiff is writing.
//
// Records of the TIFF (5) and GeoTIFF (7) lists become fields of the
// directory being built (directory 0). An EXIF (1) or GPS (3) list opens
// libtiff's EXIF or GPS custom directory at its start; at its end the custom
// directory is written, directory 0 is made current again (re-read from the
// file, which is why the file writer writes directory 0 first) and ExifIFD
// (34665) or GPSInfo (34853) is set to the new directory's offset.
//
// A value is handed to libtiff in the form libtiff's own definition of the
// field asks for, not in the form the value happens to be stored in: the
// definition decides between a value, a pointer to a fixed number of
// elements, and a count with a pointer, and the element type (a RATIONAL
// field may take floats or doubles). libtiff reads its variable arguments by
// that definition, so a mismatch would read the wrong argument or copy past
// the end of the value. So each value is converted element by element:
// - numbers (integer, rational, FLOAT and DOUBLE values) go into numeric
//   fields when every element fits the field's type (whole numbers for
//   integer fields, no negative numbers for unsigned ones, no zero
//   denominators);
// - texts go into ASCII fields, ended by a NUL;
// - BYTE and UNDEFINED bytes go into BYTE, SBYTE and UNDEFINED fields (so
//   ExifVersion, FileSource or SceneType reach TIFF files as they reach JPEG
//   files);
// - a field of fixed count needs at least that many elements.
// Anything else is left out (Write answers false): a tag libtiff does not
// know in the current directory, a tag whose setter takes several separate
// values or per-sample tables (PageNumber, HalftoneHints, YCbCrSubsampling,
// DotRange, TransferFunction, ColorMap), a tag that locates data in the
// source file (TiffFieldSerializerTags.h), and records of a custom directory
// that could not be opened. A value that is not binary, or a key that is not
// a tag number, prints "Unexpected data - not compatible with writer".
#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

#include "metadata/MetaDataWriter.h"

namespace Nv::OstrelC {

class CBinaryMetaData;

class TiffAndExifAndGpsWriter : public CMetaDataWriter {
public:
    explicit TiffAndExifAndGpsWriter(TIFF* tiff);

    // EXIF and GPS lists: opens the custom directory (false when libtiff
    // cannot). Other lists: true.
    bool WriteListStart(const std::string& name, CMetaDataList& list) override;
    // EXIF and GPS lists: writes the custom directory, makes directory 0
    // current and points it at the custom directory; false, changing nothing
    // further, when a step fails. Other lists: true.
    bool WriteListEnd(const std::string& name, CMetaDataList& list) override;
    // Sets the record as a field of the current directory; false when it is
    // left out or libtiff refuses it.
    bool Write(const std::string& listName, const std::string& key, CMetaDataBaseClass& value) override;

    // True once an EXIF or GPS directory could not be opened, written or
    // pointed to: the file then lacks part of its metadata. Records left
    // out for their form are no such failure.
    bool HasDirectoryFailure() const { return m_DirectoryFailure; }

private:
    enum class EOpened { ePlain, eCustom, eSkipped };

    TIFF* m_Tiff;
    std::vector<EOpened> m_Open;
    std::vector<std::uint32_t> m_OpenKinds;
    bool m_DirectoryFailure = false;
};

// Sets one value as field `tag` of the current directory by libtiff's
// definition of the field (rules above). False when the value does not fit
// the field or libtiff refuses it.
bool SetTiffFieldFromValue(TIFF* tiff, std::uint32_t tag, const CBinaryMetaData& value);

} // namespace Nv::OstrelC
