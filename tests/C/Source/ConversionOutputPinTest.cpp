// The bytes of a full conversion with every operation on, pinned.
//
// Speed work on the road (reading the stored data, touching the arena,
// faster forms of the operations) must not move a single output byte. This
// test converts one small compressed capture with the default chain plus
// noise reduction (luma, colour, single pixel), clarity, local tone mapping
// (shadow and highlight recovery) and sharpening, at 1, 2 and 3 workers, and
// compares a 64-bit FNV-1a of the 16-bit RGB output with the value the road
// gave before that work began. A change of the hash means the output
// changed: find out why before touching the pinned value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/SdkError.h"
#include "CoreRunFixture.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/CaptureHarness.h"
#include "support/ColourTable.h"
#include "support/EveryOperationRecipe.h"
#include "support/LineEncoder.h"
#include "support/OutputHash.h"

using namespace Nv::OstrelC;
using namespace core_runs;

namespace {

constexpr uint32_t kWidth = 208, kHeight = 150;
constexpr uint32_t kLeft = 8, kTop = 6, kActiveWidth = 192, kActiveHeight = 136;
constexpr uint32_t kMode = 3;  // 14-bit compressed lines

// A Bayer frame with smooth colour, edges, fine texture and noise: enough
// for every operation to change something.
std::vector<uint32_t> Line(uint32_t y, std::mt19937& rng)
{
    std::normal_distribution<double> unit(0.0, 1.0);
    std::vector<uint32_t> v(kWidth);
    for (uint32_t x = 0; x < kWidth; ++x) {
        const double u = double(x) / kWidth, w = double(y) / kHeight;
        double scene = 0.3 + 0.25 * std::sin(7.0 * u + 3.0 * w) + 0.08 * std::sin(60.0 * u * w);
        if ((x / 24 + y / 24) % 2 == 0) scene *= 0.55;  // hard edges
        if (x > 150 && y < 40) scene = 1.2;              // a clipped patch
        const double filter = (y & 1) ? ((x & 1) ? 0.5 : 1.0) : ((x & 1) ? 1.0 : 0.7);
        const double signal = 16383.0 * scene * filter + 256.0;
        const double noisy = signal + std::sqrt(signal) * 0.8 * unit(rng) + 4.0 * unit(rng);
        v[x] = uint32_t(std::clamp(noisy, 0.0, 16383.0));
    }
    return v;
}

std::vector<uint8_t> Capture()
{
    std::mt19937 rng(11);
    std::vector<std::vector<uint32_t>> encoded;
    for (uint32_t y = 0; y < kHeight; ++y) encoded.push_back(ostrel_test::EncodeLine(kMode, Line(y, rng)));
    const ostrel_test::StoredLines stored = ostrel_test::RepeatLines(encoded, kHeight);

    constexpr uint16_t kCell = 32;
    const ostrel_test::TableGeometry g{uint16_t(kLeft), uint16_t(kTop), uint16_t(kActiveWidth + kCell),
                                       uint16_t(kActiveHeight + kCell), kCell, kCell};
    std::vector<uint16_t> red(g.Cells()), blue(g.Cells()), green(g.Cells());
    for (uint32_t k = 0; k < g.Cells(); ++k) {
        red[k] = uint16_t(4 * (8192 + (k * 37) % 900));
        blue[k] = uint16_t(4 * (8192 + (k * 53) % 700));
        green[k] = uint16_t(4 * (8192 - (k * 29) % 500));
    }
    ostrel_test::CalibrationBlockBuilder block;
    block.Entry(1035, ostrel_test::CalibrationBlockBuilder::GainTablePair(g, red, blue));
    block.Entry(1040, ostrel_test::CalibrationBlockBuilder::GainTableU16(g, green));

    ostrel_test::XrqWriter w;
    w.Scalar(264, kWidth).Scalar(265, kHeight).Scalar(270, kMode);
    w.Scalar(266, kLeft).Scalar(267, kTop).Scalar(268, kActiveWidth).Scalar(269, kActiveHeight);
    w.Scalar(259, 27).Scalar(261, 100).Scalar(541, 1024);
    w.Floats(263, {1.8f, 1.0f, 1.5f}).Floats(262, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    w.Block(271, 4, stored.data);
    w.Words32(540, stored.index);
    w.Bytes(272, block.Build());
    return w.Build().bytes;
}

IceProcessSetup EveryOperation()
{
    return ostrel_test::ConversionRecipe(kActiveWidth, kActiveHeight, true);
}

IceProcessSetup DefaultRecipe()
{
    return ostrel_test::ConversionRecipe(kActiveWidth, kActiveHeight, false);
}

// A 9 x 9 x 9 colour table: coarse, so that the 3-D table interpolates.
constexpr uint32_t kNodes = 9;

// The local tone mapping's pyramid needs more work memory than the run
// tests' context leaves beside the caches.
constexpr uint64_t kArena = 200 * kMiB;

struct PinContext {
    explicit PinContext(unsigned threads) : pool("OutputPin", threads)
    {
        ostrel_test::StdoutCapture quiet;
        profile = ostrel_test::SensorProfileWriter(2, 1).TableEntry(kProfile27, kNodes - 1, kNodes - 1, kNodes - 1, ostrel_test::SmoothColourTable(kNodes)).Bytes();
        context = std::make_unique<IceContext>(threads, kArena);
        context->GetPreviewGenerator()->AddSensorProfile(profile.data(), profile.size());
    }
    ThreadPool pool;
    std::vector<uint8_t> profile;  // the engine keeps pointers into it
    std::unique_ptr<IceContext> context;
};

uint64_t ConvertedHash(unsigned workers, const IceProcessSetup& recipe)
{
    PinContext core(workers);
    OpenedCapture opened(Capture(), &core.pool);
    Blocks blocks;
    IceProcessSetup setup = recipe;
    BitmapImageRep out;
    ostrel_test::StdoutCapture quiet;
    const ErrorCode rc = opened.image->IceProcessToRGB(*core.context, core.pool, blocks.Allocator(), setup, &out, nullptr);
    const std::string log = quiet.Finish();
    if (rc != ErrorCode::Success) std::fputs(log.c_str(), stderr);
    EXPECT_EQ(rc, ErrorCode::Success) << LatestErrorDescription();
    if (rc != ErrorCode::Success) return 0;
    EXPECT_EQ(out.width, kActiveWidth);
    EXPECT_EQ(out.height, kActiveHeight);
    const uint64_t stride = out.stride ? out.stride : 6ull * out.width;
    return ostrel_test::HashRows(out.data, 6ull * out.width, stride, out.height);
}

// The hash itself against the published FNV-1a test values.
TEST(ConversionOutputPin, HashIsFnv1a64)
{
    const struct {
        const char* text;
        uint64_t hash;
    } cases[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const auto& c : cases)
        EXPECT_EQ(ostrel_test::Fnv1a64(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.hash) << c.text;
    // Rows are hashed as one stream, their padding left out.
    const uint8_t padded[] = {'f', 'o', 'o', 0xEE, 'b', 'a', 'r', 0xEE};
    EXPECT_EQ(ostrel_test::HashRows(padded, 3, 4, 2), 0x85944171f73967e8ull);
}

struct PinCase {
    const char* name;
    IceProcessSetup (*recipe)();
    uint64_t hash;  // the road's output before the speed work
};

TEST(ConversionOutputPin, OutputBytesStayTheSameAtEveryWorkerCount)
{
    const PinCase cases[] = {
        {"every operation", EveryOperation, 0x7e9a5cf36bbe6979ull},
        {"default recipe", DefaultRecipe, 0x5c798cf63c5403f9ull},
    };
    for (const PinCase& c : cases) {
        for (unsigned workers : {1u, 2u, 3u}) {
            const uint64_t h = ConvertedHash(workers, c.recipe());
            EXPECT_EQ(h, c.hash) << c.name << " at " << workers << " workers: 0x" << std::hex << h;
        }
    }
}

}  // namespace
