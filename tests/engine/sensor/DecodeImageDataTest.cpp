// The frame decoder without calibration: stored lines of every coding mode
// (written by the independent test encoders) into the frame bitmap, the
// choice of frame for each dual-exposure mode, the merges on decoded frames,
// black subtraction, the line cache, damaged stored lines and arena checks.
// Every decode runs in an arena with a canary behind the bytes it may use.
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/DecodeImageDataSteps.h"
#include "engine/sensor/RawImageRep.h"
#include "runtime/ThreadPool.h"
#include "support/LineEncoder.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

// Fixes the gain at 1.0 and the transform hash at 0, so a representation needs nothing but the tag
// map MakeRep fills.
class TestRep : public CRawImageRep {
public:
    using CRawImageRep::CRawImageRep;
    float GetGain() const override { return 1.0f; }
    uint32_t GetTransformHash() const override { return 0; }
};

// An active width or height of 0 stands for the rest of the frame past the offset. For example,
// width 32 with left 4 gives an active width of 28, and MakeRep(0, h, ...) gives an active width
// of 0.
std::shared_ptr<CRawImageRep> MakeRep(uint32_t width, uint32_t height, uint32_t left = 0, uint32_t top = 0,
                                      uint32_t activeWidth = 0, uint32_t activeHeight = 0) {
    TagMap tags;
    auto value = [&tags](uint32_t id, uint32_t v) { tags[id] = CTag{kTagKindValue, v, nullptr}; };
    value(kTagImageFrameWidth, width);
    value(kTagImageFrameHeight, height);
    value(kTagImageOffsetActiveLeft, left);
    value(kTagImageOffsetActiveTop, top);
    value(kTagImageActiveWidth, activeWidth ? activeWidth : width - left);
    value(kTagImageActiveHeight, activeHeight ? activeHeight : height - top);
    return std::make_shared<TestRep>(tags);
}

// Row pitch in bytes: two bytes per sample, rounded up to a multiple of 32. Width 37 gives 74 ->
// 96, width 70 gives 140 -> 160, width 20 gives 40 -> 64 and width 8 gives 16 -> 32.
uint32_t BytesPerRow(uint32_t width) { return (2 * width + 31) / 32 * 32; }

using ValueFn = std::function<uint32_t(uint32_t x, uint32_t y, int frame)>;

// Values a mode stores exactly: below 2^depth (codes for the lossy modes).
uint32_t ModeRange(uint32_t mode) {
    // Lossy modes are only fed values below 256.
    if (ostrel_test::IsLossyMode(mode)) return 256;
    // The exclusive bound is one above the smaller of the mode's maximum value and 2^depth - 1, so
    // every generated value fits the mode.
    return std::min<uint32_t>(ostrel_test::ModeMaxValue(mode), (1u << ostrel_test::ModeDepth(mode)) - 1) + 1;
}

ValueFn Pattern(uint32_t mode) {
    const uint32_t range = ModeRange(mode);
    // A deterministic value that changes with column, row and frame, reduced into the mode's
    // range, so misplaced rows, columns or frames show up as mismatches.
    return [range](uint32_t x, uint32_t y, int frame) { return (x * 131 + y * 71 + frame * 997 + 5) % range; };
}

// One or two frames of stored lines in one block, with the samples a decoder
// must give for each row.
struct StoredCapture {
    uint32_t width, height;
    // samples[f][y] is what a decoder must deliver for row y of frame f: the fed values for mode
    // 0, the encoder's expected samples otherwise.
    std::vector<std::vector<uint16_t>> samples[2];
    // Every line of both frames, back to back in one block. lines.m_Data points into it, so a
    // capture must outlive the decodes of its lines.
    std::unique_ptr<ostrel_test::ExactBytes> data;
    CompressedLines lines;

    StoredCapture(uint32_t mode, uint32_t w, uint32_t h, int frames, const ValueFn& value)
        : width(w), height(h) {
        std::vector<uint8_t> bytes;
        for (int f = 0; f < frames; ++f) {
            // Frame 0 records its offsets in m_LineOffsets and frame 1 in m_SecondLineOffsets.
            // Both index the same byte block, so second-frame offsets continue after the main
            // frame's bytes.
            auto& offsets = f == 0 ? lines.m_LineOffsets : lines.m_SecondLineOffsets;
            for (uint32_t y = 0; y < h; ++y) {
                std::vector<uint32_t> values(w);
                for (uint32_t x = 0; x < w; ++x) values[x] = value(x, y, f);
                offsets.push_back(uint32_t(bytes.size()));
                std::vector<uint8_t> stored;
                // Mode 0 stores each line as 2 * w bytes of plain 16-bit samples, and those same
                // samples are what must come back.
                if (mode == 0) {
                    std::vector<uint16_t> plain(values.begin(), values.end());
                    stored.resize(2 * w);
                    std::memcpy(stored.data(), plain.data(), stored.size());
                    samples[f].push_back(plain);
                } else {
                    // Other modes go through the test encoder, and the expected samples come from
                    // ExpectedSamples rather than from the fed values.
                    stored = ostrel_test::WordBytes(ostrel_test::EncodeLine(mode, values));
                    samples[f].push_back(ostrel_test::ExpectedSamples(mode, values));
                }
                bytes.insert(bytes.end(), stored.begin(), stored.end());
            }
        }
        // Built once every line is appended. Holding it through a unique_ptr keeps m_Data pointing
        // at the same bytes if the capture itself moves.
        data = std::make_unique<ostrel_test::ExactBytes>(bytes);
        lines.m_CodingMode = mode;
        lines.m_Data = data->data();
        lines.m_DataSize = uint32_t(data->size());
    }
};

// Each entry r names the pair of rows r and r + 1. Starts run first, first + 2, ... below `end`,
// or below `height` when end is 0. AllPairs(24, 4, 14) gives 4, 6, 8, 10, 12, which covers rows
// 4..13.
LineTable AllPairs(uint32_t height, uint32_t first = 0, uint32_t end = 0) {
    LineTable t;
    for (uint32_t r = first; r < (end ? end : height); r += 2) t.mLines.push_back(r);
    return t;
}

// An arena of `size` bytes followed by a canary that no decode may touch.
struct Arena {
    static constexpr size_t kCanary = 256;
    std::vector<uint8_t> mem;
    size_t size;
    // The usable bytes get `fill` and the canary gets a different fixed byte, so a write past
    // `size` and a write inside the usable area can be told apart.
    explicit Arena(size_t bytes, uint8_t fill = 0x5A) : mem(bytes + kCanary, fill), size(bytes) {
        std::memset(mem.data() + size, 0xC5, kCanary);
    }
    unsigned char* data() { return mem.data(); }
    bool CanaryIntact() const {
        for (size_t i = size; i < mem.size(); ++i)
            if (mem[i] != 0xC5) return false;
        return true;
    }
    // Used where a decode must fail before writing anything: the usable bytes must still hold
    // `fill` and the canary must be intact.
    bool Untouched(uint8_t fill) const {
        for (size_t i = 0; i < size; ++i)
            if (mem[i] != fill) return false;
        return CanaryIntact();
    }
};

size_t FrameArenaBytes(uint32_t width, uint32_t height) {
    // One frame's bitmap: the row pitch times the frame height plus the decoder's kExtraRows rows.
    return size_t(BytesPerRow(width)) * (height + DecodeImageData::kExtraRows);
}

// Noise gain 1 and floor 0 unless a test overrides them. The tests' own expectations read SRegion
// as top, left, width and height.
DecodeSettings Settings(int32_t mode, SRegion region = {}, float ratio = 1.0f) {
    DecodeSettings s;
    s.m_DualExposureMode = mode;
    s.m_Region = region;
    s.m_ExposureRatio = ratio;
    s.m_NoiseGain = 1.0f;
    s.m_NoiseFloor = 0.0f;
    return s;
}

uint16_t Sample(const NvBitmapImageRep& f, uint32_t x, uint32_t y) {
    // Indexes through the bitmap's own row pitch, so padding after each row is skipped.
    return reinterpret_cast<const uint16_t*>(f.GetBitmapData() + uint64_t(y) * f.GetBytesPerRow())[x];
}

// The whole bitmap plus its zeroed rows, as the decoder must leave it:
// `rows` of a frame's samples where `wanted(y)`, zero elsewhere.
std::vector<uint8_t> ExpectedBitmap(const StoredCapture& c, int frame, const std::function<bool(uint32_t)>& wanted) {
    const uint32_t bpr = BytesPerRow(c.width);
    // Zero-filled and kExtraRows taller than the frame, so unwanted rows, row padding and the
    // extra rows must all come out zero in the decoded bitmap.
    std::vector<uint8_t> out(size_t(bpr) * (c.height + DecodeImageData::kExtraRows), 0);
    for (uint32_t y = 0; y < c.height; ++y)
        if (wanted(y)) std::memcpy(out.data() + size_t(y) * bpr, c.samples[frame][y].data(), 2 * c.width);
    return out;
}

std::vector<uint8_t> BitmapBytes(const NvBitmapImageRep& f) {
    // Copies the whole frame with its padding and extra rows, as ExpectedBitmap lays them out.
    const size_t n = size_t(f.GetBytesPerRow()) * (f.GetFrameHeight() + DecodeImageData::kExtraRows);
    return std::vector<uint8_t>(f.GetBitmapData(), f.GetBitmapData() + n);
}

struct DecodeRun {
    std::string out;
    NvBitmapImageRep frame;
};

// Runs one decode without calibration on a pool of `threads` workers, inside the arena's usable
// bytes, and captures stdout for the notices. ids[0] is the main frame's cache id and ids[1] the
// second frame's, as the mode-two test shows.
DecodeRun RunDecode(StoredCapture& c, DecodeSettings s, Arena& arena, unsigned threads, LineTable table,
                    CLineCache* cache = nullptr, std::vector<unsigned> ids = {1, 2},
                    std::shared_ptr<CRawImageRep> rep = nullptr) {
    ThreadPool pool("DecodeTestPool", threads);
    // Without a given representation, the whole frame is the active area.
    if (!rep) rep = MakeRep(c.width, c.height);
    DecodeImageData decoder;
    ostrel_test::StdoutCapture capture;
    NvBitmapImageRep frame = decoder.Decode(&s, rep, c.lines, pool, nullptr, arena.data(), arena.size, table, cache,
                                            ids.data());
    std::string text = capture.Finish();
    // The pool announces itself; only the decoder's lines matter here.
    return {text, frame};
}

}  // namespace

TEST(DecodeImageDataTest, EveryCodingModeDecodesIntoTheFrameBitmap) {
    // An odd width and height: the last pair's second row lies below the
    // frame, the rows end with padding, 20 zeroed rows follow.
    for (uint32_t mode : {0u, 3u, 5u, 6u, 7u, 8u, 9u, 11u, 12u}) {
        // Width 37 gives a 96-byte pitch with 22 bytes of padding per row. With height 11 the last
        // pair starts at row 10, and its second row 11 lies below the frame.
        StoredCapture c(mode, 37, 11, 1, Pattern(mode));
        Arena arena(FrameArenaBytes(37, 11), 0x77);
        DecodeRun run = RunDecode(c, Settings(1), arena, 3, AllPairs(11));
        ASSERT_NE(run.frame.GetBitmapData(), nullptr) << "mode " << mode;
        // The bitmap starts at the arena's first byte, and the canary check below shows it stays
        // inside `size`.
        EXPECT_EQ(run.frame.GetBitmapData(), arena.data());
        EXPECT_EQ(run.frame.GetBytesPerRow(), 96u);
        EXPECT_EQ(run.frame.GetFrameWidth(), 37u);
        EXPECT_EQ(run.frame.GetFrameHeight(), 11u);
        EXPECT_EQ(BitmapBytes(run.frame), ExpectedBitmap(c, 0, [](uint32_t) { return true; })) << "mode " << mode;
        EXPECT_TRUE(arena.CanaryIntact());
    }
}

TEST(DecodeImageDataTest, SameFrameWithAnyNumberOfWorkers) {
    const uint32_t w = 301, h = 96;
    const SRegion region{5, 9, 250, 80};
    for (int32_t mode : {1, 3, 6}) {
        // The second frame is the first scaled by 4 around 1024, plus 0..32 in steps of 8. base is
        // at least 1100, so the unsigned arithmetic never goes negative.
        StoredCapture c(3, w, h, 2, [](uint32_t x, uint32_t y, int f) {
            const uint32_t base = 1100 + (x * 37 + y * 91) % 3000;
            return f == 0 ? base : 1024 + 4 * (base - 1024) + ((x + y) % 5) * 8;
        });
        std::vector<uint8_t> reference;
        // The first worker count's bitmap becomes the reference, and each later count must match
        // it byte for byte.
        for (unsigned threads : {1u, 2u, 3u, 8u}) {
            DecodeSettings s = Settings(mode, region, 4.0f);
            s.m_BlackLevel = 1024;
            s.m_BlackSubtract = 1;
            Arena arena(8 << 20);
            // Pairs 4..84 cover rows 4..85, so rows outside them stay unwritten while the region
            // (columns 9..258, rows 5..84) crosses pair edges.
            DecodeRun run = RunDecode(c, s, arena, threads, AllPairs(h, 4, 86));
            ASSERT_NE(run.frame.GetBitmapData(), nullptr);
            EXPECT_TRUE(arena.CanaryIntact());
            std::vector<uint8_t> bytes = BitmapBytes(run.frame);
            if (reference.empty())
                reference = bytes;
            else
                EXPECT_EQ(bytes, reference) << "mode " << mode << ", " << threads << " workers";
        }
    }
}

TEST(DecodeImageDataTest, SecondRequestIsServedFromTheLineCache) {
    const uint32_t w = 70, h = 24;
    StoredCapture c(8, w, h, 1, Pattern(8));
    std::vector<uint8_t> block(1 << 16);
    CLineCache cache(block.data(), block.size());
    Arena first(FrameArenaBytes(w, h));
    // The first decode fills the cache with pairs 4..12 under ids 7 and 8, and only rows 4..13
    // hold samples.
    DecodeRun a = RunDecode(c, Settings(1), first, 2, AllPairs(h, 4, 14), &cache, {7, 8});
    ASSERT_NE(a.frame.GetBitmapData(), nullptr);
    EXPECT_EQ(BitmapBytes(a.frame), ExpectedBitmap(c, 0, [](uint32_t y) { return y >= 4 && y < 14; }));

    // The stored lines are damaged now: only the cache can give the frame.
    std::memset(c.data->data(), 0xFF, c.data->size());
    // A different fill from the first arena, so the matching bytes must have been written by this
    // decode.
    Arena second(FrameArenaBytes(w, h), 0x33);
    DecodeRun b = RunDecode(c, Settings(1), second, 3, AllPairs(h, 4, 14), &cache, {7, 8});
    ASSERT_NE(b.frame.GetBitmapData(), nullptr);
    EXPECT_EQ(BitmapBytes(b.frame), BitmapBytes(a.frame));
    EXPECT_TRUE(second.CanaryIntact());

    // Pairs the cache does not hold are decoded (here from the damaged data);
    // the held ones still come from the cache.
    Arena third(FrameArenaBytes(w, h));
    // Pairs 0 and 2 are not cached and get decoded from bytes that are all 0xFF, while pairs 4..12
    // are still copied from the cache.
    DecodeRun d = RunDecode(c, Settings(1), third, 2, AllPairs(h, 0, 14), &cache, {7, 8});
    for (uint32_t y = 4; y < 14; ++y)
        EXPECT_EQ(std::memcmp(d.frame.GetBitmapData() + y * 160, a.frame.GetBitmapData() + y * 160, 2 * w), 0) << y;
    // Row 0 came from the damaged bytes, so it no longer holds the samples first stored.
    EXPECT_NE(std::memcmp(d.frame.GetBitmapData(), c.samples[0][0].data(), 2 * w), 0);
}

TEST(DecodeImageDataTest, ModeTwoUsesTheSecondFramesCacheId) {
    const uint32_t w = 40, h = 10;
    StoredCapture c(3, w, h, 2, Pattern(3));
    std::vector<uint8_t> block(1 << 16);
    CLineCache cache(block.data(), block.size());
    Arena a1(FrameArenaBytes(w, h));
    // Mode 2 delivers the second frame at the arena's start and caches its pairs under ids[1],
    // here 9.
    DecodeRun second = RunDecode(c, Settings(2), a1, 2, AllPairs(h), &cache, {5, 9});
    ASSERT_NE(second.frame.GetBitmapData(), nullptr);
    EXPECT_EQ(second.frame.GetBitmapData(), a1.data());
    EXPECT_EQ(BitmapBytes(second.frame), ExpectedBitmap(c, 1, [](uint32_t) { return true; }));
    // Asking for the main frame under the id the second frame used gets the
    // cached second-frame pairs.
    Arena a2(FrameArenaBytes(w, h));
    // The ids are swapped, so the main frame is asked for under 9 and comes back as the cached
    // second-frame pairs, not the stored main frame.
    DecodeRun main = RunDecode(c, Settings(1), a2, 2, AllPairs(h), &cache, {9, 5});
    EXPECT_EQ(BitmapBytes(main.frame), BitmapBytes(second.frame));
}

TEST(DecodeImageDataTest, DualExposureModesPickTheFrameAndSaySo) {
    const uint32_t w = 24, h = 8;
    const std::string noSecond = "This image does not contain dual exposure. Dual exposure settings ignored!\n";
    const std::string hasSecond =
        "This image contains dual exposure. Use dual exposure setting to handle it correctly!\n";
    const std::string badRatio = "This image has no usable dual exposure ratio. Dual exposure settings ignored!\n";
    struct Case {
        int frames;
        int32_t mode;
        float ratio;
        std::string notice;
        int deliveredFrame;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With one frame, mode 5 says there is no second exposure. With two frames, mode 0 says there
    // is one yet delivers the main frame, and modes 1 and 2 stay quiet. A NaN, zero, negative,
    // infinite or denormal ratio gets the ratio notice, and the main frame comes back.
    const Case cases[] = {
        {1, 5, 1.0f, noSecond, 0},  {1, 0, 1.0f, "", 0},         {2, 0, 1.0f, hasSecond, 0},
        {2, 1, 1.0f, "", 0},        {2, 2, 1.0f, "", 1},         {2, 3, nan, badRatio, 0},
        {2, 4, 0.0f, badRatio, 0},  {2, -1, -2.0f, badRatio, 0}, {2, 6, inf, badRatio, 0},
        {2, 5, 1e-45f, badRatio, 0}, // its inverse is infinite
    };
    for (const Case& k : cases) {
        StoredCapture c(11, w, h, k.frames, Pattern(11));
        Arena arena(1 << 20);
        DecodeRun run = RunDecode(c, Settings(k.mode, {0, 0, int32_t(w), int32_t(h)}, k.ratio), arena, 2, AllPairs(h));
        ASSERT_NE(run.frame.GetBitmapData(), nullptr);
        EXPECT_EQ(run.frame.GetBitmapData(), arena.data());
        // find("") returns 0, so this passes for empty notices; for those, the check just below
        // requires that no dual-exposure text appears at all.
        EXPECT_NE(run.out.find(k.notice), std::string::npos) << run.out;
        if (k.notice.empty()) {
            EXPECT_EQ(run.out.find("dual exposure"), std::string::npos) << run.out;
        }
        EXPECT_EQ(BitmapBytes(run.frame), ExpectedBitmap(c, k.deliveredFrame, [](uint32_t) { return true; }))
            << "mode " << k.mode;
    }
}

TEST(DecodeImageDataTest, MergesReplaceTheRegionByTheBlendOfBothFrames) {
    // Second frame: the same scene at 4 x the exposure plus 40 (black 1024),
    // so at the main frame's exposure it reads A + 10. Every merge finds the
    // frames in agreement inside the region.
    const uint32_t w = 90, h = 70;
    const SRegion region{6, 11, 67, 53};
    auto scene = [](uint32_t x, uint32_t y) { return 2000 + (x * 13 + y * 7) % 800; };
    StoredCapture c(8, w, h, 2, [&](uint32_t x, uint32_t y, int f) {
        // At ratio 4 around black 1024: (4 * (A - 1024) + 40) / 4 + 1024 = A + 10. Every merge
        // should therefore agree on A + 10 inside the region.
        return f == 0 ? scene(x, y) : 1024 + 4 * (scene(x, y) - 1024) + 40;
    });
    struct Case {
        int32_t mode;
        int32_t offsetInRegion;  // expected sample - A
        bool secondAsStored;     // the region takes B itself
    };
    // Mode -1 merges without rescaling, so agreement needs frames of equal
    // exposure: it gets its own capture below.
    const Case cases[] = {{3, 10, false}, {4, 10, false}, {5, 10, false}, {6, 10, false}};
    for (const Case& k : cases) {
        DecodeSettings s = Settings(k.mode, region, 4.0f);
        s.m_BlackLevel = 1024;
        // Noise gain 4 and floor 10 feed the merges that weigh by noise.
        s.m_NoiseGain = 4.0f;
        s.m_NoiseFloor = 10.0f;
        Arena arena(4 << 20);
        DecodeRun run = RunDecode(c, s, arena, 3, AllPairs(h));
        ASSERT_NE(run.frame.GetBitmapData(), nullptr);
        EXPECT_TRUE(arena.CanaryIntact());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // With SRegion{6, 11, 67, 53}, the inside is columns 11..77 and rows 6..58. Every
                // sample outside must stay the main frame's A.
                const bool inside = int32_t(x) >= region.left && int32_t(x) < region.left + region.width &&
                                    int32_t(y) >= region.top && int32_t(y) < region.top + region.height;
                ASSERT_EQ(Sample(run.frame, x, y), inside ? scene(x, y) + k.offsetInRegion : scene(x, y))
                    << "mode " << k.mode << " at " << x << "," << y;
            }
        // The second frame lies behind the main frame's zeroed rows.
        for (uint32_t y = h; y < h + DecodeImageData::kExtraRows; ++y)
            for (uint32_t x = 0; x < w; ++x) ASSERT_EQ(Sample(run.frame, x, y), 0) << "mode " << k.mode << " row " << y;
    }

    // Mode -1: no rescale; frames of equal exposure 10 apart give B.
    StoredCapture same(8, w, h, 2, [&](uint32_t x, uint32_t y, int f) { return scene(x, y) + (f ? 10 : 0); });
    // No black level is set, since mode -1 does not rescale.
    DecodeSettings s = Settings(-1, region, 4.0f);
    s.m_NoiseGain = 4.0f;
    Arena arena(4 << 20);
    DecodeRun run = RunDecode(same, s, arena, 2, AllPairs(h));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool inside = int32_t(x) >= region.left && int32_t(x) < region.left + region.width &&
                                int32_t(y) >= region.top && int32_t(y) < region.top + region.height;
            ASSERT_EQ(Sample(run.frame, x, y), scene(x, y) + (inside ? 10 : 0)) << x << "," << y;
        }
}

TEST(DecodeImageDataTest, BlackSubtractionOfTheRegion) {
    const uint32_t w = 16, h = 6;
    const SRegion region{1, 2, 10, 4};
    // Mode 0 stores 1000 in even columns and 5000 in odd columns on every row.
    StoredCapture c(0, w, h, 1, [](uint32_t x, uint32_t, int) { return x % 2 ? 5000 : 1000; });
    struct Case {
        uint8_t flag;
        int32_t black;
        uint16_t even, odd;  // samples 1000 and 5000 inside the region
    };
    // With black 1024 subtracted, 1000 clamps to 0 and 5000 becomes 3976. Black 0, or the flag
    // off, leaves both untouched. Black 65536 + 1024 acts as 1024.
    const Case cases[] = {{1, 1024, 0, 3976}, {1, 0, 1000, 5000}, {0, 1024, 1000, 5000},
                          {1, 65536 + 1024, 0, 3976}};  // the low 16 bits count
    for (const Case& k : cases) {
        DecodeSettings s = Settings(1, region);
        s.m_BlackSubtract = k.flag;
        s.m_BlackLevel = k.black;
        Arena arena(FrameArenaBytes(w, h));
        DecodeRun run = RunDecode(c, s, arena, 4, AllPairs(h));
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // SRegion{1, 2, 10, 4} covers columns 2..11 and rows 1..4.
                const bool inside = x >= 2 && x < 12 && y >= 1 && y < 5;
                const uint16_t stored = x % 2 ? 5000 : 1000;
                EXPECT_EQ(Sample(run.frame, x, y), inside ? (x % 2 ? k.odd : k.even) : stored)
                    << x << "," << y << " black " << k.black;
            }
    }
}

TEST(DecodeImageDataTest, RescaleBringsTheSecondFrameToTheMainExposure) {
    // truncate(max(v - 1024, 0) / ratio + 1024), clamped to 0..65535, on the
    // pairs of the line list and the region's columns only.
    const uint32_t w = 8, h = 6;
    std::vector<uint8_t> memory(size_t(BytesPerRow(w)) * h);
    NvBitmapImageRep frame(memory.data(), w, h, 0, 0, w, h, 0, 0, w, h, 16, 1, false, false, 0, 0);
    uint16_t* px = reinterpret_cast<uint16_t*>(memory.data());
    const uint32_t stride = BytesPerRow(w) / 2;
    const uint16_t input[] = {9000, 5120, 800, 1024, 65535, 0, 1025, 4097};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px[y * stride + x] = input[x];
    ThreadPool pool("DecodeTestPool", 3);
    // Line list {2} names rows 2 and 3. The region covers columns 1..6 and all rows, and the
    // factor 1/4 is applied around black 1024.
    RescaleSecondFrame(&frame, {2}, SRegion{0, 1, 6, 6}, 1.0f / 4.0f, 1024, &pool);
    // 5120 -> 4096 / 4 + 1024 = 2048. 800 is below black and goes to 1024. 65535 -> 64511 / 4 +
    // 1024 = 17151.75, truncated to 17151. 1025 -> 1024. Columns 0 and 7 lie outside and keep 9000
    // and 4097.
    const uint16_t rescaled[] = {9000, 2048, 1024, 1024, 17151, 1024, 1024, 4097};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            EXPECT_EQ(px[y * stride + x], (y == 2 || y == 3) ? rescaled[x] : input[x]) << x << "," << y;

    // A huge factor saturates instead of overflowing.
    RescaleSecondFrame(&frame, {0}, SRegion{0, 0, 8, 6}, 1e30f, 1024, &pool);
    // 9000 - 1024 times 1e30 saturates at 65535 instead of wrapping.
    EXPECT_EQ(px[0], 65535);
    // That sample was already 1024, and zero above black times any factor stays at black.
    EXPECT_EQ(px[2], 1024);
}

TEST(DecodeImageDataTest, FewerPairsThanWorkersAndPairsOutsideTheFrame) {
    const uint32_t w = 20, h = 9;
    StoredCapture c(6, w, h, 1, Pattern(6));
    // One pair for eight workers; a pair starting on the last row; pairs past
    // the frame, out of order or overlapping the one before are not decoded.
    LineTable table;
    // Only 2 (rows 2, 3) and 8 (row 8; row 9 lies below height 9) are decoded. 3 overlaps the pair
    // before, 6 comes after 8, and 9 and 400 start past the last row.
    table.mLines = {2, 3, 8, 6, 9, 400};
    Arena arena(FrameArenaBytes(w, h));
    DecodeRun run = RunDecode(c, Settings(1), arena, 8, table);
    ASSERT_NE(run.frame.GetBitmapData(), nullptr);
    EXPECT_EQ(BitmapBytes(run.frame), ExpectedBitmap(c, 0, [](uint32_t y) { return y == 2 || y == 3 || y == 8; }));
    EXPECT_TRUE(arena.CanaryIntact());
}

TEST(DecodeImageDataTest, DamagedStoredLinesFailTheDecodeWithOneNotice) {
    const uint32_t w = 20, h = 8;
    struct Case {
        uint32_t mode;
        std::function<void(CompressedLines&)> damage;
        uint32_t badRows;
    };
    // The damage cases are: an offset at the data's end, an offset that overflows, an offset table
    // cut to 5 of 8 lines, data shortened by one word, a mode-0 line that runs 2 bytes past the
    // end, data one byte short, and no data for any of the 8 rows.
    const Case cases[] = {
        {3, [](CompressedLines& l) { l.m_LineOffsets[3] = l.m_DataSize; }, 1},
        {3, [](CompressedLines& l) { l.m_LineOffsets[5] = 0xFFFFFFF0u; }, 1},
        {3, [](CompressedLines& l) { l.m_LineOffsets.resize(5); }, 3},
        // The last line loses its last word: its codes run past the data.
        {3, [](CompressedLines& l) { l.m_DataSize -= 4; }, 1},
        {6, [](CompressedLines& l) { l.m_DataSize -= 4; }, 1},
        {0, [](CompressedLines& l) { l.m_LineOffsets[7] = l.m_DataSize - 2 * 20 + 2; }, 1},
        {0, [](CompressedLines& l) { l.m_DataSize -= 1; }, 1},
        {9, [](CompressedLines& l) { l.m_Data = nullptr; }, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << ", " << k.badRows << " bad rows");
        StoredCapture c(k.mode, w, h, 1, Pattern(k.mode));
        k.damage(c.lines);
        Arena arena(FrameArenaBytes(w, h));
        DecodeRun run = RunDecode(c, Settings(1), arena, 3, AllPairs(h));
        EXPECT_EQ(run.frame.GetBitmapData(), nullptr);
        const std::string notice = "Frame decoder: " + std::to_string(k.badRows) +
                                   " stored lines cannot be read from the stored data; the decode fails.\n";
        EXPECT_NE(run.out.find(notice), std::string::npos) << run.out;
        // The first and last positions of "Frame decoder" coincide only if it appears once.
        EXPECT_EQ(run.out.find("Frame decoder"), run.out.rfind("Frame decoder")) << run.out;
        EXPECT_TRUE(arena.CanaryIntact());
    }

    // A merge fails with its second frame; the main frame alone still decodes.
    StoredCapture dual(3, w, h, 2, Pattern(3));
    // One second-frame line now starts at the data's end, while the main frame stays readable.
    dual.lines.m_SecondLineOffsets[2] = dual.lines.m_DataSize;
    const SRegion region{0, 0, int32_t(w), int32_t(h)};
    Arena merged(1 << 20);
    DecodeRun failed = RunDecode(dual, Settings(3, region, 2.0f), merged, 3, AllPairs(h));
    EXPECT_EQ(failed.frame.GetBitmapData(), nullptr);
    EXPECT_NE(failed.out.find("Frame decoder: 1 stored lines cannot be read"), std::string::npos) << failed.out;
    EXPECT_TRUE(merged.CanaryIntact());
    Arena main(FrameArenaBytes(w, h));
    // Mode 1 decodes only the main frame, so the same damaged capture still decodes.
    DecodeRun run = RunDecode(dual, Settings(1), main, 3, AllPairs(h));
    ASSERT_NE(run.frame.GetBitmapData(), nullptr);
    EXPECT_EQ(BitmapBytes(run.frame), ExpectedBitmap(dual, 0, [](uint32_t) { return true; }));
}

TEST(DecodeImageDataTest, AFailedDecodeLeavesNoPairInTheLineCache) {
    const uint32_t w = 70, h = 24;
    StoredCapture c(8, w, h, 1, Pattern(8));
    std::vector<uint8_t> block(1 << 16);
    CLineCache cache(block.data(), block.size());
    const uint32_t offset = c.lines.m_LineOffsets[9];
    c.lines.m_LineOffsets[9] = c.lines.m_DataSize + 8;
    Arena first(FrameArenaBytes(w, h));
    EXPECT_EQ(RunDecode(c, Settings(1), first, 2, AllPairs(h), &cache, {7, 8}).frame.GetBitmapData(), nullptr);
    EXPECT_EQ(cache.GetItemCount(), 0u);

    // Mended, the same request decodes every pair from the stored lines.
    c.lines.m_LineOffsets[9] = offset;
    Arena second(FrameArenaBytes(w, h));
    // Restored, the request decodes again and matches the stored samples, so nothing stale from
    // the failed run is served.
    DecodeRun run = RunDecode(c, Settings(1), second, 3, AllPairs(h), &cache, {7, 8});
    ASSERT_NE(run.frame.GetBitmapData(), nullptr);
    EXPECT_EQ(BitmapBytes(run.frame), ExpectedBitmap(c, 0, [](uint32_t) { return true; }));
}

TEST(DecodeImageDataTest, AnArenaTooSmallFailsWithoutWriting) {
    const uint32_t w = 100, h = 30;
    const uint64_t zeroed = FrameArenaBytes(w, h);
    const SRegion region{0, 0, int32_t(w), int32_t(h)};
    // The map holds one byte per frame row byte, pitch times height, rounded up to 256. With pitch
    // 224 and height 30 that is 6720 -> 6912.
    const uint64_t mapBytes = (uint64_t(BytesPerRow(w)) * h + 255) / 256 * 256;
    struct Case {
        int32_t mode;
        uint64_t size;
        bool decodes;
    };
    // Merges: both frames with their zeroed rows, the map, and for the
    // noise-weighted merge one scratch share per worker.
    const uint64_t minNoise = 2 * zeroed + mapBytes + 2 * (DecodeImageData::MinNoiseShareBytes() + 256);
    // Each minimum decodes, and one byte less fails. Mode 2 needs as much as mode 1 although it
    // delivers the second frame. Mode -1 fails at one byte under the noise-weighted minimum.
    const Case cases[] = {
        {1, zeroed, true},
        {1, zeroed - 1, false},
        {2, zeroed - 1, false},
        {4, 2 * zeroed + mapBytes, true},  // the HDR merges need no scratch
        {4, 2 * zeroed + mapBytes - 1, false},
        {3, minNoise, true},
        {3, minNoise - 1, false},
        {-1, minNoise - 1, false},
    };
    StoredCapture c(3, w, h, 2, Pattern(3));
    for (const Case& k : cases) {
        Arena arena(k.size, 0x5A);
        DecodeRun run = RunDecode(c, Settings(k.mode, region, 2.0f), arena, 2, AllPairs(h));
        if (k.decodes) {
            EXPECT_NE(run.frame.GetBitmapData(), nullptr) << "mode " << k.mode << " size " << k.size;
            EXPECT_TRUE(arena.CanaryIntact());
        } else {
            EXPECT_EQ(run.frame.GetBitmapData(), nullptr) << "mode " << k.mode << " size " << k.size;
            // A refused arena must keep its fill and canary, and the notice must say it "cannot
            // hold" the frame.
            EXPECT_TRUE(arena.Untouched(0x5A)) << "mode " << k.mode;
            EXPECT_NE(run.out.find("cannot hold"), std::string::npos) << run.out;
        }
    }
}

TEST(DecodeImageDataTest, GeometryThatDoesNotHoldTogetherFailsWithoutWriting) {
    const uint32_t w = 32, h = 8;
    StoredCapture c(3, w, h, 1, Pattern(3));
    struct Case {
        std::shared_ptr<CRawImageRep> rep;
    };
    // The bad geometries are: left 4 + width 29 = 33 columns in a 32-column frame, top 2 + height
    // 7 = 9 rows in 8, a left offset of 0xFFFFFFF0 that wraps when added, a width of 0, and a 2^31
    // - 1 square frame too large for 32-bit sizes.
    const std::shared_ptr<CRawImageRep> reps[] = {
        MakeRep(w, h, 4, 0, 29, 8),            // active area one column past the frame
        MakeRep(w, h, 0, 2, 32, 7),            // one row past
        MakeRep(w, h, 0xFFFFFFF0u, 0, 32, 8),  // an offset that wraps in 32 bits
        MakeRep(0, h, 0, 0, 0, 8),             // no width
        MakeRep(0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 1, 1),  // a bitmap beyond 32-bit sizes
    };
    for (const auto& rep : reps) {
        Arena arena(1 << 16, 0x5A);
        DecodeRun run = RunDecode(c, Settings(1), arena, 2, AllPairs(h), nullptr, {1, 2}, rep);
        EXPECT_EQ(run.frame.GetBitmapData(), nullptr);
        EXPECT_TRUE(arena.Untouched(0x5A));
        EXPECT_NE(run.out.find("Frame decoder:"), std::string::npos) << run.out;
    }
}

TEST(DecodeImageDataTest, DecodeRegionIsClippedToTheFrame) {
    const uint32_t w = 16, h = 6;
    StoredCapture c(0, w, h, 1, [](uint32_t, uint32_t, int) { return 3000; });
    // Top -5 and left 12 with a 100 x 100 size clip to columns 12..15 and all six rows.
    DecodeSettings s = Settings(1, SRegion{-5, 12, 100, 100});
    s.m_BlackSubtract = 1;
    s.m_BlackLevel = 1000;
    Arena arena(FrameArenaBytes(w, h));
    DecodeRun run = RunDecode(c, s, arena, 2, AllPairs(h));
    ASSERT_NE(run.frame.GetBitmapData(), nullptr);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) EXPECT_EQ(Sample(run.frame, x, y), x >= 12 ? 2000 : 3000) << x << "," << y;
    EXPECT_TRUE(arena.CanaryIntact());
}

TEST(DecodeImageDataTest, CalibrateRefusesABufferThatDoesNotHoldTheFrame) {
    const uint32_t w = 20, h = 6;
    ThreadPool pool("DecodeTestPool", 2);
    std::vector<uint8_t> memory(size_t(BytesPerRow(w)) * h);
    LineTable table = AllPairs(h);
    struct Case {
        int32_t stride;
        int64_t bytes;
        bool accepted;
    };
    // A 64-byte stride (BytesPerRow(20)) with the full size is accepted. A 40-byte stride, or a
    // size one byte short, is refused.
    const Case cases[] = {{64, int64_t(memory.size()), true},
                          {40, int64_t(memory.size()), false},
                          {64, int64_t(memory.size()) - 1, false}};
    for (const Case& k : cases) {
        CImageBuffer buffer;
        buffer.SetReference(w, h, ePixelFormat_Bayer16, k.stride, memory.data(), false);
        buffer.SetTotalByteSize(k.bytes);
        DecodeImageData decoder;
        ostrel_test::StdoutCapture capture;
        // The buffer is only checked here, as no calibration is passed.
        EXPECT_EQ(decoder.Calibrate(&buffer, MakeRep(w, h), pool, nullptr, table, nullptr, nullptr), k.accepted);
        capture.Finish();
    }
}
