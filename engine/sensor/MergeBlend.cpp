// Blend of the two frames of a dual-exposure capture by a merge map (see
// MergeBlend.h for the weights).
#include "engine/sensor/MergeBlend.h"

#include "engine/sensor/MergeSupport.h"
#include "runtime/ThreadPool.h"

#include <algorithm>

namespace Nv::IC {

namespace {

struct BlendRule {
    // Both the cap on the map value and the divisor of the blend.
    uint32_t full = 65535;
    bool invert = false;   // the map weighs the main frame
    bool rescale = false;  // bring the second frame to the main frame's exposure
};

BlendRule RuleFor(int32_t mode) {
    switch (mode) {
    case 4:
    case 5: return {65535, false, true};
    case 6: return {65025, false, true};
    // Every mode but 4, 5 and 6, the noise-weighted one included, inverts the map and uses the
    // second frame as it is.
    default: return {65535, true, false};
    }
}

}  // namespace

void BlendByMap(CImageBuffer* main, const CImageBuffer* second, const CImageBuffer* map, int32_t mode,
                const DecodeSettings& settings, ThreadPool* pool) {
    const int32_t w = main->GetInnerWidth(), h = main->GetInnerHeight();
    // Nothing is blended without a pool or with an empty inner region.
    if (w <= 0 || h <= 0 || pool == nullptr) return;
    const BlendRule rule = RuleFor(mode);
    // Only the low 16 bits of the black level are used.
    const int32_t black = int32_t(uint16_t(settings.m_BlackLevel));
    const float factor = 1.0f / settings.m_ExposureRatio;
    const int32_t threads = int32_t(std::max(1u, pool->GetNumberOfThreads()));
    const int32_t band = (h + threads - 1) / threads;
    for (int32_t i = 0; i < threads; ++i) {
        const int32_t y0 = i * band;
        if (y0 >= h) break;
        const int32_t y1 = std::min(h, y0 + band);
        pool->Setup([=]() {
            const uint64_t full = rule.full;
            for (int32_t y = y0; y < y1; ++y) {
                uint16_t* ra = merge::InnerRow16(main, y);
                const uint16_t* rb = merge::InnerRow16(second, y);
                const uint16_t* rm = merge::InnerRow16(map, y);
                for (int32_t x = 0; x < w; ++x) {
                    // In mode 6 a map value of 65535 is capped to 65025, the full weight.
                    uint64_t weight = std::min<uint64_t>(rm[x], full);
                    if (rule.invert) weight = full - weight;
                    const uint64_t s = rule.rescale ? merge::RescaleSample(rb[x], black, factor) : rb[x];
                    // Products reach about 65535 squared, beyond 32 bits, hence uint64_t, and
                    // adding full / 2 rounds to nearest: A 1000, S 3000 and weight 32768 of 65535
                    // give 131103767 / 65535 = 2000.
                    ra[x] = uint16_t((uint64_t(ra[x]) * (full - weight) + s * weight + full / 2) / full);
                }
            }
        });
    }
    pool->SynchRun();
}

}  // namespace Nv::IC
