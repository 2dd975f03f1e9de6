// The TIFF write: options and bitmap checked, directory 0 with the image
// and its metadata, the thumbnail directory, the EXIF and GPS directories,
// and the IPTC, XMP and ICC fields, each directory write checked.
#include "C/Source/TiffWriter.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "C/Source/CaptureImage.h"
#include "Ostrel/NvMetaDataBase.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "C/Source/TiffWriterIptc.h"
#include "metadata/BinaryMetaData.h"
#include "metadata/GeoTiffTags.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/TiffFieldSerializer.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpSerializer.h"

namespace Nv::OstrelC {

namespace {

// Unit text carried by every error this file records, so a client can tell a TIFF failure from
// those of the other writers.
constexpr const char* kUnit = ErrorUnit::kCTiffWriter;
// libtiff gathers encoded data in this buffer before it writes: a few MiB
// instead of a whole strip, which for one-strip images is the image.
constexpr tmsize_t kWriteBufferSize = 4 << 20;
// Block size handed to XmpWriter together with the options' minimum packet size when the XMP
// packet is serialised.
constexpr std::uint32_t kXmpBlockSize = 1024;

// Records InvalidArgument with the create-failed text and returns it; the file, its directories,
// the options and a missing database all fail through here, so these failures read alike to a
// client.
ErrorCode CreateFailed()
{
    return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kTiffCreateFailed);
}

// Closes the file on every way out; Release hands the close to the caller.
struct TiffFile {
    // A reference to the writer's own m_Tiff, not a copy: the explicit close at the end of Write
    // sets it to null, and the destructor then closes nothing a second time.
    TIFF*& tiff;
    ~TiffFile()
    {
        // Null after Write's own close; resetting afterwards leaves the writer holding no stale
        // handle.
        if (tiff)
            TIFFClose(tiff);
        tiff = nullptr;
    }
};

// The capture date of the IPTC block: DateTimeOriginal of the exif list.
std::string CaptureDate(CMetaDataDatabase& database)
{
    // A database without an exif list, or a list without the tag, gives an empty text, and
    // MakeIptcBlock then keeps its default date and time.
    const CMetaDataList* exif = database.GetRoot().LookupList("exif");
    const CMetaDataBaseClass* value = exif ? exif->Lookup(36867u) : nullptr;
    if (!value)
        return std::string();
    const auto* binary = dynamic_cast<const CBinaryMetaData*>(value);
    // Only an ASCII-typed binary value is read; any other kind prints a notice and yields an empty
    // text, which again keeps the default date.
    if (!binary || binary->GetType() != TiffType::kAscii) {
        std::printf("Could not read datetime for file\n");
        return std::string();
    }
    // The error flag from GetString is not examined; whatever text comes back is used as the date.
    bool error = false;
    return binary->GetString(error);
}

} // namespace

ErrorCode CTiffWriter::WriteTiff(const wchar_t* path, BitmapImageRep* image, void* sourceImage,
                                 CMetaDataDatabase* database, TiffConfig* options)
{
    // An empty name (a null path or an invalid code point) opens nothing.
    const std::string narrow = wchar_to_char(path);
    return Write(narrow.c_str(), image, sourceImage, database, options);
}

ErrorCode CTiffWriter::WriteTiff(const char* path, BitmapImageRep* image, void* sourceImage,
                                 CMetaDataDatabase* database, TiffConfig* options)
{
    return Write(path, image, sourceImage, database, options);
}

ErrorCode CTiffWriter::WriteTiff(const wchar_t* path, BitmapImageRep* image, void* sourceImage, TiffConfig* options)
{
    // The converted path goes through the narrow overload that builds a private database.
    const std::string narrow = wchar_to_char(path);
    return WriteTiff(narrow.c_str(), image, sourceImage, options);
}

ErrorCode CTiffWriter::WriteTiff(const char* path, BitmapImageRep* image, void* sourceImage, TiffConfig* options)
{
    // The database belongs to copy and lives only until Write returns.
    NvMetaDataBase copy(sourceImage, false);
    return Write(path, image, sourceImage, copy.GetDb(), options);
}

ErrorCode CTiffWriter::Write(const char* path, BitmapImageRep* image, void* sourceImage, CMetaDataDatabase* database,
                             TiffConfig* options)
{
    // Called on every write, ahead of the file being opened, so the GeoTIFF tags are known to
    // libtiff before any field is set.
    InstallGeoTiffTagExtender();

    // Everything that can be refused is refused before a file is made.
    if (!options || !database)
        return CreateFailed();
    // CheckOutputBitmap returns a reason for a bitmap it refuses and null otherwise; the reason is
    // placed in the message.
    if (const char* reason = CheckOutputBitmap(image))
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, ErrorText::kTiffBitmapInvalid, reason);
    // Width and height are cast to int further down, so a side that does not fit is refused here.
    if (image->width > INT_MAX || image->height > INT_MAX)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, ErrorText::kTiffBitmapInvalid,
                                "bitmap side beyond 2^31 pixels");
    // Only 0 (none) and 1 (LZW) are mapped below; any larger value is refused.
    if (options->compression > 1)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kTiffCompressionUnsupported);
    // The wide overloads produce an empty name for a null path or a bad code point, so both cases
    // end here.
    if (!path || !*path)
        return CreateFailed();

    // From this point on, a failure leaves a file on disk.
    m_Tiff = TIFFOpen(path, "w");
    if (!m_Tiff)
        return CreateFailed();
    // Closes the handle on every early return below.
    TiffFile file{m_Tiff};

    // A null source image is only reported; the write goes on.
    if (!sourceImage)
        std::printf("Could not cast capture image\n");

    CImageExportCommon common(image, sourceImage, options, database);
    TiffAndExifAndGpsWriter fields(m_Tiff);
    CMetaDataList* ifd0 = common.GetTiffIFD0();
    if (!ifd0)
        return CreateFailed();
    ifd0->Write("tiff", fields);

    const int bytesPerPixel = common.GetBytesPerPixel();
    const int width = static_cast<int>(image->width);
    const int height = static_cast<int>(image->height);
    // Reordering is switched on when red is not the first stored sample or a pixel has four
    // samples. Otherwise rows go to libtiff straight from the bitmap, with no row buffer.
    GetSampleOrder(image->format, m_Order);
    m_BytesPerSample = image->bitsPerSample / 8;
    m_Reorder = m_Order.red != 0 || m_Order.samples == 4;

    // libtiff picks the strip height from the packed row size; for example, 4000 pixels at 3 bytes
    // each gives a 12000-byte row.
    TIFFSetField(m_Tiff, TIFFTAG_ROWSPERSTRIP,
                 TIFFDefaultStripSize(m_Tiff, std::uint32_t(std::uint64_t(width) * bytesPerPixel)));
    TIFFSetField(m_Tiff, TIFFTAG_COMPRESSION, options->compression == 1 ? COMPRESSION_LZW : COMPRESSION_NONE);
    // The fourth sample is declared as unassociated alpha, matching the order that ReorderRow
    // writes.
    if (image->samplesPerPixel == 4) {
        const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(m_Tiff, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }

    ErrorCode code = ErrorCode::Success;
    if (options->tileSize != Nv::Ostrel::TiffTileSize_None) {
        code = WriteImageDataAsTiles(image->data, width, height, options->tileSize, bytesPerPixel);
        if (code != ErrorCode::Success)
            return OSTREL_SDK_ERROR(code, kUnit, "%s", ErrorText::kTiffTilesFailed);
    } else {
        // The bounded write buffer is set up only on the scanline path.
        if (!TIFFWriteBufferSetup(m_Tiff, nullptr, kWriteBufferSize))
            return CreateFailed();
        code = WriteImageDataAsScanlines(image->data, width, height, bytesPerPixel);
        if (code != ErrorCode::Success)
            return OSTREL_SDK_ERROR(code, kUnit, "%s", ErrorText::kTiffScanlinesFailed);
    }

    // GeoTIFF fields are added to directory 0 while it is still open, before it is written.
    if (options->geoTiffEntries)
        if (CMetaDataList* geotiff = database->GetRoot().LookupList("geotiff"))
            geotiff->Write("geotiff", fields);

    // Directory 0 is on file before the EXIF and GPS lists are walked: their
    // directories read it back to add their pointers.
    if (!TIFFWriteDirectory(m_Tiff))
        return CreateFailed();

    // The thumbnail becomes the next directory; a thumbnail that cannot be made adds no directory
    // and does not fail the write.
    code = WriteThumbnail(common);
    if (code != ErrorCode::Success)
        return code;

    bool exifWritten = false;
    if (options->exif)
        if (CMetaDataList* exif = database->GetRoot().LookupList("exif")) {
            exif->Write("exif", fields);
            // True only when the fields writer reports no directory failure after the exif list
            // was written.
            exifWritten = !fields.HasDirectoryFailure();
        }

    std::string date;
    // The date is read only when IPTC is asked for, so the block below otherwise keeps its
    // defaults.
    if (options->iptc)
        date = CaptureDate(*database);
    const IptcBlock iptc = MakeIptcBlock(date);

    std::string packet;
    if (options->xmp)
        if (auto* xmp = dynamic_cast<CXmpFile*>(database->GetRoot().LookupList("xmp"))) {
            XmpWriter writer(options->xmpPacketMinSize, kXmpBlockSize);
            xmp->Write("xmp", writer);
            packet = writer.GetText();
        }

    // The current directory is rewritten only after a clean EXIF write; a skipped or failed EXIF
    // write leaves it as it is.
    if (exifWritten && !TIFFRewriteDirectory(m_Tiff))
        return CreateFailed();

    // Without a GPS list, directory 0 is made current here, so the IPTC, XMP and ICC fields set
    // below go into it.
    CMetaDataList* gps = options->gps ? database->GetRoot().LookupList("gps") : nullptr;
    if (gps)
        gps->Write("gps", fields);
    else if (!TIFFSetDirectory(m_Tiff, 0))
        return CreateFailed();
    // A failure in any EXIF or GPS directory write, recorded by fields, fails the whole write
    // here.
    if (fields.HasDirectoryFailure())
        return CreateFailed();

    // The count passed is the block's 64 bytes.
    if (options->iptc)
        TIFFSetField(m_Tiff, TIFFTAG_RICHTIFFIPTC, std::uint32_t(iptc.size()), iptc.data());
    if (!packet.empty())
        TIFFSetField(m_Tiff, TIFFTAG_XMLPACKET, std::uint32_t(packet.size()), packet.data());
    // An ICC profile is written only when both a pointer and a positive size are given.
    if (options->iccProfile && options->iccProfileSize > 0)
        TIFFSetField(m_Tiff, TIFFTAG_ICCPROFILE, std::uint32_t(options->iccProfileSize), options->iccProfile);

    // Closing writes directory 0 once more and reports nothing: the flush
    // is where a full disk shows.
    const bool flushed = TIFFFlush(m_Tiff) == 1;
    // The handle is closed even after a failed flush; with m_Tiff set to null, TiffFile's
    // destructor then does nothing.
    TIFFClose(m_Tiff);
    m_Tiff = nullptr;
    if (!flushed)
        return CreateFailed();
    return ErrorCode::Success;
}

ErrorCode CTiffWriter::WriteThumbnail(CImageExportCommon& common)
{
    ErrorCode error = ErrorCode::Success;
    BitmapImageRep thumbnail = common.CreateThumbnail(error, true, true);
    // Owns the thumbnail's pixels, so they are released on every return, including the quiet ones.
    std::unique_ptr<unsigned char[]> pixels(thumbnail.data);
    // A thumbnail that cannot be made is not a failure: the file simply goes without one.
    if (error != ErrorCode::Success || !pixels || thumbnail.width == 0 || thumbnail.height == 0)
        return ErrorCode::Success; // the file goes without a thumbnail

    // Marks this directory as a reduced image of the main one.
    TIFFSetField(m_Tiff, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(m_Tiff, TIFFTAG_IMAGEWIDTH, thumbnail.width);
    TIFFSetField(m_Tiff, TIFFTAG_IMAGELENGTH, thumbnail.height);
    TIFFSetField(m_Tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(m_Tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(m_Tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(m_Tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(m_Tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(m_Tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(m_Tiff, thumbnail.width * 3));
    TIFFSetField(m_Tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Thumbnail rows are packed at three bytes per pixel; for example, a width of 160 gives 480
    // bytes per row.
    const std::uint64_t rowBytes = std::uint64_t(thumbnail.width) * 3;
    for (std::uint32_t i = 0; i < thumbnail.height; ++i)
        if (TIFFWriteScanline(m_Tiff, pixels.get() + i * rowBytes, i, 0) < 0)
            return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, kUnit, "%s", ErrorText::kTiffScanlinesFailed);
    if (!TIFFWriteDirectory(m_Tiff))
        return CreateFailed();
    return ErrorCode::Success;
}

} // namespace Nv::OstrelC
