// Arena layout of a chain run: sizes, printed lines, in-place checks and
// binding.
#include "engine/core/RawProcessorLayout.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {

namespace {

constexpr int32_t kAlignment = 32;

uint64_t PaddedBytes(const SRunLayout& layout, EPixelFormat format) {
    return uint64_t(CImageBuffer::RequiredSize(layout.width + 2 * layout.padding, layout.height + 2 * layout.padding,
                                               format, kAlignment));
}

}  // namespace

SRunLayout PlanRunLayout(const COperationChain& chain, const CImageBuffer& input, const CImageBuffer* output,
                         const CImageBuffer* mask, const CImageBuffer* green, const Settings& settings) {
    SRunLayout layout;
    const SRegion maxRoi = chain.GetMaxROI();
    layout.width = maxRoi.width;
    layout.height = maxRoi.height;
    // The buffers take the larger total padding in both directions: an
    // operation's region starts at its vertical padding sum, which may exceed
    // the horizontal one (the focus detector pads 42 x 3, others may not).
    layout.padding = std::max({maxRoi.left, maxRoi.top, 0});
    layout.outputFormat = chain.GetOutputFormat();

    if (output != &input) {
        layout.carveOutput = true;
        layout.outputBytes = PaddedBytes(layout, layout.outputFormat);
        layout.used += layout.outputBytes;
        std::printf("Image buffersize: %llu\n", (unsigned long long)layout.outputBytes);
    }
    if (mask != nullptr && mask->GetDataPtr() == nullptr) {
        layout.carveMask = true;
        layout.maskBytes = PaddedBytes(layout, ePixelFormat_Gray8);
        layout.used += layout.maskBytes;
        std::printf("Mask buffersize: %llu\n", (unsigned long long)layout.maskBytes);
    }
    if (green != nullptr) {
        layout.carveGreen = true;
        const int32_t factor = CImgOpCreateBaseProxy::GetDecimationFactor(settings.mScale);
        layout.greenWidth = std::max(input.GetInnerWidth(), 0);
        layout.greenHeight = std::max(input.GetInnerHeight() / (2 * std::max(factor, 1)), 0);
        layout.greenBytes =
            uint64_t(CImageBuffer::RequiredSize(layout.greenWidth, layout.greenHeight, ePixelFormat_Gray16, kAlignment));
        layout.used += layout.greenBytes;
        std::printf("Green buffersize (for focusmask): %llu\n", (unsigned long long)layout.greenBytes);
    }
    if (chain.Size() > 1) {
        layout.pingPong = true;
        layout.bufferBytes = PaddedBytes(layout, ePixelFormat_RGB32F);
        std::printf("W: %u H: %u Pad: %u 16bit, 32 aligned\n", unsigned(layout.width), unsigned(layout.height),
                    unsigned(layout.padding));
        for (int k = 0; k < 2; ++k) {
            layout.used += layout.bufferBytes;
            std::printf("OpChainBuf[%d] buffersize: %llu\n", k, (unsigned long long)layout.bufferBytes);
        }
    }
    return layout;
}

bool HoldsLayout(const CImageBuffer& image, EPixelFormat format, const SRunLayout& layout) {
    const int64_t width = int64_t(layout.width) + 2 * int64_t(layout.padding);
    const int64_t height = int64_t(layout.height) + 2 * int64_t(layout.padding);
    if (image.GetDataPtr() == nullptr || image.GetWidth() < width || image.GetHeight() < height) return false;
    if (int64_t(image.GetStride()) < width * CImageBuffer::GetPixelByteSize(format)) return false;
    // Retyping needs the recorded size to hold the whole image in the format.
    if (image.GetPixelFormat() != format &&
        CImageBuffer::RequiredSize(image.GetWidth(), image.GetHeight(), format, image.GetAlignment()) >
            image.GetTotalByteSize())
        return false;
    return true;
}

void BindRunLayout(const SRunLayout& layout, unsigned char* arena, CImageBuffer* output, CImageBuffer* mask,
                   CImageBuffer* green, CImageBuffer buffers[2]) {
    uint64_t offset = 0;
    if (layout.carveOutput) {
        output->SetReferenceEx(layout.width, layout.height, layout.padding, layout.outputFormat, kAlignment,
                               arena + offset);
        offset += layout.outputBytes;
    }
    if (layout.carveMask) {
        mask->SetReferenceEx(layout.width, layout.height, layout.padding, ePixelFormat_Gray8, kAlignment,
                             arena + offset);
        offset += layout.maskBytes;
    }
    if (layout.carveGreen) {
        green->SetReferenceEx(layout.greenWidth, layout.greenHeight, 0, ePixelFormat_Gray16, kAlignment,
                              arena + offset);
        offset += layout.greenBytes;
    }
    if (layout.pingPong) {
        for (int k = 0; k < 2; ++k) {
            buffers[k].SetReferenceEx(layout.width, layout.height, layout.padding, ePixelFormat_RGB32F, kAlignment,
                                      arena + offset);
            offset += layout.bufferBytes;
        }
    }
}

}  // namespace Nv::IC
