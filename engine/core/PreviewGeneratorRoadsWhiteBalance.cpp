// White balance from a neutral spot: decodes a small square of the active
// area around the chosen point and answers the gains that make its mean
// colour grey (green kept at 1).
//
// The square is 2 radius + 2 pixels wide so that it holds whole 2 x 2 Bayer
// quads; its corner sits on an even active row and column, so that every
// quad has red at its top-left and blue at its bottom-right.
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/NumUtil.h"
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

namespace {

// The even window start nearest the point that keeps the window inside an
// extent of `size` pixels (the caller has checked that side <= size).
int32_t WindowStart(double centre, int32_t radius, int32_t side, int32_t size) {
    const double c = std::isfinite(centre) ? std::clamp(centre, 0.0, double(size)) : 0.0;
    int32_t start = int32_t(std::lround(c)) - radius;
    start = std::max(start, 0) & ~1;
    // The largest even start that still fits: an odd limit would put the
    // window on the wrong colour phase.
    return std::min(start, (size - side) & ~1);
}

}  // namespace

bool CPreviewGenerator::PickWhiteBalance(CompressedLines& lines, Point2D point, int radius, IC_RGB32F* result,
                                         ThreadPool& pool, bool* abort) {
    mWorkMemoryShortage = {};
    if (!mRawImageRep || result == nullptr) {
        std::printf("PickWhiteBalance: no capture\n");
        return false;
    }
    const int32_t activeWidth = int32_t(mRawImageRep->GetActiveWidth());
    const int32_t activeHeight = int32_t(mRawImageRep->GetActiveHeight());
    const int32_t activeLeft = int32_t(mRawImageRep->GetActiveOffsetLeft());
    const int32_t activeTop = int32_t(mRawImageRep->GetActiveOffsetTop());
    if (radius < 0 || int64_t(2) * radius + 2 > std::min(activeWidth, activeHeight)) {
        std::printf("PickWhiteBalance: sample size %d does not fit the active area\n", radius);
        return false;
    }
    if (mWorkArena == nullptr) {
        std::printf("PickWhiteBalance: no work arena\n");
        return false;
    }
    const int32_t side = 2 * radius + 2;
    const int32_t x0 = WindowStart(point.x, radius, side, activeWidth);
    const int32_t y0 = WindowStart(point.y, radius, side, activeHeight);
    unsigned clampOffset = 0;
    const int64_t black = mRawImageRep->GetBlackClampOffset(clampOffset) ? int64_t(clampOffset) : 0;

    LineTable table = GetRequiredLinesTable(SRegion{activeTop + y0, activeLeft + x0, side, side}, 1.0f, false);
    DecodeSettings decode;
    decode.m_DualExposureMode = 0;
    decode.m_BlackSubtract = 0;
    decode.m_EngineFlag = 1;
    decode.m_WholeFrame = 1;
    decode.m_EngineScale = 1.0f;
    // A whole-frame decode covers the frame (only the listed pairs are read).
    decode.m_Region = SRegion{0, 0, int32_t(mRawImageRep->GetFrameWidth()), int32_t(mRawImageRep->GetFrameHeight())};
    decode.m_BlackLevel = 0;
    decode.m_NoiseFloor = 5.0f;
    decode.m_NoiseGain = 1.0f;
    DecodeImageData decoder;
    const NvBitmapImageRep frame = decoder.Decode(&decode, mRawImageRep, lines, pool, mFastCalibration, mWorkArena,
                                                  (unsigned long)mWorkArenaSize, table, mLineCache, mSourceIds);
    // The flag is a plain byte that another thread may set while we decode.
    if (abort != nullptr && std::atomic_ref<bool>(*abort).load(std::memory_order_relaxed)) return false;
    if (frame.GetBitmapData() == nullptr) {
        if (decoder.GetNeededBytes() != 0) mWorkMemoryShortage = {decoder.GetNeededBytes(), mWorkArenaSize};
        std::printf("PickWhiteBalance: the window could not be decoded\n");
        return false;
    }

    const uint64_t stride = frame.GetBytesPerRow();
    auto sample = [&](int32_t row, int32_t column) -> int64_t {
        const unsigned char* p = frame.GetBitmapData() + uint64_t(activeTop + y0 + row) * stride +
                                 uint64_t(activeLeft + x0 + column) * 2;
        return *reinterpret_cast<const uint16_t*>(p);
    };
    // 64-bit sums: a large sample size would overflow 32 bits.
    int64_t red = 0, green = 0, blue = 0;
    for (int32_t r = 0; r < side; r += 2)
        for (int32_t c = 0; c < side; c += 2) {
            red += sample(r, c) - black;
            blue += sample(r + 1, c + 1) - black;
            green += (sample(r, c + 1) + sample(r + 1, c) - 2 * black) / 2;
        }
    const float g = float(green);
    result->R = red == 0 ? g : g / float(red);
    result->G = 1.0f;
    result->B = blue == 0 ? g : g / float(blue);
    return true;
}

}  // namespace Nv::IC
