#pragma once
// What the TIFF, JPEG and JPEG 2000 writers share.
//
// CImageExportCommon is built once per write, after the output is opened. It
// binds the output bitmap, the source raw image (a CaptureImage, or null),
// the writer options and the metadata database the write uses, and on
// construction completes that database for the file being written:
// - "tiff": Orientation 1, PlanarConfiguration 1 and the Software text (the
//   list is created when the raw file had none, as an XRQ capture has not);
// - "exif" (option exif): BodySerialNumber from the capture's serial number,
//   PixelX/YDimension, FlashpixVersion "0100" and ColorSpace (1 for an sRGB
//   bitmap, 65535 "uncalibrated" for any other);
// - "geotiff": the GeoTIFF tags and the GeoKeyDirectory with its parameter
//   lists, built from the options' entries (refused entries print a line
//   and are skipped);
// - the XMP packet (option xmp): aux:SerialNumber.
// Every completion edits the database it was given, which keeps them (with
// the image's own database, a later write would carry them): the public
// writers give it a copy of the client's database (api/WriterDatabaseCopy.h).
//
// The free helpers serve all writers: the thumbnail down-sampler and the
// 16-to-8-bit reduction (new[] pixels the writer frees with delete[]), the
// allocation callback for stored previews, the UTF-8 form of a wide path,
// the check of a bitmap record before a file is made, and the place of the
// red, green, blue and alpha samples within a pixel of each format.
#include <cstdint>
#include <string>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/ErrorCodes.h"
#include "Ostrel/WriterOptions.h"

namespace Nv::OstrelC {

using Nv::Ostrel::GeoTiffEntry;
using Nv::Ostrel::ImageExportCommonConfig;
using Nv::Ostrel::Jp2Config;
using Nv::Ostrel::JpegConfig;
using Nv::Ostrel::TiffConfig;
using Nv::Ostrel::TiffTileSize;

class CMetaDataDatabase;
class CMetaDataList;

class CImageExportCommon {
public:
    // Stores the pointers and completes the database (nothing when it is
    // null). image and options must not be null; sourceImage may be.
    CImageExportCommon(BitmapImageRep* image, void* sourceImage, ImageExportCommonConfig* options,
                       CMetaDataDatabase* database);

    void BuildCommonData();
    void ExtendGeoTiff();
    void ExtendTiff();
    void ExtendExif();
    void ExtendXmp();

    // The tiff list with ImageWidth, ImageLength, SamplesPerPixel,
    // BitsPerSample and PhotometricInterpretation of the bitmap added; null
    // without a database.
    CMetaDataList* GetTiffIFD0();
    // The tiff list with YCbCrPositioning 1 added; null without a database.
    CMetaDataList* GetJPEGIFD0();

    // The thumbnail: the stored preview of the source image, or (option
    // thumbnailFromImage) the bitmap reduced to the preview's longer side
    // (640 when there is no preview), or kept at its own longer side when
    // that is smaller; then reduced to 8 bits (toEightBit)
    // and halved (halve). Its pixels come from new[]; the caller frees them
    // with delete[]. When the preview cannot be read, error receives the
    // code and the record is empty (no pixels); else error is 0.
    BitmapImageRep CreateThumbnail(ErrorCode& error, bool halve, bool toEightBit);

    int GetBitsPerSample() const { return m_BitsPerSample; }
    int GetBytesPerPixel() const { return m_BytesPerPixel; }
    int GetSamplesPerPixel() const { return m_SamplesPerPixel; }

private:
    CMetaDataDatabase* m_Database;
    BitmapImageRep* m_Image;
    void* m_SourceImage;
    ImageExportCommonConfig* m_Options;
    int m_BitsPerSample = 0;
    int m_BytesPerPixel = 0;
    int m_SamplesPerPixel = 0;
};

// Where a format keeps its colours: the sample index of red, green and blue
// within a pixel (all 0 for grey) and of the alpha (-1 when none).
// Format 3 holds blue, green, red; formats 4 and 7 hold the fourth sample
// first, then red, green, blue.
struct SampleOrder {
    int samples = 0; // samples per pixel
    int red = 0;
    int green = 0;
    int blue = 0;
    int alpha = -1;
};
// False for a format that is none of 1 to 7.
bool GetSampleOrder(std::uint32_t format, SampleOrder& order);

// Why the record cannot be written, or null when it can: pixels present,
// both sides non-zero, a format of 1 to 7 with its own bits and samples per
// pixel, a stride of 0 or the packed row, and a byte size that holds every
// packed row.
const char* CheckOutputBitmap(const BitmapImageRep* image);

// A new RGB bitmap (8 or 16 bits like the source, colour space 1) whose
// longer side is longSide, every output sample filtered with
// simpleSubSample away from the borders. The source is read packed and by
// its format (grey is replicated). A source of other than 8 or 16 bits
// prints "Image bits per sample (%d) is incorrect\n" and gives an all-zero
// record.
BitmapImageRep DownSampleBitmap(const BitmapImageRep* source, int longSide);

// The 14-weight filter of one output sample at p: the centre twice, the
// samples 1 and 2 pixels left, right, up and down, and the four diagonal
// neighbours; S samples between neighbouring pixels, rowPixels per row.
template <class T>
T simpleSubSample(const T* p, int rowPixels, int samplesPerPixel)
{
    const std::ptrdiff_t s = samplesPerPixel;
    const std::ptrdiff_t r = std::ptrdiff_t(rowPixels) * s;
    const std::int64_t sum = 2 * std::int64_t(p[0]) + p[-s] + p[-2 * s] + p[s] + p[2 * s] + p[-r] + p[-2 * r] + p[r] +
                             p[2 * r] + p[-r - s] + p[-r + s] + p[r - s] + p[r + s];
    return static_cast<T>(static_cast<float>(sum) / 14.0f);
}

// A new 8-bit RGB bitmap holding the high byte of each sample of a 16-bit
// source (read packed, by its format). An all-zero record for another depth.
BitmapImageRep Convert16_to_8bits(const BitmapImageRep* source);

// new[] of size bytes: the allocation callback for stored previews.
unsigned char* localAllocatorImageCommon(unsigned size);

// The path in UTF-8, whatever the process locale. Empty (a name no file
// can be opened under) for a null path or one holding an invalid code point
// (a lone surrogate, or beyond U+10FFFF); a surrogate pair is joined.
std::string wchar_to_char(const wchar_t* path);

} // namespace Nv::OstrelC
