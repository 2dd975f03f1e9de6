#pragma once
// A smooth sensor colour table for runs whose output bytes should mean
// something: nodes^3 entries of three 16-bit samples, a gentle, slightly
// crossed warm-up of the grid values, so that the 3-D table interpolates
// real colours everywhere (the patterned tables of SensorProfileWriter map
// a capture to near-constant or saw-tooth colours). Hand it to
// SensorProfileWriter::TableEntry with a = b = c = nodes - 1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ostrel_test {

inline std::vector<uint16_t> SmoothColourTable(uint32_t nodes)
{
    std::vector<uint16_t> t;
    t.reserve(size_t(nodes) * nodes * nodes * 3);
    auto level = [nodes](uint32_t n) { return double(n) / double(nodes - 1); };
    for (uint32_t i = 0; i < nodes; ++i)
        for (uint32_t j = 0; j < nodes; ++j)
            for (uint32_t k = 0; k < nodes; ++k) {
                const double a = level(i), b = level(j), c = level(k);
                const double mix[3] = {0.9 * a + 0.1 * b, 0.05 * a + 0.9 * b + 0.05 * c, 0.1 * b + 0.9 * c};
                for (double m : mix) t.push_back(uint16_t(std::lround(65535.0 * std::pow(std::clamp(m, 0.0, 1.0), 0.9))));
            }
    return t;
}

}  // namespace ostrel_test
