// Down-sampling by arbitrary steps: nearest-neighbour decimation, separable
// linear and separable box (see ICPPResample.h for the contract).
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/foundation/icpp/ICPPResample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {
namespace {

// Exact comparisons: only a step of exactly 1.0 and offsets of exactly 0 count, and any nearby
// value takes the resampling path.
bool IsIdentity(double stepX, double stepY, double offsetX, double offsetY) {
    return stepX == 1.0 && stepY == 1.0 && offsetX == 0.0 && offsetY == 0.0;
}

// float -> int32 truncated toward zero; NaN and values outside the int32
// range give 0 rather than an undefined conversion.
inline int32_t TruncToInt(double v) {
    // The bounds admit every double whose truncation fits: -2147483648.9 passes and gives
    // -2147483648, while 2147483648.0 gives 0.
    return (v > -2147483649.0 && v < 2147483648.0) ? int32_t(v) : 0;
}

// Bytes is the whole pixel copied per sample (1, 3, 4 or 6 in the wrappers below). Positions are
// unsigned 32-bit values in 1/65536 of a pixel, as the >> 16 shows: with step 2.5 (163840) and
// offset 0, output columns 0, 1, 2 read source columns 0, 3 and 5, the half-way 2.5 going up to 3.
// The unsigned position wraps, so the sampled span has to stay below 65536 source pixels.
template <int Bytes>
void Decimate(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY, double offsetX,
              double offsetY) {
    const int32_t dw = dst->GetInnerWidth(), dh = dst->GetInnerHeight();
    const uint8_t* sbase = src->GetInnerTopLeft();
    uint8_t* dbase = dst->GetInnerTopLeft();
    const int64_t sstride = src->GetStride(), dstride = dst->GetStride();
    // A half pixel added to the start rounds each position to the nearest
    // source pixel.
    const uint32_t startX = detail::ToFixed16(offsetX) + 32768u, startY = detail::ToFixed16(offsetY) + 32768u;
    const uint32_t sx = detail::ToFixed16(stepX), sy = detail::ToFixed16(stepY);
    for (int32_t j = 0; j < dh; ++j) {
        const uint32_t gy = startY + uint32_t(j) * sy;
        const uint8_t* row = sbase + int64_t(gy >> 16) * sstride;
        uint8_t* out = dbase + int64_t(j) * dstride;
        uint32_t gx = startX;
        for (int32_t k = 0; k < dw; ++k, gx += sx) std::memcpy(out + k * Bytes, row + int64_t(gx >> 16) * Bytes, Bytes);
    }
}

}  // namespace

// Only this decimation entry hands the identity transform to CopyRect; the 8-bit entries always
// run Decimate, which for step 1 and offset 0 picks the same pixels.
void Downsample_decimate_16u_C3R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                 double offsetX, double offsetY) {
    if (IsIdentity(stepX, stepY, offsetX, offsetY)) {
        dst->CopyRect(src);
        return;
    }
    Decimate<6>(src, dst, stepX, stepY, offsetX, offsetY);
}

void Downsample_decimate_8u_C1R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                double offsetX, double offsetY) {
    Decimate<1>(src, dst, stepX, stepY, offsetX, offsetY);
}

void Downsample_decimate_8u_C3R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                double offsetX, double offsetY) {
    Decimate<3>(src, dst, stepX, stepY, offsetX, offsetY);
}

void Downsample_decimate_8u_C4R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                double offsetX, double offsetY) {
    Decimate<4>(src, dst, stepX, stepY, offsetX, offsetY);
}

// Both passes truncate rather than round. The horizontal pass writes its reduced rows back into
// src, so on return the first destination-width pixels of every source row hold intermediate data,
// not the input.
void Downsample_linear_16u_C3R(CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY, double offsetX,
                               double offsetY) {
    if (IsIdentity(stepX, stepY, offsetX, offsetY)) {
        dst->CopyRect(src);
        return;
    }
    const auto s = detail::InnerPlane<uint16_t>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    // Returning here, before the horizontal pass, leaves src untouched for an empty destination.
    if (d.width <= 0 || d.height <= 0) return;
    const uint32_t startX = detail::ToFixed16(offsetX), stepX16 = detail::ToFixed16(stepX);

    // Horizontal pass: each source row is reduced into the destination's first
    // row and copied back over the row's first destination-width pixels.
    uint16_t* tmp = d.Row(0);
    for (int32_t y = 0; y < s.height; ++y) {
        uint16_t* row = s.Row(y);
        uint32_t p = startX;
        for (int32_t k = 0; k < d.width; ++k, p += stepX16) {
            const int64_t x = int64_t(p >> 16) * 3;
            // f is the weight of the right neighbour and g that of the left, both out of 65536:
            // left 100, right 200 and f 16384 give (100 x 49152 + 200 x 16384) >> 16 = 125.
            const uint32_t f = p & 0xFFFFu, g = 65536u - f;
            for (int c = 0; c < 3; ++c) {
                // A right neighbour of weight 0 is not read.
                const uint32_t right = f ? uint32_t(row[x + 3 + c]) * f : 0u;
                tmp[3 * k + c] = uint16_t((uint32_t(row[x + c]) * g + right) >> 16);
            }
        }
        std::memcpy(row, tmp, size_t(d.width) * 3 * sizeof(uint16_t));
    }

    // Vertical pass over the reduced rows.
    const uint32_t startY = detail::ToFixed16(offsetY), stepY16 = detail::ToFixed16(stepY);
    const int64_t n = int64_t(d.width) * 3;
    for (int32_t j = 0; j < d.height; ++j) {
        const uint32_t q = startY + uint32_t(j) * stepY16;
        const uint32_t f = q & 0xFFFFu, g = 65536u - f;
        const uint16_t* __restrict r0 = s.Row(q >> 16);
        // When the position falls exactly on a row, r1 aliases r0 so the row below, which may lie
        // past the last source row, is not read.
        const uint16_t* __restrict r1 = f ? s.Row((q >> 16) + 1) : r0;
        uint16_t* __restrict out = d.Row(j);
        for (int64_t i = 0; i < n; ++i) out[i] = uint16_t((uint32_t(r1[i]) * f + uint32_t(r0[i]) * g) >> 16);
    }
}

void Downsample_box_16u_C3R(CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY, double offsetX,
                            double offsetY) {
    if (IsIdentity(stepX, stepY, offsetX, offsetY)) {
        dst->CopyRect(src);
        return;
    }
    const auto s = detail::InnerPlane<uint16_t>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    if (d.width <= 0 || d.height <= 0) return;

    // Weights are in 1/1024 of a source pixel. Sums and products are formed
    // in 64 bits: the same values as 32-bit sums wherever those do not
    // overflow (steps up to 64), and the right ones beyond.
    const uint32_t stepX16 = detail::ToFixed16(stepX);
    // The step in 1/1024 of a pixel: 2.5 gives 163840 >> 6 = 2560. normX is 65536 / step
    // truncated, 26214 for 2.5; multiplying by it and shifting by 16 divides the weighted sum by
    // the step.
    const int64_t stepX10 = int64_t(stepX16 >> 6);
    const uint64_t normX = uint64_t(uint32_t(TruncToInt(double(65536.0f / float(stepX)))));
    const uint32_t startX = detail::ToFixed16(offsetX);

    // Horizontal pass, through the destination's first row back into the
    // source rows.
    uint16_t* tmp = d.Row(0);
    for (int32_t y = 0; y < s.height; ++y) {
        uint16_t* row = s.Row(y);
        uint32_t pos = startX;
        for (int32_t k = 0; k < d.width; ++k, pos += stepX16) {
            const int64_t first = pos >> 16;
            // first is the pixel holding the window's start and end is one past the pixel holding
            // its end: position 0 with step 2.5 gives first 0, end 3, wFirst 1024 and wLast 2560 -
            // 1024 - 1024 = 512, so pixels 0, 1 and 2 weigh 1024, 1024 and 512.
            const int64_t end = int64_t((uint64_t(pos) + stepX16 + 0xFFFFu) >> 16);
            const int64_t wFirst = (65536 - int64_t(pos & 0xFFFFu)) >> 6;
            const int64_t wLast = std::max<int64_t>(0, stepX10 - (end - first - 2) * 1024 - wFirst);
            for (int c = 0; c < 3; ++c) {
                uint64_t sum;
                // A window inside one pixel takes that pixel at full weight; for steps of at least
                // 1 this happens only when the window starts on a pixel boundary with a step of
                // exactly 1.
                if (end - 1 <= first) {
                    sum = uint64_t(row[first * 3 + c]) * 1024u;
                } else {
                    sum = uint64_t(row[first * 3 + c]) * uint64_t(wFirst);
                    for (int64_t i = first + 1; i < end - 1; ++i) sum += uint64_t(row[i * 3 + c]) * 1024u;
                    if (wLast) sum += uint64_t(row[(end - 1) * 3 + c]) * uint64_t(wLast);
                }
                // The weights total about step x 1024, so sum >> 10 is about step x the mean, and
                // the normX product with +32768 rounds it back: three pixels of 1000 at the
                // weights above give (2500 x 26214 + 32768) >> 16 = 1000. The min keeps the result
                // within 16 bits.
                tmp[3 * k + c] = uint16_t(std::min<uint64_t>((((sum >> 10) * normX) + 32768u) >> 16, 65535u));
            }
        }
        std::memcpy(row, tmp, size_t(d.width) * 3 * sizeof(uint16_t));
    }

    // Vertical pass: row positions recomputed in floating point for every
    // destination row; strips of columns keep the accumulator on the stack.
    constexpr int32_t kStrip = 2048;
    // 2048 pixels x 3 channels x 8 bytes, 48 KiB of stack per call.
    uint64_t acc[kStrip * 3];
    const int64_t stepY10 = int64_t(detail::ToFixed16(stepY) >> 6);
    const uint64_t normY = uint64_t(uint32_t(TruncToInt(double(65536.0f / float(stepY)))));
    for (int32_t x0 = 0; x0 < d.width; x0 += kStrip) {
        const int64_t n = int64_t(std::min(kStrip, d.width - x0)) * 3;
        for (int32_t j = 0; j < d.height; ++j) {
            // Row windows come from float arithmetic on j instead of an accumulated fixed-point
            // position, while wLast still uses the fixed-point step.
            const float ys = float(double(j) * stepY + offsetY);
            const int64_t first = TruncToInt(ys);
            const int64_t end = TruncToInt(std::ceil(double(ys) + stepY));
            const int64_t wFirst = TruncToInt((std::floor(ys + 1.0f) - ys) * 1024.0f + 0.5f);
            const int64_t wLast = std::max<int64_t>(0, stepY10 - (end - first - 2) * 1024 - wFirst);
            const uint16_t* __restrict r = s.Row(first) + int64_t(x0) * 3;
            // The first row initialises the accumulator, so no separate clearing is needed; later
            // rows add at 1024 and the last at wLast, and a zero wLast skips that row so nothing
            // past the window is read.
            for (int64_t i = 0; i < n; ++i) acc[i] = uint64_t(r[i]) * uint64_t(wFirst);
            for (int64_t yy = first + 1; yy < end; ++yy) {
                const uint64_t w = yy == end - 1 ? uint64_t(wLast) : 1024u;
                if (w == 0) continue;
                const uint16_t* __restrict rr = s.Row(yy) + int64_t(x0) * 3;
                for (int64_t i = 0; i < n; ++i) acc[i] += uint64_t(rr[i]) * w;
            }
            uint16_t* __restrict out = d.Row(j) + int64_t(x0) * 3;
            for (int64_t i = 0; i < n; ++i)
                out[i] = uint16_t(std::min<uint64_t>((((acc[i] >> 10) * normY) + 32768u) >> 16, 65535u));
        }
    }
}

}  // namespace Nv::IC::ICPP
