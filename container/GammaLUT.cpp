#include "container/GammaLUT.h"

void GammaLUT::Init() {
    std::call_once(m_Once, [this] {
        // Single-precision square and scale, rounded by adding one half in
        // double precision; this equals exact rounding for all 256 entries.
        for (int i = 0; i < kEntries; ++i) {
            float x = static_cast<float>(64 * i + 7) / 16383.0f;
            x = x * x;
            x = x * 16383.0f;
            const int rounded = static_cast<int>(static_cast<double>(x) + 0.5);
            m_Table[i] = static_cast<uint16_t>(4 * rounded);
        }
    });
}
