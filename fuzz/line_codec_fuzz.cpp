// Decodes fuzzer bytes as stored sensor lines. Input: byte 0 picks the
// coding mode (one of the listed modes, or the byte itself as an unlisted
// one) and the road (one line through DecodeLine, the general decoder, or a
// sequential stream of a few lines); bytes 1-2 give the line width
// (little-endian, below 8200); the rest is the line data, copied into an
// exact-size heap block so that any read past it is caught. The fast and the
// general decoder must agree on any input.
#include "FuzzTarget.h"

#include "container/SimpleCompress.h"
#include "support/LineEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kModes[] = {3, 8, 11, 6, 12, 9, 5, 7};
constexpr size_t kModeCount = sizeof kModes / sizeof kModes[0];
constexpr int kMaxWidth = 8200;

uint32_t ModeOf(uint8_t selector) { return (selector & 15) < kModeCount ? kModes[selector & 15] : selector; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t mode = ModeOf(data[0]);
    const int road = (data[0] >> 4) % 3;
    const int width = (data[1] | data[2] << 8) % kMaxWidth;
    const size_t n = size - 3;
    std::unique_ptr<uint8_t[]> line(new uint8_t[n]);
    if (n) std::memcpy(line.get(), data + 3, n);
    const auto codecMode = static_cast<LineCodec::Mode>(mode);

    if (road == 0) {
        // DecodeLine, and the general decoder on the same bytes: both copies.
        std::unique_ptr<uint16_t[]> fast(new uint16_t[static_cast<size_t>(width)]());
        std::unique_ptr<unsigned int[]> general(new unsigned int[(static_cast<size_t>(width) + 1) / 2]());
        Nv::IC::cSimpleCompress engine;
        engine.SetSrc(nullptr, width, 1);
        engine.DecodeLine(line.get(), n, fast.get(), codecMode);
        cSimpleCompress container;
        container.SetSrc(nullptr, width, 1);
        container.SetCpr(reinterpret_cast<unsigned int*>(line.get()), n);
        container.DeClusterLine(general.get(), codecMode);
        if (std::memcmp(fast.get(), general.get(), 2 * static_cast<size_t>(width)) != 0) std::abort();
    } else if (road == 1) {
        // A sequential stream of up to four lines of a narrower width.
        const int w = width % 700;
        const int lines = 1 + data[1] % 4;
        std::unique_ptr<unsigned int[]> image(new unsigned int[(static_cast<size_t>(w) * lines + 1) / 2]());
        Nv::IC::cSimpleCompress codec;
        codec.SetSrc(image.get(), w, lines);
        codec.SetCpr(reinterpret_cast<unsigned int*>(line.get()), n);
        codec.Decode(codecMode);
    } else {
        // Line-number decoding: the first bytes of the data serve as the index.
        const int w = width % 700;
        constexpr int kLines = 3;
        unsigned int index[kLines] = {};
        std::memcpy(index, line.get(), std::min(n, sizeof index));
        std::unique_ptr<unsigned int[]> image(new unsigned int[(static_cast<size_t>(w) * kLines + 1) / 2]());
        cSimpleCompress codec;
        codec.SetSrc(image.get(), w, kLines);
        codec.SetCpr(reinterpret_cast<unsigned int*>(line.get()), n);
        codec.SetIndex(index);
        for (unsigned int l = 0; l <= kLines; ++l) codec.DecodeLine(l, codecMode);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (size_t m = 0; m <= kModeCount; ++m) {
        const uint32_t mode = m < kModeCount ? kModes[m] : 42;
        const uint8_t selector = m < kModeCount ? static_cast<uint8_t>(m) : 42;
        for (int width : {1, 7, 23, 300}) {
            std::vector<uint32_t> values(static_cast<size_t>(width));
            const uint32_t top = ostrel_test::ModeMaxValue(mode) >> (ostrel_test::IsLossyMode(mode) ? 0 : 4);
            for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint32_t>((i * 37 + i * i) % (top + 1));
            const auto bytes = ostrel_test::WordBytes(ostrel_test::EncodeLine(mode, values));
            for (int road = 0; road < 3; ++road) {
                if (road != 0 && (selector & 0xF0)) continue;
                std::vector<uint8_t> seed = {static_cast<uint8_t>(selector | road << 4), static_cast<uint8_t>(width),
                                             static_cast<uint8_t>(width >> 8)};
                seed.insert(seed.end(), bytes.begin(), bytes.end());
                if (road == 1) seed.insert(seed.end(), bytes.begin(), bytes.end());
                seeds.push_back(std::move(seed));
            }
        }
    }
    return seeds;
}
