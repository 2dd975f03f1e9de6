// Stage images of a colour run handed to the client (see
// CaptureImageStageHandler.h).
#include "C/Source/CaptureImageStageHandler.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Nv::OstrelC {

namespace {

// Deleter paired with the malloc below, so the copy is released on every return once the
// allocation has succeeded.
struct FreeBlock {
    void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

int WriteStageImage(const StageImageCallback& callback, Nv::IC::CImageBuffer& image, const std::string& name)
{
    using Nv::IC::EPixelFormat;
    const EPixelFormat format = image.GetPixelFormat();
    const int32_t width = image.GetInnerWidth(), height = image.GetInnerHeight();
    const int32_t pixelBytes = image.GetPixelByteSize();
    // Missing data or a zero or negative size ends the call with -1 before anything is allocated.
    if (image.GetDataPtr() == nullptr || width <= 0 || height <= 0 || pixelBytes <= 0) return -1;
    // A Bayer mosaic has one sample per photosite.
    const int32_t samples = format == Nv::IC::ePixelFormat_Bayer16 ? 1 : image.GetPixelChannels();
    // Bytes per sample come from the whole pixel split over its samples; a 6-byte pixel of three
    // channels gives 2-byte samples (16 bits), and a Bayer pixel counts as one sample.
    const int32_t sampleBytes = samples > 0 ? pixelBytes / samples : pixelBytes;

    // Sizes are multiplied in 64 bits, so a wide, tall image cannot overflow the 32-bit
    // dimensions.
    const uint64_t rowBytes = uint64_t(width) * uint64_t(pixelBytes);
    const uint64_t bytes = rowBytes * uint64_t(height);
    std::unique_ptr<unsigned char, FreeBlock> block(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!block) return -1;
    // Each row starts at GetInnerTopLeft(0, y), so the copy is packed with exactly rowBytes per
    // row whatever the source's row spacing.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(block.get() + uint64_t(y) * rowBytes, image.GetInnerTopLeft(0, y), rowBytes);

    BitmapImageRep record;
    record.width = uint32_t(width);
    record.height = uint32_t(height);
    record.bitsPerSample = uint16_t(8 * sampleBytes);
    record.samplesPerPixel = uint16_t(samples);
    record.byteSize = bytes;
    record.colorSpace = 1;
    // The record points into block, which is freed when this function returns, so the callback
    // must not keep the pointer.
    record.data = block.get();
    if (format == Nv::IC::ePixelFormat_Bayer16 || format == Nv::IC::ePixelFormat_Gray16)
        record.format = BitmapImageRepFormat_Gray16;
    else if (format == Nv::IC::ePixelFormat_RGB32F)
        record.format = BitmapImageRepFormat_RGB32F;
    else
        record.format = sampleBytes == 2 ? BitmapImageRepFormat_RGB16 : BitmapImageRepFormat_RGB8;
    callback(name.c_str(), &record);
    return -1;
}

StageImageHandlerScope::StageImageHandlerScope(Nv::IC::CPreviewGenerator& generator, const StageImageCallback* callback)
    : m_Generator(generator)
{
    // A null pointer or an empty function leaves the generator untouched and m_Installed false, so
    // the destructor restores nothing.
    if (callback == nullptr || !*callback) return;
    m_Previous = generator.GetWriteImageHook();
    // The lambda keeps the callback's address, not a copy, so the callback must outlive this
    // scope; the destructor removes the hook again.
    generator.SetWriteImageHook([callback](Nv::IC::CImageBuffer& image, const std::string& name) {
        return WriteStageImage(*callback, image, name);
    });
    m_Installed = true;
}

StageImageHandlerScope::~StageImageHandlerScope()
{
    // The saved writer is put back only when this scope replaced it.
    if (m_Installed) m_Generator.SetWriteImageHook(std::move(m_Previous));
}

}  // namespace Nv::OstrelC
