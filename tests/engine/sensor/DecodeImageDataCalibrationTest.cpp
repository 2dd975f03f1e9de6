// The frame decoder with the calibration passes: which pass calibrates what,
// rows straddling the active area's edges, the line cache's raw and
// calibrated pairs, and the convert road's Calibrate. The reference applies
// the alternating clamp table and a uniform gain table to the stored samples
// by the rules, in plain integer arithmetic.
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/FastStaticCalibration.h"
#include "engine/sensor/ImgOpStaticCalibration.h"
#include "engine/sensor/RawImageRep.h"
#include "runtime/ThreadPool.h"
#include "engine/sensor/CalibrationTestCapture.h"
#include "support/LineEncoder.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// Frame 40 x 14; active area 32 x 8 at (3, 3): its top row 3 shares a pair
// with row 2, its last row 10 with row 11.
constexpr uint32_t kW = 40, kH = 14, kLeft = 3, kTop = 3, kActiveW = 32, kActiveH = 8;
constexpr uint32_t kBlack = 256;
constexpr uint16_t kGain = 12288;  // 1.5
constexpr uint32_t kBytesPerRow = 96;

uint32_t Stored(uint32_t x, uint32_t y) { return 3000 + (x * 7 + y * 13) % 2000; }

int64_t FloorDiv(int64_t a, int64_t b) { return int64_t(std::floor(double(a) / double(b))); }
int64_t Clamp16(int64_t v) { return std::clamp<int64_t>(v, 0, 65535); }

struct Capture {
    sensor_test::TestCapture capture{kW, kH, kLeft, kTop, kActiveW, kActiveH};
    std::vector<int16_t> horizontal;
    std::shared_ptr<CRawImageRep> rep;
    std::vector<uint8_t> data;
    CompressedLines lines;

    // tag 602: two values per row (even / odd active columns, sixteenths);
    // 601: the frame pass's split table (one value per row with no split).
    explicit Capture(uint32_t clampTag = 602) {
        capture.tags.Value(541, kBlack);
        horizontal = std::vector<int16_t>(2 * kH);
        for (uint32_t r = 0; r < kH; ++r) {
            horizontal[2 * r] = int16_t(-16 * int(r) - 9);
            horizontal[2 * r + 1] = int16_t(48 * int(r % 4) + 5);
        }
        capture.Clamp(clampTag) = horizontal;
        const ostrel_test::TableGeometry g{uint16_t(kLeft), uint16_t(kTop), kActiveW + 4, kActiveH + 4, 4, 4};
        capture.Table1040(g, std::vector<uint16_t>(g.Cells(), kGain));
        rep = capture.Rep();
        for (uint32_t y = 0; y < kH; ++y) {
            std::vector<uint32_t> values(kW);
            for (uint32_t x = 0; x < kW; ++x) values[x] = Stored(x, y);
            lines.m_LineOffsets.push_back(uint32_t(data.size()));
            const auto bytes = ostrel_test::WordBytes(ostrel_test::EncodeLine(8, values));
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        lines.m_CodingMode = 8;
        lines.m_Data = data.data();
        lines.m_DataSize = uint32_t(data.size());
    }
};

// The alternating clamp and the 1.5 gain around the black level, on the
// active area; everything else as stored.
uint16_t Calibrated(uint32_t x, uint32_t y, const std::vector<int16_t>& hz) {
    const int64_t v = Stored(x, y);
    if (x < kLeft || x >= kLeft + kActiveW || y < kTop || y >= kTop + kActiveH) return uint16_t(v);
    const int64_t clamped = Clamp16(v + FloorDiv(hz[2 * y + ((x - kLeft) & 1)], 16));
    return uint16_t(Clamp16(FloorDiv((clamped - kBlack) * kGain + 4096, 8192) + kBlack));
}

LineTable Pairs(uint32_t step = 2, bool subsampled = false) {
    LineTable t;
    for (uint32_t r = 0; r < kH; r += step) t.mLines.push_back(r);
    t.mSubsampled = subsampled;
    return t;
}

struct Result {
    std::vector<uint16_t> frame;  // kW x kH samples
    std::string out;
};

std::vector<uint16_t> Samples(const unsigned char* data) {
    std::vector<uint16_t> s(size_t(kW) * kH);
    for (uint32_t y = 0; y < kH; ++y) std::memcpy(&s[size_t(y) * kW], data + size_t(y) * kBytesPerRow, 2 * kW);
    return s;
}

Result Decode(Capture& c, std::shared_ptr<CFastStaticCalibration> calibration, unsigned threads, LineTable table,
              CLineCache* cache = nullptr, std::vector<unsigned> ids = {4, 5}) {
    ThreadPool pool("CalibrationDecodePool", threads);
    std::vector<uint8_t> arena(size_t(kBytesPerRow) * (kH + 20) + 64, 0xEE);
    DecodeSettings s;
    s.m_DualExposureMode = 1;
    DecodeImageData decoder;
    ostrel_test::StdoutCapture capture;
    NvBitmapImageRep frame = decoder.Decode(&s, c.rep, c.lines, pool, calibration, arena.data(), arena.size() - 64,
                                            table, cache, ids.data());
    Result r;
    r.out = capture.Finish();
    EXPECT_NE(frame.GetBitmapData(), nullptr);
    for (size_t i = arena.size() - 64; i < arena.size(); ++i) EXPECT_EQ(arena[i], 0xEE);
    if (frame.GetBitmapData()) r.frame = Samples(frame.GetBitmapData());
    return r;
}

std::vector<uint16_t> Expected(const std::vector<int16_t>& hz, const std::vector<uint32_t>& rows) {
    std::vector<uint16_t> s(size_t(kW) * kH, 0);
    for (uint32_t y : rows)
        for (uint32_t x = 0; x < kW; ++x) s[size_t(y) * kW + x] = Calibrated(x, y, hz);
    return s;
}

std::vector<uint32_t> AllRows() {
    std::vector<uint32_t> rows(kH);
    for (uint32_t y = 0; y < kH; ++y) rows[y] = y;
    return rows;
}

}  // namespace

TEST(DecodeImageDataCalibrationTest, EveryActiveRowIsCalibratedOnceWithAnyNumberOfWorkers) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        Capture c;
        auto calibration = std::make_shared<CFastStaticCalibration>(c.rep.get());
        ASSERT_TRUE(calibration->m_Enabled);
        Result r = Decode(c, calibration, threads, Pairs());
        // Rows 3 and 10 share their pairs with rows outside the active area
        // and are calibrated all the same; rows 2 and 11 stay as stored.
        EXPECT_EQ(r.frame, Expected(c.horizontal, AllRows())) << threads << " workers";
    }
}

TEST(DecodeImageDataCalibrationTest, FramePassDoesTheClampWhenTheLinePassCannot) {
    // A 601 table turns the line pass off; the frame pass then applies clamp
    // and gains to the decoded frame, exactly as it does on its own.
    Capture c(601);
    auto calibration = std::make_shared<CFastStaticCalibration>(c.rep.get());
    ASSERT_FALSE(calibration->m_Enabled);
    Result decoded = Decode(c, calibration, 3, Pairs());
    EXPECT_NE(decoded.out.find("SC [BlackClamp]"), std::string::npos) << decoded.out;

    Result raw = Decode(c, nullptr, 3, Pairs());
    ThreadPool pool("CalibrationDecodePool", 2);
    std::vector<uint8_t> memory(size_t(kBytesPerRow) * kH);
    for (uint32_t y = 0; y < kH; ++y) std::memcpy(&memory[size_t(y) * kBytesPerRow], &raw.frame[y * kW], 2 * kW);
    NvBitmapImageRep frame(memory.data(), kW, kH, kTop, kLeft, kActiveW, kActiveH, 0, 0, kActiveW, kActiveH, 16, 1,
                           false, false, 0, 0);
    ostrel_test::StdoutCapture quiet;
    CImgOpStaticCalibration(&pool, c.rep.get()).Run(&frame, false, false);
    quiet.Finish();
    EXPECT_EQ(decoded.frame, Samples(memory.data()));
    EXPECT_NE(decoded.frame, raw.frame);
}

TEST(DecodeImageDataCalibrationTest, SubsampledTablesSkipTheFramePassOnlyWhenTheLinePassRan) {
    struct Case {
        uint32_t clampTag;
        bool framePass;
    };
    for (const Case& k : {Case{602, false}, Case{601, true}}) {
        Capture c(k.clampTag);
        auto calibration = std::make_shared<CFastStaticCalibration>(c.rep.get());
        Result r = Decode(c, calibration, 2, Pairs(4, true));
        EXPECT_EQ(r.out.find("SC [") != std::string::npos, k.framePass) << k.clampTag << ": " << r.out;
        if (k.clampTag == 602) {
            EXPECT_EQ(r.frame, Expected(c.horizontal, {0, 1, 4, 5, 8, 9, 12, 13}));
        }
    }
}

TEST(DecodeImageDataCalibrationTest, LineCacheKeepsRawAndCalibratedPairsApart) {
    Capture c;
    auto calibration = std::make_shared<CFastStaticCalibration>(c.rep.get());
    std::vector<uint8_t> block(1 << 16);
    CLineCache cache(block.data(), block.size());
    const Result raw = Decode(c, nullptr, 2, Pairs(), &cache);
    const Result calibrated = Decode(c, calibration, 2, Pairs(), &cache);
    EXPECT_EQ(calibrated.frame, Expected(c.horizontal, AllRows()));
    // Both kinds are now cached: each request gets its own kind back, even
    // from damaged stored lines.
    std::fill(c.data.begin(), c.data.end(), uint8_t(0xFF));
    EXPECT_EQ(Decode(c, nullptr, 3, Pairs(), &cache).frame, raw.frame);
    EXPECT_EQ(Decode(c, calibration, 3, Pairs(), &cache).frame, calibrated.frame);
}

TEST(DecodeImageDataCalibrationTest, CalibrateOnTheConvertRoadMatchesTheDecoder) {
    Capture c;
    auto calibration = std::make_shared<CFastStaticCalibration>(c.rep.get());
    const Result raw = Decode(c, nullptr, 2, Pairs());
    std::vector<uint8_t> memory(size_t(kBytesPerRow) * kH);
    for (uint32_t y = 0; y < kH; ++y) std::memcpy(&memory[size_t(y) * kBytesPerRow], &raw.frame[y * kW], 2 * kW);
    CImageBuffer buffer;
    buffer.SetReference(kW, kH, ePixelFormat_Bayer16, int32_t(kBytesPerRow), memory.data(), false);
    buffer.SetTotalByteSize(int64_t(memory.size()));
    ThreadPool pool("CalibrationDecodePool", 3);
    LineTable table = Pairs();
    DecodeImageData decoder;
    ostrel_test::StdoutCapture quiet;
    EXPECT_TRUE(decoder.Calibrate(&buffer, c.rep, pool, calibration, table, nullptr, nullptr));
    quiet.Finish();
    EXPECT_EQ(Samples(memory.data()), Expected(c.horizontal, AllRows()));
}
