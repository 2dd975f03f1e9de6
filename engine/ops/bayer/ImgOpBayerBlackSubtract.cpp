#include "engine/ops/bayer/ImgOpBayerBlackSubtract.h"

// Row loops written for the compiler's vector code at this level.
#pragma GCC optimize("O3")

#include "engine/foundation/Settings.h"

#include <cstdint>
#include <cstdio>

namespace Nv::IC {

CImgOpBayerBlackSubtract::CImgOpBayerBlackSubtract() = default;
CImgOpBayerBlackSubtract::~CImgOpBayerBlackSubtract() = default;

void CImgOpBayerBlackSubtract::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    if (parameters == nullptr || parameters->mSettings == nullptr) {
        std::printf("BayerBlackSubtract: no settings, tile left as it was\n");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    // 64-bit: the black level is a client value and may lie anywhere.
    const int64_t black = parameters->mSettings->mBlackLevel;
    const int32_t w = destination.GetInnerWidth(), h = destination.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(0, y));
        auto* out = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < w; ++x) {
            int64_t v = int64_t(in[x]) - black;
            v = v < 0 ? 0 : v;
            out[x] = uint16_t(v > 65535 ? 65535 : v);
        }
    }
}

}  // namespace Nv::IC
