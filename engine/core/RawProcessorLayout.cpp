// Arena layout of a chain run: sizes, printed lines, in-place checks and
// binding.
#include "engine/core/RawProcessorLayout.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {

namespace {

// Row alignment in bytes for every image of the run; planning and binding both pass it, so the
// sizes counted match the views bound.
constexpr int32_t kAlignment = 32;

// Bytes of one working image: (W + 2P) x (H + 2P) pixels in `format`, with rows aligned to
// kAlignment.
uint64_t PaddedBytes(const SRunLayout& layout, EPixelFormat format) {
    return uint64_t(CImageBuffer::RequiredSize(layout.width + 2 * layout.padding, layout.height + 2 * layout.padding,
                                               format, kAlignment));
}

}  // namespace

// `read` is the buffer the next operation reads, and -1 stands for the input. Each swapping
// operation before the last one flips it to 1 first, then alternates. Example: three swapping
// operations give 1, then 0, so the answer is 1; two give 1, so the answer is 0.
int UnreadBuffer(const COperationChain& chain) {
    // The runner starts with buffer 1 as the destination; every swap makes
    // the buffer just written the source.
    int read = -1;
    for (int i = 0; i + 1 < chain.Size(); ++i)
        if (!chain.Get(i)->OutputsInSrc()) read = read == 1 ? 0 : 1;
    return read == 1 ? 0 : 1;
}

// Negative sizes, strides or heights clamp to 0 before the unsigned conversion, so a bad field
// cannot wrap into a huge extent.
uint64_t ImageExtent(const CImageBuffer& image) {
    return std::max<uint64_t>(uint64_t(std::max<int64_t>(image.GetTotalByteSize(), 0)),
                              uint64_t(std::max(image.GetStride(), 0)) * uint64_t(std::max(image.GetHeight(), 0)));
}

// Overlap test of two half-open byte ranges. Example: begin 100 with 50 bytes, and an image at 140
// with extent 20: 100 < 160 and 140 < 150, so they share bytes.
bool SharesBytes(const unsigned char* begin, uint64_t bytes, const CImageBuffer& image) {
    const unsigned char* data = image.GetDataPtr();
    if (data == nullptr || begin == nullptr || bytes == 0) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(begin), b = reinterpret_cast<uintptr_t>(data);
    return a < b + ImageExtent(image) && b < a + bytes;
}

// Only a view lying wholly before the arena or wholly at or past its end counts. A view that
// overlaps the arena even partly is laid out anew.
bool IsCallersBlock(const CImageBuffer& image, const unsigned char* arena, uint64_t size) {
    if (!image.IsReference() || image.GetDataPtr() == nullptr) return false;
    const uint64_t extent = ImageExtent(image);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(image.GetDataPtr());
    const uintptr_t arenaBegin = reinterpret_cast<uintptr_t>(arena);
    return begin + extent <= arenaBegin || begin >= arenaBegin + size;
}

// Printing and the running `used` total follow the same order that BindRunLayout walks: the
// output's own room, the mask, the green image, then the two buffers.
SRunLayout PlanRunLayout(const COperationChain& chain, const CImageBuffer& input, const CImageBuffer* output,
                         bool callersOutput, const CImageBuffer* mask, const CImageBuffer* green,
                         const Settings& settings) {
    SRunLayout layout;
    const SRegion maxRoi = chain.GetMaxROI();
    layout.width = maxRoi.width;
    layout.height = maxRoi.height;
    // The buffers take the larger total padding in both directions: an
    // operation's region starts at its vertical padding sum, which may exceed
    // the horizontal one (the focus detector pads 42 x 3, others may not).
    layout.padding = std::max({maxRoi.left, maxRoi.top, 0});
    layout.outputFormat = chain.GetOutputFormat();

    const bool pingPong = chain.Size() > 1;
    // An output that is the input, or that is the caller's block, is written where it is and takes
    // no room.
    if (output != &input && !callersOutput) {
        layout.carveOutput = true;
        layout.outputBytes = PaddedBytes(layout, layout.outputFormat);
        // The output shares a ping-pong buffer only when its padded size fits in one RGB32F
        // buffer; otherwise its bytes join `used` in front.
        if (pingPong && layout.outputBytes <= PaddedBytes(layout, ePixelFormat_RGB32F))
            layout.outputBuffer = UnreadBuffer(chain);
        else
            layout.used += layout.outputBytes;
        std::printf("Image buffersize: %llu\n", (unsigned long long)layout.outputBytes);
    }
    // A mask that already has memory is written in place, so only a mask without memory takes room
    // here.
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
        // The green image keeps the full inner width and one row per 2 x factor input rows, with
        // the factor at least 1. Example: inner height 4000 and factor 2 give 1000 rows.
        layout.greenHeight = std::max(input.GetInnerHeight() / (2 * std::max(factor, 1)), 0);
        layout.greenBytes =
            uint64_t(CImageBuffer::RequiredSize(layout.greenWidth, layout.greenHeight, ePixelFormat_Gray16, kAlignment));
        layout.used += layout.greenBytes;
        std::printf("Green buffersize (for focusmask): %llu\n", (unsigned long long)layout.greenBytes);
    }
    if (pingPong) {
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
    // Example: W 100, H 50 and P 4 need at least 108 x 58 pixels and a stride of at least 108
    // times the format's pixel size.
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
    // `offset` must advance exactly as PlanRunLayout added to `used`; otherwise views would
    // overlap or pass the budget that was checked.
    uint64_t offset = 0;
    if (layout.carveOutput && layout.outputBuffer < 0) {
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
            if (layout.carveOutput && layout.outputBuffer == k) {
                // Example: bufferBytes 1000 and outputBytes 400 place the output at byte 600 of
                // buffer 1. The buffer's first 600 bytes then adjoin all of buffer 0 as one free
                // piece.
                const uint64_t at = k == 0 ? 0 : layout.bufferBytes - layout.outputBytes;
                output->SetReferenceEx(layout.width, layout.height, layout.padding, layout.outputFormat, kAlignment,
                                       arena + offset + at);
            }
            offset += layout.bufferBytes;
        }
    }
}

}  // namespace Nv::IC
