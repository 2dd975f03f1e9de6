// Completing an image's metadata for the file being written: the layout and
// software tags, the EXIF additions, the XMP serial number, and the lists of
// the main image directory.
#include "C/Source/ImageExportCommon.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"

namespace Nv::OstrelC {

namespace {

// The Software text (tag 305) put into the tiff list of every file written.
constexpr char kSoftware[] = "Norvale Ostrel";
// EXIF ColorSpace values: 1 for sRGB, 65535 for uncalibrated.
constexpr std::uint16_t kColorSpaceSrgb = 1;
constexpr std::uint16_t kColorSpaceUncalibrated = 65535;

// Builds a one-value SHORT record for tag; TiffLong below does the same for a LONG.
CTiffData TiffShort(std::uint32_t tag, std::uint16_t value)
{
    return CTiffData(tag, value, false);
}

CTiffData TiffLong(std::uint32_t tag, std::uint32_t value)
{
    return CTiffData(tag, &value, 1, false);
}

} // namespace

CImageExportCommon::CImageExportCommon(BitmapImageRep* image, void* sourceImage, ImageExportCommonConfig* options,
                                       CMetaDataDatabase* database)
    : m_Database(database), m_Image(image), m_SourceImage(sourceImage), m_Options(options)
{
    // The bitmap's sizes are taken first; the list completions then run once per write, EXIF and
    // XMP only when the options ask for them.
    BuildCommonData();
    ExtendGeoTiff();
    ExtendTiff();
    if (m_Options && m_Options->exif)
        ExtendExif();
    if (m_Options && m_Options->xmp)
        ExtendXmp();
}

void CImageExportCommon::BuildCommonData()
{
    m_BitsPerSample = m_Image ? m_Image->bitsPerSample : 0;
    m_SamplesPerPixel = m_Image ? m_Image->samplesPerPixel : 0;
    // Integer bytes per pixel: 16 bits by 3 samples gives 6, 8 bits by 4 samples gives 4; 0 when
    // there is no bitmap.
    m_BytesPerPixel = m_BitsPerSample * m_SamplesPerPixel / 8;
}

void CImageExportCommon::ExtendTiff()
{
    if (!m_Database)
        return;
    // A capture without TIFF fields (XRQ) has no tiff list; the file being
    // written needs one for its main directory all the same.
    CMetaDataList* tiff = m_Database->GetRoot().LookupList("tiff");
    if (!tiff)
        tiff = m_Database->Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    // When even the insert gives no list, the three tags are skipped and the write goes on.
    if (!tiff)
        return;
    tiff->Insert(TiffShort(274, 1)); // Orientation: the pixels are written upright
    tiff->Insert(TiffShort(284, 1)); // PlanarConfiguration: interleaved
    tiff->Insert(CTiffData(305, std::string(kSoftware), false));
}

void CImageExportCommon::ExtendExif()
{
    if (!m_Database || !m_Image)
        return;
    CMetaDataList* exif = m_Database->GetRoot().LookupList("exif");
    if (!exif)
        return;
    // Copies the capture's tag 258 into EXIF tag 42033; ExtendXmp reads the same tag 258 for its
    // SerialNumber.
    m_Database->CopyNorvaleTagToExif(258, 42033); // BodySerialNumber
    const std::uint32_t width = m_Image->width;
    const std::uint32_t height = m_Image->height;
    // PixelXDimension and PixelYDimension describe the bitmap being written, not the capture.
    exif->Insert(CExifData(40962, &width, 1, false));
    exif->Insert(CExifData(40963, &height, 1, false));
    exif->Insert(CExifData(40960, std::vector<std::uint8_t>{'0', '1', '0', '0'}, false)); // FlashpixVersion
    // EXIF names only sRGB; any other space is "uncalibrated".
    const std::uint16_t space = m_Image->colorSpace == 1 ? kColorSpaceSrgb : kColorSpaceUncalibrated;
    exif->Insert(CExifData(40961, space, false));
}

void CImageExportCommon::ExtendXmp()
{
    if (!m_Database)
        return;
    // Only a list that really is an XMP file is extended; anything else, or no list, is left alone
    // without a message.
    auto* file = dynamic_cast<CXmpFile*>(m_Database->GetRoot().LookupList("xmp"));
    if (!file)
        return;
    CMetaDataList* aux = dynamic_cast<CXmpNameSpace*>(file->LookupList("aux"));
    if (!aux) {
        std::printf("Could not find aux list\n");
        return;
    }
    if (const CBinaryMetaData* serial = m_Database->LookupNorvaleTag(258)) {
        bool error = false;
        // A serial number of another type still inserts SerialNumber, with empty text.
        const std::string text = serial->GetType() == TiffType::kAscii ? serial->GetString(error) : std::string();
        aux->Insert(CXmpData("SerialNumber", text, false));
    }
}

CMetaDataList* CImageExportCommon::GetTiffIFD0()
{
    if (!m_Database || !m_Image)
        return nullptr;
    CMetaDataList* tiff = m_Database->GetRoot().LookupList("tiff");
    if (!tiff)
        return nullptr;
    // Width and height go in as LONG, the per-pixel counts as SHORT, all taken from the bitmap at
    // the time of the call.
    tiff->Insert(TiffLong(256, m_Image->width));
    tiff->Insert(TiffLong(257, m_Image->height));
    tiff->Insert(TiffShort(277, m_Image->samplesPerPixel));
    tiff->Insert(TiffShort(258, m_Image->bitsPerSample));
    // PhotometricInterpretation 1 (BlackIsZero) for one sample, 2 (RGB) for three or four.
    tiff->Insert(TiffShort(262, m_Image->samplesPerPixel < 2 ? 1 : 2)); // grey or RGB
    return tiff;
}

CMetaDataList* CImageExportCommon::GetJPEGIFD0()
{
    if (!m_Database)
        return nullptr;
    CMetaDataList* tiff = m_Database->GetRoot().LookupList("tiff");
    if (!tiff)
        return nullptr;
    // Only the JPEG writer's directory gets tag 531; its tiff list gets no size tags from here.
    tiff->Insert(TiffShort(531, 1)); // YCbCrPositioning: centred
    return tiff;
}

} // namespace Nv::OstrelC
