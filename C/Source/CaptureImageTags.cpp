// Tag queries and the stored preview of an opened raw image.
//
// A file source throws std::runtime_error on a short read; the queries turn
// that into their recorded failures so that nothing but allocation failures
// leaves them.
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "container/CaptureFile.h"

namespace Nv::OstrelC {

namespace {
constexpr const char* kUnit = ErrorUnit::kCaptureImage;

// The reader's capture-tag queries reach into its first capture directory,
// which DNG, plain TIFF and headerless captures do not have.
bool HasCaptureDirectory(const CaptureFile& file)
{
    return file.m_CaptureFormat[0] != nullptr;
}
// The data read's failure for a TIFF or EXIF tag whose data cannot lie
// inside the file; size and buffer are the read's.
ErrorCode TiffTagBeyondSource(unsigned short tag, uint64_t size, const void* buffer)
{
    return OSTREL_SDK_ERROR(ErrorCode::TagDataReadFailed, kUnit, ErrorText::kTiffTagDataReadFailed, unsigned(tag),
                            int(uint32_t(size)), unsigned(reinterpret_cast<uintptr_t>(buffer)),
                            ErrorText::kTagDataBeyondSource);
}
}  // namespace

ErrorCode CaptureImage::GetTiffTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value,
                                   unsigned* size)
{
    if (!m_CaptureFile)
        return OSTREL_SDK_ERROR(ErrorCode::InconsistentState, kUnit, "%s", ErrorText::kCaptureFileNotInitialized);
    unsigned bytes = 0;
    try {
        if (m_CaptureFile->m_TiffFile) bytes = m_CaptureFile->GetTiffTag(tag, type, count, value);
    } catch (const std::runtime_error&) {
        bytes = 0;  // unreadable: reported like a missing tag
    }
    if (size) *size = bytes;
    return ErrorCode::Success;
}

ErrorCode CaptureImage::CheckTiffTagClaim(unsigned short tag, uint64_t bytes, const void* buffer) const
{
    if (m_CaptureFile && m_CaptureFile->ClaimFitsSource(bytes)) return ErrorCode::Success;
    return TiffTagBeyondSource(tag, bytes, buffer);
}

ErrorCode CaptureImage::CheckCaptureTagClaim(unsigned short tag, uint64_t bytes) const
{
    if (m_CaptureFile && m_CaptureFile->ClaimFitsSource(bytes)) return ErrorCode::Success;
    return OSTREL_SDK_ERROR(ErrorCode::InvalidBufferSize, kUnit, ErrorText::kCaptureTagBufferSize, unsigned(tag),
                            int(uint32_t(bytes)));
}

ErrorCode CaptureImage::GetTiffTagData(unsigned short tag, void* buffer, unsigned size)
{
    if (!m_CaptureFile)
        return OSTREL_SDK_ERROR(ErrorCode::InconsistentState, kUnit, ErrorText::kTiffTagNoCaptureFile, tag);
    try {
        // A capture without TIFF directories has no such tag.
        if (!m_CaptureFile->m_TiffFile)
            throw std::runtime_error("Failed to find the tag (" + std::to_string(tag) + ")");
        // Data that cannot lie inside the file is refused as such, whatever
        // room the caller gives, before anything is read.
        const unsigned claimed = m_CaptureFile->GetTiffTag(tag, nullptr, nullptr, nullptr);
        if (!m_CaptureFile->ClaimFitsSource(claimed)) return TiffTagBeyondSource(tag, size, buffer);
        m_CaptureFile->GetTiffTagData(tag, buffer, size);
    } catch (const std::runtime_error& e) {
        return OSTREL_SDK_ERROR(ErrorCode::TagDataReadFailed, kUnit, ErrorText::kTiffTagDataReadFailed, tag,
                                int(size), unsigned(reinterpret_cast<uintptr_t>(buffer)), e.what());
    }
    return ErrorCode::Success;
}

ErrorCode CaptureImage::GetCaptureTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value,
                                      unsigned* size)
{
    if (!m_CaptureFile)
        return OSTREL_SDK_ERROR(ErrorCode::InconsistentState, kUnit, ErrorText::kGetCaptureTagNoCaptureFile, tag);
    unsigned bytes = 0;
    try {
        if (HasCaptureDirectory(*m_CaptureFile)) bytes = m_CaptureFile->GetCaptureTag(tag, type, count, value);
    } catch (const std::runtime_error&) {
        bytes = 0;
    }
    if (size) *size = bytes;
    if (bytes == 0)
        return OSTREL_SDK_ERROR(ErrorCode::TagNotFound, kUnit, ErrorText::kCaptureTagNotFound, int(tag), unsigned(tag));
    return ErrorCode::Success;
}

ErrorCode CaptureImage::GetCaptureTagData(unsigned short tag, void* buffer, unsigned size)
{
    if (!m_CaptureFile)
        return OSTREL_SDK_ERROR(ErrorCode::InconsistentState, kUnit, ErrorText::kReadCaptureTagNoCaptureFile, tag);
    bool ok = false;
    try {
        ok = buffer != nullptr && HasCaptureDirectory(*m_CaptureFile) &&
             m_CaptureFile->GetCaptureTagData(tag, buffer, size);
    } catch (const std::runtime_error&) {
        ok = false;
    }
    if (!ok)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidBufferSize, kUnit, ErrorText::kCaptureTagBufferSize, unsigned(tag),
                                int(size));
    return ErrorCode::Success;
}

std::vector<uint32_t> CaptureImage::GetExifTagIds()
{
    if (!m_CaptureFile || !m_CaptureFile->m_TiffFile) return {};
    const std::vector<unsigned> ids = m_CaptureFile->GetExifTagIds();
    return {ids.begin(), ids.end()};
}

std::vector<uint32_t> CaptureImage::GetCaptureTagIds()
{
    if (!m_CaptureFile || !HasCaptureDirectory(*m_CaptureFile)) return {};
    const std::vector<unsigned> ids = m_CaptureFile->GetCaptureTagIds();
    return {ids.begin(), ids.end()};
}

ErrorCode CaptureImage::GetPreview(unsigned char* (*allocate)(unsigned), BitmapImageRep* out)
{
    if (out == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kThumbnailArgNull);
    if (allocate == nullptr)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kArgNull);
    const unsigned width = PreviewWidth();
    const unsigned height = PreviewHeight();
    // The record and the reader's size check use the preview's true size; a
    // preview that is empty, wider or higher than 16 bits can describe, whose
    // bytes do not fit the allocator's 32-bit count (a cut size would let the
    // reader write past the allocation), or that the file cannot hold (its
    // size comes from damaged entries) is not handed out, and nothing is
    // allocated for it.
    const uint64_t bytes = uint64_t(width) * 3 * height;
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
        bytes > std::numeric_limits<unsigned>::max() || !m_CaptureFile->ClaimFitsSource(bytes))
        return OSTREL_SDK_ERROR(ErrorCode::PreviewUnavailable, kUnit, "%s", ErrorText::kPreviewUnreadable);

    out->data = allocate(static_cast<unsigned>(bytes));
    // A block that cannot be filled stays the caller's: its size goes with
    // it, so that it can be given back.
    if (out->data != nullptr) out->byteSize = bytes;
    bool ok = false;
    try {
        ok = out->data != nullptr &&
             m_CaptureFile->ReadCapturePreview(reinterpret_cast<unsigned*>(out->data), width, height);
    } catch (const std::runtime_error&) {
        ok = false;
    }
    if (!ok) return OSTREL_SDK_ERROR(ErrorCode::PreviewUnavailable, kUnit, "%s", ErrorText::kPreviewUnreadable);

    out->width = width;
    out->height = height;
    out->bitsPerSample = 8;
    out->samplesPerPixel = 3;
    out->byteSize = bytes;
    out->format = 1;
    out->colorSpace = 0;
    return ErrorCode::Success;
}

}  // namespace Nv::OstrelC
