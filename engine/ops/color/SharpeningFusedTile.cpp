// Fused sharpening tile (see SharpeningFusedTile.h).
//
// Sizes, for a tile of tw x th and m = K + 2 cr + kr (halo radius K, coring
// radius cr, blur radius kr):
//   L  luma of the tile grown by m               (tw + 2m) x (th + 2m)
//   D  L - blur over L less kr                   wG x hG = tile grown by K + 2 cr
//   mean, strong, weak over D less cr            Wg x Hg = tile grown by K + cr
//   A, B  box means of strong and weak           wE x hE = tile grown by K
//   lo, hi  local extremes of L                  tw x th
//           (by way of the row extremes           tw x (th + 2K))
// Each output pixel then needs only its own samples of L, D, A, B, lo, hi.
#include "engine/ops/color/SharpeningFusedTile.h"

#include "engine/foundation/icpp/ICPP.h"
#include "engine/ops/color/ImgOpSharpening.h"
#include "engine/ops/color/SharpeningRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include <xmmintrin.h>

namespace Nv::IC::sharpening {

namespace {

float* Row(const CImageBuffer& image, int32_t x, int32_t y) {
    return reinterpret_cast<float*>(image.GetInnerTopLeft(x, y));
}
ptrdiff_t Stride(const CImageBuffer& image) { return image.GetStride() / ptrdiff_t(sizeof(float)); }

// The filter members report a failed carve without its details.
template <class Fn>
void Plainly(Fn&& fn) {
    try {
        fn();
    } catch (const std::exception&) {
        throw std::exception();
    }
}

// The carves the filter members make for a tile of tw x th, in their order
// and with their reports; nothing is written.
void TryMemberCarves(const CImgOpSharpening& op, int32_t tw, int32_t th, uint8_t* cursor, uint8_t* end) {
    const SharpeningConfig& cfg = op.GetConfig();
    const int32_t kr = cfg.kernelRadius, cr = cfg.coringRadius, K = cfg.haloRadius;
    const int32_t m = op.GetNeighbourhood();
    auto carve = [&](int32_t w, int32_t h, int32_t pad, uint8_t*& at) {
        op.AllocateCImageFromMemPool(w, h, pad, ePixelFormat_Gray32F, at, end);
    };
    const int32_t wL = tw + 2 * m, hL = th + 2 * m;
    Plainly([&] { carve(wL, hL, 0, cursor); });  // L
    const int32_t wG = wL - 2 * kr, hG = hL - 2 * kr;
    Plainly([&] {  // the blur and its temporary
        carve(wG, hG, kr, cursor);
        uint8_t* temporary = cursor;
        carve(wG, hG, kr, temporary);
    });
    carve(wG, hG, 0, cursor);  // D
    const int32_t wE = wG - 4 * cr, hE = hG - 4 * cr;
    if (cr > 0)
        Plainly([&] {  // E, then A, B and the four images of the coefficients
            carve(wE, hE, 0, cursor);
            uint8_t* temporary = cursor;
            for (int i = 0; i < 6; ++i) carve(wE, hE, 2 * cr, temporary);
        });
    Plainly([&] { carve(wE, hE, 0, cursor); });  // S
    if (K > 0) {  // lo, hi and the rank filters' scratch
        carve(tw, th, 0, cursor);
        carve(tw, th, 0, cursor);
        carve(tw, th, K, cursor);
    }
}

// Source rows asked for ahead of their use: enough to cover a load from
// memory while the rows between are processed.
constexpr int32_t kAhead = 6;

// The blur's widest kernel radius (wider ones leave the image unblurred).
constexpr int32_t kMaxBlurRadius = 255;

// Asks for the n floats at p ahead of their use: the rows of a tile lie a
// frame's stride apart, too short for the processor to find the stream.
void Prefetch(const float* p, int32_t n) {
    const char* c = reinterpret_cast<const char*>(p);
    for (int64_t b = 0; b < int64_t(n) * int64_t(sizeof(float)); b += 64) _mm_prefetch(c + b, _MM_HINT_T0);
}

// A carve of the fused layout; false when it does not fit.
bool Carve(int32_t w, int32_t h, int32_t pad, uint8_t*& cursor, uint8_t* end, CImageBuffer& image) {
    image.SetReferenceEx(w, h, pad, ePixelFormat_Gray32F, 0, cursor);
    if (image.GetTotalByteSize() > end - cursor) return false;
    cursor += image.GetTotalByteSize();
    return true;
}

}  // namespace

bool SharpenTileFused(const CImgOpSharpening& op, const RowKernels& kernels, CImageBuffer& src, CImageBuffer& dst,
                      ProcessParameters* parameters) {
    const SharpeningConfig& cfg = op.GetConfig();
    const int32_t kr = cfg.kernelRadius, cr = cfg.coringRadius, K = cfg.haloRadius;
    const int32_t m = op.GetNeighbourhood();
    // The box kernels take radii from 2 (the coring radius is 0 or 4); the
    // blur's widest kernel.
    if (cr == 1 || kr < 0 || kr > kMaxBlurRadius) return false;
    const int32_t tw = src.GetInnerWidth(), th = src.GetInnerHeight();
    uint8_t* const start = parameters->mScratch;
    uint8_t* const end = start != nullptr ? start + parameters->mScratchSize : nullptr;
    TryMemberCarves(op, tw, th, start, end);

    const int32_t wL = tw + 2 * m, hL = th + 2 * m;
    const int32_t wG = wL - 2 * kr, hG = hL - 2 * kr;
    const int32_t Wg = wG - 2 * cr, Hg = hG - 2 * cr;
    const int32_t wE = wG - 4 * cr, hE = hG - 4 * cr;
    uint8_t* cursor = start;
    CImageBuffer L, D, A, B, lo, hi;
    if (!Carve(wL, hL, 0, cursor, end, L) || !Carve(wG, hG, 0, cursor, end, D)) return false;
    if (cr > 0 && (!Carve(wE, hE, 0, cursor, end, A) || !Carve(wE, hE, 0, cursor, end, B))) return false;
    if (K > 0 && (!Carve(tw, th, 0, cursor, end, lo) || !Carve(tw, th, 0, cursor, end, hi))) return false;
    // Three stages share the memory after these: the blur, the coring's
    // images, the row extremes. Check all before writing anything.
    CImageBuffer G, blurScratch, rows, mean, strong, weak, rowLo, rowHi;
    uint8_t* shared = cursor;
    if (!Carve(wG, hG, kr, shared, end, G) || !Carve(wG, hG, kr, shared, end, blurScratch)) return false;
    shared = cursor;
    if (cr > 0 && (!Carve(Wg, hG, 0, shared, end, rows) || !Carve(Wg, Hg, 0, shared, end, mean) ||
                   !Carve(Wg, Hg, 0, shared, end, strong) || !Carve(Wg, Hg, 0, shared, end, weak)))
        return false;
    shared = cursor;
    if (K > 0 && (!Carve(tw, th + 2 * K, 0, shared, end, rowLo) || !Carve(tw, th + 2 * K, 0, shared, end, rowHi)))
        return false;

    // The planes are laid out for the tile grown by the halo radius K, as
    // the filter members lay them out, but no output pixel reads D, A or B
    // outside the tile: only the local extremes look K samples beyond it,
    // and they read L alone. A running mean depends on where its chain
    // starts, so every chain still starts at its plane's left or top edge;
    // what is skipped are the last K columns and rows of every plane, which
    // no chain that reaches the tile passes through, and, down the columns
    // (each its own chain), the K columns on either side. A's means are
    // of counts: every partial sum of those floats is exact in a double, so
    // its chains may start anywhere and A is taken over the tile alone.
    const int32_t trimD = K;                         // D, mean, strong, weak, B
    const int32_t trimL = std::min(K, 2 * cr + kr);  // L still feeds the extremes

    // Luma of the tile grown by m, less trimL on the right and bottom.
    const int32_t wLuma = wL - trimL, hLuma = hL - trimL;
    for (int32_t y = 0; y < std::min(kAhead, hLuma); ++y)
        Prefetch(reinterpret_cast<const float*>(src.GetInnerTopLeft(-m, y - m)), 3 * wLuma);
    for (int32_t y = 0; y < hLuma; ++y) {
        if (y + kAhead < hLuma)
            Prefetch(reinterpret_cast<const float*>(src.GetInnerTopLeft(-m, y + kAhead - m)), 3 * wLuma);
        kernels.luma(reinterpret_cast<const float*>(src.GetInnerTopLeft(-m, y - m)), Row(L, 0, y), wLuma);
    }

    // Detail: L less its blur, over L less kr (less trimD on the right and
    // bottom). Each blurred sample is its own weighted sum: the extent does
    // not change it. Row by row, the blur's vertical pass lands in one row
    // (in the blur's memory) and stays in the nearest cache for the
    // horizontal pass and the difference.
    float taps[2 * kMaxBlurRadius + 1];
    GetGaussianKernel(taps, kr, cfg.sigma > 0.0f ? double(cfg.sigma) : 0.6 * kr);
    float* const column = Row(G, -kr, 0);
    for (int32_t y = 0; y < hG - trimD; ++y)
        kernels.detail(Row(L, kr, kr + y), Stride(L), taps, 2 * kr + 1, column, Row(D, 0, y), wG - trimD);

    if (cr > 0) {
        // Box mean of D over the tile grown by K + cr.
        kernels.boxRows(Row(D, cr, 0), Stride(D), Row(rows, 0, 0), Stride(rows), Wg - trimD, hG - trimD, cr);
        kernels.boxColumns(Row(rows, 0, cr), Stride(rows), Row(mean, 0, 0), Stride(mean), Wg - trimD, Hg - trimD,
                           cr);
        // The level as the coefficients see it: the root of its square.
        const float level = cfg.threshold * cfg.noiseFactor;
        const float root = std::sqrt(level * level);
        for (int32_t y = 0; y < Hg - trimD; ++y)
            kernels.coring(Row(D, cr, cr + y), Row(mean, 0, y), root, Row(strong, 0, y), Row(weak, 0, y),
                           Wg - trimD);
        // Their box means: A over the tile, B over the tile grown by K.
        kernels.maskRows(Row(strong, K + cr, K), Stride(strong), Row(rows, 0, 0), Stride(rows), tw, th + 2 * cr, cr);
        kernels.boxColumns(Row(rows, 0, cr), Stride(rows), Row(A, K, K), Stride(A), tw, th, cr);
        kernels.boxRows(Row(weak, cr, 0), Stride(weak), Row(rows, 0, 0), Stride(rows), wE - trimD, Hg - trimD, cr);
        kernels.boxColumns(Row(rows, K, cr), Stride(rows), Row(B, K, 0), Stride(B), tw, hE - trimD, cr);
    }

    if (K > 0) {
        kernels.extremeRows(Row(L, m, m - K), Stride(L), Row(rowLo, 0, 0), Row(rowHi, 0, 0), Stride(rowLo), tw,
                            th + 2 * K, K);
        kernels.extremeColumns(Row(rowLo, 0, 0), Row(rowHi, 0, 0), Stride(rowLo), Row(lo, 0, 0), Row(hi, 0, 0),
                               Stride(lo), tw, th, K);
    }

    FinishRow row;
    row.amount = cfg.amount;
    row.strength = cfg.haloStrength;
    const int32_t dOffset = K + 2 * cr;
    for (int32_t y = 0; y < std::min(kAhead, th); ++y)
        Prefetch(reinterpret_cast<const float*>(src.GetInnerTopLeft(0, y)), 3 * tw);
    for (int32_t y = 0; y < th; ++y) {
        if (y + kAhead < th) Prefetch(reinterpret_cast<const float*>(src.GetInnerTopLeft(0, y + kAhead)), 3 * tw);
        row.rgb = reinterpret_cast<const float*>(src.GetInnerTopLeft(0, y));
        row.out = reinterpret_cast<float*>(dst.GetInnerTopLeft(0, y));
        row.luma = Row(L, m, m + y);
        row.detail = Row(D, dOffset, dOffset + y);
        if (cr > 0) {
            row.strong = Row(A, K, K + y);
            row.weak = Row(B, K, K + y);
        }
        if (K > 0) {
            row.lo = Row(lo, 0, y);
            row.hi = Row(hi, 0, y);
        }
        kernels.finish(row, tw);
    }
    // Rows written past the caches are visible to every thread from here on.
    _mm_sfence();
    return true;
}

}  // namespace Nv::IC::sharpening
