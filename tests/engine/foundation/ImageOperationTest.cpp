/*
 * Tests how Run_tiled splits a band into mini tiles. For each tile it moves both images' inner
 * regions and the origin region, and it restores the inner regions afterwards. It turns a tile's
 * failure flag or exception into a failed task with a printed line. The tests also cover how an
 * operation's own histogram stage is prepared, counted during the run and merged across tasks. A
 * recording copy operation logs every region it is given and copies source to destination, so the
 * output equals the input and can be checked byte for byte and against a histogram of the source.
 */
#include "engine/foundation/ImageOperation.h"

#include "engine/foundation/Settings.h"
#include "runtime/ThreadPool.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

using namespace Nv::IC;

namespace {

// Regions seen by one Run call: both inner regions and the tile origin from the parameters, which
// is empty when no parameters or origin are given. Defaulted equality lets tests compare whole
// records.
struct Tile {
    SRegion source, destination, origin;
    bool operator==(const Tile&) const = default;
};

// Records every tile it is given and copies it from source to destination.
class RecordingCopy : public CImageOperationBase {
public:
    // Output format and mini tile size are fixed per object, so the same class can act as an
    // operation of any format or tile size.
    explicit RecordingCopy(EPixelFormat format = ePixelFormat_RGB16, SRegion tile = {0, 0, 64, 64})
        : mFormat(format), mTile(tile) {}
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override {
        // Recording comes before copying, so a subclass that fails after calling this still has
        // the tile in the log.
        tiles.push_back({source.GetInnerRegion(), destination.GetInnerRegion(),
                         parameters != nullptr && parameters->mTileRegion != nullptr ? *parameters->mTileRegion
                                                                                      : SRegion{}});
        // Copying makes the output equal the input, which is what the byte and histogram checks
        // rely on.
        destination.CopyRect(source);
    }
    std::string GetName() override { return "RecordingCopy"; }
    EPixelFormat GetOutputFormat() override { return mFormat; }
    SRegion GetMiniTileSize() override { return mTile; }
    bool OutputsInSrc() override { return mInSource; }

    // Filled in call order, so it shows the order in which Run_tiled visits tiles. It has no
    // locking, so one object must not be run by several threads at once.
    std::vector<Tile> tiles;
    bool mInSource = false;

private:
    EPixelFormat mFormat;
    SRegion mTile;
};

// Padding of 3 columns and 2 rows, and a histogram stage other than the default Output, for the
// ROI and stage-selection tests.
class PaddedOperation : public RecordingCopy {
public:
    void GetPadding(int& horizontal, int& vertical) override {
        horizontal = 3;
        vertical = 2;
    }
    HistogramStage GetOperationalHistogram() override { return HistogramStageClarity; }
};

// An owned image with padding, filled with a fixed pseudo-random pattern.
void MakeImage(CImageBuffer& image, int width, int height, int padding, EPixelFormat format, uint32_t seed) {
    image.SetFormatEx(width, height, padding, format, 32);
    uint32_t state = seed;
    uint8_t* data = image.GetDataPtr();
    // Every byte of the allocation, padding included, gets the top byte of a linear congruential
    // step. The seed makes data repeatable, and distinct seeds make source and destination differ,
    // so a tile that was never copied shows up.
    for (int64_t i = 0; i < image.GetTotalByteSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = uint8_t(state >> 24);
    }
}

}  // namespace

// 130 × 70 RGB16 with 64 × 64 tiles gives columns of 64, 64 and 2 and rows of 64 and 6: six tiles,
// visited row by row. Source padding is 4 and destination padding is 1, so the two inner regions
// carry different offsets.
TEST(ImageOperationTest, TilesAnOddBandRowByRow) {
    CImageBuffer source, destination;
    MakeImage(source, 130, 70, 4, ePixelFormat_RGB16, 1);
    MakeImage(destination, 130, 70, 1, ePixelFormat_RGB16, 2);
    SRegion origin{100, 200, 130, 70};
    ProcessParameters parameters(nullptr, &origin, {}, nullptr, 0);
    RecordingCopy op;
    op.Run_tiled(source, destination, &parameters);

    // (x, y, width, height) of each tile relative to the band.
    const int expected[6][4] = {{0, 0, 64, 64}, {64, 0, 64, 64}, {128, 0, 2, 64},
                                {0, 64, 64, 6}, {64, 64, 64, 6}, {128, 64, 2, 6}};
    ASSERT_EQ(op.tiles.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const auto [x, y, w, h] = expected[i];
        // The first region field moves with the row offset and the second with the column offset.
        // For example, the third tile is at column 128, so its source is {4, 132, 2, 64}, while
        // the origin keeps the band's 130 × 70 size.
        EXPECT_EQ(op.tiles[i].source, (SRegion{4 + y, 4 + x, w, h})) << i;
        EXPECT_EQ(op.tiles[i].destination, (SRegion{1 + y, 1 + x, w, h})) << i;
        EXPECT_EQ(op.tiles[i].origin, (SRegion{100 + y, 200 + x, 130, 70})) << i;
    }
    // Both inner regions are back to the whole band after the run.
    EXPECT_EQ(source.GetInnerRegion(), (SRegion{4, 4, 130, 70}));
    EXPECT_EQ(destination.GetInnerRegion(), (SRegion{1, 1, 130, 70}));
    // The origin is not restored and keeps the last tile's offset: 100 + 64 and 200 + 128.
    EXPECT_EQ(origin, (SRegion{164, 328, 130, 70}));  // the last tile's origin
    // 130 pixels of three 16-bit channels are 780 bytes per row. Equality shows every tile landed
    // in the right place.
    for (int y = 0; y < 70; ++y)
        EXPECT_EQ(std::memcmp(source.GetInnerTopLeft(0, y), destination.GetInnerTopLeft(0, y), 130 * 6), 0) << y;
}

// A tile size of zero or below covers the whole band in that direction, and a size larger than the
// band gives a single tile.
TEST(ImageOperationTest, TileSizesBelowOneMeanTheWholeBand) {
    struct Case {
        SRegion tile;
        size_t count;
        SRegion first;
    } cases[] = {
        {{0, 0, 0, 8}, 3, {0, 0, 40, 8}},     // 20 rows: 8, 8, 4
        {{0, 0, 16, -1}, 3, {0, 0, 16, 20}},  // 40 columns: 16, 16, 8
        {{0, 0, 0, 0}, 1, {0, 0, 40, 20}},
        {{0, 0, 1000, 1000}, 1, {0, 0, 40, 20}},
    };
    for (const Case& c : cases) {
        CImageBuffer source, destination;
        MakeImage(source, 40, 20, 0, ePixelFormat_Gray16, 3);
        MakeImage(destination, 40, 20, 0, ePixelFormat_Gray16, 4);
        RecordingCopy op(ePixelFormat_Gray16, c.tile);
        // With null parameters the band is still tiled and each recorded origin is empty.
        op.Run_tiled(source, destination, nullptr);
        ASSERT_EQ(op.tiles.size(), c.count) << c.tile.width << "x" << c.tile.height;
        EXPECT_EQ(op.tiles.front().source, c.first);
    }
}

// A tile that cannot be finished fails the task: by the operation's own
// flag or by anything it throws (the engine image's text, the heap's
// bad_alloc, a standard exception), which never leaves Run_tiled. The failed
// tile is left and the band goes on with its next tiles; both inner regions
// are restored.
class FailingCopy : public RecordingCopy {
public:
    // 8 × 8 tiles split a 24 × 16 band into six.
    explicit FailingCopy(int how) : RecordingCopy(ePixelFormat_Gray16, SRegion{0, 0, 8, 8}), mHow(how) {}
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override {
        RecordingCopy::Run(source, destination, parameters);
        // Only the second tile fails; the first and the last four return normally.
        if (tiles.size() != 2) return;
        switch (mHow) {
            // This case fails through the flag alone, so nothing is printed.
            case 0: parameters->SetFailed(); return;
            case 1: throw "CImageBuffer::SetMinimumCapacity: could not resize unmanaged buffer.";
            case 2: throw std::bad_alloc();
            default: throw std::runtime_error("no room");
        }
    }

private:
    int mHow;
};

// A thrown error prints the operation's name, then the C string, "out of memory" for bad_alloc or
// what() for a standard exception, then ", tile left as it was". In every case Run_tiled returns
// normally, the flag is set and all six tiles are still visited.
TEST(ImageOperationTest, ATileThatCannotBeFinishedFailsTheTaskWithoutThrowing) {
    struct Case {
        int how;
        const char* printed;
    } cases[] = {
        {0, ""},
        {1, "RecordingCopy: CImageBuffer::SetMinimumCapacity: could not resize unmanaged buffer., tile left as it was\n"},
        {2, "RecordingCopy: out of memory, tile left as it was\n"},
        {3, "RecordingCopy: no room, tile left as it was\n"},
    };
    for (const Case& c : cases) {
        CImageBuffer source, destination;
        MakeImage(source, 24, 16, 0, ePixelFormat_Gray16, 3);
        MakeImage(destination, 24, 16, 0, ePixelFormat_Gray16, 4);
        SRegion origin{0, 0, 24, 16};
        ProcessParameters parameters(nullptr, &origin, {}, nullptr, 0);
        FailingCopy op(c.how);
        ostrel_test::StdoutCapture capture;
        EXPECT_NO_THROW(op.Run_tiled(source, destination, &parameters));
        EXPECT_EQ(capture.Finish(), c.printed) << c.how;
        EXPECT_TRUE(parameters.HasFailed()) << c.how;
        EXPECT_EQ(op.tiles.size(), 6u) << c.how;  // 24 x 16 in tiles of 8 x 8
        EXPECT_EQ(source.GetInnerRegion(), (SRegion{0, 0, 24, 16}));
        EXPECT_EQ(destination.GetInnerRegion(), (SRegion{0, 0, 24, 16}));
    }
    // A record that failed carries its flag when it is moved; a fresh one
    // starts clear.
    SRegion origin{};
    ProcessParameters failed(nullptr, &origin, {}, nullptr, 0);
    failed.SetFailed();
    // The failed flag survives the move constructor.
    ProcessParameters moved(std::move(failed));
    EXPECT_TRUE(moved.HasFailed());
    EXPECT_FALSE(ProcessParameters(nullptr, &origin, {}, nullptr, 0).HasFailed());
}

// A band of zero width calls Run not even once, and the source keeps its zero-width inner region.
TEST(ImageOperationTest, AnEmptyBandRunsNothing) {
    CImageBuffer source, destination;
    MakeImage(source, 8, 8, 0, ePixelFormat_Gray16, 3);
    MakeImage(destination, 8, 8, 0, ePixelFormat_Gray16, 4);
    source.SetInnerDim(0, 8);
    RecordingCopy op(ePixelFormat_Gray16);
    op.Run_tiled(source, destination, nullptr);
    EXPECT_TRUE(op.tiles.empty());
    EXPECT_EQ(source.GetInnerRegion(), (SRegion{0, 0, 0, 8}));
}

TEST(ImageOperationTest, BaseDefaults) {
    RecordingCopy op;
    int h = -1, v = -1;
    // Qualifying with the base class bypasses RecordingCopy's overrides, so these calls read the
    // base defaults.
    op.CImageOperationBase::GetPadding(h, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(v, 0);
    const SRegion r{10, 20, 30, 40};
    // With no padding, the source ROI equals the requested region, and UpdateSrcROI returns its
    // first argument unchanged.
    EXPECT_EQ(op.GetSrcROI(r), r);
    EXPECT_EQ(op.UpdateSrcROI(r, SRegion{1, 2, 3, 4}), r);
    EXPECT_EQ(op.CImageOperationBase::GetMiniTileSize(), (SRegion{0, 0, 64, 64}));
    EXPECT_FALSE(op.CImageOperationBase::OutputsInSrc());
    EXPECT_EQ(op.GetOperationalHistogram(), HistogramStageOutput);
    CImageBuffer image;
    EXPECT_EQ(op.writeImage(image, "label"), -1);
    Settings settings;
    op.SetParameters(&settings);  // does nothing

    PaddedOperation padded;
    // The padded ROI grows by the padding on both sides: {10 - 2, 20 - 3, 30 + 2 × 3, 40 + 2 × 2}.
    EXPECT_EQ(padded.GetSrcROI(r), (SRegion{8, 17, 36, 44}));
}

TEST(ImageOperationTest, ExtractPreparesTheOperationsOwnStage) {
    auto requested = std::make_shared<ICEHistogram>(64);
    HistogramMap map{{HistogramStageOutput, requested}, {HistogramStageRaw, std::make_shared<ICEHistogram>(8)}};

    RecordingCopy bayer(ePixelFormat_Bayer16);
    // Only the entry for the operation's own stage is returned, as the same shared object, with
    // its type set from the output format.
    HistogramMap result = bayer.ExtractReuestedHistogram(map);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.at(HistogramStageOutput), requested);  // the same object
    EXPECT_EQ(requested->GetType(), ICEHistogramTypeBayer);

    auto rgb = std::make_shared<ICEHistogram>(64);
    RecordingCopy rgbOp(ePixelFormat_RGB16);
    EXPECT_EQ(rgbOp.ExtractReuestedHistogram({{HistogramStageOutput, rgb}}).size(), 1u);
    EXPECT_EQ(rgb->GetType(), ICEHistogramTypeRGBL);

    PaddedOperation other;  // stage 4, not requested
    // Clarity is not a key of the map, so nothing is returned.
    EXPECT_TRUE(other.ExtractReuestedHistogram(map).empty());

    RecordingCopy floats(ePixelFormat_RGB32F);
    ostrel_test::StdoutCapture capture;
    // A float output format has no histogram type, so nothing is returned and a message without a
    // newline is printed.
    EXPECT_TRUE(floats.ExtractReuestedHistogram(map).empty());
    EXPECT_EQ(capture.Finish(), "unsupported output format");
}

TEST(ImageOperationTest, CountsBayerQuadsOfTheDestination) {
    CImageBuffer source, destination;
    MakeImage(source, 4, 4, 0, ePixelFormat_Bayer16, 5);
    destination.SetFormatEx(4, 4, 0, ePixelFormat_Bayer16, 0);
    // 65535 bins for 16-bit values means each value gets its own bin.
    auto requested = std::make_shared<ICEHistogram>(65535);  // scale 1: bin = value
    HistogramMap map{{HistogramStageOutput, requested}};
    RecordingCopy op(ePixelFormat_Bayer16);
    // Extracting first gives the histogram its Bayer type before counting.
    map = op.ExtractReuestedHistogram(map);
    ProcessParameters parameters(nullptr, nullptr, map, nullptr, 0);
    op.Run_tiled(source, destination, &parameters);
    const ICEHistogram& counted = *parameters.mHistograms.at(HistogramStageOutput);
    // The parameters count into their own histogram rather than the requested object, so a caller
    // must merge the result back.
    EXPECT_NE(&counted, requested.get());  // the task's own copy
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint16_t v = reinterpret_cast<const uint16_t*>(destination.GetInnerTopLeft(0, y))[x];
            // The channel is the pixel's place in its 2 × 2 quad, (y % 2) * 2 + (x % 2); for
            // example, x 1 and y 0 is channel 1.
            EXPECT_GE(counted.GetCount((y % 2) * 2 + (x % 2), v), 1u);
        }
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t total = 0;
        for (uint32_t b = 0; b < 65535; ++b) total += counted.GetCount(c, b);
        // 16 pixels over four quad positions give exactly four counts per channel, so no pixel was
        // counted twice or skipped.
        EXPECT_EQ(total, 4u) << c;
    }
}

TEST(ImageOperationTest, OperationsWritingTheirSourceAreCountedThere) {
    CImageBuffer source, destination;
    source.SetFormatEx(2, 2, 0, ePixelFormat_RGB16, 0);
    destination.SetFormatEx(2, 2, 0, ePixelFormat_RGB16, 0);
    // Two pixels with channel values 1, 2, 3 fill 12 bytes, one 2-pixel row.
    const uint16_t pixels[12] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    std::memcpy(source.GetInnerTopLeft(0, 0), pixels, 12);
    std::memcpy(source.GetInnerTopLeft(0, 1), pixels + 6, 12);
    class InPlace : public RecordingCopy {
    public:
        // Filling with 9 means a count taken from the destination would land in bin 9, not in the
        // source values.
        void Run(CImageBuffer&, CImageBuffer& destination, ProcessParameters*) override { destination.FillInner(9); }
        bool OutputsInSrc() override { return true; }
    } op;
    auto requested = std::make_shared<ICEHistogram>(65535);
    ProcessParameters parameters(nullptr, nullptr, op.ExtractReuestedHistogram({{HistogramStageOutput, requested}}),
                                 nullptr, 0);
    op.Run_tiled(source, destination, &parameters);
    const ICEHistogram& counted = *parameters.mHistograms.at(HistogramStageOutput);
    // Four source pixels, each holding 1, 2 and 3 in channels 0, 1 and 2.
    EXPECT_EQ(counted.GetCount(0, 1), 4u);
    EXPECT_EQ(counted.GetCount(1, 2), 4u);
    EXPECT_EQ(counted.GetCount(2, 3), 4u);
}

// The chain runner's pattern: one task per band of ceil(rows / tasks), each
// with its own parameters; the tasks' copies are added after the batch.
TEST(ImageOperationTest, MergedTaskHistogramsEqualOneCount) {
    CImageBuffer source, destination;
    MakeImage(source, 130, 70, 2, ePixelFormat_RGB16, 11);
    MakeImage(destination, 130, 70, 2, ePixelFormat_RGB16, 12);

    ICEHistogram reference(512);
    reference.Initialize(ICEHistogramTypeRGBL);
    // Counting the source pixel by pixel equals counting the output, because RecordingCopy copies
    // it unchanged.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 130; ++x)
            reference.CountRGB16(reinterpret_cast<const uint16_t*>(source.GetInnerTopLeft(x, y)));

    ThreadPool pool("FoundationTestPool", 4);
    RecordingCopy op;
    for (int tasks : {1, 3, 8}) {
        auto requested = std::make_shared<ICEHistogram>(512);
        const HistogramMap prepared = op.ExtractReuestedHistogram({{HistogramStageOutput, requested}});
        // ceil(70 / tasks) gives 70, 24 or 9 rows; with 8 tasks that is seven bands of 9 and one
        // of 7.
        const int band = (70 + tasks - 1) / tasks;
        // unique_ptr keeps each record at a fixed address while the vector grows, since the tasks
        // hold raw pointers to them.
        std::vector<std::unique_ptr<ProcessParameters>> parameters;
        // Sized before any task is set up, so the pointers to elements stay valid.
        std::vector<SRegion> origins(tasks);
        std::vector<CImageBuffer> sources(tasks), destinations(tasks);
        for (int t = 0; t < tasks; ++t) {
            // Both ends are clamped to 70, so a band starting past the end would get zero rows.
            const int top = std::min(70, t * band), rows = std::min(70, top + band) - top;
            origins[t] = SRegion{top, 0, 130, rows};
            // The views share the whole image's pixels, and each inner region selects the task's
            // rows, shifted by the padding of 2.
            sources[t].SetReference(source, true);
            destinations[t].SetReference(destination, true);
            sources[t].SetInnerRegion(2, 2 + top, 130, rows);
            destinations[t].SetInnerRegion(2, 2 + top, 130, rows);
            parameters.push_back(std::make_unique<ProcessParameters>(nullptr, &origins[t], prepared, nullptr, 0));
            // The vectors are captured by reference and must outlive SynchRun; t is captured by
            // value so each task keeps its own index.
            pool.Setup([&, t] {
                RecordingCopy task;  // Run records tiles; one object per task
                task.Run_tiled(sources[t], destinations[t], parameters[t].get());
            });
        }
        pool.SynchRun();
        // Each task's histogram is added once after the batch. Because every task counted only its
        // own band, the sum must equal one count of the whole image.
        for (auto& p : parameters) requested->Add(p->mHistograms.at(HistogramStageOutput));
        EXPECT_EQ(requested->GetCounts(), reference.GetCounts()) << tasks << " tasks";
    }
}
