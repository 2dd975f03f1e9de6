#pragma once
// CJp2Writer: a bitmap as a JP2 file, its metadata in two uuid boxes.
//
// The file, box by box (big-endian lengths that include the 8-byte box
// header):
//   "jP  " signature (12 bytes), "ftyp" brand "jp2 " (20 bytes),
//   "jp2h" (45 bytes) holding "ihdr" (height, width, components, bits - 1,
//   compression 7, colour unknown 1, no IPR) and "colr" (enumerated: 16
//   sRGB, 17 grey for one component);
//   "uuid" 05 37 CD AB 9D 0C 44 31 A7 2A FA 56 1F 2A 11 3E with the binary
//   TIFF block (IFD0 from the tiff and geotiff lists, the EXIF and GPS
//   directories from the exif and gps lists, each when the database has it);
//   "uuid" BE 7A CF CB 97 A9 42 E8 9C 71 99 94 91 E3 AF AC with the XMP
//   packet, only with the option xmp;
//   "jp2c" of length 0 (to the end of the file): the J2K codestream.
//
// The codestream: one quality layer at the ratio of compressionLevel (0
// lossless, 1 ratio 4, 3 ratio 16, any other 6 when a side is 600 or less,
// else 8), min(6, floor(log2(shorter side)) + 1) resolutions (the encoder
// refuses more than a side can be halved), the comment "Exported by
// Ostrel", encoded on `threads` encoder threads (the same bytes for any
// count). Components in R, G, B order whatever the bitmap's order, 8 or 16
// bits unsigned; formats 4 and 7 carry their alpha as the fourth component.
//
// Failures record the latest error with the unit CJp2Writer:
//   35 "argument cannot be a null pointer": a null path, bitmap, options or
//      database (no file);
//   10 "Format is not supported": a format outside 1 to 7, or bits or
//      samples that are not the format's (no file); other faults of the
//      record give 10 with their reason (no file);
//   10 "Cannot open file for writing";
//   10 "Failed to write file": a box or the close refused (full disk);
//   10 "Failed to encode Jpeg2000": the encoder or its output failed.
// After the file was opened a failure leaves the partial file.
//
// Rows are read packed. The write completes the database it is given
// (CImageExportCommon); the forms without a database write from a fresh one
// read from the source image and dropped afterwards.
#include <cstddef>
#include <cstdio>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/ErrorCodes.h"
#include "Ostrel/WriterOptions.h"

namespace Nv::OstrelC {

class CMetaDataDatabase;
using Nv::Ostrel::Jp2Config;

class CJp2Writer {
public:
    ErrorCode Export(const char* path, BitmapImageRep* image, void* sourceImage, CMetaDataDatabase* database,
                     Jp2Config* options);
    // The path given in UTF-8 to the narrow form.
    ErrorCode Export(const wchar_t* path, BitmapImageRep* image, void* sourceImage, CMetaDataDatabase* database,
                     Jp2Config* options);
    ErrorCode Export(const char* path, BitmapImageRep* image, void* sourceImage, Jp2Config* options);
    ErrorCode Export(const wchar_t* path, BitmapImageRep* image, void* sourceImage, Jp2Config* options);

    // The signature, file-type and header boxes; false when a write fails.
    bool WriteHeader(BitmapImageRep* image, Jp2Config* options, std::FILE* file);
    // The codestream at the file's position; false when encoding or writing
    // fails (OpenJPEG's messages go to standard output).
    bool WriteCompressedData(BitmapImageRep* image, Jp2Config* options, std::FILE* file);

    // Big-endian integers, byte by byte; false when a write fails.
    static bool WriteInt4(unsigned value, std::FILE* file);
    static bool WriteInt2(unsigned short value, std::FILE* file);

private:
    int m_Components = 0;      // of the codestream: the bitmap's samples per pixel
    int m_SamplesInMemory = 0; // pixel step of the bitmap
    int m_Precision = 0;       // bits per sample
    int m_ColorSpace = 0;      // OpenJPEG's colour space
};

// OpenJPEG's write function: the bytes to the FILE* user data; the count, or
// (size_t)-1 when the file took fewer (the stream then fails instead of
// retrying).
std::size_t WriteJp2Stream(void* buffer, std::size_t size, void* file);

// OpenJPEG's message handlers: "error %s\r\r", "warning %s\r\r" and
// "info %s\r\r" on standard output.
void Jp2ErrorHandler(const char* message, void* client);
void Jp2WarningHandler(const char* message, void* client);
void Jp2InfoHandler(const char* message, void* client);

} // namespace Nv::OstrelC
