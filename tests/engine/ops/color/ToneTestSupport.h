#pragma once
// Shared by the clarity and local tone-mapping tests: images in storage of
// exactly their pixels (so a read past them shows under ASan), the run's
// pyramid built by the engine's own code, and a tile run with exactly the
// scratch memory the operation asks for.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/PyramidCache.h"
#include "engine/foundation/Settings.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tone_test {

using namespace Nv::IC;

// An image of one sample type in storage of exactly width x height pixels.
template <class T, int Channels, EPixelFormat Format>
struct Exact {
    int width, height;
    std::vector<T> samples;
    CImageBuffer view;

    Exact(int w, int h, T fill = T(0)) : width(w), height(h), samples(size_t(w) * h * Channels, fill) {
        view.SetReference(w, h, Format, int(w * Channels * sizeof(T)), reinterpret_cast<unsigned char*>(samples.data()),
                          false);
    }
    T* At(int x, int y) { return samples.data() + (size_t(y) * width + x) * Channels; }
    void Set(int x, int y, T r, T g, T b) {
        static_assert(Channels == 3);
        T* p = At(x, y);
        p[0] = r, p[1] = g, p[2] = b;
    }
};
using Rgb16 = Exact<uint16_t, 3, ePixelFormat_RGB16>;
using Gray8 = Exact<uint8_t, 1, ePixelFormat_Gray8>;
using Gray16 = Exact<uint16_t, 1, ePixelFormat_Gray16>;
using Gray32f = Exact<float, 1, ePixelFormat_Gray32F>;

// The run's pyramid, built by the engine's own pyramid code from an image.
struct Pyramid {
    std::vector<unsigned char> block, temporary;
    CPyramidCacheItem item;

    explicit Pyramid(const Rgb16& image)
        : block(size_t(image.width) * image.height * 2 + 65536),
          temporary(size_t(image.width) * image.height * 4 + 65536),
          item(block.data(), block.size()) {
        EXPECT_TRUE(item.Build(&image.view, false, temporary.data(), temporary.size()));
    }
    void Attach(Settings& settings) const {
        settings.mPyramidImages[0] = item.GetProxy();
        for (int k = 0; k < 3; ++k) settings.mPyramidImages[1 + k] = item.GetLevel(k);
    }
};

// Runs one tile of the image with `scratchBytes` of scratch memory; returns
// what the operation printed and, through `failed`, whether it marked the
// tile as not finished.
template <class Operation>
std::string RunTileWithScratch(Operation& op, Settings& settings, Rgb16& src, Rgb16& dst, SRegion tile,
                               int64_t scratchBytes, bool* failed = nullptr) {
    std::vector<uint8_t> scratch(size_t(scratchBytes > 0 ? scratchBytes : 0));
    SRegion region = tile;
    ProcessParameters parameters(&settings, &region, {}, scratch.empty() ? nullptr : scratch.data(), scratch.size());
    src.view.SetInnerRegion(tile);
    dst.view.SetInnerRegion(tile);
    ostrel_test::StdoutCapture capture;
    op.Run(src.view, dst.view, &parameters);
    if (failed != nullptr) *failed = parameters.HasFailed();
    src.view.ResetInnerRegion();
    dst.view.ResetInnerRegion();
    return capture.Finish();
}

}  // namespace tone_test
