#pragma once
// File writers: each constructor writes one whole file from a bitmap and the
// metadata of the raw image it came from; the object keeps nothing.
//
// - The bitmap must have a file form (RGB8, RGB16, RGBA8, Gray8, Gray16,
//   RGBA16): any other kind throws code 31 "Image format not supported" and
//   no file is made. Padded rows are written as the packed picture.
// - An empty RawImage throws code 19 "Raw image not referencing a real
//   image".
// - The forms without a MetaDataBase write from a fresh database read from
//   the raw file; the forms with one write a copy of its database (see
//   MetaDataBase.h), which the write completes as the options ask; the
//   handle's database stays as it was.
// - Every failure of the write throws SdkException with the writer's code
//   and text; a write failing after the file was opened leaves the partial
//   file on disk.
// - Narrow paths are used as their bytes (UTF-8 on Linux); wide paths are
//   converted to UTF-8.
#include <string>

#include "Ostrel/BitmapImage.h"
#include "Ostrel/Export.h"
#include "Ostrel/MetaDataBase.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/WriterOptions.h"

namespace Nv::Ostrel {

// TIFF: rows or square tiles, uncompressed or LZW (TiffConfig), with the
// EXIF, GPS, IPTC, XMP and ICC data the options ask for.
class OSTREL_EXPORT TiffWriter {
public:
    TiffWriter(std::string path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata, TiffConfig& options);
    TiffWriter(std::wstring path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata,
               TiffConfig& options);
    TiffWriter(std::string path, BitmapImage& bitmap, RawImage& image, TiffConfig& options);
    TiffWriter(std::wstring path, BitmapImage& bitmap, RawImage& image, TiffConfig& options);
};

// Baseline JPEG of an 8-bit bitmap (16-bit ones throw code 4) with EXIF,
// thumbnail, GPS and XMP as the options ask.
class OSTREL_EXPORT JpegWriter {
public:
    JpegWriter(std::string path, BitmapImage& bitmap, RawImage& image, JpegConfig& options);
    JpegWriter(std::string path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata, JpegConfig& options);
};

// JPEG 2000 (JP2 file), lossless or at a ratio, metadata in uuid boxes.
class OSTREL_EXPORT Jp2Writer {
public:
    Jp2Writer(std::string path, BitmapImage& bitmap, RawImage& image, Jp2Config& options);
    Jp2Writer(std::string path, BitmapImage& bitmap, RawImage& image, MetaDataBase& metadata, Jp2Config& options);
};

// Plain (text) PGM: the luminance of the bitmap; no metadata.
class OSTREL_EXPORT PgmWriter {
public:
    PgmWriter(std::string path, BitmapImage& bitmap, RawImage& image);
};

} // namespace Nv::Ostrel
