#pragma once
// Test images for the detail and lens operations whose storage is exactly
// the padded rectangle: (w + 2 pad) x (h + 2 pad) pixels in a vector, rows
// packed, so that a read beyond the padding leaves the allocation and the
// sanitizers report it.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"

#include <cstdint>
#include <vector>

namespace detail_test {

template <class T>
struct ExactImage {
    int32_t width, height, pad, channels;
    std::vector<T> samples;
    Nv::IC::CImageBuffer image;

    ExactImage(int32_t w, int32_t h, int32_t padding, Nv::IC::EPixelFormat format)
        : width(w), height(h), pad(padding), channels(Nv::IC::PixelFormatChannels(format)) {
        const int32_t W = w + 2 * padding, H = h + 2 * padding;
        samples.assign(size_t(W) * size_t(H) * size_t(channels), T{});
        image.SetReference(W, H, format, int32_t(W * channels * sizeof(T)),
                           reinterpret_cast<unsigned char*>(samples.data()), false);
        image.SetInnerRegion(padding, padding, w, h);
    }
    ExactImage(const ExactImage&) = delete;
    ExactImage& operator=(const ExactImage&) = delete;

    // Pixel (x, y) of the inner region; -pad .. size + pad - 1 reach the padding.
    T* At(int32_t x, int32_t y) {
        const int32_t W = width + 2 * pad;
        return samples.data() + (size_t(y + pad) * size_t(W) + size_t(x + pad)) * size_t(channels);
    }
    const T* At(int32_t x, int32_t y) const { return const_cast<ExactImage*>(this)->At(x, y); }

    // fn(x, y, sample*) over the whole rectangle, padding included.
    template <class Fn>
    void Fill(Fn fn) {
        for (int32_t y = -pad; y < height + pad; ++y)
            for (int32_t x = -pad; x < width + pad; ++x) fn(x, y, At(x, y));
    }
};

// Parameters of one task: settings, tile origin (0, 0) and scratch memory.
struct Task {
    Nv::IC::SRegion region{};
    std::vector<uint8_t> scratch;
    Nv::IC::ProcessParameters parameters;

    Task(Nv::IC::Settings* settings, size_t scratchBytes = 0)
        : scratch(scratchBytes),
          parameters(settings, &region, {}, scratch.empty() ? nullptr : scratch.data(), scratch.size()) {}
};

}  // namespace detail_test
