// Window reading of CaptureFile: synthetic compressed frames (every coding
// mode, one or two frames, each storage order, both byte orders) decoded on
// pools of 1, 2, 3 and 8 workers from memory and file sources to exactly the
// samples the independent test encoder was given, black-clamped by
// BlackClamp_SC as worked out here from the clamp-table definitions; the
// storage orders and line lengths; how windows are split into jobs; plain and
// scrambled frames; lossless-JPEG DNG tiles; and damaged inputs that must
// fail without harm.
#include "container/BlackClamp_SC.h"
#include "container/CaptureFile.h"
#include "runtime/FileAccessor.h"
#include "runtime/Logger.h"
#include "runtime/MemoryAccessor.h"
#include "runtime/ThreadPool.h"
#include "support/CaptureHarness.h"
#include "support/LineEncoder.h"
#include "support/PackageWriter.h"
#include "support/TempDir.h"
#include "support/TiledDng.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace ostrel_test;

namespace {

// Pools are kept in a function-local static map with one pool per worker count. Each is made on
// the first request and reused by every later test that asks for the same count. It lives until
// the program ends, so it outlasts every CaptureFile that borrows it.
ThreadPool& Pool(unsigned workers) {
    static std::map<unsigned, std::unique_ptr<ThreadPool>> pools;
    auto& pool = pools[workers];
    if (!pool) pool = std::make_unique<ThreadPool>("CaptureFileTestPool", workers);
    return *pool;
}

// These are the worker counts the multi-pool tests loop over, from a single worker to eight. Each
// decode is therefore checked on one thread and with its work spread over several.
constexpr unsigned kWorkerCounts[] = {1, 2, 3, 8};

// An output frame of width x height samples, pre-filled with a value no
// decoder gives for the synthetic frames, so that unwritten lines show.
std::vector<uint16_t> Frame(unsigned width, unsigned height, uint16_t fill = 0xBEEF) {
    // The size is computed in size_t, so width times height cannot wrap in unsigned arithmetic;
    // the 70001 x 4 frame below is the largest built here.
    return std::vector<uint16_t>(static_cast<size_t>(width) * height, fill);
}

// The reader's entry points take unsigned*, so the 16-bit buffer is passed through a cast. The
// buffer stays a vector of uint16_t, and every check compares it sample by sample.
unsigned* Words(std::vector<uint16_t>& frame) { return reinterpret_cast<unsigned*>(frame.data()); }

// ---------------------------------------------------------------- reference clamp

constexpr unsigned kDitherPhase[16] = {10, 3, 11, 8, 0, 12, 6, 1, 13, 4, 5, 7, 15, 2, 9, 14};

// Whole steps of a correction of s sixteenths at a pixel of the dither
// pattern: floor(s / 16), plus one where the remainder and the pixel's
// position m reach 16.
int Dithered(int s, unsigned column, unsigned row) {
    // q is the floor of s / 16 for either sign, because C++ division truncates toward zero: s = -5
    // gives q = -((5 + 15) / 16) = -1, and s = 37 gives q = 2.
    const int q = (s >= 0) ? s / 16 : -((-s + 15) / 16);
    // rest always lies in 0..15: s = -5 leaves 11 and s = 37 leaves 5.
    const int rest = s - 16 * q;
    // Row r starts the dither at kDitherPhase[r % 16], so the pattern repeats every 16 rows and
    // every 16 columns. Column 3 on row 0 gives m = (3 + 10) % 16 = 13; with s = 37 (rest 5), 5 +
    // 13 >= 16 adds a step, giving 3 instead of 2.
    const unsigned m = (column + kDitherPhase[row % 16]) % 16;
    return q + (rest + static_cast<int>(m) >= 16 ? 1 : 0);
}

// Results are clamped to 0..65535 rather than wrapped, so a correction that goes below zero leaves
// 0.
uint16_t Saturate(int v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// The black clamp the test writes into the frame's tags and then reproduces in
// ApplyReferenceClamp; MakeClamp fills in its values.
struct ClampSetup {
    int kind = 0;  // 0 offset only, 1 per-row whole steps (543), 7 alternating x16 (602 + 618)
    unsigned offset = 0;
    std::vector<int16_t> perRow;     // 543: H values; 602: 2H values
    std::vector<int16_t> perColumn;  // 618: 2W values
};

// The active area, written as tags 266 to 269. In the 37 x 22 frame it spans columns 3..32 and
// rows 2..17, an even 30 columns, so every active column falls in a pair.
struct Geometry {
    unsigned left = 3, top = 2, width = 30, height = 16;
};

// The first frame's samples as the black clamp leaves them.
void ApplyReferenceClamp(std::vector<uint16_t>& frame, unsigned W, unsigned H, const Geometry& g,
                         const ClampSetup& c) {
    // The active area is cut at the frame edge, so a geometry wider than the frame clamps only the
    // columns the frame has.
    const unsigned right = std::min(W, g.left + g.width);
    // Rows above the active top and below its bottom keep their encoded samples unchanged.
    for (unsigned r = g.top; r < std::min(H, g.top + g.height); ++r) {
        uint16_t* line = frame.data() + static_cast<size_t>(r) * W;
        if (c.kind == 0) {
            // No table: only the black offset is taken off.
            for (unsigned x = g.left; x < right; ++x) line[x] = Saturate(line[x] - static_cast<int>(c.offset));
        } else if (c.kind == 1) {
            // Kind 1 adds the row's whole-step value and takes off the offset. perRow is indexed
            // by frame row, so it needs H entries even though only active rows use them.
            for (unsigned x = g.left; x < right; ++x) line[x] = Saturate(line[x] + c.perRow[r] - static_cast<int>(c.offset));
        } else {
            // Column pairs from the active left edge; an odd last column stays.
            for (unsigned x = g.left; x + 1 < right; x += 2)
                for (unsigned k = 0; k < 2; ++k) {
                    // s is in sixteenths: one perRow entry per row and column parity, one
                    // perColumn entry per column and row parity, and the offset scaled by 16. With
                    // perRow 100, perColumn -20 and offset 50, s = 100 - 20 - 800 = -720, which is
                    // exactly -45 steps whatever the dither.
                    const int s = c.perRow[2 * r + k] + c.perColumn[2 * (x + k) + (r & 1)] - 16 * static_cast<int>(c.offset);
                    // Dithered turns the sixteenths into whole steps at this pixel before
                    // saturation, so the same s can differ by one between neighbouring pixels.
                    line[x + k] = Saturate(line[x + k] + Dithered(s, x + k, r));
                }
        }
    }
}

// A fixed mt19937 seed makes each case's tables the same on every run. The offset lands in 40..69,
// and kind 0 leaves both tables empty.
ClampSetup MakeClamp(int kind, unsigned W, unsigned H, uint32_t seed) {
    std::mt19937 rng(seed);
    ClampSetup c;
    c.kind = kind;
    c.offset = 40 + rng() % 30;
    // rng() % (2 * span + 1) is 0..2span, so values run from -span to span. That gives -60..60 for
    // the per-row steps, and -900..900 and -300..300 for the two sixteenth tables.
    auto value = [&](int span) { return static_cast<int16_t>(static_cast<int>(rng() % (2 * span + 1)) - span); };
    if (kind == 1) {
        for (unsigned r = 0; r < H; ++r) c.perRow.push_back(value(60));
    } else if (kind == 7) {
        for (unsigned r = 0; r < 2 * H; ++r) c.perRow.push_back(value(900));
        for (unsigned x = 0; x < 2 * W; ++x) c.perColumn.push_back(value(300));
    }
    return c;
}

// Lends the file's combined clamp table to a BlackClamp_SC set up from the
// frame information, as the SDK core does.
struct ClampHook {
    BlackClamp_SC clamp;
    std::vector<short> table;

    // Copies the frame and active geometry from the file into the clamp, reads the file's combined
    // table, and installs it with the file's black offset. Only then does it set
    // m_StaticCalibration, so that the reader hands decoded lines to this clamp. Attach must run
    // after the file is opened and before any read.
    void Attach(CaptureFile& f) {
        clamp.m_nFrameWidth = f.m_FrameWidth;
        clamp.m_nFrameHeight = f.m_FrameHeight;
        clamp.m_nHSplit = f.m_HorizontalSplitPos;
        clamp.m_nVSplit = f.m_VerticalSplitPos;
        clamp.m_nActiveWidth = f.m_ActiveWidth;
        clamp.m_nActiveHeight = f.m_ActiveHeight;
        clamp.m_nActiveLeft = f.m_ActiveLeft;
        clamp.m_nActiveTop = f.m_ActiveTop;
        unsigned kind = 0;
        // The call fills in kind. A size of 0 means there is no table, and only the offset is
        // taken off.
        const unsigned size = f.GetCombinedClampTableSize(kind);
        // The size is in bytes and the table holds shorts, hence size / 2 entries.
        table.assign(size / 2, 0);
        if (size) {
            // ASSERT_TRUE in a void helper returns only from Attach, leaving the clamp without its
            // table. The test body then goes on, and its comparisons fail.
            ASSERT_TRUE(f.GetClampTable(table.data(), size, kind));
        }
        clamp.SetBlackClampTable(table.data(), kind, static_cast<unsigned short>(f.m_BlackClampOffset), size);
        // The file keeps a plain pointer to the clamp, so the hook must outlive every read made
        // through the file.
        f.m_StaticCalibration = &clamp;
    }
};

// ---------------------------------------------------------------- decoding table

struct DecodeCase {
    // One decode case: the coding mode, the storage order, whether a second frame follows, the
    // byte order, and the clamp kind passed to MakeClamp.
    unsigned mode;
    LineOrder order;
    bool secondFrame;
    bool bigEndian;
    int clampKind;
};

// kOrders is indexed by the LineOrder value, and the other fields add their own words. Every
// instantiated case therefore gets a distinct test name, which gtest requires.
std::string CaseName(const testing::TestParamInfo<DecodeCase>& info) {
    const DecodeCase& c = info.param;
    static const char* kOrders[] = {"Sequential", "Split", "Shuffled"};
    return "Mode" + std::to_string(c.mode) + kOrders[static_cast<int>(c.order)] + (c.secondFrame ? "Dual" : "Single") +
           (c.bigEndian ? "Big" : "Little") + "Clamp" + std::to_string(c.clampKind);
}

// Runs the decode test once per DecodeCase listed in INSTANTIATE_TEST_SUITE_P.
class WindowDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(WindowDecode, FramesDecodeToTheEncodedSamplesOnEveryPoolAndSource) {
    const DecodeCase c = GetParam();
    constexpr unsigned W = 37, H = 22;  // 4 clusters and 5 tail samples; split at 11
    const Geometry g;
    // The clamp seed depends only on the mode. The tables therefore differ across modes but repeat
    // between cases that share a mode and a clamp kind.
    const ClampSetup clamp = MakeClamp(c.clampKind, W, H, c.mode * 31 + 7);
    CompressedXrqSpec spec;
    spec.width = W;
    spec.height = H;
    spec.mode = c.mode;
    spec.secondFrame = c.secondFrame;
    spec.order = c.order;
    spec.bigEndian = c.bigEndian;
    // Every field is mixed into the sample seed, so cases differ in their data as well as in their
    // coding.
    spec.seed = c.mode * 977 + static_cast<unsigned>(c.order) * 13 + (c.secondFrame ? 5 : 0) + (c.bigEndian ? 3 : 0);
    // These tags go beyond the frame itself: 266 to 269 carry the active geometry and 541 the
    // black offset. Tag 543 carries the per-row whole steps for kind 1, and tags 602 and 618 carry
    // the sixteenth tables for kind 7.
    spec.extra = [&](XrqWriter& w) {
        w.Scalar(266, g.left).Scalar(267, g.top).Scalar(268, g.width).Scalar(269, g.height);
        w.Scalar(541, clamp.offset);
        // The signed tables are written as 16-bit words. The conversion keeps the bit pattern, so
        // -5 is stored as 65531.
        std::vector<uint16_t> row(clamp.perRow.begin(), clamp.perRow.end());
        std::vector<uint16_t> column(clamp.perColumn.begin(), clamp.perColumn.end());
        if (c.clampKind == 1) w.Words16(543, row);
        if (c.clampKind == 7) w.Words16(602, row).Words16(618, column);
    };
    const CompressedXrq xrq = BuildCompressedXrq(spec);

    // The expected first frame is the encoder's first W x H samples after the reference clamp.
    std::vector<uint16_t> first(xrq.samples.begin(), xrq.samples.begin() + W * H);
    ApplyReferenceClamp(first, W, H, g, clamp);
    // The hook is given the second frame's lines with their line numbers
    // H .. 2H - 1, which lie outside the clamp's frame: they stay unclamped.
    const std::vector<uint16_t> second = c.secondFrame
                                             ? std::vector<uint16_t>(xrq.samples.begin() + W * H, xrq.samples.end())
                                             : std::vector<uint16_t>();

    // The same bytes are read from memory and from this file, so both sources are checked against
    // one expectation.
    TempDir dir;
    const std::string path = dir.File("frame.xrq");
    WriteFile(path, xrq.bytes);
    for (unsigned workers : kWorkerCounts) {
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << (fromFile ? "file" : "memory"));
            // Each pool and source gets a new harness, because a read marks the index entries of
            // the lines it read. A second read of the same lines on one harness would fail.
            CaptureHarness h(&Pool(workers));
            ASSERT_TRUE(fromFile ? h.OpenFile(path) : h.OpenMemory(xrq.bytes));
            CaptureFile& f = h.File();
            // The synthetic bytes must be recognised as an XRQ container before anything else is
            // compared.
            ASSERT_EQ(f.m_ContainerKind, kContainerXRQ);
            ASSERT_EQ(f.HasSecondFrame(), c.secondFrame);
            ClampHook hook;
            hook.Attach(f);

            // out is pre-filled, so a line the reader skipped fails the comparison instead of
            // happening to match a zero.
            std::vector<uint16_t> out = Frame(W, H);
            ASSERT_TRUE(f.ReadFrame(Words(out)));
            EXPECT_EQ(out, first);
            std::vector<uint16_t> out2 = Frame(W, H);
            // ReadSecondFrame's result must match whether the capture has a second frame; out2 is
            // compared only when it does.
            EXPECT_EQ(f.ReadSecondFrame(Words(out2)), c.secondFrame);
            if (c.secondFrame) {
                EXPECT_EQ(out2, second);
            }
        }
    }
}

// Fifteen cases spread the coding modes, the three storage orders, both byte orders, one or two
// frames and the three clamp kinds over the table. CaseName gives each case its test name.
INSTANTIATE_TEST_SUITE_P(
    CaptureFile, WindowDecode,
    testing::Values(DecodeCase{3, LineOrder::Sequential, false, false, 7},
                    DecodeCase{3, LineOrder::Sequential, true, false, 1},
                    DecodeCase{3, LineOrder::Split, false, true, 7},
                    DecodeCase{3, LineOrder::Shuffled, true, true, 0},
                    DecodeCase{8, LineOrder::Split, true, false, 1},
                    DecodeCase{8, LineOrder::Shuffled, false, false, 0},
                    DecodeCase{11, LineOrder::Sequential, false, true, 1},
                    DecodeCase{6, LineOrder::Sequential, true, true, 7},
                    DecodeCase{6, LineOrder::Split, false, false, 0},
                    DecodeCase{9, LineOrder::Shuffled, false, true, 7},
                    DecodeCase{12, LineOrder::Split, true, false, 7},
                    DecodeCase{5, LineOrder::Sequential, false, false, 0},
                    DecodeCase{5, LineOrder::Split, true, true, 1},
                    DecodeCase{7, LineOrder::Sequential, true, false, 7},
                    DecodeCase{11, LineOrder::Shuffled, true, false, 7}),
    CaseName);

// ---------------------------------------------------------------- orders and lengths

struct LengthCase {
    // One index with its data size and split position, the ordering CompressedLineLength should
    // settle on, and the length it should return for each line.
    const char* name;
    std::vector<uint32_t> offsets;
    unsigned splitPos;
    bool secondFrame;
    unsigned dataSize;
    eFileLineOrdering ordering;
    std::vector<unsigned> lengths;
};

TEST(CaptureFileLineLength, OrderIsDecidedOnLineZeroAndGivesEachLinesLength) {
    const LengthCase cases[] = {
        {"ascending", {0, 10, 30, 36}, 0, false, 50, kLineOrderSequential, {10, 20, 6, 14}},
        {"ascending with a second frame", {0, 10, 30, 36}, 0, true, 50, kLineOrderSequentialDual, {10, 20, 6, 14}},
        // Lines 0, 3, 1, 2 stored one after another (v = 2): the bottom
        // half's last stored line, line 2 (= v), ends at the data size.
        {"split", {0, 20, 28, 8}, 2, false, 40, kLineOrderSplit, {8, 8, 12, 12}},
        // Split order of the first 2v lines, then lines 4 and 5 in order.
        {"split then sequential", {0, 20, 28, 8, 40, 44}, 2, false, 50, kLineOrderSplit, {8, 8, 12, 12, 4, 6}},
        {"irregular", {30, 0, 12, 5}, 0, false, 40, kLineOrderUndecided, {10, 5, 18, 7}},
        {"split position but not split order", {30, 0, 12, 5}, 2, false, 40, kLineOrderUndecided, {10, 5, 18, 7}},
        // Read marks (bit 30) do not count as offsets.
        {"marked entries", {0, 10 | 0x40000000u, 30, 36 | 0x40000000u}, 0, false, 50, kLineOrderSequential,
         {10, 20, 6, 14}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The function takes unsigned*, so the 32-bit offsets are copied into a vector of
        // unsigned.
        std::vector<unsigned> index(c.offsets.begin(), c.offsets.end());
        const unsigned lines = static_cast<unsigned>(index.size());
        eFileLineOrdering ordering = kLineOrderUndecided;
        std::vector<unsigned> lengths;
        for (unsigned line = 0; line < lines; ++line)
            lengths.push_back(CaptureFile::CompressedLineLength(line, ordering, index.data(), lines, c.splitPos,
                                                                c.dataSize, c.secondFrame));
        EXPECT_EQ(ordering, c.ordering);
        EXPECT_EQ(lengths, c.lengths);
    }
}

TEST(CaptureFileLineLength, LinesThatCannotBeLocatedHaveNoLength) {
    std::vector<unsigned> index = {0, 10, 60, 20};
    eFileLineOrdering ordering = kLineOrderUndecided;
    // Offset 60 lies beyond the 50 bytes of data; the line before it then
    // ends at the nearest later offset (20).
    EXPECT_EQ(CaptureFile::CompressedLineLength(0, ordering, index.data(), 4, 0, 50, false), 10u);
    EXPECT_EQ(ordering, kLineOrderUndecided);
    EXPECT_EQ(CaptureFile::CompressedLineLength(2, ordering, index.data(), 4, 0, 50, false), 0u);
    EXPECT_EQ(CaptureFile::CompressedLineLength(1, ordering, index.data(), 4, 0, 50, false), 10u);
    EXPECT_EQ(CaptureFile::CompressedLineLength(4, ordering, index.data(), 4, 0, 50, false), 0u);
    EXPECT_EQ(CaptureFile::CompressedLineLength(0, ordering, nullptr, 4, 0, 50, false), 0u);
}

// ---------------------------------------------------------------- windows and jobs

// Records every line the reader hands to the hook.
class RecordingHook : public StaticCalibration {
public:
    // Holds one counter per frame row; rows at or past the vector's size are counted in m_Outside
    // instead.
    explicit RecordingHook(unsigned lines) : m_Calls(lines) {}
    // Workers call Run concurrently, so every count is an atomic increment. The sample pointer is
    // ignored, so each line is left exactly as decoded.
    bool Run(unsigned short*, unsigned int row) override {
        if (row < m_Calls.size()) m_Calls[row].fetch_add(1);
        else m_Outside.fetch_add(1);
        return false;
    }
    // Copies the counters into plain ints for comparison after the read has finished.
    std::vector<int> Calls() const {
        std::vector<int> v;
        for (const auto& c : m_Calls) v.push_back(c.load());
        return v;
    }
    int Outside() const { return m_Outside.load(); }

private:
    // Atomics can be neither copied nor moved, so the vector is sized once in the constructor and
    // never resized.
    std::vector<std::atomic<int>> m_Calls;
    std::atomic<int> m_Outside{0};
};

// A 16 x 10 frame has 5 row pairs. With four workers, the log must show three jobs with the bands
// listed and no start message for a fourth.
TEST(CaptureFileWindow, JobsTakeContiguousBandsOfRowPairs) {
    CompressedXrqSpec spec;
    spec.width = 16;
    spec.height = 10;
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    CaptureHarness h(&Pool(4));
    ASSERT_TRUE(h.OpenMemory(xrq.bytes));
    std::vector<uint16_t> out = Frame(16, 10);
    // log collects the logger's output while it exists. Debug messages are switched on so that the
    // job start lines are written.
    CaptureLog log;
    Nv::Weftlib::Logger::Instance().EnableDebugMessages();
    ASSERT_TRUE(h.File().ReadFrame(Words(out)));
    const std::string text = log.Drain();
    // ceil(5 pairs / 4) = 2 pairs per job: 4, 4 and 2 lines, the fourth none.
    EXPECT_NE(text.find("Start decoder thread for lines [0-4]"), std::string::npos) << text;
    EXPECT_NE(text.find("Start decoder thread for lines [4-8]"), std::string::npos);
    EXPECT_NE(text.find("Start decoder thread for lines [8-10]"), std::string::npos);
    size_t starts = 0;
    // Each search starts one past the previous hit, so every start message is counted exactly
    // once.
    for (size_t at = text.find("Start decoder thread"); at != std::string::npos; at = text.find("Start decoder thread", at + 1))
        ++starts;
    EXPECT_EQ(starts, 3u);
    // Splitting the work into jobs must not change the result: the frame still equals the encoded
    // samples.
    EXPECT_EQ(out, xrq.samples);
}

// Uses 24 x 30 lines in split order with a second frame, so 60 line numbers reach the hook across
// both reads. Every counter reaching exactly 1, with nothing outside, shows that no line is
// skipped or handed over twice.
TEST(CaptureFileWindow, EveryLineReachesTheHookOnceWithItsFrameRow) {
    CompressedXrqSpec spec;
    spec.width = 24;
    spec.height = 30;
    spec.secondFrame = true;
    spec.order = LineOrder::Split;
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    for (unsigned workers : kWorkerCounts) {
        SCOPED_TRACE(workers);
        CaptureHarness h(&Pool(workers));
        ASSERT_TRUE(h.OpenMemory(xrq.bytes));
        RecordingHook hook(60);
        h.File().m_StaticCalibration = &hook;
        std::vector<uint16_t> out = Frame(24, 30);
        ASSERT_TRUE(h.File().ReadFrame(Words(out)));
        // The second frame is read into the same buffer; only the hook's counts are checked here.
        ASSERT_TRUE(h.File().ReadSecondFrame(Words(out)));
        EXPECT_EQ(hook.Calls(), std::vector<int>(60, 1));
        EXPECT_EQ(hook.Outside(), 0);
    }
}

TEST(CaptureFileWindow, WindowsFromTheActiveTopWithStepsAndCompactOutput) {
    constexpr unsigned W = 16, H = 24, top = 2;
    CompressedXrqSpec spec;
    spec.width = W;
    spec.height = H;
    spec.extra = [](XrqWriter& w) { w.Scalar(267, top); };
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    auto row = [&](unsigned r) {
        // Returns the encoded samples of frame row r.
        return std::vector<uint16_t>(xrq.samples.begin() + r * W, xrq.samples.begin() + (r + 1) * W);
    };
    struct Case {
        unsigned lines;
        int step;
        unsigned firstLine;
        std::vector<unsigned> rows;  // frame rows read, in output order
        bool whole = true;           // every line of the window lies in the frame
    };
    const Case cases[] = {
        {6, 1, 4, {6, 7, 8, 9, 10, 11}},
        {7, 0, 4, {6, 7, 8, 9, 10, 11}},          // the odd last line belongs to no pair
        {10, 4, 0, {2, 3, 6, 7, 10, 11}},         // pairs every 4 lines
        {6, -1, 4, {6, 7, 8, 9, 10, 11}},         // compact
        {11, -5, 1, {3, 4, 8, 9}},                // compact, pairs every 5 lines
        {8, 1, 20, {22, 23}, false},              // lines past the frame: read what is there, fail
    };
    for (unsigned workers : kWorkerCounts) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << workers << " workers, step " << c.step << " from " << c.firstLine);
            CaptureHarness h(&Pool(workers));
            ASSERT_TRUE(h.OpenMemory(xrq.bytes));
            std::vector<uint16_t> out = Frame(W, H);
            // ReadWindow reports whether every line of the window lay in the frame and decoded.
            // The window that runs past the frame still writes rows 22 and 23.
            EXPECT_EQ(h.File().ReadWindow(Words(out), c.lines, c.step, c.firstLine), c.whole);
            std::vector<uint16_t> expected = Frame(W, H);
            for (size_t i = 0; i < c.rows.size(); ++i) {
                // Compact windows put the i-th row read at output row i; other windows keep frame
                // positions. Rows not listed keep the fill value, so the check also proves nothing
                // else was written.
                const unsigned target = c.step < 0 ? static_cast<unsigned>(i) : c.rows[i];
                std::copy_n(row(c.rows[i]).begin(), W, expected.begin() + target * W);
            }
            EXPECT_EQ(out, expected);
        }
    }
}

// Uses the default spec's size and data. The harness's LineIndex is the index the reader marks in
// place.
TEST(CaptureFileWindow, LinesAlreadyReadFailASecondReadUntilTheirMarksAreCleared) {
    CompressedXrqSpec spec;
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    CaptureHarness h(&Pool(3));
    ASSERT_TRUE(h.OpenMemory(xrq.bytes));
    std::vector<uint16_t> out = Frame(spec.width, spec.height);
    ASSERT_TRUE(h.File().ReadFrame(Words(out)));
    for (unsigned line = 0; line < spec.height; ++line)
        EXPECT_EQ(h.LineIndex()[line], xrq.index[line] | CaptureFile::kLineReadMark);
    // Marked lines cannot be located again: the read fails and no row keeps
    // what the buffer held.
    std::vector<uint16_t> again = Frame(spec.width, spec.height);
    EXPECT_FALSE(h.File().ReadFrame(Words(again)));
    // Frame(..., 0) is the all-zero frame, so every 0xBEEF fill sample was overwritten.
    EXPECT_EQ(again, Frame(spec.width, spec.height, 0));
    h.ClearReadMarks();
    ASSERT_TRUE(h.File().ReadFrame(Words(again)));
    EXPECT_EQ(again, xrq.samples);
}

TEST(CaptureFileWindow, AnOverlongLineFailsTheReadAndTheLinesAfterItLandOnTheirRows) {
    constexpr unsigned W = 16, H = 8;
    std::vector<std::vector<uint8_t>> lines;
    std::vector<uint16_t> expected;
    for (unsigned r = 0; r < H; ++r) {
        const auto values = SyntheticLineValues(8, W, 500 + r);
        const auto samples = ExpectedSamples(8, values);
        expected.insert(expected.end(), samples.begin(), samples.end());
        lines.push_back(WordBytes(EncodeLine(8, values)));
    }
    // Line 3 is followed by more than 4 x W bytes before line 4 begins.
    std::vector<uint8_t> data;
    std::vector<uint32_t> index;
    for (unsigned r = 0; r < H; ++r) {
        index.push_back(static_cast<uint32_t>(data.size()));
        data.insert(data.end(), lines[r].begin(), lines[r].end());
        if (r == 3) data.insert(data.end(), 4 * W + 4, 0x5A);
    }
    XrqWriter w;
    // Tags 264 and 265 give the width and height, 270 the coding mode (8), 271 the stored lines
    // and 540 the line offsets.
    w.Scalar(264, W).Scalar(265, H).Scalar(270, 8).Block(271, 4, data).Words32(540, index);
    for (unsigned workers : {1u, 8u}) {
        CaptureHarness h(&Pool(workers));
        ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
        std::vector<uint16_t> out = Frame(W, H);
        EXPECT_FALSE(h.File().ReadFrame(Words(out)));
        // Row 3's expected samples are zero; setting them again on the second pass changes
        // nothing.
        for (unsigned x = 0; x < W; ++x) expected[3 * W + x] = 0;
        EXPECT_EQ(out, expected);
    }
}

// Damaged captures: every line that cannot be located or decoded has its row
// zeroed and fails the read; the other lines decode to their samples.
struct DamagedCase {
    // One damaged capture: its bytes, the frame size the reader must still report, the expected
    // output, and whether the read should succeed.
    const char* name;
    std::vector<uint8_t> bytes;
    unsigned width, height;
    std::vector<uint16_t> expected;  // rows that must fail are zero here
    bool whole;
};

// Lines of mode 8 (16-bit XRQL) with their samples.
struct EncodedLines {
    std::vector<std::vector<uint8_t>> stored;
    std::vector<uint16_t> samples;
};
// Row r is encoded from seed + r, so the rows differ. samples holds what the decoder must give for
// them, row after row.
EncodedLines EncodeLines(unsigned width, unsigned height, uint32_t seed) {
    EncodedLines e;
    for (unsigned r = 0; r < height; ++r) {
        const auto values = SyntheticLineValues(8, width, seed + r);
        const auto samples = ExpectedSamples(8, values);
        e.samples.insert(e.samples.end(), samples.begin(), samples.end());
        e.stored.push_back(WordBytes(EncodeLine(8, values)));
    }
    return e;
}

// Lines stored one after another, with their index.
struct PackedLines {
    std::vector<uint8_t> data;
    std::vector<uint32_t> index;
};
// index[i] is the byte position where line i starts, so lines resized before packing still get
// correct offsets for the lines after them.
PackedLines Pack(const std::vector<std::vector<uint8_t>>& stored) {
    PackedLines p;
    for (const auto& line : stored) {
        p.index.push_back(static_cast<uint32_t>(p.data.size()));
        p.data.insert(p.data.end(), line.begin(), line.end());
    }
    return p;
}

// Five cases: offsets past the data, a frame width far larger than the stored lines, one truncated
// line, a read mark stored in the file, and a headerless file with too few samples.
std::vector<DamagedCase> DamagedCases() {
    std::vector<DamagedCase> cases;
    {
        // Both offsets lie past the 16 stored bytes.
        XrqWriter w;
        // Neither row has any data, so the whole expected frame is zero.
        w.Scalar(264, 8).Scalar(265, 2).Scalar(270, 8).Block(271, 4, std::vector<uint8_t>(16, 0x5A)).Words32(540, {100, 200});
        cases.push_back({"offsets past the stored data", w.Build().bytes, 8, 2, std::vector<uint16_t>(16, 0), false});
    }
    {
        // Lines of 8 samples stored for a frame 5000 samples wide: decoding
        // runs far past each line's 8 bytes.
        const EncodedLines e = EncodeLines(8, 2, 40);
        std::vector<uint8_t> data = e.stored[0];
        data.insert(data.end(), e.stored[1].begin(), e.stored[1].end());
        XrqWriter w;
        w.Scalar(264, 5000).Scalar(265, 2).Scalar(270, 8).Block(271, 4, data);
        w.Words32(540, {0, static_cast<uint32_t>(e.stored[0].size())});
        cases.push_back({"codes past the stored bytes", w.Build().bytes, 5000, 2, std::vector<uint16_t>(10000, 0), false});
    }
    {
        // Line 2 keeps only half of its bytes.
        constexpr unsigned W = 16, H = 4;
        EncodedLines e = EncodeLines(W, H, 50);
        e.stored[2].resize(e.stored[2].size() / 2);
        const PackedLines p = Pack(e.stored);
        XrqWriter w;
        w.Scalar(264, W).Scalar(265, H).Scalar(270, 8).Block(271, 4, p.data).Words32(540, p.index);
        std::vector<uint16_t> expected = e.samples;
        std::fill(expected.begin() + 2 * W, expected.begin() + 3 * W, 0);
        cases.push_back({"one line cut short", w.Build().bytes, W, H, expected, false});
    }
    {
        // An index entry stored with the read mark: the line is read all the same.
        constexpr unsigned W = 16, H = 4;
        const EncodedLines e = EncodeLines(W, H, 60);
        PackedLines p = Pack(e.stored);
        // Bit 30 is the read mark. A mark already present when the file is opened must not stop
        // the line from being read.
        p.index[1] |= 0x40000000u;
        XrqWriter w;
        w.Scalar(264, W).Scalar(265, H).Scalar(270, 8).Block(271, 4, p.data).Words32(540, p.index);
        cases.push_back({"a stored read mark", w.Build().bytes, W, H, e.samples, true});
    }
    {
        // Headerless samples for 3 of 6 rows and one sample more.
        std::vector<uint16_t> samples(8 * 3 + 1);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(700 + 13 * i);
        std::vector<uint16_t> expected(8 * 6, 0);
        std::copy_n(samples.begin(), 8 * 3, expected.begin());
        // The extra sample does not make a fourth row, so rows 3..5 are expected as zero.
        cases.push_back({"headerless source shorter than its frame", MakeHeaderless(8, 6, samples), 8, 6, expected, false});
    }
    return cases;
}

// Each case is read three ways on each pool: from memory, from the file, and through the
// single-threaded window call. Every way must give the same rows and the same result.
TEST(CaptureFileWindow, LinesThatCannotBeLocatedOrDecodedAreZeroedAndFailTheRead) {
    TempDir dir;
    for (const DamagedCase& c : DamagedCases()) {
        const std::string path = dir.File("damaged.xrq");
        WriteFile(path, c.bytes);
        for (unsigned workers : {1u, 3u, 8u}) {
            for (int road = 0; road < 3; ++road) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers, road " << road);
                CaptureHarness h(&Pool(workers));
                ASSERT_TRUE(road == 1 ? h.OpenFile(path) : h.OpenMemory(c.bytes));
                ASSERT_EQ(h.File().m_FrameWidth, c.width);
                ASSERT_EQ(h.File().m_FrameHeight, c.height);
                // Headerless sources have no index to check.
                if (h.File().m_ContainerKind == kContainerXRQ) {
                    // No entry keeps a read mark from the file.
                    for (unsigned line = 0; line < c.height; ++line)
                        EXPECT_EQ(h.LineIndex()[line] & CaptureFile::kLineReadMark, 0u) << line;
                }
                std::vector<uint16_t> out = Frame(c.width, c.height);
                const bool ok = road == 2 ? h.File().ReadWindow_SingleThread(Words(out), c.height, 1, 0)
                                          : h.File().ReadFrame(Words(out));
                EXPECT_EQ(ok, c.whole);
                EXPECT_EQ(out, c.expected);
            }
        }
    }
}

TEST(CaptureFileWindow, ATruncatedCaptureOpensAndFailsOnlyWhatIsMissing) {
    // The stored lines come last in the file, which ends in the middle of line 2.
    constexpr unsigned W = 16, H = 4;
    const EncodedLines e = EncodeLines(W, H, 70);
    const PackedLines p = Pack(e.stored);
    const std::vector<uint8_t>& data = p.data;
    const std::vector<uint32_t>& index = p.index;
    XrqWriter w;
    w.Scalar(264, W).Scalar(265, H).Scalar(270, 8).Text(1040, "Back", 40).Words32(540, index).Block(271, 4, data);
    std::vector<uint8_t> bytes = w.Build().bytes;
    // The search finds the stored lines in the built file. The assertion makes sure they end it,
    // which the cut below relies on.
    const auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.end());
    ASSERT_EQ(at + static_cast<ptrdiff_t>(data.size()), bytes.end());
    // Keeps everything before the stored lines, plus the first index[2] + 3 bytes of them.
    bytes.resize(bytes.size() - data.size() + index[2] + 3);

    for (unsigned workers : {1u, 8u}) {
        SCOPED_TRACE(workers);
        CaptureHarness h(&Pool(workers));
        ASSERT_TRUE(h.OpenMemory(bytes));
        CaptureFile& f = h.File();
        EXPECT_EQ(f.m_FrameWidth, W);
        // m_ImageDataSize still holds the declared size, not what is left in the file.
        EXPECT_EQ(f.m_ImageDataSize, data.size());
        EXPECT_STREQ(f.m_CameraName, "Back");
        char name[40] = {};
        EXPECT_TRUE(f.GetCaptureTagData(1040, name, sizeof name));
        EXPECT_STREQ(name, "Back");
        // The word buffer is one word larger than the data needs and is filled with a marker. Both
        // calls that need the whole block must fail.
        std::vector<uint32_t> block(data.size() / 4 + 1, 0xCCCCCCCCu);
        EXPECT_FALSE(f.ReadCompressedData(block.data()));
        EXPECT_FALSE(f.GetCaptureTagData(271, block.data(), static_cast<unsigned>(4 * block.size())));
        std::vector<uint16_t> out = Frame(W, H);
        EXPECT_FALSE(f.ReadFrame(Words(out)));
        // Rows 0 and 1 decode; rows 2 and 3 are zero.
        std::vector<uint16_t> expected(e.samples.begin(), e.samples.begin() + 2 * W);
        expected.resize(W * H, 0);
        EXPECT_EQ(out, expected);
    }
}

// ---------------------------------------------------------------- plain frames

struct PlainCase {
    // format is the tag 270 value. shuffledIndex stores the lines out of order and writes tag 540
    // for them.
    const char* name;
    unsigned format;
    bool bigEndian;
    bool shuffledIndex;
};

// Formats 1 and 2 store each line scrambled with the key of tag 274; format 0 stores plain 16-bit
// samples. Every kind must read back to the same random samples in the byte order given.
TEST(CaptureFileWindow, PlainFramesAreDescrambledOrSwappedInTheirByteOrder) {
    constexpr unsigned W = 9, H = 6;  // odd width: the last sample belongs to no unit
    constexpr uint32_t key = 0x5F3A9C01;
    std::vector<uint16_t> samples(W * H);
    std::mt19937 rng(4);
    for (auto& s : samples) s = static_cast<uint16_t>(rng());
    const PlainCase cases[] = {
        {"format 1 little-endian", 1, false, false}, {"format 1 big-endian", 1, true, false},
        {"format 2 big-endian", 2, true, false},     {"format 2 little-endian with index", 2, false, true},
        {"format 0 big-endian", 0, true, false},     {"format 0 big-endian with index", 0, true, true},
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each line is stored (and scrambled) on its own.
        std::vector<std::vector<uint8_t>> stored(H);
        for (unsigned r = 0; r < H; ++r) {
            std::vector<uint16_t> line(samples.begin() + r * W, samples.begin() + (r + 1) * W);
            stored[r] = c.format == 0 ? Samples16(line, c.bigEndian) : ScrambleSamples(line, key, c.bigEndian, c.format == 2);
        }
        std::vector<unsigned> order = {0, 1, 2, 3, 4, 5};
        if (c.shuffledIndex) order = {4, 1, 5, 0, 3, 2};
        std::vector<uint8_t> data;
        std::vector<uint32_t> index(H);
        for (unsigned r : order) {
            index[r] = static_cast<uint32_t>(data.size());
            data.insert(data.end(), stored[r].begin(), stored[r].end());
        }
        // The writer uses the same byte order as the stored samples.
        XrqWriter w(c.bigEndian);
        w.Scalar(264, W).Scalar(265, H).Scalar(270, c.format).Scalar(274, key).Block(271, 2, data);
        if (c.shuffledIndex) w.Words32(540, index);
        for (unsigned workers : {1u, 3u}) {
            CaptureHarness h(&Pool(workers));
            ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
            // Without tag 540 there is no index: the lines are read in order.
            EXPECT_EQ(h.LineIndex()[0] == CaptureFile::kNoLineIndex, !c.shuffledIndex);
            std::vector<uint16_t> out = Frame(W, H);
            ASSERT_TRUE(h.File().ReadFrame(Words(out)));
            EXPECT_EQ(out, samples);
        }
    }
}

// Reads a headerless capture and single-strip TIFFs of the same samples, in both byte orders. The
// TIFF is read only with photometric 1.
TEST(CaptureFileWindow, HeaderlessAndTiffFramesReadTheirSamples) {
    constexpr unsigned W = 6, H = 4;
    std::vector<uint16_t> samples(W * H);
    for (unsigned i = 0; i < W * H; ++i) samples[i] = static_cast<uint16_t>(1000 + 37 * i);
    {
        CaptureHarness h(&Pool(2));
        ASSERT_TRUE(h.OpenMemory(MakeHeaderless(W, H, samples)));
        std::vector<uint16_t> out = Frame(W, H);
        ASSERT_TRUE(h.File().ReadFrame(Words(out)));
        EXPECT_EQ(out, samples);
    }
    for (bool big : {false, true}) {
        for (uint16_t photometric : {uint16_t{1}, uint16_t{2}}) {
            SCOPED_TRACE(testing::Message() << (big ? "big" : "little") << "-endian, photometric " << photometric);
            TiffIfd ifd;
            // One 16-bit, one-channel strip holds all H rows.
            ifd.Image(0, W, H, 16, 1, photometric).Strips({Samples16(samples, big)}, H);
            CaptureHarness h(&Pool(2));
            ASSERT_TRUE(h.OpenMemory(TiffWriter(big).Write({ifd})));
            ASSERT_EQ(h.File().m_ContainerKind, kContainerTiff);
            std::vector<uint16_t> out = Frame(W, H);
            // Only a grey image is read as sensor lines.
            EXPECT_EQ(h.File().ReadFrame(Words(out)), photometric == 1);
            if (photometric == 1) {
                EXPECT_EQ(out, samples);
            }
        }
    }
}

// ---------------------------------------------------------------- DNG tiles

TiledDng MakeTiledDng(unsigned W, unsigned H, unsigned tw, unsigned tl, bool big, int corruptTile = -1) {
    // corruptTile names a tile the builder damages; -1 damages none.
    TiledDngSpec spec;
    spec.width = W;
    spec.height = H;
    spec.tileWidth = tw;
    spec.tileLength = tl;
    spec.bigEndian = big;
    spec.corruptTile = corruptTile;
    return BuildTiledDng(spec);
}

// Covers edge tiles that extend past the frame. 20 x 12 in 8 x 8 tiles gives 3 x 2 tiles, 33 x 9
// in 32 x 16 gives 2 x 1, and 16 x 40 in 16 x 4 gives one column of 10.
TEST(CaptureFileWindow, TiledLosslessDngDecodesToItsSamples) {
    struct Case {
        unsigned W, H, tw, tl;
        bool big;
    };
    const Case cases[] = {{20, 12, 8, 8, false}, {20, 12, 8, 8, true}, {16, 40, 16, 4, false}, {33, 9, 32, 16, false}};
    TempDir dir;
    for (const Case& c : cases) {
        const TiledDng dng = MakeTiledDng(c.W, c.H, c.tw, c.tl, c.big);
        const std::string path = dir.File("tiles.dng");
        WriteFile(path, dng.bytes);
        for (unsigned workers : kWorkerCounts) {
            for (bool fromFile : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " in " << c.tw << "x" << c.tl << ", " << workers
                                                << " workers, " << (fromFile ? "file" : "memory"));
                CaptureHarness h(&Pool(workers));
                ASSERT_TRUE(fromFile ? h.OpenFile(path) : h.OpenMemory(dng.bytes));
                CaptureFile& f = h.File();
                ASSERT_EQ(f.m_ContainerKind, kContainerDNG);
                ASSERT_EQ(f.m_ImageFormat, CaptureFile::kImageFormatLosslessJpeg);
                // The tile count is the rounded-up number of tiles across times the rounded-up
                // number of tiles down.
                ASSERT_EQ(f.m_TileCount, ((c.W + c.tw - 1) / c.tw) * ((c.H + c.tl - 1) / c.tl));
                RecordingHook hook(c.H);
                f.m_StaticCalibration = &hook;
                std::vector<uint16_t> out = Frame(c.W, c.H);
                ASSERT_TRUE(f.ReadFrame(Words(out)));
                EXPECT_EQ(out, dng.samples);
                // Each row reaches the hook exactly once, even when it is split across tiles.
                EXPECT_EQ(hook.Calls(), std::vector<int>(c.H, 1));
            }
        }
    }
}

TEST(CaptureFileWindow, ATiledFrameThatCannotBeReadFails) {
    // A truncated tile: the others still decode, the frame reports failure.
    const TiledDng corrupt = MakeTiledDng(20, 12, 8, 8, false, 4);
    CaptureHarness h(&Pool(3));
    ASSERT_TRUE(h.OpenMemory(corrupt.bytes));
    std::vector<uint16_t> out = Frame(20, 12);
    EXPECT_FALSE(h.File().ReadFrame(Words(out)));
    // Tile 4 of three across covers rows 8..11 and columns 8..15: zeroed.
    std::vector<uint16_t> expected = corrupt.samples;
    for (unsigned y = 8; y < 12; ++y)
        for (unsigned x = 8; x < 16; ++x) expected[y * 20 + x] = 0;
    EXPECT_EQ(out, expected);

    // Uncompressed tiles are not sensor lines.
    TiffIfd plain;
    // An 8 x 8 tiled image with one uncompressed tile and the DNG version tag; it opens, but its
    // frame is not read.
    plain.Image(0, 8, 8, 16, 1, 32803).Tiles(8, 8, {std::vector<uint8_t>(128, 1)}).DngVersion();
    ASSERT_TRUE(h.OpenMemory(TiffWriter(false).Write({plain})));
    EXPECT_FALSE(h.File().ReadFrame(Words(out)));

    // A tile table that does not fit the lent buffer: the file opens, its
    // frame does not decode.
    const unsigned tiles = CaptureFile::kLineIndexEntries / 2 + 1;
    TiffIfd many;
    many.Image(0, tiles, 1, 16, 1, 32803).Short(kTagCompression, {7});
    many.Tiles(1, 1, std::vector<std::vector<uint8_t>>(tiles, std::vector<uint8_t>(2, 0))).DngVersion();
    ASSERT_TRUE(h.OpenMemory(TiffWriter(false).Write({many})));
    // The open succeeds, with m_TileTableReady left false.
    EXPECT_FALSE(h.File().m_TileTableReady);
    std::vector<uint16_t> wide = Frame(tiles, 1);
    EXPECT_FALSE(h.File().ReadFrame(Words(wide)));
}

// With TileLength written as 1, only row 0 is expected to keep its samples. Leaving the second of
// two 24-row tiles out of the table loses rows 24..47. The frame and window calls must agree in
// both cases.
TEST(CaptureFileWindow, TilesTheTableDoesNotNameFailTheRead) {
    // A 64 x 48 frame: every row must come from a tile the table names,
    // however few tiles it names.
    struct Case {
        const char* name;
        unsigned tileLength, declaredLength;
        int namedTiles;
        unsigned decodedRows;  // rows 0 .. decodedRows - 1 keep their samples, the rest are zero
        bool whole;
    };
    const Case cases[] = {
        {"one tile of 48 rows with TileLength written as 1", 48, 1, -1, 1, false},
        {"the second of two tiles left out of the table", 24, 0, 1, 24, false},
        {"two tiles, both named", 24, 0, -1, 48, true},
    };
    constexpr unsigned W = 64, H = 48;
    for (const Case& c : cases) {
        TiledDngSpec spec;
        spec.width = W;
        spec.height = H;
        spec.tileWidth = W;
        spec.tileLength = c.tileLength;
        spec.declaredLength = c.declaredLength;
        spec.namedTiles = c.namedTiles;
        const TiledDng dng = BuildTiledDng(spec);
        std::vector<uint16_t> expected = dng.samples;
        // Rows from decodedRows onward are expected to be zero.
        std::fill(expected.begin() + c.decodedRows * W, expected.end(), 0);
        for (unsigned workers : {1u, 3u}) {
            for (bool window : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers"
                                                << (window ? ", window" : ", frame"));
                CaptureHarness h(&Pool(workers));
                ASSERT_TRUE(h.OpenMemory(dng.bytes));
                std::vector<uint16_t> out = Frame(W, H);
                const bool ok = window ? h.File().ReadWindow(Words(out), H, 1, 0) : h.File().ReadFrame(Words(out));
                EXPECT_EQ(ok, c.whole);
                EXPECT_EQ(out, expected);
            }
        }
    }
}

// ---------------------------------------------------------------- damaged sources

TEST(CaptureFileWindow, BorrowedBigEndianLinesAreNotSwappedInTheClientsBlock) {
    // A separate copy of the bytes is lent to the harness. After the read, h.Bytes() is compared
    // with the untouched xrq.bytes, so any write into the lent block shows up.
    CompressedXrqSpec spec;
    spec.bigEndian = true;
    spec.mode = 6;
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    // The stored lines end the block, so a swap rounded up past the last
    // line would leave it.
    std::vector<uint8_t> bytes = xrq.bytes;
    CaptureHarness h(&Pool(8));
    ASSERT_TRUE(h.OpenMemory(bytes));
    std::vector<uint16_t> out = Frame(spec.width, spec.height);
    ASSERT_TRUE(h.File().ReadFrame(Words(out)));
    EXPECT_EQ(out, xrq.samples);
    EXPECT_EQ(h.Bytes(), xrq.bytes);
}

// Uses 40 lines of 400 samples. The file is cut to its first 30 lines after it is opened, so the
// reader meets the loss only while decoding.
TEST(CaptureFileWindow, ATruncatedFileFailsTheWindowWithoutEndingTheProcess) {
    // Lines of several hundred bytes, so that the lost ones lie beyond what
    // the file stream buffered while the header was read.
    CompressedXrqSpec spec;
    spec.width = 400;
    spec.height = 40;
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    TempDir dir;
    const std::string path = dir.File("cut.xrq");
    WriteFile(path, xrq.bytes);
    for (unsigned workers : kWorkerCounts) {
        SCOPED_TRACE(workers);
        // The file is rewritten whole on each pass, since the previous pass cut it.
        WriteFile(path, xrq.bytes);
        CaptureHarness h(&Pool(workers));
        ASSERT_TRUE(h.OpenFile(path));
        // The file loses its last lines after it was opened: clones see the
        // shorter file, the reader's own source runs into its end.
        std::filesystem::resize_file(path, xrq.imageDataOffset + xrq.index[30]);
        std::vector<uint16_t> out = Frame(spec.width, spec.height);
        EXPECT_FALSE(h.File().ReadFrame(Words(out)));
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 30 * spec.width, xrq.samples.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + 30 * spec.width, out.end(), [](uint16_t v) { return v == 0; }));
    }
}

// Four 70001-sample lines of random values, each asserted to exceed 131072 bytes, are read from a
// file on two workers.
TEST(CaptureFileWindow, LinesLongerThanTheDefaultScratchAreReadFromAFile) {
    // Random 16-bit samples are stored raw: lines of about 2 bytes per
    // sample, here well beyond 131,072 bytes.
    constexpr unsigned W = 70001, H = 4;
    std::vector<std::vector<uint8_t>> lines;
    std::vector<uint16_t> expected;
    std::mt19937 rng(9);
    for (unsigned r = 0; r < H; ++r) {
        std::vector<uint32_t> values(W);
        for (auto& v : values) v = rng() & 0xFFFF;
        const auto samples = ExpectedSamples(8, values);
        expected.insert(expected.end(), samples.begin(), samples.end());
        lines.push_back(WordBytes(EncodeLine(8, values)));
        ASSERT_GT(lines.back().size(), 131072u);
    }
    std::vector<uint8_t> data;
    std::vector<uint32_t> index;
    for (const auto& line : lines) {
        index.push_back(static_cast<uint32_t>(data.size()));
        data.insert(data.end(), line.begin(), line.end());
    }
    XrqWriter w;
    w.Scalar(264, W).Scalar(265, H).Scalar(270, 8).Block(271, 4, data).Words32(540, index);
    TempDir dir;
    const std::string path = dir.File("wide.xrq");
    WriteFile(path, w.Build().bytes);
    CaptureHarness h(&Pool(2));
    ASSERT_TRUE(h.OpenFile(path));
    std::vector<uint16_t> out = Frame(W, H);
    ASSERT_TRUE(h.File().ReadFrame(Words(out)));
    EXPECT_EQ(out, expected);
}

// A memory source whose clones cannot be made.
class UncloneableSource : public MemoryAccessor {
public:
    using MemoryAccessor::MemoryAccessor;
    // Clone returns nullptr, so no job can get its own copy of the source.
    DataAccessor* Clone() override { return nullptr; }
};

TEST(CaptureFileWindow, JobsThatCannotCloneTheSourceLeaveTheWorkToTheCallingThread) {
    CompressedXrqSpec spec;
    CompressedXrq xrq = BuildCompressedXrq(spec);
    UncloneableSource source(xrq.bytes.data(), static_cast<uint32_t>(xrq.bytes.size()));
    // The line index buffer is lent as raw words. It and the source are declared before f, so both
    // outlive it.
    std::vector<uint64_t> index(CaptureHarness::kIndexWords, 0);
    CaptureFile f(&Pool(3));
    f.m_LineIndex = reinterpret_cast<unsigned*>(index.data());
    ASSERT_TRUE(f.Attach(&source, true));
    std::vector<uint16_t> out = Frame(spec.width, spec.height);
    // The read must still succeed and give every sample.
    EXPECT_TRUE(f.ReadFrame(Words(out)));
    EXPECT_EQ(out, xrq.samples);
}

// ---------------------------------------------------------------- in-memory decoding

TEST(CaptureFileInMemory, DecompressXrqDecodesAWindowOfTheBlockInRowPairs) {
    // Decodes straight from the stored block, without a CaptureFile. The window is 8 lines from
    // row 4 of the 14-row frame in mode 9, written compactly into an 8-row buffer, and the hook
    // sees exactly rows 4..11. A window of 8 from row 8 runs past row 13 and fails. A single line
    // from row 0 succeeds but writes nothing, so out keeps its fill.
    constexpr unsigned W = 21, H = 14;
    CompressedXrqSpec spec;
    spec.width = W;
    spec.height = H;
    spec.mode = 9;
    spec.order = LineOrder::Shuffled;
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    const std::vector<uint8_t> block(xrq.bytes.begin() + xrq.imageDataOffset,
                                     xrq.bytes.begin() + xrq.imageDataOffset + xrq.imageDataSize);
    for (unsigned workers : kWorkerCounts) {
        RecordingHook hook(H);
        std::vector<uint16_t> out = Frame(W, 8);
        ASSERT_TRUE(DecompressXRQ::DecodeCompressedRawImageData(&Pool(workers), &hook, out.data(), xrq.index.data(),
                                                                block.data(), block.size(), W, H, 8, 4, 0, 9));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), xrq.samples.begin() + 4 * W));
        std::vector<int> calls(H, 0);
        for (unsigned r = 4; r < 12; ++r) calls[r] = 1;
        EXPECT_EQ(hook.Calls(), calls);
    }
    std::vector<uint16_t> out = Frame(W, H);
    EXPECT_FALSE(DecompressXRQ::DecodeCompressedRawImageData(&Pool(2), nullptr, out.data(), xrq.index.data(),
                                                             block.data(), block.size(), W, H, 8, 8, 0, 9));
    EXPECT_TRUE(DecompressXRQ::DecodeCompressedRawImageData(&Pool(2), nullptr, out.data(), xrq.index.data(),
                                                            block.data(), block.size(), W, H, 1, 0, 0, 9));
    EXPECT_EQ(out, Frame(W, H));
}

// ReadCompressedData copies the stored lines into a client buffer rounded up to whole words, and
// m_CompressedData points the file at it. A preview of 3 pairs every 4 rows from top 2 gives rows
// 2, 3, 6, 7, 10 and 11. DecompressRest then fills the other rows, and it fails once
// m_CompressedData is null.
TEST(CaptureFileInMemory, PreviewAndRestDecodeFromTheClientsCopyOfTheData) {
    constexpr unsigned W = 16, H = 12;
    CompressedXrqSpec spec;
    spec.width = W;
    spec.height = H;
    spec.mode = 11;
    spec.extra = [](XrqWriter& w) { w.Scalar(267, 2); };
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    CaptureHarness h(&Pool(1));
    ASSERT_TRUE(h.OpenMemory(xrq.bytes));
    CaptureFile& f = h.File();
    std::vector<unsigned> stored((xrq.imageDataSize + 3) / 4);
    ASSERT_TRUE(f.ReadCompressedData(stored.data()));
    f.m_CompressedData = stored.data();
    f.SetPreviewDimensions(W, 3, 4);
    std::vector<uint16_t> out = Frame(W, H);
    ASSERT_TRUE(f.DecompressPreview(Words(out)));
    std::vector<uint16_t> expected = Frame(W, H);
    for (unsigned r : {2u, 3u, 6u, 7u, 10u, 11u})
        std::copy_n(xrq.samples.begin() + r * W, W, expected.begin() + r * W);
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(f.DecompressRest(Words(out)));
    EXPECT_EQ(out, xrq.samples);
    f.m_CompressedData = nullptr;
    EXPECT_FALSE(f.DecompressRest(Words(out)));
}

TEST(CaptureFileInMemory, LinesThatCannotBeDecodedAreZeroedAndFailTheCall) {
    // A 16 x 12 frame of 16-bit XRQL lines stored in order, active top 2;
    // each case damages the client's copy of the index or of the stored
    // block, or asks for lines the frame does not have.
    constexpr unsigned W = 16, H = 12;
    CompressedXrqSpec spec;
    spec.width = W;
    spec.height = H;
    spec.mode = 8;
    spec.extra = [](XrqWriter& w) { w.Scalar(267, 2); };
    const CompressedXrq xrq = BuildCompressedXrq(spec);
    const uint32_t lastLine = H - 1;  // stored last

    enum Road { kPreview, kRest, kBlock };
    struct Case {
        const char* name;
        Road road;
        // damage edits the copy of the index or of the data size before decoding.
        std::function<void(std::vector<uint32_t>& index, uint32_t& dataSize)> damage;
        unsigned previewRows;     // preview pairs (step 4 from the active top)
        std::vector<unsigned> zeroRows;
        bool whole;
    };
    // 0x3FFFFFF0 stays below the read-mark bit, so it is taken as an offset, far past the data.
    // The preview with 4 pairs asks for rows 14 and 15 of a 12-row frame, so it fails while the
    // three pairs inside the frame still decode.
    const Case cases[] = {
        {"rest: a line whose offset lies past the stored data", kRest,
         [](std::vector<uint32_t>& index, uint32_t&) { index[5] = 0x3FFFFFF0; }, 0, {5}, false},
        {"rest: the last line's codes run past the stored data", kRest,
         [](std::vector<uint32_t>&, uint32_t& size) { size -= 6; }, 0, {lastLine}, false},
        {"rest: undamaged", kRest, [](std::vector<uint32_t>&, uint32_t&) {}, 0, {}, true},
        {"preview: a pair that starts past the frame", kPreview, [](std::vector<uint32_t>&, uint32_t&) {}, 4, {},
         false},
        {"preview: a line whose offset lies past the stored data", kPreview,
         [](std::vector<uint32_t>& index, uint32_t&) { index[7] = 0x3FFFFFF0; }, 3, {7}, false},
        {"block: a line whose offset lies past the block", kBlock,
         [](std::vector<uint32_t>& index, uint32_t&) { index[5] = 0x3FFFFFF0; }, 0, {5}, false},
        {"block: the last line's codes run past the block", kBlock,
         [](std::vector<uint32_t>&, uint32_t& size) { size -= 6; }, 0, {lastLine}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> index(xrq.index.begin(), xrq.index.begin() + H);
        uint32_t dataSize = xrq.imageDataSize;
        c.damage(index, dataSize);
        std::vector<uint16_t> out = Frame(W, H);
        std::vector<uint16_t> expected = Frame(W, H);
        bool ok = false;
        // The block road hands the truncated block straight to the decoder: a full window of H
        // lines from row 0, in mode 8.
        if (c.road == kBlock) {
            const std::vector<uint8_t> block(xrq.bytes.begin() + xrq.imageDataOffset,
                                             xrq.bytes.begin() + xrq.imageDataOffset + dataSize);
            ok = DecompressXRQ::DecodeCompressedRawImageData(&Pool(3), nullptr, out.data(), index.data(), block.data(),
                                                             block.size(), W, H, H, 0, 0, 8);
            expected = xrq.samples;
        } else {
            CaptureHarness h(&Pool(1));
            ASSERT_TRUE(h.OpenMemory(xrq.bytes));
            CaptureFile& f = h.File();
            std::vector<unsigned> stored((xrq.imageDataSize + 3) / 4);
            ASSERT_TRUE(f.ReadCompressedData(stored.data()));
            // The damaged index replaces the one the file loaded. m_ImageDataSize is lowered while
            // the client buffer keeps all the bytes, so only the declared size counts as stored
            // data.
            std::copy(index.begin(), index.end(), h.LineIndex());
            f.m_CompressedData = stored.data();
            f.m_ImageDataSize = dataSize;
            if (c.road == kRest) {
                ok = f.DecompressRest(Words(out));
                expected = xrq.samples;
            } else {
                f.SetPreviewDimensions(W, c.previewRows, 4);
                ok = f.DecompressPreview(Words(out));
                // Every pair from the active top, every 4 rows inside the frame, is expected
                // whatever previewRows is.
                for (unsigned r = 2; r < H; r += 4)
                    for (unsigned k = 0; k < 2; ++k) std::copy_n(xrq.samples.begin() + (r + k) * W, W, expected.begin() + (r + k) * W);
            }
        }
        // Rows the damage reaches are zero in the expectation; all other rows keep their samples.
        for (unsigned r : c.zeroRows) std::fill_n(expected.begin() + r * W, W, 0);
        EXPECT_EQ(ok, c.whole);
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
