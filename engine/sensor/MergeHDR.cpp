// The three HDR merge maps of a dual-exposure capture (modes 4, 5 and 6).
//
// A is the main frame's sample, B the second frame's at the same position;
// the map value is the weight of the second frame, brought to the main
// frame's exposure, in the blend that follows (65535 = the second frame
// alone; the third map's full weight is 255 x 255). All arithmetic is single
// precision unless noted. HDR2 and HDR3 assume a black offset of 1024 for
// their prediction of A from B, and a shot-noise gain of 1.3225001 when the
// settings give exactly 0.
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/MergeSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Nv::IC {

namespace {

constexpr float kAssumedBlack = 1024.0f;
constexpr float kDefaultNoiseGain = 1.3225001f;

// B below 45000: the second frame is trusted (65535). From 45000 a ramp
// starts at 0 and rises towards 65535 at 50000. From 50000 on the second
// frame is too close to full scale to be trusted: 0, so the blend keeps the
// main frame there.
uint16_t HdrValue(uint16_t b) {
    if (b < 45000) return 65535;
    if (b < 50000) return uint16_t(merge::TruncToInt(float(int32_t(b) - 45000) / 5000.0f * 65535.0f));
    return 0;
}

// What HDR2 and HDR3 share for one pixel: m = floor(|A - P| / 5) with P the
// prediction of A from B, and V the variance of A - P.
struct Agreement {
    int64_t m;
    float variance;
};

struct PredictionModel {
    float r;  // 1 / ratio
    float g;  // shot-noise gain
    float f;  // noise floor

    explicit PredictionModel(const DecodeSettings* s)
        : r(1.0f / s->m_ExposureRatio),
          g(s->m_NoiseGain == 0.0f ? kDefaultNoiseGain : s->m_NoiseGain),
          f(s->m_NoiseFloor) {}

    Agreement At(uint16_t a, uint16_t b) const {
        const float bAbove = float(b) - kAssumedBlack;
        const int64_t p = merge::TruncToInt(r * bAbove + kAssumedBlack);
        const int64_t m = std::llabs(int64_t(a) - p) / 5;
        const float v = (float(a) - kAssumedBlack) * g + f + r * r * (bAbove * g + f);
        return {m, v};
    }
};

// HDR3's level of one pixel: -1 when u exceeds 255 (the pixel's output is 0
// and the carried level becomes 255), else L in 0..255.
int32_t Hdr3Level(const PredictionModel& model, uint16_t a, uint16_t b) {
    const Agreement ag = model.At(a, b);
    const float u = 84.0f * std::log2(12.0f * float(ag.m) / (2.0f * std::sqrt(ag.variance) * 0.7978846f));
    if (u > 255.0f) return -1;
    int32_t level = u > 0.0f ? int32_t(u) : 0;  // negative, -inf and NaN give 0
    if (b > 39999) level = std::max(level, merge::SaturationRamp(b, 40000, 255));
    return level;
}

}  // namespace

void DecodeImageData::CombineHDR(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char*,
                                 const unsigned char*, DecodeSettings*) {
    (void)a;
    const int32_t w = out->GetInnerWidth(), h = out->GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* rb = merge::InnerRow16(b, y);
        uint16_t* ro = merge::InnerRow16(out, y);
        for (int32_t x = 0; x < w; ++x) ro[x] = HdrValue(rb[x]);
    }
}

void DecodeImageData::CombineHDR2(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char*,
                                  const unsigned char*, DecodeSettings* settings) {
    const PredictionModel model(settings);
    const int32_t w = out->GetInnerWidth(), h = out->GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* ra = merge::InnerRow16(a, y);
        const uint16_t* rb = merge::InnerRow16(b, y);
        uint16_t* ro = merge::InnerRow16(out, y);
        for (int32_t x = 0; x < w; ++x) {
            const Agreement ag = model.At(ra[x], rb[x]);
            const bool agree = float(ag.m * ag.m) < 4.0f * 0.63661975f * ag.variance;
            ro[x] = (agree && rb[x] <= 65519) ? 65535 : 0;
        }
    }
}

// Each pixel's output uses the larger of its own level and its left
// neighbour's, so a disagreement widens by one pixel to the right. The level
// carried into a tile row is the one its left neighbour leaves (computed
// again here), so the map does not depend on where tiles begin; at the left
// edge of the merged area there is nothing to carry.
void DecodeImageData::CombineHDR3(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char*,
                                  const unsigned char*, DecodeSettings* settings) {
    const PredictionModel model(settings);
    const int32_t w = out->GetInnerWidth(), h = out->GetInnerHeight();
    const bool hasLeft = a->GetInnerOffsetLeft() > 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* ra = merge::InnerRow16(a, y);
        const uint16_t* rb = merge::InnerRow16(b, y);
        uint16_t* ro = merge::InnerRow16(out, y);
        int32_t carried = 0;
        if (hasLeft) {
            const int32_t left = Hdr3Level(model, ra[-1], rb[-1]);
            carried = left < 0 ? 255 : left;
        }
        for (int32_t x = 0; x < w; ++x) {
            const int32_t level = Hdr3Level(model, ra[x], rb[x]);
            if (level < 0) {
                ro[x] = 0;
                carried = 255;
            } else {
                ro[x] = uint16_t(255 * (255 - std::max(carried, level)));
                carried = level;
            }
        }
    }
}

}  // namespace Nv::IC
