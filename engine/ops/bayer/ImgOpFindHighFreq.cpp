// The high-frequency marker: the weight table's one-time fill, the tile
// set-up (four working images carved from the scratch memory, the padded
// source tile copied into the first) and the seven steps of the marker, each
// working on an inner region that shrinks by the margin the next step reads.
#include "engine/ops/bayer/ImgOpFindHighFreq.h"

#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/ICPPFilterMinMax.h"
#include "engine/foundation/icpp/ICPP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#pragma GCC optimize("O3")

namespace Nv::IC {

int32_t CImgOpFindHighFreq::LUTvalues[65536] = {};
bool CImgOpFindHighFreq::hasComputedLUT = false;

int32_t LUTvalue(int i) {
    const float x = float(i) / 65536.0f;
    const float weight = 1.0f / (0.04f + powf(x, 1.2f));
    return int32_t(std::max(1.0f, weight));
}

CImgOpFindHighFreq::CImgOpFindHighFreq() {
    // Operations may be built on several threads at once; the first one
    // fills the table, the others wait for it and find the flag set.
    static std::mutex fillMutex;
    const std::lock_guard<std::mutex> lock(fillMutex);
    if (!hasComputedLUT) {
        for (int i = 0; i < 65536; ++i) LUTvalues[i] = LUTvalue(i);
        hasComputedLUT = true;
    }
}

CImgOpFindHighFreq::~CImgOpFindHighFreq() = default;

std::string CImgOpFindHighFreq::GetName() { return "FindHighFreq"; }

void CImgOpFindHighFreq::GetPadding(int& horizontal, int& vertical) {
    horizontal = kPaddingX;
    vertical = kPaddingY;
}

SRegion CImgOpFindHighFreq::GetMiniTileSize() { return SRegion{0, 0, 1024, 1024}; }

EPixelFormat CImgOpFindHighFreq::GetOutputFormat() { return ePixelFormat_Gray16; }

namespace {

template <class T>
T* Row(CImageBuffer& image, int32_t y) {
    return reinterpret_cast<T*>(image.GetInnerTopLeft(0, y));
}

void ShrinkAll(CImageBuffer* const* images, int32_t dx, int32_t dy) {
    for (int k = 0; k < 4; ++k) images[k]->ShrinkInnerRegion(dx, dy);
}

}  // namespace

void CImgOpFindHighFreq::CreateHighFreqMarker(CImageBuffer& a0, CImageBuffer& destination, CImageBuffer& a1,
                                              CImageBuffer& a2, CImageBuffer& a3, int rangeHalfWidth,
                                              int gaussRadius, int divisor) {
    const int32_t hw = rangeHalfWidth, rangeRows = divisor >= 1 ? rangeHalfWidth / divisor : -1;
    const int64_t marginX = 2 + 2 * int64_t(hw) + gaussRadius, marginY = 2 + int64_t(rangeRows);
    if (hw < 1 || rangeRows < 0 || gaussRadius < 0 || gaussRadius > 255 || a0.GetWidth() <= 2 * marginX ||
        a0.GetHeight() <= 2 * marginY) {
        std::printf("CImgOpFindHighFreq: marker parameters do not fit the working images\n");
        return;
    }
    CImageBuffer* const all[4] = {&a0, &a1, &a2, &a3};
    for (CImageBuffer* image : all) image->ResetInnerRegion();

    // 1. Halve, so that the later sums and differences fit signed 16 bits.
    for (int32_t y = 0; y < a0.GetInnerHeight(); ++y) {
        const uint16_t* in = Row<uint16_t>(a0, y);
        uint16_t* out = Row<uint16_t>(a1, y);
        for (int32_t x = 0; x < a0.GetInnerWidth(); ++x) out[x] = uint16_t(in[x] >> 1);
    }

    // 2. 3 x 3 box mean (rounded in each pass).
    ShrinkAll(all, 1, 1);
    ICPP::FilterBox_16u_C1R(&a1, &a0, &a2, 1, 1);

    // 3. Horizontal forward difference and its magnitude.
    ShrinkAll(all, 1, 0);
    for (int32_t y = 0; y < a0.GetInnerHeight(); ++y) {
        const uint16_t* in = Row<uint16_t>(a0, y);
        int16_t* diff = Row<int16_t>(a1, y);
        uint16_t* magnitude = Row<uint16_t>(a3, y);
        for (int32_t x = 0; x < a0.GetInnerWidth(); ++x) {
            const int32_t d = int32_t(in[x + 1]) - int32_t(in[x]);
            diff[x] = int16_t(d);
            magnitude[x] = uint16_t(d < 0 ? -d : d);
        }
    }

    // 4. Mean of the 2 hw samples x - hw .. x + hw - 1, by a running sum.
    ShrinkAll(all, hw, 0);
    const int32_t count = 2 * hw;
    for (int32_t y = 0; y < a0.GetInnerHeight(); ++y) {
        const uint16_t* in = Row<uint16_t>(a0, y);
        uint16_t* mean = Row<uint16_t>(a1, y);
        int64_t sum = 0;
        for (int32_t k = -hw; k < hw; ++k) sum += in[k];
        for (int32_t x = 0; x < a0.GetInnerWidth(); ++x) {
            mean[x] = uint16_t((sum + hw) / count);
            sum += int64_t(in[x + hw]) - in[x - hw];
        }
    }

    // 5. Local range of the means: maximum into a0, minimum into a2.
    ShrinkAll(all, hw, rangeRows);
    const ICPP::IppiSize window{2 * hw + 1, 2 * rangeRows + 1};
    const ICPP::IppiPoint anchor{hw, rangeRows};
    ICPP::FilterMax_16s_C1R(&a1, &a0, window, anchor);
    ICPP::FilterMin_16s_C1R(&a1, &a2, window, anchor);

    // 6. Weighted gradient over a quarter of the range (at least 200).
    for (int32_t y = 0; y < a3.GetInnerHeight(); ++y) {
        const int16_t* mean = Row<int16_t>(a1, y);
        const int16_t* hi = Row<int16_t>(a0, y);
        const int16_t* lo = Row<int16_t>(a2, y);
        int16_t* marker = Row<int16_t>(a3, y);
        for (int32_t x = 0; x < a3.GetInnerWidth(); ++x) {
            const int32_t m = std::max<int32_t>(0, mean[x]);
            const int32_t range = std::max<int32_t>(200, (int32_t(hi[x]) - int32_t(lo[x])) >> 2);
            const int32_t gradient = uint16_t(marker[x]);
            marker[x] = int16_t((((gradient * LUTvalues[m]) >> 4) << 7) / range);
        }
    }

    // 7. Smoothing along the rows (sigma 0.6 x each radius).
    ShrinkAll(all, gaussRadius, 1);
    ICPP::FilterGauss_T_C1R<short>(&a3, &destination, &a1, gaussRadius, 1, 0.0f);
}

void CImgOpFindHighFreq::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    if (w <= 0 || h <= 0) return;
    if (parameters == nullptr || source.GetPixelByteSize() != 2 || destination.GetPixelByteSize() != 2) {
        std::printf("CImgOpFindHighFreq: needs 16-bit grey images and parameters, tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    const SRegion tile = source.GetInnerRegion();
    if (tile.width != w || tile.height != h || tile.left < kPaddingX || tile.top < kPaddingY ||
        int64_t(tile.left) + w + kPaddingX > source.GetWidth() ||
        int64_t(tile.top) + h + kPaddingY > source.GetHeight()) {
        std::printf("CImgOpFindHighFreq: the source tile lacks its 42 x 3 padding, tile left as it was\n");
        parameters->SetFailed();
        return;
    }

    // Four working images one after another in the scratch memory.
    const int32_t ww = w + 2 * kPaddingX, wh = h + 2 * kPaddingY;
    const int64_t bytes = CImageBuffer::RequiredSize(ww, wh, ePixelFormat_Gray16, 32);
    CImageBuffer images[4];
    for (int k = 0; k < 4; ++k) {
        if (parameters->mScratch == nullptr || bytes * (k + 1) > int64_t(parameters->mScratchSize)) {
            std::printf("CImgOpFindHighFreq: Out of memory \n");
            parameters->SetFailed();
            return;
        }
        images[k].SetReferenceEx(ww, wh, 0, ePixelFormat_Gray16, 32, parameters->mScratch + bytes * k);
        images[k].SetInnerRegion(kPaddingX, kPaddingY, w, h);
    }

    CImageBuffer grown;
    grown.SetReference(&source, true);
    grown.ShrinkInnerRegion(-kPaddingX, -kPaddingY);
    images[0].ResetInnerRegion();
    images[0].CopyRect(&grown);

    CreateHighFreqMarker(images[0], destination, images[1], images[2], images[3], 8, 24, 8);
}

}  // namespace Nv::IC
