// Direction finding of the luma noise reduction: for each candidate
// direction, how much the luma differs from itself shifted along it (the
// box mean of the squared difference); the least different direction is the
// one structures run along.
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"

#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/icpp/ICPP.h"

#include <emmintrin.h>

#pragma GCC optimize("O3")

namespace Nv::IC {

namespace {
constexpr int kAlignment = 32;
}

void ImgOpLumaNoiseReductionDCT::DetermineDirectionalMeasures(CImageBuffer& index, CImageBuffer& minimum,
                                                              CImageBuffer& luma, CImageBuffer& difference,
                                                              CImageBuffer& measure, CImageBuffer& temporary) const {
    const int r = mBoxRadius;
    for (size_t e = 0; e < mPatchShifts.size(); ++e) {
        const patchShift_t& shift = mPatchShifts[e];
        // The reference view shows at (x, y) the luma at (x + dx, y + dy).
        CImageBuffer around(luma), reference(luma), squared(difference);
        reference.ShiftInnerRegion(shift.dx, shift.dy);
        for (CImageBuffer* p : {&around, &reference, &squared}) p->ShrinkInnerRegion(-r);
        ICPP::SqrDif_32f_C1R(&around, &reference, &squared);
        FilterBox(difference, measure, temporary, r);
        if (shift.weight != 1.0f) ICPP::MulC_32f_C1IR(shift.weight, &measure);
        if (shift.dx == 0 || shift.dy == 0) ICPP::AddC_32f_C1IR(-mAxisBias, &measure);
        if (e == 0) {
            index.FillInner(0);
            minimum.CopyRect(&measure);
        } else {
            UpdateDirectionalMeasures(index, minimum, measure, static_cast<unsigned char>(e));
        }
    }
}

void ImgOpLumaNoiseReductionDCT::UpdateDirectionalMeasures(CImageBuffer& index, CImageBuffer& minimum,
                                                           const CImageBuffer& measure,
                                                           unsigned char direction) const {
    const int w = index.GetInnerWidth(), h = index.GetInnerHeight();
    const __m128i vDirection = _mm_set1_epi8(static_cast<char>(direction));
    for (int y = 0; y < h; ++y) {
        unsigned char* __restrict idx = index.GetInnerTopLeft(0, y);
        float* __restrict least = reinterpret_cast<float*>(minimum.GetInnerTopLeft(0, y));
        const float* __restrict m = reinterpret_cast<const float*>(measure.GetInnerTopLeft(0, y));
        int x = 0;
        // Sixteen pixels at a time: four float comparisons packed into one
        // byte mask for the index.
        for (; x + 16 <= w; x += 16) {
            __m128i masks[4];
            for (int k = 0; k < 4; ++k) {
                const __m128 mv = _mm_loadu_ps(m + x + 4 * k);
                const __m128 lv = _mm_loadu_ps(least + x + 4 * k);
                const __m128 better = _mm_cmplt_ps(mv, lv);
                _mm_storeu_ps(least + x + 4 * k, _mm_or_ps(_mm_and_ps(better, mv), _mm_andnot_ps(better, lv)));
                masks[k] = _mm_castps_si128(better);
            }
            const __m128i mask = _mm_packs_epi16(_mm_packs_epi32(masks[0], masks[1]), _mm_packs_epi32(masks[2], masks[3]));
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + x),
                             _mm_or_si128(_mm_and_si128(mask, vDirection), _mm_andnot_si128(mask, old)));
        }
        for (; x < w; ++x) {
            // Strictly less: ties keep the earlier direction.
            if (m[x] < least[x]) {
                idx[x] = direction;
                least[x] = m[x];
            }
        }
    }
}

void ImgOpLumaNoiseReductionDCT::FilterBox(const CImageBuffer& source, CImageBuffer& destination,
                                           CImageBuffer& temporary, int radius) const {
    temporary.SetFormatEx(source.GetInnerWidth(), source.GetInnerHeight(), radius, ePixelFormat_Gray32F, kAlignment);
    ICPP::FilterBox_32f_C1R(&source, &destination, &temporary, radius);
}

}  // namespace Nv::IC
