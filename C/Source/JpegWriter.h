#pragma once
// CJpegWriter: an 8-bit bitmap as a baseline JPEG file with its metadata.
//
// The file: SOI, the JFIF APP0 segment, an APP1 "Exif" segment, an APP1 XMP
// segment (option xmp), the image, EOI.
// - Bitmaps: format 1 RGB, 3 B, G, R, 4 alpha first then R, G, B (the alpha
//   is not stored), 5 grey; rows read packed. Quality from the options,
//   baseline tables.
// - The EXIF segment holds the binary TIFF block: IFD0 from the tiff list
//   (completed by CImageExportCommon, with YCbCrPositioning) and the
//   geotiff list; the EXIF directory from the exif list (option exif; a
//   format-1 write adds ComponentsConfiguration 4, 5, 6, 0 to it); the GPS
//   directory from the gps list (option gps); IFD1 with a quality-80 JPEG
//   thumbnail of half the preview's longer side, when one can be made.
// - A segment holds at most 65533 bytes: a thumbnail too large for the
//   block is halved until it fits (none below 40 pixels), and the XMP
//   packet's padding is cut to fit. Metadata that still does not fit is
//   refused by the library: code 10.
// - The XMP segment: the XMP namespace URI, a NUL, the packet (empty when
//   the database has no XMP file).
//
// Failures record the latest error with the unit CJpegWriter:
//   35 "argument cannot be a null pointer": a null path, bitmap, options or
//      database (no file);
//   4 "Bitmap format not supported. Jpeg only support 8 bits": a format
//      other than 1, 3, 4, 5 (no file);
//   10 "Format is not supported": bits or samples that are not the
//      format's; other faults of the record give 10 with their reason (no
//      file);
//   6 "Can't open %s\n";
//   4 "Failed to write JPEG IFD0. Cannot retrieve image IFD0.";
//   30 "Failed to compress buffer": a row refused;
//   10 "Error using LibJPEG: %s": a fatal error of the JPEG library (a side
//      above 65500, a segment too long, a failed write) or an exception;
//   10 "Failed to write file": the close failed.
// The process never ends on a library error, and after the file was opened
// a failure leaves the partial file.
//
// The write completes the database it is given; the forms without a
// database write from a fresh one read from the source image and dropped
// afterwards.
#include "C/Source/BitmapImageRep.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/JpegWriterMemory.h"
#include "Ostrel/WriterOptions.h"

namespace Nv::OstrelC {

class CMetaDataDatabase;
using Nv::Ostrel::JpegConfig;

class CJpegWriter {
public:
    static ErrorCode WriteJpeg(const char* path, BitmapImageRep* image, void* sourceImage,
                               CMetaDataDatabase* database, JpegConfig* options);
    // The path given in UTF-8 to the narrow form.
    static ErrorCode WriteJpeg(const wchar_t* path, BitmapImageRep* image, void* sourceImage,
                               CMetaDataDatabase* database, JpegConfig* options);
    static ErrorCode WriteJpeg(const char* path, BitmapImageRep* image, void* sourceImage, JpegConfig* options);
    static ErrorCode WriteJpeg(const wchar_t* path, BitmapImageRep* image, void* sourceImage, JpegConfig* options);
};

} // namespace Nv::OstrelC
