// Fuzz target: lossless-JPEG tiles through lj92_open and lj92_decode, once as
// a whole tile and once as a tile at a frame's right and bottom edge through a
// linearisation table. Seeds are encoder output for every predictor, one and
// two components and several bit depths.
#include "FuzzTarget.h"
#include "container/LosslessJpeg.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Caps the target so a header that claims a huge tile cannot exhaust memory;
// the decoder is still given the tile's full line length.
constexpr int64_t kMaxSamples = 1 << 18;

void DecodeOnce(const uint8_t* data, size_t size, bool edge) {
    lj92 h = nullptr;
    int width = 0, height = 0, bits = 0;
    if (lj92_open(&h, data, static_cast<int>(size), &width, &height, &bits) != LJ92_ERROR_NONE) return;
    const int write = edge ? std::max(1, width / 2) : width;
    const int skip = edge ? 3 : 0;
    const int stride = write + skip;
    int rows = edge ? std::max(1, height - 1) : height;
    rows = static_cast<int>(std::min<int64_t>(rows, kMaxSamples / stride));
    std::vector<uint16_t> target(size_t(stride) * size_t(rows));
    std::vector<uint16_t> table;
    if (edge) {
        table.resize(4096);
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i * 16);
    }
    lj92_decode(h, target.data(), write, skip, rows, edge ? table.data() : nullptr, 4095);
    lj92_close(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    DecodeOnce(data, size, false);
    DecodeOnce(data, size, true);
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    std::mt19937 rng(1);
    struct Shape {
        int width, height, components, bits;
    } shapes[] = {{2, 2, 1, 8}, {7, 5, 1, 12}, {16, 3, 2, 14}, {5, 4, 1, 16}, {9, 2, 2, 2}};
    for (const Shape& s : shapes) {
        std::vector<uint16_t> image(size_t(s.width) * s.components * s.height);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint16_t>((i * 91 + rng() % 7) & ((1u << s.bits) - 1));
        for (int predictor = 1; predictor <= 7; ++predictor) {
            uint8_t* out = nullptr;
            int length = 0;
            if (lj92_encode_with(image.data(), s.width, s.height, s.components, predictor, s.bits,
                                 s.width * s.components, 0, nullptr, 0, &out, &length) == LJ92_ERROR_NONE)
                seeds.emplace_back(out, out + length);
            std::free(out);
        }
    }
    return seeds;
}
