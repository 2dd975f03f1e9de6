// Stored data of the container reader: image-data and calibration positions,
// the stored block, the preview and the in-memory preview decoding; see
// CaptureFile.h.
#include "container/CaptureFile.h"

#include "container/SimpleCompress.h"
#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void ThrowUnsupported() { throw std::invalid_argument("Unsupported CaptureFile format"); }

constexpr unsigned kHeaderlessDataStart = 4;

}  // namespace

bool CaptureFile::GoToFrameStart() {
    switch (m_ContainerKind) {
    case kContainerHeaderless: return SeekTo(kHeaderlessDataStart);
    case kContainerTiff:
    case kContainerDNG: return m_TiffFile->GotoFrameStart();
    case kContainerXRQ:
    case kContainerTiffCapture:
        return SeekTo(uint64_t{m_CaptureFormat[0]->GetCaptureBase()} + m_CaptureFormat[0]->GetValue(271));
    default: ThrowUnsupported();
    }
}

unsigned CaptureFile::GetImageDataOffset() {
    switch (m_ContainerKind) {
    case kContainerHeaderless: return kHeaderlessDataStart;
    case kContainerTiff:
    case kContainerDNG: {
        const unsigned offset = m_TiffFile->GetOffsetToFullImage();
        return offset != 0 ? offset : m_TiffFile->GetOffsetToFirstStrip(1);
    }
    case kContainerXRQ:
    case kContainerTiffCapture: {
        const uint64_t offset = uint64_t{m_CaptureFormat[0]->GetCaptureBase()} + m_CaptureFormat[0]->GetValue(271);
        return offset > UINT32_MAX ? 0 : static_cast<unsigned>(offset);
    }
    default: ThrowUnsupported();
    }
}

unsigned CaptureFile::GetCalibrationDataOffset() {
    switch (m_ContainerKind) {
    case kContainerHeaderless:
    case kContainerTiff:
    case kContainerDNG: return 0;
    case kContainerXRQ:
    case kContainerTiffCapture: {
        const uint64_t offset = uint64_t{m_CaptureFormat[0]->GetCaptureBase()} + m_CaptureFormat[0]->GetValue(272);
        return offset > UINT32_MAX ? 0 : static_cast<unsigned>(offset);
    }
    default: ThrowUnsupported();
    }
}

bool CaptureFile::ReadCompressedData(unsigned* buffer) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!buffer || !m_Accessor || !GoToFrameStart()) return false;
    // The buffer holds m_ImageDataSize bytes, so a block cut short by the end
    // of the source is reported by the source as every short read is: a
    // memory source answers false, a file source throws.
    return m_Accessor->Read(buffer, m_ImageDataSize);
}

bool CaptureFile::CompressedDataInside() {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!m_Accessor || !GoToFrameStart()) return false;
    return RangeInside(m_Accessor->GetPosition(), m_ImageDataSize, m_Accessor->GetSize());
}

bool CaptureFile::ReadCapturePreview(unsigned* buffer, unsigned width, unsigned height) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!buffer || !m_TiffFile || !m_Accessor) return false;
    if (m_ContainerKind != kContainerTiff && m_ContainerKind != kContainerTiffCapture) return false;
    if (m_TiffImageInfo->bitsPerSample != 8 ||
        (m_TiffImageInfo->samplesPerPixel != 1 && m_TiffImageInfo->samplesPerPixel != 3))
        return false;
    if ((width != 0 || height != 0) && (width != m_PreviewWidth || height != m_PreviewHeight)) return false;
    if (!m_TiffFile->GotoPreviewStart()) return false;
    const uint64_t bytes = uint64_t{m_PreviewWidth} * m_PreviewHeight * 3;
    if (!RangeInside(m_Accessor->GetPosition(), bytes, m_Accessor->GetSize())) return false;
    return m_Accessor->Read(buffer, static_cast<uint32_t>(bytes));
}

bool CaptureFile::ReadPreview(unsigned char* buffer) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (m_PreviewWidth == 0 || m_PreviewHeight == 0 || !buffer || !m_Accessor) return false;
    if (!m_TiffFile->GotoPreviewStart()) return false;
    const uint64_t bytes = uint64_t{m_PreviewWidth} * m_PreviewHeight * 3;
    if (!RangeInside(m_Accessor->GetPosition(), bytes, m_Accessor->GetSize())) return false;
    return m_Accessor->Read(buffer, static_cast<uint32_t>(bytes));
}

void CaptureFile::SetPreviewDimensions(unsigned width, unsigned height, unsigned lineStep) {
    m_PreviewWidth = width;
    m_PreviewHeight = height;
    m_PreviewLineStep = lineStep;
}

void CaptureFile::GetPreviewDimensions(unsigned* width, unsigned* height) const {
    if (width) *width = m_PreviewWidth;
    if (height) *height = m_PreviewHeight;
}

bool CaptureFile::DecodeInMemory(unsigned* out, unsigned firstRow, unsigned rows, unsigned rowStep) {
    if (!out || !m_CompressedData || !LineIndexUsable() || m_FrameWidth == 0 || m_FrameHeight == 0) return false;
    if (m_FrameWidth > static_cast<unsigned>(INT32_MAX)) return false;
    const bool second = HasSecondFrame();
    const unsigned entries = m_FrameHeight * (second ? 2 : 1);  // fits the lent buffer (LineIndexUsable)
    const uint64_t width = m_FrameWidth;
    const auto* data = reinterpret_cast<const unsigned char*>(m_CompressedData);
    auto* frame = reinterpret_cast<unsigned short*>(out);
    cSimpleCompress codec;
    codec.SetSrc(nullptr, static_cast<int>(width), 0);
    const auto mode = static_cast<LineCodec::Mode>(CompressMode(m_ImageFormat));
    if (m_LineOrdering == kLineOrderUndecided)
        CompressedLineLength(0, m_LineOrdering, m_LineIndex, entries, m_VerticalSplitPos, m_ImageDataSize, second);

    // A line is taken from its own stored bytes only: one that cannot be
    // located, or whose codes run past them, has its row zeroed and fails
    // the call. A line this reader has decoded before (its read mark is set)
    // is skipped, so that the rest of a frame follows its preview.
    bool whole = true;
    auto decode = [&](uint64_t line) {
        unsigned short* row = frame + line * width;
        const uint32_t entry = m_LineIndex[line];
        if (entry & kLineReadMark) return;
        const uint64_t offset = entry & kLineOffsetMask;
        const uint64_t length = CompressedLineLength(static_cast<unsigned>(line), m_LineOrdering, m_LineIndex, entries,
                                                     m_VerticalSplitPos, m_ImageDataSize, second);
        if (length == 0 || length > 4 * width || !RangeInside(offset, length, m_ImageDataSize) ||
            !codec.DecodeLine(data + offset, static_cast<size_t>(length), row, mode)) {
            std::memset(row, 0, 2 * width);
            whole = false;
            return;
        }
        m_LineIndex[line] = entry | kLineReadMark;
    };
    // Repeating one pair decodes nothing new.
    if (rowStep == 0) rows = std::min(rows, 1u);
    uint64_t r = firstRow;
    for (unsigned i = 0; i < rows; ++i, r += rowStep) {
        // A pair that starts past the frame has no lines to decode; the
        // second line of a frame's odd last row is not one of its rows.
        if (r >= m_FrameHeight) return false;
        decode(r);
        if (r + 1 < m_FrameHeight) decode(r + 1);
    }
    return whole;
}

bool CaptureFile::DecompressPreview(unsigned* out) {
    return DecodeInMemory(out, m_ActiveTop, m_PreviewHeight, m_PreviewLineStep);
}

bool CaptureFile::DecompressRest(unsigned* out) {
    return DecodeInMemory(out, 0, (m_FrameHeight + 1) / 2, 2);
}

void CaptureFile::ByteSwapImageData(unsigned short* samples, unsigned count) {
    CaptureFormat::ByteSwapImageData(samples, count, true);
}
