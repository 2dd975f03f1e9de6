// The JPEG writer: one file from open to close.
#include "C/Source/JpegWriter.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/ImageExportCommon.h"
#include "C/Source/JpegCompressor.h"
#include "C/Source/JpegWriterSegments.h"
#include "C/Source/SdkError.h"
#include "C/Source/WriterBitmapCheck.h"
#include "C/Source/WriterFreshDatabase.h"

namespace Nv::OstrelC {

namespace {

constexpr int kApp1 = JPEG_APP0 + 1;

bool InputColorSpace(std::uint32_t format, J_COLOR_SPACE& space)
{
    switch (format) {
    case BitmapImageRepFormat_RGB8: space = JCS_RGB; return true;
    case BitmapImageRepFormat_BGR8: space = JCS_EXT_BGR; return true;
    case BitmapImageRepFormat_RGBX8: space = JCS_EXT_ARGB; return true;
    case BitmapImageRepFormat_Gray8: space = JCS_GRAYSCALE; return true;
    default: return false;
    }
}

// The length handed to the library, never cut to a smaller one that it
// would accept.
unsigned SegmentLength(const std::vector<std::uint8_t>& payload)
{
    return static_cast<unsigned>(std::min<std::size_t>(payload.size(), UINT_MAX));
}

// Ends a write that the compressor cannot finish: the compressor destroyed
// and the file closed, the partial file left.
void Abandon(JpegSession& session, std::FILE* file)
{
    JpegDestroy(session);
    std::fclose(file);
}

ErrorCode LibraryFailure(JpegSession& session, std::FILE* file)
{
    Abandon(session, file);
    return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJpegWriter, ErrorText::kLibJpegError,
                            session.message);
}

} // namespace

ErrorCode CJpegWriter::WriteJpeg(const char* path, BitmapImageRep* image, void* sourceImage,
                                 CMetaDataDatabase* database, JpegConfig* options)
{
    if (!path || !image || !options)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJpegWriter, ErrorText::kArgNull);
    J_COLOR_SPACE space = JCS_UNKNOWN;
    if (!InputColorSpace(image->format, space))
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedParameter, ErrorUnit::kCJpegWriter, ErrorText::kJpegOnly8Bits);
    if (const ErrorCode refused = CheckWriterBitmap(*image, ErrorUnit::kCJpegWriter))
        return refused;
    if (!database)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJpegWriter, ErrorText::kArgNull);

    std::FILE* file = std::fopen(path, "wb");
    if (!file)
        return OSTREL_SDK_ERROR(ErrorCode::FileOpenFailed, ErrorUnit::kCJpegWriter, ErrorText::kCantOpenFile, path);
    // Plain state only: the compressor's error exit jumps within the
    // JpegCompressor calls, never out of this frame.
    JpegSession session;
    const JpegImageSettings settings{image->width, image->height, image->samplesPerPixel, space,
                                     static_cast<int>(std::min<std::uint32_t>(options->quality, 100))};
    if (!JpegCreate(session) || !JpegStartFile(session, file, settings))
        return LibraryFailure(session, file);
    if (!sourceImage)
        std::printf("Could not cast capture image\n");

    std::vector<std::uint8_t> exif;
    std::vector<std::uint8_t> xmp;
    try {
        if (const ErrorCode failed = BuildExifSegment(*image, sourceImage, *database, *options, exif)) {
            Abandon(session, file);
            return failed;
        }
        if (options->xmp)
            xmp = BuildXmpSegment(*database, options->xmpPacketMinSize);
    } catch (const std::exception& e) {
        Abandon(session, file);
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJpegWriter, ErrorText::kLibJpegError, e.what());
    }
    // A segment longer than a marker can hold is refused by the library.
    if (!JpegWriteMarker(session, kApp1, exif.data(), SegmentLength(exif)))
        return LibraryFailure(session, file);
    if (options->xmp && !JpegWriteMarker(session, kApp1, xmp.data(), SegmentLength(xmp)))
        return LibraryFailure(session, file);

    bool refused = false;
    const std::size_t rowBytes = std::size_t{image->width} * image->samplesPerPixel;
    if (!JpegWriteRows(session, image->data, rowBytes, image->height, refused))
        return LibraryFailure(session, file);
    if (refused) {
        // Finishing would pad the missing rows into a picture that is not
        // the bitmap: stop here.
        Abandon(session, file);
        return OSTREL_SDK_ERROR(ErrorCode::CompressionFailed, ErrorUnit::kCJpegWriter, ErrorText::kCompressBufferFailed);
    }
    if (!JpegFinish(session))
        return LibraryFailure(session, file);
    JpegDestroy(session);
    // The close writes what the stream still holds: it can fail as well.
    if (std::fclose(file) != 0)
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJpegWriter, ErrorText::kWriteFileFailed);
    return ErrorCode::Success;
}

ErrorCode CJpegWriter::WriteJpeg(const wchar_t* path, BitmapImageRep* image, void* sourceImage,
                                 CMetaDataDatabase* database, JpegConfig* options)
{
    if (!path)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJpegWriter, ErrorText::kArgNull);
    // The narrowed path lives until the narrow form has returned.
    const std::string narrow = wchar_to_char(path);
    return WriteJpeg(narrow.c_str(), image, sourceImage, database, options);
}

ErrorCode CJpegWriter::WriteJpeg(const char* path, BitmapImageRep* image, void* sourceImage, JpegConfig* options)
{
    FreshDatabase database;
    try {
        database = MakeFreshDatabase(sourceImage);
    } catch (const std::exception& e) {
        return OSTREL_SDK_ERROR(ErrorCode::WriteFailed, ErrorUnit::kCJpegWriter, ErrorText::kLibJpegError, e.what());
    }
    return WriteJpeg(path, image, sourceImage, database.get(), options);
}

ErrorCode CJpegWriter::WriteJpeg(const wchar_t* path, BitmapImageRep* image, void* sourceImage, JpegConfig* options)
{
    if (!path)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCJpegWriter, ErrorText::kArgNull);
    const std::string narrow = wchar_to_char(path);
    return WriteJpeg(narrow.c_str(), image, sourceImage, options);
}

} // namespace Nv::OstrelC
