// The sample sensor's colour-profile table; see SampleProfile.h.
#include "tools/make_sample/SampleProfile.h"

#include "support/SensorProfileWriter.h"

#include <algorithm>
#include <cmath>

namespace ostrel_sample {

namespace {

// Undoes the engine's working gamma (a square root with a linear toe
// below 0.075).
double WorkingToLinear(double v) {
    if (v <= 0.0) return 0.0;
    if (v <= 0.075) return v / 3.8521;
    const double root = (v + 0.07500005) / 1.075;
    return root * root;
}

// ProPhoto RGB's tone curve: gamma 1.8 with a linear toe.
double LinearToProPhoto(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x < 1.0 / 512.0 ? 16.0 * x : std::pow(x, 1.0 / 1.8);
}

uint16_t Sample(double unit) { return uint16_t(std::lround(std::clamp(unit, 0.0, 1.0) * 65535.0)); }

}  // namespace

std::vector<uint8_t> BuildSensorProfile() {
    // Nodes red slowest, blue fastest; each axis takes its own value, so a
    // node with equal indices stays grey.
    const uint32_t n = kProfileGridMax;
    std::vector<uint16_t> axis(n + 1);
    for (uint32_t i = 0; i <= n; ++i) axis[i] = Sample(LinearToProPhoto(WorkingToLinear(double(i) / n)));
    std::vector<uint16_t> samples;
    samples.reserve(size_t(n + 1) * (n + 1) * (n + 1) * 3);
    for (uint32_t r = 0; r <= n; ++r)
        for (uint32_t g = 0; g <= n; ++g)
            for (uint32_t b = 0; b <= n; ++b) {
                samples.push_back(axis[r]);
                samples.push_back(axis[g]);
                samples.push_back(axis[b]);
            }
    return ostrel_test::SensorProfileWriter(2, 1).TableEntry(kProfileId, n, n, n, samples).Bytes();
}

}  // namespace ostrel_sample
