// The decoder job: copies its chunk of the pairs the line cache holds into
// the frame bitmap, then decodes (or copies) the stored lines of its chunk of
// pairs to decode, line-calibrates each pair and hands it to its line-cache
// item at once, while the pair is still in the worker's cache.
//
// Every stored line is checked against the stored data before it is read: an
// offset at or past the data's end (or, for plain samples, a row that does
// not end inside the data), a row without an offset, missing data, or codes
// that run past the data's end (a line cut short) leave the row at zero and
// are counted; the caller then fails the frame.
//
// The line-based calibration gets every pair that has a row in its window;
// it calibrates line by line, so a pair straddling the window's top or
// bottom edge gets its inner row calibrated and the other left alone. The codec is given
// the bytes up to the data's end (at most the longest line of the width), so
// a damaged line decodes to wrong samples but never reads outside the data.
// Stored bytes are used as they lie in memory (no byte swapping).
#include "container/SimpleCompress.h"
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/DecodeImageDataSteps.h"

#include <algorithm>
#include <cstring>

namespace Nv::IC {

namespace {

// Decodes or copies sensor row `row` into `dst`; false when its stored line
// cannot be located inside the data or its codes run past the data.
bool DecodeRow(const DecoderInformation_s& info, cSimpleCompress& codec, uint32_t row, unsigned char* dst) {
    const std::vector<uint32_t>& offsets = *info.m_LineOffsets;
    if (info.m_StoredData == nullptr || row >= offsets.size()) return false;
    const uint64_t offset = offsets[row];
    const uint64_t size = info.m_StoredDataSize;
    const uint64_t rowBytes = 2ull * info.m_FrameWidth;
    if (info.m_CodingMode == 0) {
        if (offset > size || size - offset < rowBytes) return false;
        std::memcpy(dst, info.m_StoredData + offset, rowBytes);
        return true;
    }
    if (offset >= size) return false;
    const uint64_t available = std::min<uint64_t>(size - offset, LineCodec::MaxLineBytes(int(info.m_FrameWidth)));
    return codec.DecodeLine(info.m_StoredData + offset, size_t(available), reinterpret_cast<unsigned short*>(dst),
                            static_cast<LineCodec::Mode>(info.m_CodingMode));
}

}  // namespace

void DoDecoding1(DecoderInformation_s* info) {
    cSimpleCompress codec;
    codec.SetSrc(nullptr, int(info->m_FrameWidth), int(info->m_FrameHeight));
    const CFastStaticCalibration* calibration = info->m_Calibration;
    CalibrationWindow window;
    if (calibration != nullptr) window = GetCalibrationWindow(calibration);

    const uint64_t bytesPerRow = info->m_BytesPerRow;
    const uint64_t rowBytes = 2ull * info->m_FrameWidth;
    // Bytes of a bitmap row behind the frame's samples (the row padding).
    const uint64_t used = 2ull * info->m_FrameOffsetLeft + rowBytes;
    const uint64_t padding = bytesPerRow > used ? bytesPerRow - used : 0;
    // A cache item holds the pair's two rows in the bitmap's row layout.
    for (const uint32_t* p = info->m_HeldBegin; p != info->m_HeldEnd; ++p) {
        unsigned char* pair = info->m_FrameData + (uint64_t(info->m_FrameOffsetTop) + *p) * bytesPerRow;
        std::memcpy(pair, info->m_HeldItems[p - info->m_HeldBegin], 2 * bytesPerRow);
    }
    for (const uint32_t* p = info->m_ChunkBegin; p != info->m_ChunkEnd; ++p) {
        const uint32_t r = *p;
        unsigned char* pair = info->m_FrameData + (uint64_t(info->m_FrameOffsetTop) + r) * bytesPerRow +
                              uint64_t(info->m_FrameOffsetLeft) * 2;
        for (uint32_t k = 0; k < 2; ++k) {
            const uint64_t row = uint64_t(r) + k;
            if (row >= info->m_FrameHeight) continue;  // below the frame: its zeroed rows stay
            unsigned char* dst = pair + k * bytesPerRow;
            if (!DecodeRow(*info, codec, uint32_t(row), dst)) {
                std::memset(dst, 0, rowBytes);
                ++info->m_BadLines;
            }
            std::memset(dst + rowBytes, 0, padding);
        }
        // A row left at zero is calibrated like any other, as the frame
        // pass would treat it.
        if (calibration != nullptr) CalibratePair(calibration, window, reinterpret_cast<uint16_t*>(pair), r);
        if (info->m_PairItems != nullptr) {
            uint8_t* item = info->m_PairItems[p - info->m_ChunkBegin];
            if (item != nullptr) std::memcpy(item, pair - uint64_t(info->m_FrameOffsetLeft) * 2, 2 * bytesPerRow);
        }
    }
}

}  // namespace Nv::IC
