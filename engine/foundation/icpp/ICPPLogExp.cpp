/*
 * Converts 16-bit samples between linear and 4.12 fixed-point log form, one sample at a time,
 * using the exp2_16u, log2_16u and avg_16u helpers.
 */
#include "engine/foundation/icpp/ICPPLogExp.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#pragma GCC optimize("O3")

namespace Nv::IC::ICPP {

void ConvertLinearToLog(const CImageBuffer* src, CImageBuffer* dst, int offset) {
    const auto s = detail::InnerPlane<const uint16_t>(src);
    const auto d = detail::InnerPlane<uint16_t>(dst);
    // Twice the offset is wrapped to 16 bits. For example, offset 100 and a sample of 1000 give
    // avg 600, whose log is about 37800.
    const uint16_t twice = uint16_t(2u * uint32_t(offset));
    for (int32_t y = 0; y < s.height; ++y) {
        const uint16_t* in = s.Row(y);
        uint16_t* out = d.Row(y);
        for (int32_t x = 0; x < s.width; ++x) out[x] = log2_16u(avg_16u(in[x], twice));
    }
}

void ConvertLogToLinear(CImageBuffer* image) {
    const auto p = detail::InnerPlane<uint16_t>(image);
    for (int32_t y = 0; y < p.height; ++y) {
        uint16_t* row = p.Row(y);
        for (int32_t x = 0; x < p.width; ++x) row[x] = exp2_16u(row[x]);
    }
}

}  // namespace Nv::IC::ICPP
