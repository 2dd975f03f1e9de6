// A synthetic capture decoded end to end: the test writers produce an XRQ
// file (compressed lines in several coding modes, clamp tables, a calibration
// block with a gain table, optionally a second frame); the container reader
// opens it from disk; the SDK-core stand-in builds the tag map, the stored
// lines and the decode settings; the sensor representation, the line-based
// calibration and the frame decoder produce the calibrated frame. A plain
// reference computes the same frame from the samples the line encoder
// stored, the clamp tables and the gain table by the calibration rules.
#include "container/CaptureFile.h"
#include "engine/foundation/RequiredLines.h"
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/RawImageRepFactory.h"
#include "runtime/ThreadPool.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/CaptureHarness.h"
#include "support/SdkCoreStandIn.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;
using namespace ostrel_test;

namespace {

// Frame 46 x 22 with the active area 40 x 16 at (2, 3): an odd active top,
// and an active bottom row (18) that shares its pair with row 19.
constexpr uint32_t kW = 46, kH = 22, kL = 2, kT = 3, kAW = 40, kAH = 16;
constexpr int64_t kBlack = 256;
// Gain table 1040 over the active area: 8 x 4 cells, one column and row of
// cells beyond it so that it covers every active pixel.
constexpr uint16_t kCw = 8, kCh = 4;
constexpr uint16_t kTableW = kAW + kCw, kTableH = kAH + kCh;
constexpr uint32_t kCellsX = (kTableW + kCw - 1) / kCw, kCellsY = (kTableH + kCh - 1) / kCh;

int64_t FloorDiv(int64_t a, int64_t b) { return int64_t(std::floor(double(a) / double(b))); }
int64_t Clamp16(int64_t v) { return std::clamp<int64_t>(v, 0, 65535); }

uint16_t Cell(uint32_t kx, uint32_t ky) { return uint16_t(8192 + 700 * kx - 500 * ky + ((kx * ky) % 3) * 300); }

std::vector<int16_t> Horizontal() {
    std::vector<int16_t> t(2 * kH);
    for (uint32_t r = 0; r < kH; ++r) {
        t[2 * r] = int16_t(-23 * int(r) - 7);
        t[2 * r + 1] = int16_t(37 * int(r % 5) + 3);
    }
    return t;
}

std::vector<int16_t> Vertical() {
    std::vector<int16_t> t(2 * kW);
    for (uint32_t c = 0; c < kW; ++c) {
        t[2 * c] = int16_t(19 * int(c % 7) - 40);
        t[2 * c + 1] = int16_t(-11 * int(c % 3));
    }
    return t;
}

std::vector<uint16_t> AsWords(const std::vector<int16_t>& v) { return std::vector<uint16_t>(v.begin(), v.end()); }

Bytes CalibrationBlock() {
    std::vector<uint16_t> cells;
    for (uint32_t ky = 0; ky < kCellsY; ++ky)
        for (uint32_t kx = 0; kx < kCellsX; ++kx) cells.push_back(uint16_t(Cell(kx, ky) * 4));  // 32768 = 1.0
    CalibrationBlockBuilder b;
    b.Entry(1040, CalibrationBlockBuilder::GainTableU16({kL, kT, kTableW, kTableH, kCw, kCh}, cells));
    return b.Build();
}

// The gain of active pixel (i, j) from the table's cells, bilinear in fixed
// point as the calibration rules state it.
int64_t Gain(int64_t i, int64_t j) {
    const int64_t kx = i / kCw, ky = j / kCh;
    const int64_t rx = kx + 1 < kCellsX ? kx + 1 : kx, ry = ky + 1 < kCellsY ? ky + 1 : ky;
    const int64_t fx = ((i % kCw) * 8192) / kCw, fy = ((j % kCh) * 8192) / kCh;
    const int64_t tl = Cell(kx, ky), tr = Cell(rx, ky), bl = Cell(kx, ry), br = Cell(rx, ry);
    const int64_t top = tl + FloorDiv((tr - tl) * fx, 8192);
    const int64_t bottom = bl + FloorDiv((br - bl) * fx, 8192);
    return top + FloorDiv((bottom - top) * fy, 8192);
}

// The calibrated frame from the stored samples: clamp (alternating column
// pairs, and the vertical table by row parity when given), then the gain
// table around the black level, on the active area.
std::vector<uint16_t> Reference(const uint16_t* samples, bool withVertical) {
    const auto hz = Horizontal();
    const auto vt = Vertical();
    std::vector<uint16_t> out(samples, samples + kW * kH);
    for (uint32_t y = kT; y < kT + kAH; ++y)
        for (uint32_t x = kL; x < kL + kAW; ++x) {
            int64_t v = samples[y * kW + x] + FloorDiv(hz[2 * y + ((x - kL) & 1)], 16);
            if (withVertical) v += FloorDiv(vt[2 * x + (y & 1)], 16);
            v = Clamp16(v);
            const int64_t g = Gain(x - kL, y - kT);
            out[y * kW + x] = uint16_t(Clamp16(FloorDiv((v - kBlack) * g + 4096, 8192) + kBlack));
        }
    return out;
}

struct Case {
    unsigned mode;
    bool withVertical;
    bool secondFrame;
    int32_t dualMode;
    SRegion region;
    bool subtractBlack;
};

std::string Describe(const Case& c) {
    return "mode " + std::to_string(c.mode) + (c.withVertical ? " +618" : "") + (c.secondFrame ? " dual" : "") +
           " dual mode " + std::to_string(c.dualMode) + " region " + std::to_string(c.region.top) + "," +
           std::to_string(c.region.left) + " " + std::to_string(c.region.width) + "x" +
           std::to_string(c.region.height) + (c.subtractBlack ? " black" : "");
}

}  // namespace

TEST(EndToEndDecodeTest, SyntheticCaptureDecodesToTheReferenceFrame) {
    const SRegion whole{0, 0, int32_t(kW), int32_t(kH)};
    const Case cases[] = {
        {3, false, false, 1, whole, false},
        {6, true, false, 1, whole, false},
        {9, false, false, 1, whole, true},
        {11, true, false, 1, SRegion{5, 4, 30, 9}, false},
        {12, false, false, 1, whole, false},
        {5, true, false, 1, whole, false},
        {8, true, true, 2, whole, false},        // the second frame alone
        {3, false, true, 1, SRegion{7, 0, int32_t(kW), 8}, true},
    };
    ThreadPool pool("EndToEndPool", 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c));
        CompressedXrqSpec spec;
        spec.width = kW;
        spec.height = kH;
        spec.mode = c.mode;
        spec.secondFrame = c.secondFrame;
        spec.seed = c.mode * 7 + (c.secondFrame ? 3 : 0);
        spec.extra = [&c](XrqWriter& w) {
            w.Scalar(259, 27).Scalar(266, kL).Scalar(267, kT).Scalar(268, kAW).Scalar(269, kAH);
            w.Scalar(541, uint32_t(kBlack));
            w.Words16(602, AsWords(Horizontal()));
            if (c.withVertical) w.Words16(618, AsWords(Vertical()));
            w.Bytes(272, CalibrationBlock());
            w.Float(617, 4.0f);
        };
        const CompressedXrq xrq = BuildCompressedXrq(spec);

        TempDir dir;
        const std::string path = dir.File("capture.xrq");
        WriteFile(path, xrq.bytes);
        CaptureHarness harness(&pool);
        ASSERT_TRUE(harness.OpenFile(path));
        ASSERT_EQ(harness.File().m_ContainerKind, kContainerXRQ);

        SdkCoreStandIn core(harness.File());
        ASSERT_TRUE(core.ReadCompressedImageData());
        EXPECT_EQ(core.ClampLayout(), c.withVertical ? 7u : 3u);
        const TagMap& tags = core.BuildIceTags();
        ASSERT_EQ(tags.count(272), 1u);
        EXPECT_EQ(core.Lines().m_CodingMode, c.mode);
        EXPECT_EQ(core.Lines().m_SecondLineOffsets.size(), c.secondFrame ? kH : 0u);

        std::shared_ptr<CRawImageRep> rep = CRawImageRepFactory(tags);
        ASSERT_TRUE(rep);
        auto calibration = std::make_shared<CFastStaticCalibration>(rep.get());
        ASSERT_TRUE(calibration->m_Enabled);

        DecodeSettings settings = core.MakeDecodeSettings(c.dualMode, c.subtractBlack, int32_t(kBlack), 3.0f, 1.5f);
        EXPECT_EQ(settings.m_ExposureRatio, 4.0f);
        settings.m_Region = c.region;
        LineTable wanted = GetRequiredLinesTable(c.region, 1.0f, true);
        std::vector<uint8_t> cacheBlock(1 << 20);
        CLineCache cache(cacheBlock.data(), cacheBlock.size());
        unsigned ids[2] = {11, 12};
        const uint32_t bytesPerRow = (2 * kW + 31) / 32 * 32;
        std::vector<uint8_t> arena(size_t(bytesPerRow) * (kH + 20) + 128, 0xA5);

        DecodeImageData decoder;
        ostrel_test::StdoutCapture quiet;
        NvBitmapImageRep frame = decoder.Decode(&settings, rep, core.Lines(), pool, calibration, arena.data(),
                                                arena.size() - 128, wanted, &cache, ids);
        quiet.Finish();
        ASSERT_NE(frame.GetBitmapData(), nullptr);
        for (size_t i = arena.size() - 128; i < arena.size(); ++i) ASSERT_EQ(arena[i], 0xA5);

        const uint16_t* samples = xrq.samples.data() + (c.dualMode == 2 ? kW * kH : 0);
        std::vector<uint16_t> expected = Reference(samples, c.withVertical);
        // Rows outside the wanted pairs are zero; black subtraction acts on
        // the region.
        std::vector<bool> decoded(kH, false);
        for (uint32_t r : wanted.mLines)
            for (uint32_t y = r; y < r + 2 && y < kH; ++y) decoded[y] = true;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint16_t& e = expected[y * kW + x];
                if (!decoded[y]) e = 0;
                const bool inRegion = int32_t(x) >= c.region.left && int32_t(x) < c.region.left + c.region.width &&
                                      int32_t(y) >= c.region.top && int32_t(y) < c.region.top + c.region.height;
                if (c.subtractBlack && inRegion) e = uint16_t(std::max<int64_t>(int64_t(e) - kBlack, 0));
            }
        for (uint32_t y = 0; y < kH; ++y) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(frame.GetBitmapData() + y * bytesPerRow);
            for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(row[x], expected[y * kW + x]) << "at " << x << "," << y;
        }
    }
}
