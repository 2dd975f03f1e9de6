// CImgOpCopyGtoRB: 16-bit one-channel to RGB16 with three equal channels (no
// padding, 64 x 64 tiles).
#include "engine/ops/bayer/ImgOpCopyGtoRB.h"

#include <cstdint>
#include <cstdio>

namespace Nv::IC {

CImgOpCopyGtoRB::CImgOpCopyGtoRB() = default;
CImgOpCopyGtoRB::~CImgOpCopyGtoRB() = default;

void CImgOpCopyGtoRB::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    (void)parameters;
    // Only the source's byte size is checked, so any 16-bit one-channel format passes; the
    // destination must be exactly RGB16.
    if (source.GetPixelByteSize() != 2 || destination.GetPixelFormat() != ePixelFormat_RGB16) {
        std::printf("CopyGtoRB: unsupported pixel format");
        if (parameters != nullptr) parameters->SetFailed();
        return;
    }
    // Both loops use the source's inner size, so the destination's inner region must be at least
    // as large; an empty region writes nothing.
    const int32_t w = source.GetInnerWidth(), h = source.GetInnerHeight();
    for (int32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(0, y));
        auto* d = reinterpret_cast<uint16_t*>(destination.GetInnerTopLeft(0, y));
        // Each sample fills all three channels, e.g. 1000 becomes (1000, 1000, 1000).
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t v = s[x];
            d[3 * x + 0] = v;
            d[3 * x + 1] = v;
            d[3 * x + 2] = v;
        }
    }
}

}  // namespace Nv::IC
