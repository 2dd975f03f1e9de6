// Thumbnails: the stored preview or the written bitmap, reduced with the
// 14-weight filter, turned into 8 bits and halved.
//
// Contract: every result's pixels come from new[] and belong to the caller.
// Sources are read packed and by their format, so blue-first and
// fourth-sample-first layouts give the same colours as RGB, and grey is
// replicated into the three channels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "C/Source/CaptureImage.h"
#include "C/Source/ImageExportCommon.h"
#include "C/Source/SdkError.h"
#include "C/Source/ErrorCodesMessages.h"

namespace Nv::OstrelC {

namespace {

constexpr int kDefaultThumbnailSide = 640;

// The RGB order of a source record: by its format, or by its samples per
// pixel when the format is none of the writable ones.
SampleOrder OrderOf(const BitmapImageRep& source)
{
    SampleOrder order;
    if (GetSampleOrder(source.format, order) && order.samples == source.samplesPerPixel)
        return order;
    if (source.samplesPerPixel >= 3)
        return {source.samplesPerPixel, 0, 1, 2, -1};
    return {source.samplesPerPixel, 0, 0, 0, -1};
}

template <class T>
BitmapImageRep DownSampleBitmapTemp(const BitmapImageRep& source, int longSide)
{
    const std::uint32_t w = source.width;
    const std::uint32_t h = source.height;
    BitmapImageRep out;
    if (w == 0 || h == 0 || longSide <= 0 || !source.data || source.samplesPerPixel == 0)
        return out;
    std::uint32_t ow = 0;
    std::uint32_t oh = 0;
    if (w > h) {
        ow = static_cast<std::uint32_t>(longSide);
        oh = static_cast<std::uint32_t>(static_cast<float>(longSide) * static_cast<float>(h) / static_cast<float>(w));
    } else {
        oh = static_cast<std::uint32_t>(longSide);
        ow = static_cast<std::uint32_t>(static_cast<float>(longSide) * static_cast<float>(w) / static_cast<float>(h));
    }
    // A very long, thin source still gives a row or column.
    ow = std::max<std::uint32_t>(ow, 1);
    oh = std::max<std::uint32_t>(oh, 1);

    const SampleOrder order = OrderOf(source);
    const int s = source.samplesPerPixel;
    out.width = ow;
    out.height = oh;
    out.bitsPerSample = source.bitsPerSample;
    out.samplesPerPixel = 3;
    out.format = sizeof(T) == 2 ? BitmapImageRepFormat_RGB16 : BitmapImageRepFormat_RGB8;
    out.colorSpace = 1;
    out.stride = ow * 3 * sizeof(T);
    out.byteSize = std::uint64_t(out.stride) * oh;
    out.data = new unsigned char[out.byteSize];

    const T* pixels = reinterpret_cast<const T*>(source.data);
    T* target = reinterpret_cast<T*>(out.data);
    const int channel[3] = {order.red, order.green, order.blue};
    for (std::uint32_t i = 0; i < oh; ++i) {
        const std::uint64_t f = std::uint64_t(i) * h / oh;
        for (std::uint32_t j = 0; j < ow; ++j) {
            std::uint64_t x = static_cast<std::uint64_t>(
                static_cast<double>(static_cast<float>(j) * static_cast<float>(w) / static_cast<float>(ow)) + 0.5);
            // An enlarging reduction rounds the last column up to w.
            x = std::min<std::uint64_t>(x, w - 1);
            const T* p = pixels + (f * w + x) * s;
            const bool inner = f > 2 && f + 2 < h && x > 2 && x + 2 < w;
            T* o = target + (std::uint64_t(i) * ow + j) * 3;
            for (int c = 0; c < 3; ++c)
                o[c] = inner ? simpleSubSample(p + channel[c], static_cast<int>(w), s) : p[channel[c]];
        }
    }
    return out;
}

void Free(BitmapImageRep& image)
{
    delete[] image.data;
    image.data = nullptr;
}

} // namespace

unsigned char* localAllocatorImageCommon(unsigned size)
{
    return new (std::nothrow) unsigned char[size];
}

BitmapImageRep DownSampleBitmap(const BitmapImageRep* source, int longSide)
{
    if (!source)
        return BitmapImageRep();
    if (source->bitsPerSample == 16)
        return DownSampleBitmapTemp<std::uint16_t>(*source, longSide);
    if (source->bitsPerSample == 8)
        return DownSampleBitmapTemp<std::uint8_t>(*source, longSide);
    std::printf("Image bits per sample (%d) is incorrect\n", int(source->bitsPerSample));
    return BitmapImageRep();
}

BitmapImageRep Convert16_to_8bits(const BitmapImageRep* source)
{
    BitmapImageRep out;
    if (!source || source->bitsPerSample != 16 || !source->data || source->samplesPerPixel == 0)
        return out;
    const SampleOrder order = OrderOf(*source);
    const std::uint64_t pixels = std::uint64_t(source->width) * source->height;
    out.width = source->width;
    out.height = source->height;
    out.bitsPerSample = 8;
    out.samplesPerPixel = 3;
    out.format = BitmapImageRepFormat_RGB8;
    out.colorSpace = 1;
    out.stride = source->width * 3;
    out.byteSize = pixels * 3;
    out.data = new unsigned char[out.byteSize];
    const auto* in = reinterpret_cast<const std::uint16_t*>(source->data);
    const int s = source->samplesPerPixel;
    for (std::uint64_t i = 0; i < pixels; ++i) {
        const std::uint16_t* p = in + i * s;
        out.data[3 * i] = static_cast<unsigned char>(p[order.red] >> 8);
        out.data[3 * i + 1] = static_cast<unsigned char>(p[order.green] >> 8);
        out.data[3 * i + 2] = static_cast<unsigned char>(p[order.blue] >> 8);
    }
    return out;
}

BitmapImageRep CImageExportCommon::CreateThumbnail(ErrorCode& error, bool halve, bool toEightBit)
{
    auto* capture = static_cast<CaptureImage*>(m_SourceImage);
    BitmapImageRep thumbnail;
    if (m_Options && m_Options->thumbnailFromImage) {
        int side = 0;
        if (capture)
            side = std::max(static_cast<std::uint16_t>(capture->PreviewWidth()),
                            static_cast<std::uint16_t>(capture->PreviewHeight()));
        if (side == 0)
            side = kDefaultThumbnailSide;
        // The thumbnail is a reduction of the bitmap: the preview's side (or
        // the default) caps its long side, the bitmap's own long side sizes
        // it when that is smaller, so it never grows past what it shows.
        if (m_Image)
            side = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(side),
                                                            std::max(m_Image->width, m_Image->height)));
        thumbnail = DownSampleBitmap(m_Image, side);
    } else {
        if (!capture) {
            error = OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCaptureImage, "%s",
                                     ErrorText::kImageArgNull);
            return thumbnail;
        }
        const ErrorCode code = capture->GetPreview(localAllocatorImageCommon, &thumbnail);
        if (code != ErrorCode::Success) {
            // The read may have allocated before it failed.
            Free(thumbnail);
            error = code;
            return BitmapImageRep();
        }
        thumbnail.stride = thumbnail.width * 3;
    }
    // Each step below takes a new block before it lets go of the last one:
    // when that allocation fails, the last one goes back before the failure
    // leaves.
    try {
        if (toEightBit && thumbnail.bitsPerSample == 16) {
            BitmapImageRep reduced = Convert16_to_8bits(&thumbnail);
            Free(thumbnail);
            thumbnail = reduced;
        }
        if (halve) {
            const int side = std::max(1, static_cast<int>(std::max(thumbnail.width, thumbnail.height) / 2));
            BitmapImageRep halved = DownSampleBitmap(&thumbnail, side);
            Free(thumbnail);
            thumbnail = halved;
        }
    } catch (...) {
        Free(thumbnail);
        throw;
    }
    error = ErrorCode::Success;
    return thumbnail;
}

} // namespace Nv::OstrelC
