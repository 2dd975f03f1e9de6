#pragma once
// CTiffWriter: an output bitmap as a TIFF file, through libtiff.
//
// Directory 0 holds the image (rows, or square tiles of 512, 1024 or 2048
// pixels; uncompressed or LZW) with the tiff list of the image's metadata,
// the GeoTIFF fields, pointers to an EXIF and a GPS directory, an IPTC
// block, the XMP packet and an ICC profile, as the options ask; directory 1
// holds a reduced 8-bit RGB thumbnail when one can be made.
//
// - Samples are written red, green, blue(, alpha): blue-first rows and rows
//   with their fourth sample first are reordered row by row (or tile by
//   tile) while they are handed to libtiff; the image is never copied whole.
//   A fourth sample is written as unassociated alpha.
// - Rows are read packed; a record whose stride is neither 0 nor the packed
//   row, or that does not describe its pixels, is refused before a file is
//   made.
// - Narrow paths are opened as given; wide paths as their UTF-8 bytes,
//   independent of the process locale (which the writer never changes).
// - Every failure records the thread's latest error (unit CTiffWriter) and
//   returns its code: 35 for the file, its directories and the options, 10
//   for refused pixels. A failed write leaves the partial file on disk.
// - One writer object per call; writes on several threads at once are
//   independent.
#include <cstdint>
#include <vector>

#include <tiffio.h>

#include "C/Source/ErrorCodes.h"
#include "C/Source/ImageExportCommon.h"

namespace Nv::OstrelC {

class CMetaDataDatabase;

class CTiffWriter {
public:
    // The whole write, completing and using the given database (the image's
    // own or a private one); a null database gives 35.
    ErrorCode WriteTiff(const wchar_t* path, BitmapImageRep* image, void* sourceImage, CMetaDataDatabase* database,
                        TiffConfig* options);
    ErrorCode WriteTiff(const char* path, BitmapImageRep* image, void* sourceImage, CMetaDataDatabase* database,
                        TiffConfig* options);
    // As above with a private database read afresh from the source image
    // and dropped afterwards (none for a null source image: 35).
    ErrorCode WriteTiff(const wchar_t* path, BitmapImageRep* image, void* sourceImage, TiffConfig* options);
    ErrorCode WriteTiff(const char* path, BitmapImageRep* image, void* sourceImage, TiffConfig* options);

    // The pixels of the open file's current directory, rows of
    // width x bytesPerPixel bytes; 10 when libtiff refuses one.
    ErrorCode WriteImageDataAsScanlines(unsigned char* data, int width, int height, int bytesPerPixel);
    ErrorCode WriteImageDataAsTiles(unsigned char* data, int width, int height, TiffTileSize tileSize,
                                    int bytesPerPixel);

private:
    ErrorCode Write(const char* path, BitmapImageRep* image, void* sourceImage, CMetaDataDatabase* database,
                    TiffConfig* options);
    ErrorCode WriteThumbnail(CImageExportCommon& common);
    // Copies one row of pixels into out in written sample order.
    void ReorderRow(const unsigned char* in, unsigned char* out, std::uint64_t pixels) const;

    TIFF* m_Tiff = nullptr;
    // How the source's samples map to the written order; identity unless
    // the bitmap's format stores them otherwise.
    SampleOrder m_Order{};
    bool m_Reorder = false;
    int m_BytesPerSample = 1;
    std::vector<unsigned char> m_Row;
};

} // namespace Nv::OstrelC
