#include "engine/ops/bayer/ImgOpSpikeNoiseReduction.h"

// The plane filters are written as loops across rows that the compiler
// turns into vector code at this level.
#pragma GCC optimize("O3")

#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/ICPPFilterMinMax.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPArithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Nv::IC {

namespace {

constexpr int32_t kRowAlignment = 32;
// Margins of the scratch planes of each pass (at least the quads it reads).
constexpr int32_t kPlanePadding1 = 16;
constexpr int32_t kPlanePadding2 = 24;
// Slots of ProcessParameters::mScratchImages ([0] is slot 1).
constexpr int kSlotIntermediate = 4;  // slot 5: the mosaic between the passes
constexpr int kSlotA = 0;             // slot 1
constexpr int kSlotB = 1;             // slot 2

// Quads read around its region by a pass of this window: two chained steps.
constexpr int32_t PassReach(int32_t window) { return 2 * (window / 2); }
// Samples read around the tile: the second pass reads the intermediate
// mosaic PassReach(5) quads around the tile, and the first pass, which
// produces that mosaic, reads PassReach(3) quads around it.
constexpr int32_t kIntermediateMargin = 2 * PassReach(5);
constexpr int32_t kSourceReach = kIntermediateMargin + 2 * PassReach(3);
static_assert(kSourceReach + 1 <= CImgOpSpikeNoiseReduction::kPadding, "the padding covers what a tile reads");

using Row = uint16_t*;
using CRow = const uint16_t*;

inline CRow RowOf(const CImageBuffer& image, int32_t y) {
    return reinterpret_cast<CRow>(image.GetInnerTopLeft(0, y));
}
inline Row RowOf(CImageBuffer& image, int32_t y) { return reinterpret_cast<Row>(image.GetInnerTopLeft(0, y)); }

// `view` becomes a view on `of` whose inner region is of's grown by `grow`
// pixels on every side. Views free nothing and allocate nothing.
void MakeView(CImageBuffer& view, const CImageBuffer& of, int32_t grow) {
    view.SetReference(&of, true);
    view.ShrinkInnerRegion(-grow);
}

// The five half-resolution planes of a pass (four positions and one work
// plane) stacked in one scratch image, each with `padding` pixels of
// margin; planes[k] is a view whose inner region is plane k.
void FormatPlaneStack(CImageBuffer& stack, CImageBuffer (&planes)[5], int32_t cw, int32_t ch, int32_t padding) {
    const int32_t step = ch + 2 * padding;
    stack.SetFormatEx(cw + 2 * padding, 5 * step, 0, ePixelFormat_Gray16, kRowAlignment);
    for (int k = 0; k < 5; ++k) {
        planes[k].SetReference(&stack, false);
        planes[k].SetInnerRegion(padding, k * step + padding, cw, ch);
    }
}

}  // namespace

CImgOpSpikeNoiseReduction::CImgOpSpikeNoiseReduction() = default;
CImgOpSpikeNoiseReduction::~CImgOpSpikeNoiseReduction() = default;

void CImgOpSpikeNoiseReduction::SetParameters(Settings* settings) {
    if (settings == nullptr) {
        std::printf("SpikeNoiseReduction: no settings\n");
        return;
    }
    m_BlackLevel = settings->mBlackLevel;
    m_ReadNoise = std::min(settings->mReadNoise, kMaxReadNoise);
    m_ShotNoiseSlope = settings->mShotNoise;
    for (int32_t i = 0; i < kNoiseEntries; ++i) {
        const float sd = std::sqrt(float(i) * 256.0f * m_ShotNoiseSlope + m_ReadNoise * m_ReadNoise);
        // A negative variance (a negative slope) or NaN gives no tolerance;
        // a huge slope saturates at the sample range.
        m_NoiseTable[i] = sd >= 65535.0f ? uint16_t(65535) : (sd > 0.0f ? uint16_t(sd) : uint16_t(0));
    }
}

void CImgOpSpikeNoiseReduction::Run_tiled(CImageBuffer& source, CImageBuffer& destination,
                                          ProcessParameters* parameters) {
    if (parameters == nullptr) {
        std::printf("SpikeNoiseReduction: no processing parameters, band left as it was\n");
        return;
    }
    // The slots hold this call's images only; the guard clears them and
    // frees the images on every way out, exceptions included.
    struct SlotGuard {
        ProcessParameters* parameters;
        std::unique_ptr<CImageBuffer> images[5];
        ~SlotGuard() {
            for (CImageBuffer*& slot : parameters->mScratchImages) slot = nullptr;
        }
    };
    Guarded(parameters, [&] {
        SlotGuard guard{parameters, {}};
        for (int k = 0; k < 5; ++k) {
            guard.images[k] = std::make_unique<CImageBuffer>();
            parameters->mScratchImages[k] = guard.images[k].get();
        }
        CImageOperationBase::Run_tiled(source, destination, parameters);
    });
}

void CImgOpSpikeNoiseReduction::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    CImageBuffer* const* slots = parameters != nullptr ? parameters->mScratchImages : nullptr;
    if (slots == nullptr || slots[kSlotA] == nullptr || slots[kSlotB] == nullptr ||
        slots[kSlotIntermediate] == nullptr) {
        std::printf("SpikeNoiseReduction: no scratch images (run through Run_tiled), tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    if (w <= 0 || h <= 0) return;
    // A tile of odd size is processed as the next even size (whole quads);
    // the extra column or row is read from the padding and not written.
    const int32_t we = w + (w & 1), he = h + (h & 1);
    const int64_t left = source.GetInnerOffsetLeft(), top = source.GetInnerOffsetTop();
    if (left - kSourceReach < 0 || top - kSourceReach < 0 || left + we + kSourceReach > source.GetWidth() ||
        top + he + kSourceReach > source.GetHeight()) {
        std::printf("SpikeNoiseReduction: the source lacks the padding around the tile, tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }

    // First pass: the source around the tile into the intermediate mosaic,
    // which covers the tile and the margin the second pass reads.
    CImageBuffer& intermediateImage = *slots[kSlotIntermediate];
    const int32_t m = kIntermediateMargin;
    intermediateImage.SetFormatEx(we + 2 * m, he + 2 * m, 0, ePixelFormat_Gray16, kRowAlignment);
    CImageBuffer intermediate;
    intermediate.SetReference(&intermediateImage, false);
    CImageBuffer around;
    around.SetReference(&source, false);
    around.SetInnerRegion(int32_t(left) - m, int32_t(top) - m, we + 2 * m, he + 2 * m);
    RemoveIndividualChannelSpikes(around, intermediate, parameters, 3);

    // Second pass: the tile's place in the intermediate mosaic into the
    // destination tile.
    intermediate.SetInnerRegion(m, m, we, he);
    RemoveIndividualChannelSpikes_2pix(intermediate, destination, parameters, 5, 50);
}

void CImgOpSpikeNoiseReduction::RemoveIndividualChannelSpikes(CImageBuffer& source, CImageBuffer& destination,
                                                              ProcessParameters* parameters, int32_t window) {
    const int32_t reach = PassReach(window);  // 2: the 3 x 3 steps chained
    const int32_t cw = (source.GetInnerWidth() + 1) / 2, ch = (source.GetInnerHeight() + 1) / 2;
    CImageBuffer& resultImage = *parameters->mScratchImages[kSlotB];
    resultImage.SetFormatEx(cw, ch, kPlanePadding1, ePixelFormat_Gray16, kRowAlignment);
    CImageBuffer planes[5];
    FormatPlaneStack(*parameters->mScratchImages[kSlotA], planes, cw, ch, kPlanePadding1);
    CImageBuffer* const positions[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    ExtractColorChannels(source, positions, reach);

    CImageBuffer result;
    result.SetReference(&resultImage, true);
    // Red and blue: each by itself.
    for (CImageBuffer* plane : {positions[0], positions[3]}) {
        SpikeNoiseReduction_Grey16_3x3(*plane, result);
        plane->CopyRect(result);
    }

    // Greens. The upper bound (the filtered per-quad maximum) is applied one
    // quad beyond the region, because the lower bound's filter reads the
    // capped greens there.
    CImageBuffer g01, g10, work, limit;
    MakeView(g01, planes[1], reach);
    MakeView(g10, planes[2], reach);
    MakeView(work, planes[4], reach);
    GetMaxGreen(g01, g10, work);
    const int32_t ring = reach - window / 2;
    MakeView(g01, planes[1], ring);
    MakeView(g10, planes[2], ring);
    MakeView(work, planes[4], ring);
    MakeView(limit, resultImage, ring);
    SpikeNoiseReduction_Grey16_3x3(work, limit);
    ICPP::Min_16u_C1IR(&limit, &g01);
    ICPP::Min_16u_C1IR(&limit, &g10);
    GetMinGreen(g01, g10, work);
    SpikeNoiseReduction_Grey16_3x3(planes[4], result);
    ICPP::Max_16u_C1IR(&result, &planes[1]);
    ICPP::Max_16u_C1IR(&result, &planes[2]);

    const CImageBuffer* const done[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    UpdateColorChannels(done, destination);
}

void CImgOpSpikeNoiseReduction::RemoveIndividualChannelSpikes_2pix(CImageBuffer& source, CImageBuffer& destination,
                                                                   ProcessParameters* parameters, int32_t window,
                                                                   int32_t strength) {
    // 1024 x 2^((100 - strength) x 0.03): 2896 for strength 50.
    const uint32_t k = uint32_t(std::pow(2.0f, float(100 - strength) * 0.03f) * 1024.0f);
    const int32_t reach = PassReach(window);  // 4: the 5 x 5 steps chained
    const int32_t ring = reach - window / 2;
    const int32_t cw = (source.GetInnerWidth() + 1) / 2, ch = (source.GetInnerHeight() + 1) / 2;
    CImageBuffer& limitImage = *parameters->mScratchImages[kSlotA];
    limitImage.SetFormatEx(cw, ch, kPlanePadding2, ePixelFormat_Gray16, kRowAlignment);
    CImageBuffer planes[5];
    FormatPlaneStack(*parameters->mScratchImages[kSlotB], planes, cw, ch, kPlanePadding2);
    CImageBuffer* const positions[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    ExtractColorChannels(source, positions, reach);

    // Each step is applied over the area the next one reads: the upper
    // limit `ring` quads beyond the region, the lower limit on the region.
    CImageBuffer limitRing, limitInner, a, b, work;
    MakeView(limitRing, limitImage, ring);
    limitInner.SetReference(&limitImage, true);
    for (CImageBuffer* plane : {&planes[0], &planes[3]}) {
        MakeView(a, *plane, ring);
        ClampTo3rdLargest(a, limitRing);
        ReplaceBlendGEQ(a, limitRing, k);
        ClampTo3rdSmallest(*plane, limitInner);
        ReplaceBlendLEQ(*plane, limitInner, k);
    }

    MakeView(a, planes[1], reach);
    MakeView(b, planes[2], reach);
    MakeView(work, planes[4], reach);
    GetMaxGreen(a, b, work);
    MakeView(a, planes[1], ring);
    MakeView(b, planes[2], ring);
    MakeView(work, planes[4], ring);
    ClampTo3rdLargest(work, limitRing);
    ReplaceBlendGEQ(a, limitRing, k);
    ReplaceBlendGEQ(b, limitRing, k);
    GetMinGreen(a, b, work);
    ClampTo3rdSmallest(planes[4], limitInner);
    ReplaceBlendLEQ(planes[1], limitInner, k);
    ReplaceBlendLEQ(planes[2], limitInner, k);

    const CImageBuffer* const done[4] = {&planes[0], &planes[1], &planes[2], &planes[3]};
    UpdateColorChannels(done, destination);
}

// --- layout ------------------------------------------------------------------

void CImgOpSpikeNoiseReduction::ExtractColorChannels(const CImageBuffer& source, CImageBuffer* const planes[4],
                                                     int32_t margin) {
    const int32_t cw = planes[0]->GetInnerWidth() + 2 * margin;
    const int32_t ch = planes[0]->GetInnerHeight() + 2 * margin;
    for (int32_t i = 0; i < ch; ++i) {
        const int32_t y = 2 * (i - margin);
        for (int32_t parity = 0; parity < 2; ++parity) {
            CRow in = RowOf(source, y + parity) - 2 * margin;
            Row even = RowOf(*planes[2 * parity], i - margin) - margin;
            Row odd = RowOf(*planes[2 * parity + 1], i - margin) - margin;
            for (int32_t j = 0; j < cw; ++j) {
                even[j] = in[2 * j];
                odd[j] = in[2 * j + 1];
            }
        }
    }
}

void CImgOpSpikeNoiseReduction::UpdateColorChannels(const CImageBuffer* const planes[4], CImageBuffer& destination) {
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        const int32_t parity = y & 1;
        CRow even = RowOf(*planes[2 * parity], y >> 1);
        CRow odd = RowOf(*planes[2 * parity + 1], y >> 1);
        Row out = RowOf(destination, y);
        for (int32_t j = 0; j < w / 2; ++j) {
            out[2 * j] = even[j];
            out[2 * j + 1] = odd[j];
        }
        if (w & 1) out[w - 1] = even[w / 2];
    }
}

// --- plane filters -----------------------------------------------------------

void CImgOpSpikeNoiseReduction::SpikeNoiseReduction_Grey16_3x3(const CImageBuffer& source,
                                                               CImageBuffer& destination) const {
    // Strips of a row: the neighbours' range in one vector loop, the noise
    // level of the clamped centre by table lookup, the limit in another.
    constexpr int32_t kStrip = 256;
    uint16_t lo[kStrip], hi[kStrip];
    int32_t s[kStrip];
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        Row out = RowOf(destination, y);
        for (int32_t x0 = 0; x0 < w; x0 += kStrip) {
            const int32_t n = std::min(kStrip, w - x0);
            CRow up = RowOf(source, y - 1) + x0, mid = RowOf(source, y) + x0, down = RowOf(source, y + 1) + x0;
            for (int32_t x = 0; x < n; ++x) {
                const uint16_t a = std::min(std::min(up[x - 1], up[x]), std::min(up[x + 1], mid[x - 1]));
                const uint16_t b = std::min(std::min(mid[x + 1], down[x - 1]), std::min(down[x], down[x + 1]));
                const uint16_t c = std::max(std::max(up[x - 1], up[x]), std::max(up[x + 1], mid[x - 1]));
                const uint16_t d = std::max(std::max(mid[x + 1], down[x - 1]), std::max(down[x], down[x + 1]));
                lo[x] = std::min(a, b);
                hi[x] = std::max(c, d);
            }
            for (int32_t x = 0; x < n; ++x) s[x] = Sigma(std::clamp(mid[x], lo[x], hi[x]));
            for (int32_t x = 0; x < n; ++x) {
                const int32_t c = mid[x];
                out[x0 + x] = uint16_t(std::min(std::max(c, int32_t(lo[x]) - s[x]), int32_t(hi[x]) + s[x]));
            }
        }
    }
}

void CImgOpSpikeNoiseReduction::GetMaxGreen(const CImageBuffer& green0, const CImageBuffer& green1,
                                            CImageBuffer& destination) {
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        CRow a = RowOf(green0, y), b = RowOf(green1, y);
        Row out = RowOf(destination, y);
        for (int32_t x = 0; x < w; ++x) out[x] = std::max(a[x], b[x]);
    }
}

void CImgOpSpikeNoiseReduction::GetMinGreen(const CImageBuffer& green0, const CImageBuffer& green1,
                                            CImageBuffer& destination) {
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        CRow a = RowOf(green0, y), b = RowOf(green1, y);
        Row out = RowOf(destination, y);
        for (int32_t x = 0; x < w; ++x) out[x] = std::min(a[x], b[x]);
    }
}

namespace {

// Third largest (Largest) or smallest of the 25 samples of each 5 x 5
// window, duplicates counted. The k-th largest of two lists together is
// the largest over i + j = k of min(i-th of one, j-th of the other), so the
// best three of a window come from the best three of its five columns,
// merged pairwise: columns x and x + 1, then those pairs two apart, then
// the fifth column. A row is worked in strips whose running values live in
// stack arrays, each step one loop across the strip.
template <bool Largest>
struct Rank {
    static uint16_t Hi(uint16_t a, uint16_t b) { return Largest ? std::max(a, b) : std::min(a, b); }
    static uint16_t Lo(uint16_t a, uint16_t b) { return Largest ? std::min(a, b) : std::max(a, b); }
    // The best three of two best-three lists (a >= b >= c in rank order).
    static void Merge(uint16_t a, uint16_t b, uint16_t c, uint16_t p, uint16_t q, uint16_t r, uint16_t& oa,
                      uint16_t& ob, uint16_t& oc) {
        oa = Hi(a, p);
        ob = Hi(Hi(b, q), Lo(a, p));
        oc = Hi(Hi(c, r), Hi(Lo(b, p), Lo(a, q)));
    }
};

template <bool Largest>
void ThirdOf5x5(const CImageBuffer& source, CImageBuffer& destination) {
    using R = Rank<Largest>;
    constexpr int32_t kStrip = 128;
    constexpr uint16_t kNeutral = Largest ? 0 : 65535;
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    // Columns: kStrip + 4; pairs: kStrip + 3; quadruples: kStrip + 1.
    uint16_t ca[kStrip + 4], cb[kStrip + 4], cc[kStrip + 4];
    uint16_t pa[kStrip + 3], pb[kStrip + 3], pc[kStrip + 3];
    uint16_t qa[kStrip + 1], qb[kStrip + 1], qc[kStrip + 1];
    for (int32_t y = 0; y < h; ++y) {
        Row out = RowOf(destination, y);
        for (int32_t x0 = 0; x0 < w; x0 += kStrip) {
            const int32_t n = std::min(kStrip, w - x0);
            CRow r0 = RowOf(source, y - 2) + x0 - 2, r1 = RowOf(source, y - 1) + x0 - 2,
                 r2 = RowOf(source, y) + x0 - 2, r3 = RowOf(source, y + 1) + x0 - 2,
                 r4 = RowOf(source, y + 2) + x0 - 2;
            for (int32_t i = 0; i < n + 4; ++i) {
                // Best three of the column's five samples, by insertion.
                uint16_t a = r0[i], b = kNeutral, c = kNeutral;
                for (const uint16_t v : {r1[i], r2[i], r3[i], r4[i]}) {
                    c = R::Hi(c, R::Lo(b, v));
                    b = R::Hi(b, R::Lo(a, v));
                    a = R::Hi(a, v);
                }
                ca[i] = a, cb[i] = b, cc[i] = c;
            }
            for (int32_t i = 0; i < n + 3; ++i)
                R::Merge(ca[i], cb[i], cc[i], ca[i + 1], cb[i + 1], cc[i + 1], pa[i], pb[i], pc[i]);
            for (int32_t i = 0; i < n + 1; ++i)
                R::Merge(pa[i], pb[i], pc[i], pa[i + 2], pb[i + 2], pc[i + 2], qa[i], qb[i], qc[i]);
            for (int32_t i = 0; i < n; ++i) {
                uint16_t a, b, c;
                R::Merge(qa[i], qb[i], qc[i], ca[i + 4], cb[i + 4], cc[i + 4], a, b, c);
                out[x0 + i] = c;
            }
        }
    }
}

}  // namespace

void CImgOpSpikeNoiseReduction::ClampTo3rdLargest(const CImageBuffer& source, CImageBuffer& destination) {
    ThirdOf5x5<true>(source, destination);
}

void CImgOpSpikeNoiseReduction::ClampTo3rdSmallest(const CImageBuffer& source, CImageBuffer& destination) {
    ThirdOf5x5<false>(source, destination);
}

// The tests 1024 (p - black) > k (L - black) and k (p - black) < 1024 (L -
// black), rearranged so that the samples' side stays within 32 bits (k at
// most 2^14) and the black level's side, a 64-bit constant, is limited to
// 32 bits without changing any outcome. They hold for every black level.
namespace {
int32_t BlackTerm(int64_t factor, int32_t black) {
    return int32_t(std::clamp<int64_t>(factor * black, INT32_MIN, INT32_MAX));
}
}  // namespace

void CImgOpSpikeNoiseReduction::ReplaceBlendGEQ(CImageBuffer& plane, const CImageBuffer& limit, uint32_t k) const {
    const int32_t w = plane.GetInnerWidth(), h = plane.GetInnerHeight();
    const int32_t kk = int32_t(std::min<uint32_t>(k, 1u << 14));
    const int32_t rhs = BlackTerm(1024 - int64_t(kk), m_BlackLevel);
    for (int32_t y = 0; y < h; ++y) {
        Row p = RowOf(plane, y);
        CRow l = RowOf(limit, y);
        for (int32_t x = 0; x < w; ++x)
            if (1024 * int32_t(p[x]) - kk * int32_t(l[x]) > rhs)
                p[x] = uint16_t(std::min<int32_t>(p[x], int32_t(l[x]) + Sigma(l[x])));
    }
}

void CImgOpSpikeNoiseReduction::ReplaceBlendLEQ(CImageBuffer& plane, const CImageBuffer& limit, uint32_t k) const {
    const int32_t w = plane.GetInnerWidth(), h = plane.GetInnerHeight();
    const int32_t kk = int32_t(std::min<uint32_t>(k, 1u << 14));
    const int32_t rhs = BlackTerm(int64_t(kk) - 1024, m_BlackLevel);
    for (int32_t y = 0; y < h; ++y) {
        Row p = RowOf(plane, y);
        CRow l = RowOf(limit, y);
        for (int32_t x = 0; x < w; ++x)
            if (kk * int32_t(p[x]) - 1024 * int32_t(l[x]) < rhs)
                p[x] = uint16_t(std::max<int32_t>(p[x], int32_t(l[x]) - Sigma(l[x])));
    }
}

// --- whole-image helpers -----------------------------------------------------

namespace {

template <class Filter>
void WithTemporary(const CImageBuffer* source, int32_t window, Filter filter) {
    const int32_t r = std::max(window, 0);
    CImageBuffer temporary;
    temporary.SetFormatEx(source->GetInnerWidth(), source->GetInnerHeight(), r, ePixelFormat_Gray16, kRowAlignment);
    filter(&temporary, r);
}

}  // namespace

void CImgOpSpikeNoiseReduction::FilterMin(const CImageBuffer* source, CImageBuffer* destination, int32_t window) {
    WithTemporary(source, window, [&](CImageBuffer* t, int32_t r) { ICPP::FilterMin_C1R(source, destination, t, uint16_t(r)); });
}

void CImgOpSpikeNoiseReduction::FilterMax(const CImageBuffer* source, CImageBuffer* destination, int32_t window) {
    WithTemporary(source, window, [&](CImageBuffer* t, int32_t r) { ICPP::FilterMax_C1R(source, destination, t, uint16_t(r)); });
}

void CImgOpSpikeNoiseReduction::FilterAvg(const CImageBuffer* source, CImageBuffer* destination, int32_t window) {
    WithTemporary(source, window, [&](CImageBuffer* t, int32_t r) { ICPP::FilterBox_16u_C1R(source, destination, t, r, r); });
}

void CImgOpSpikeNoiseReduction::UpdateColorChannels_Cluster(const CImageBuffer& candidate,
                                                            const CImageBuffer& neighbour1,
                                                            const CImageBuffer& neighbour2, uint32_t gain1,
                                                            uint32_t gain2, int32_t position,
                                                            CImageBuffer& destination) const {
    if (position < 0 || position > 3) return;
    const int32_t rowParity = position >> 1, columnParity = position & 1;
    // The quads whose sample at this position lies inside the destination,
    // limited to what every plane holds.
    int32_t columns = (destination.GetInnerWidth() - columnParity + 1) / 2;
    int32_t rows = (destination.GetInnerHeight() - rowParity + 1) / 2;
    for (const CImageBuffer* plane : {&candidate, &neighbour1, &neighbour2}) {
        columns = std::min(columns, plane->GetInnerWidth());
        rows = std::min(rows, plane->GetInnerHeight());
    }
    // 64-bit: samples and black levels below or above each other by up to
    // 2^16, times gains up to 2^32.
    const int64_t black = m_BlackLevel;
    for (int32_t i = 0; i < rows; ++i) {
        CRow c = RowOf(candidate, i), n1 = RowOf(neighbour1, i), n2 = RowOf(neighbour2, i);
        Row out = RowOf(destination, 2 * i + rowParity) + columnParity;
        for (int32_t j = 0; j < columns; ++j) {
            const int64_t sample = 1024 * (int64_t(out[2 * j]) - black);
            if (sample > int64_t(gain1) * (int64_t(n1[j]) - black) && sample > int64_t(gain2) * (int64_t(n2[j]) - black))
                out[2 * j] = c[j];
        }
    }
}

}  // namespace Nv::IC
