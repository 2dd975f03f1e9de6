// The lane saturation that every AVX2 loop of the demosaicing passes
// narrows its float results with (the green estimates, the black-subtracted
// planes, the red/blue output), against values worked out by hand from the
// rule the one-site form states: below 0 and NaN give 0, above 65535 gives
// 65535, anything else is truncated toward zero. Each value is tried in
// every lane, and the one-site form is held to the same table.
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/bayer/DemosaicCommon.h"
#include "engine/ops/bayer/DemosaicLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace {

struct Case {
    float v;
    uint16_t expected;
};

const Case kCases[] = {
    {NAN, 0},
    {-NAN, 0},
    {-INFINITY, 0},
    {-3e9f, 0},           // below the 32-bit range
    {-65536.0f, 0},
    {-1.0f, 0},
    {-0.5f, 0},           // truncates to 0 from below
    {-0.0f, 0},
    {0.0f, 0},
    {1e-42f, 0},          // subnormal
    {0.999f, 0},
    {1.0f, 1},
    {2.5f, 2},
    {32767.75f, 32767},
    {65534.996f, 65534},  // the float just below 65535
    {65535.0f, 65535},
    {65535.5f, 65535},
    {65536.0f, 65535},
    {3e9f, 65535},        // above the 32-bit range
    {INFINITY, 65535},
};
constexpr int kCount = int(std::size(kCases));

ICPP_TARGET_AVX2 void SaturateEight(const float* in, int32_t* out) {
    using namespace Nv::IC::Demosaic::Lanes;
    const VI v = SaturateU16(LoadF(in));
    std::memcpy(out, &v, sizeof v);
}

TEST(DemosaicSaturation, EveryLaneFollowsTheRule) {
    if (!Nv::IC::ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    // Window `start` puts case (start + k) mod kCount into lane k, so every
    // case passes through every lane.
    for (int start = 0; start < kCount; ++start) {
        float in[8];
        for (int k = 0; k < 8; ++k) in[k] = kCases[(start + k) % kCount].v;
        int32_t out[8];
        SaturateEight(in, out);
        for (int k = 0; k < 8; ++k) {
            const Case& c = kCases[(start + k) % kCount];
            EXPECT_EQ(out[k], int32_t(c.expected)) << "value " << c.v << " in lane " << k;
        }
    }
}

TEST(DemosaicSaturation, OneSiteFormFollowsTheRule) {
    for (const Case& c : kCases) EXPECT_EQ(Nv::IC::Demosaic::SaturateU16(c.v), c.expected) << "value " << c.v;
}

}  // namespace
