// Decoders on many threads at once, as the frame decoder runs them: the first
// lossy decodes of the process race to build the gamma tables, and every one
// of them must see complete tables. (This program decodes nothing before.)
#include "container/SimpleCompress.h"
#include "support/LineEncoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ostrel_test {
namespace {

TEST(ThreadedDecodeTest, FirstLossyDecodesOnManyThreadsSeeTheWholeTable) {
    std::vector<uint32_t> codes(256);
    for (uint32_t i = 0; i < 256; ++i) codes[i] = 255 - i;
    const auto bytes = WordBytes(EncodeLossyLine(codes, false));
    const auto expected = ExpectedSamples(7, codes);

    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::vector<std::vector<uint16_t>> results(kThreads, std::vector<uint16_t>(256));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();  // start together
            auto decode = [&](LineCodec& codec) {
                codec.SetSrc(nullptr, 256, 1);
                codec.DecodeLine(bytes.data(), bytes.size(), results[static_cast<size_t>(t)].data(),
                                 LineCodec::kModeLossyNarrow);
            };
            if (t & 1) {
                cSimpleCompress codec;
                decode(codec);
            } else {
                Nv::IC::cSimpleCompress codec;
                decode(codec);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[static_cast<size_t>(t)], expected) << "thread " << t;
}

}  // namespace
}  // namespace ostrel_test
