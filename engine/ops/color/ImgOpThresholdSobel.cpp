// CImgOpSobel: luminance or per-channel edge magnitude with running
// statistics.
#include "engine/ops/color/ImgOpThresholdSobel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

// Plain integers at namespace scope; in this file only Fold writes them, wrapping each in
// std::atomic_ref with relaxed ordering, so each update is atomic but orders no other memory.
uint64_t accR = 0;
uint64_t accG = 0;
uint64_t accB = 0;

namespace {

bool FormatsOk(const CImageBuffer& source, const CImageBuffer& destination) {
    if (source.GetPixelFormat() == ePixelFormat_RGB16 && destination.GetPixelFormat() == ePixelFormat_RGB16)
        return true;
    std::printf("Sobel: unsupported pixel format");
    return false;
}

// The 3 x 3 neighbourhood of a tile pixel: the three source rows and the
// three column offsets (in samples), each limited to the source's whole
// rectangle.
struct Neighbourhood {
    const uint16_t* row[3];  // above, same, below
    int64_t column[3];       // left, same, right

    // dy and dx run from -1 to 1 and the +1 makes them indices, so At(0, 0) is the centre pixel's
    // first sample and a following [c] picks its channel.
    const uint16_t* At(int dy, int dx) const { return row[dy + 1] + column[dx + 1]; }
};

// Walks the smaller inner extent of the two images and calls
// pixel(neighbourhood, out) for each pixel; returns the pixel count.
template <class PixelFn>
int64_t ForEachPixel(const CImageBuffer& source, CImageBuffer& destination, PixelFn&& pixel) {
    const int32_t width = std::min(source.GetInnerWidth(), destination.GetInnerWidth());
    const int32_t height = std::min(source.GetInnerHeight(), destination.GetInnerHeight());
    if (width <= 0 || height <= 0) return 0;
    // The limits are the whole source rectangle, not the inner region, so neighbours outside the
    // tile are real source pixels where they exist; only past the rectangle's edge is the edge
    // repeated, e.g. at source row 0 the row above is row 0 again.
    const int32_t lastRow = source.GetHeight() - 1, lastColumn = source.GetWidth() - 1;
    const int32_t top = source.GetInnerOffsetTop(), left = source.GetInnerOffsetLeft();
    const auto rowAt = [&](int32_t y) {
        const int32_t clamped = std::clamp(y, 0, lastRow);
        return reinterpret_cast<const uint16_t*>(source.GetDataPtr() + int64_t(clamped) * source.GetStride());
    };
    for (int32_t y = 0; y < height; ++y) {
        Neighbourhood n;
        n.row[0] = rowAt(top + y - 1);
        n.row[1] = rowAt(top + y);
        n.row[2] = rowAt(top + y + 1);
        auto* out = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < width; ++x, out += 3) {
            const int32_t c = left + x;
            // Offsets are in samples, three per pixel; at column 0 the left neighbour clamps to 0
            // and shares the centre's offset.
            n.column[0] = 3 * int64_t(std::clamp(c - 1, 0, lastColumn));
            n.column[1] = 3 * int64_t(std::clamp(c, 0, lastColumn));
            n.column[2] = 3 * int64_t(std::clamp(c + 1, 0, lastColumn));
            pixel(n, out);
        }
    }
    return int64_t(width) * height;
}

// One term of the luminance sums, truncated toward zero as it is added.
inline int32_t AddTerms(int32_t acc, const uint16_t* p, int sign) {
    // Each product is added and then cut to an integer, so small terms vanish: a neighbour (1, 1,
    // 1) adds int(0.3) = 0, then 0, then 0, while (1000, 1000, 1000) with sign -1 gives -300,
    // -890, -1000.
    acc = int32_t(double(acc) + sign * (0.3 * p[0]));
    acc = int32_t(double(acc) + sign * (0.59 * p[1]));
    acc = int32_t(double(acc) + sign * (0.11 * p[2]));
    return acc;
}

inline uint16_t Magnitude(uint64_t squared) {
    const uint64_t root = uint64_t(std::sqrt(double(squared)));  // exact below 2^52
    // With Gx and Gy within +-3 x 65535 the root can reach about 278000, so the clamp keeps the
    // 16-bit output; e.g. Gx = 196605 and Gy = 0 give 65535.
    return uint16_t(std::min<uint64_t>(root, 65535));
}

// acc = (acc + sum) / pixels, as one atomic step.
void Fold(uint64_t& accumulator, uint64_t sum, int64_t pixels) {
    // The weak exchange may fail spuriously or because another tile folded first; on failure old
    // holds the current value and the quotient is recomputed from it. E.g. old 100, sum 500,
    // pixels 4 gives 150. pixels must be above 0.
    std::atomic_ref<uint64_t> acc(accumulator);
    uint64_t old = acc.load(std::memory_order_relaxed);
    while (!acc.compare_exchange_weak(old, (old + sum) / uint64_t(pixels), std::memory_order_relaxed)) {
    }
}

}  // namespace

void CImgOpSobel::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters*) {
    // The parameters are not used, and Run never takes the per-channel path.
    SobelLuminance(source, destination);
}

void CImgOpSobel::SobelLuminance(const CImageBuffer& source, CImageBuffer& destination) const {
    if (!FormatsOk(source, destination)) return;
    uint64_t sum = 0;
    const int64_t pixels = ForEachPixel(source, destination, [&](const Neighbourhood& n, uint16_t* out) {
        int32_t gx = 0;
        gx = AddTerms(gx, n.At(-1, -1), -1);
        gx = AddTerms(gx, n.At(-1, 1), 1);
        gx = AddTerms(gx, n.At(0, -1), -1);
        gx = AddTerms(gx, n.At(0, 1), 1);
        gx = AddTerms(gx, n.At(1, -1), -1);
        gx = AddTerms(gx, n.At(1, 1), 1);
        int32_t gy = 0;
        gy = AddTerms(gy, n.At(-1, -1), -1);
        gy = AddTerms(gy, n.At(-1, 0), -1);
        gy = AddTerms(gy, n.At(-1, 1), -1);
        gy = AddTerms(gy, n.At(1, -1), 1);
        gy = AddTerms(gy, n.At(1, 0), 1);
        gy = AddTerms(gy, n.At(1, 1), 1);
        // A single square can pass 2^31, hence the 64-bit products; their sum is never negative,
        // so the unsigned cast keeps the value.
        const uint64_t m = uint64_t(int64_t(gx) * gx + int64_t(gy) * gy);
        sum += m;
        out[0] = out[1] = out[2] = Magnitude(m);
    });
    // An empty tile stops here so that Fold never divides by zero.
    if (pixels == 0) return;
    Fold(accR, sum, pixels);
    Fold(accG, sum, pixels);
    Fold(accB, sum, pixels);
}

void CImgOpSobel::SobelRgb(const CImageBuffer& source, CImageBuffer& destination) const {
    if (!FormatsOk(source, destination)) return;
    uint64_t sum[3] = {0, 0, 0};
    const int64_t pixels = ForEachPixel(source, destination, [&](const Neighbourhood& n, uint16_t* out) {
        for (int c = 0; c < 3; ++c) {
            const int32_t gx = (n.At(-1, 1)[c] + n.At(0, 1)[c] + n.At(1, 1)[c]) -
                               (n.At(-1, -1)[c] + n.At(0, -1)[c] + n.At(1, -1)[c]);
            const int32_t gy = (n.At(1, -1)[c] + n.At(1, 0)[c] + n.At(1, 1)[c]) -
                               (n.At(-1, -1)[c] + n.At(-1, 0)[c] + n.At(-1, 1)[c]);
            const uint64_t m = uint64_t(int64_t(gx) * gx + int64_t(gy) * gy);
            sum[c] += m;
            out[c] = Magnitude(m);
        }
    });
    if (pixels == 0) return;
    Fold(accR, sum[0], pixels);
    Fold(accG, sum[1], pixels);
    Fold(accB, sum[2], pixels);
}

}  // namespace Nv::IC
