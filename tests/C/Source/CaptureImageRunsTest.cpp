// The processing runs of an opened image on a small processing context: the
// decode run against the container reader's own road, the colour run's
// output formats and warning mask, the full conversion against its two
// runs, failures (client records, allocation, arena, abort), the white-
// balance pick against gains worked by hand, the canvas size, the stage-
// image handler and the result's independence of the worker count.
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/CaptureImageStageHandler.h"
#include "C/Source/CaptureImageWarningMask.h"
#include "C/Source/SdkError.h"
#include "CoreRunFixture.h"
#include "container/CaptureFile.h"
#include "support/CaptureHarness.h"
#include "support/TiffWriter.h"

using namespace Nv::OstrelC;
using namespace core_runs;
using namespace ostrel_test;

namespace {

// A fixed, non-flat pattern in 1000..20999, so a misplaced row or sample shows. (x * y) % 97 is
// taken before the * 53. At (1, 1): 37 + 101 + 1 x 53 = 191, giving 1191.
uint16_t Textured(uint32_t x, uint32_t y)
{
    return uint16_t(1000 + (x * 37 + y * 101 + (x * y) % 97 * 53) % 20000);
}

IceDecodeSetup PlainDecode()
{
    // With the offset and the clamp off and the full frame on, the decode run should hand back the
    // frame exactly as it was written.
    IceDecodeSetup d;
    d.digitalOffset = false;
    d.blackClamp = false;
    d.fullFrame = true;
    return d;
}

// Each helper silences stdout and runs on the suite's shared context and pool. blocks is a fresh
// allocator in each test, and the tests inspect its calls and kept blocks.
class RunsTest : public ::testing::Test {
protected:
    std::unique_ptr<OpenedCapture> Open(std::vector<uint8_t> bytes)
    {
        return std::make_unique<OpenedCapture>(std::move(bytes), &core.pool);
    }

    ErrorCode Decode(CaptureImage& image, const IceDecodeSetup& decode, const IceProcessSetup& setup,
                     const OutputAllocator& allocate, BitmapImageRep& out)
    {
        StdoutCapture quiet;
        return image.ProcessToBuffer(*core.context, core.pool, decode, setup, allocate, &out);
    }

    ErrorCode Convert(CaptureImage& image, IceProcessSetup& setup, BitmapImageRep& out, BitmapImageRep* mask = nullptr)
    {
        StdoutCapture quiet;
        return image.IceProcessToRGB(*core.context, core.pool, blocks.Allocator(), setup, &out, mask);
    }

    ErrorCode Colour(CaptureImage& image, const IceProcessSetup& setup, BitmapImageRep* bayer, BitmapImageRep& out,
                     BitmapImageRep* mask = nullptr)
    {
        StdoutCapture quiet;
        return image.IceProcessBuffer(*core.context, core.pool, blocks.Allocator(), setup, bayer, &out, mask);
    }

    // One context for the suite: building one is the slow part of a test.
    static void SetUpTestSuite() { sCore = new CoreContext(2); }
    static void TearDownTestSuite()
    {
        delete sCore;
        sCore = nullptr;
    }
    static CoreContext* sCore;

    // Bound when each test object is built, which is after SetUpTestSuite. Every test therefore
    // shares the one context and any state a run leaves in it.
    CoreContext& core = *sCore;
    Blocks blocks;
};
CoreContext* RunsTest::sCore = nullptr;

}  // namespace

TEST_F(RunsTest, DecodeRunGivesWhatTheReadersRoadGives)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> samples;  // the frame as written
    };
    std::vector<Case> cases;
    // These files store the samples directly. They vary in coding, byte order and whether tag 540
    // is written, and Samples gives the expected frame for each.
    auto plain = [&cases](const char* what, unsigned coding, bool big, bool index) {
        CaptureSpec c;
        c.coding = coding, c.bigEndian = big, c.index = index, c.sample = Textured;
        cases.push_back({what, PlainCapture(c), Samples(c)});
    };
    plain("plain with index", 4, false, true);
    plain("plain without tag 540", 4, false, false);
    plain("scrambled", 1, false, true);
    plain("scrambled, alternate", 2, false, true);
    plain("big-endian", 4, true, true);
    plain("big-endian scrambled", 1, true, false);
    // Compressed files with shuffled line order. CommonTags with a default CaptureSpec gives them
    // the same geometry as the plain files, so W and H apply to all cases.
    for (const auto& [what, mode, big] : {std::tuple{"coding 7", 7u, false}, std::tuple{"coding 3, big-endian", 3u, true},
                                          std::tuple{"coding 12", 12u, false}}) {
        CaptureSpec geometry;
        CompressedXrqSpec spec;
        spec.width = geometry.width, spec.height = geometry.height, spec.mode = mode, spec.bigEndian = big;
        spec.order = LineOrder::Shuffled;
        spec.extra = [&geometry](XrqWriter& w) { CommonTags(w, geometry); };
        CompressedXrq file = BuildCompressedXrq(spec);
        cases.push_back({what, std::move(file.bytes), std::move(file.samples)});
    }

    CaptureSpec geometry;
    const uint32_t W = geometry.width, H = geometry.height;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The container reader's own road: Process with 2 in flags.bits fills a packed W x H
        // buffer, which must first match what was written.
        OpenedCapture reference(c.bytes, &core.pool);
        std::vector<uint16_t> expected(W * H, 0);
        ProcessingFlags flags;
        flags.bits = 2;
        {
            StdoutCapture quiet;
            ASSERT_EQ(reference.image->Process(expected.data(), W * H, flags), ErrorCode::Success);
        }
        EXPECT_EQ(expected, c.samples);

        auto opened = Open(c.bytes);
        BitmapImageRep out;
        ASSERT_EQ(Decode(*opened->image, PlainDecode(), Recipe(geometry), blocks.Allocator(), out), ErrorCode::Success)
            << LatestErrorDescription();
        ASSERT_EQ(out.width, W);
        ASSERT_EQ(out.height, H);
        ASSERT_NE(out.data, nullptr);
        // Compared row by row at out.stride, because the record may pad each row beyond 2 x W
        // bytes. The 64-bit index keeps y x stride from overflowing.
        for (uint32_t y = 0; y < H; ++y)
            ASSERT_EQ(std::memcmp(out.data + uint64_t(y) * out.stride, expected.data() + uint64_t(y) * W, 2 * W), 0)
                << "row " << y;
    }
}

TEST_F(RunsTest, DecodeRecordDescribesTheWholeFrame)
{
    CaptureSpec spec;
    auto opened = Open(PlainCapture(spec));
    BitmapImageRep out;
    // Preset to 7s to show that the run overwrites the crop with the whole frame.
    out.sourceCrop = BitmapImageRepCrop{7, 7, 7, 7};
    ASSERT_EQ(Decode(*opened->image, PlainDecode(), Recipe(spec), blocks.Allocator(), out), ErrorCode::Success);
    EXPECT_EQ(out.width, spec.width);
    EXPECT_EQ(out.height, spec.height);
    EXPECT_EQ(out.bitsPerSample, 16);
    EXPECT_EQ(out.samplesPerPixel, 1);
    EXPECT_EQ(out.format, uint32_t(BitmapImageRepFormat_Bayer16));
    EXPECT_EQ(out.colorSpace, 0u);
    EXPECT_EQ(out.sourceCrop.x, 0);
    EXPECT_EQ(out.sourceCrop.y, 0);
    EXPECT_EQ(out.sourceCrop.width, int32_t(spec.width));
    EXPECT_EQ(out.sourceCrop.height, int32_t(spec.height));
    EXPECT_GE(out.stride, 2 * spec.width);
    EXPECT_GE(out.byteSize, uint64_t(out.stride) * spec.height);
    // A single allocation serves the whole frame.
    EXPECT_EQ(blocks.calls, 1u);
}

TEST_F(RunsTest, LosslessJpegTilesFailBeforeAnythingIsAllocated)
{
    TiffIfd ifd;
    // Tiles with compression 7 and data that is not a valid stream; the run must fail before it
    // asks the allocator for anything.
    ifd.Image(0, 16, 16, 16, 1, 32803).Short(kTagCompression, {7}).Tiles(16, 16, {std::vector<uint8_t>(64, 0xAB)});
    ifd.DngVersion();
    auto opened = Open(TiffWriter(false).Write({ifd}));
    BitmapImageRep out;
    EXPECT_EQ(Decode(*opened->image, PlainDecode(), Recipe(CaptureSpec{}), blocks.Allocator(), out),
              ErrorCode::ProcessingFailed);
    EXPECT_STREQ(LatestErrorDescription(), "The RAW conversion failed");
    EXPECT_EQ(blocks.calls, 0u);
}

TEST_F(RunsTest, DecodeAllocationThatFailsIsReported)
{
    CaptureSpec spec;
    auto opened = Open(PlainCapture(spec));
    BitmapImageRep out;
    // An allocator that returns null makes the run fail with its own text and leave out.data null.
    EXPECT_EQ(Decode(*opened->image, PlainDecode(), Recipe(spec), [](unsigned) { return nullptr; }, out),
              ErrorCode::ProcessingFailed);
    EXPECT_STREQ(LatestErrorDescription(), "Not enough memory for destination bitmap");
    EXPECT_EQ(out.data, nullptr);
}

TEST_F(RunsTest, FullConversionIsTheDecodeRunFollowedByTheColourRun)
{
    CaptureSpec spec;
    spec.sample = Textured;
    auto opened = Open(PlainCapture(spec));
    IceProcessSetup setup = Recipe(spec, 2);
    setup.subtractDigitalOffset = false;
    setup.applyBlackClamp = true;
    setup.sharpeningEnabled = true;
    setup.sharpeningAmount = 1.0f;
    BitmapImageRep full;
    // Convert takes setup by reference, and the run writes back into it, as the next two checks
    // show.
    ASSERT_EQ(Convert(*opened->image, setup, full), ErrorCode::Success) << LatestErrorDescription();
    EXPECT_TRUE(setup.subtractDigitalOffset);
    EXPECT_FALSE(setup.applyBlackClamp);

    auto again = Open(PlainCapture(spec));
    // The split road gives the decode run the flags the full run was first given (offset off,
    // clamp on), then gives the colour run the rewritten setup. Both results must match byte for
    // byte.
    IceDecodeSetup decode;
    decode.dualExposureOutput = setup.dualExposureOutput;
    decode.digitalOffset = false;
    decode.blackClamp = true;
    decode.fullFrame = false;
    BitmapImageRep bayer, colour;
    ASSERT_EQ(Decode(*again->image, decode, setup, blocks.Allocator(), bayer), ErrorCode::Success);
    ASSERT_EQ(Colour(*again->image, setup, &bayer, colour), ErrorCode::Success) << LatestErrorDescription();
    ASSERT_EQ(full.byteSize, colour.byteSize);
    EXPECT_EQ(std::memcmp(full.data, colour.data, full.byteSize), 0);
    EXPECT_EQ(full.width, spec.activeWidth);
    EXPECT_EQ(full.height, spec.activeHeight);
    EXPECT_EQ(full.format, 2u);
    EXPECT_EQ(full.bitsPerSample, 16);
    EXPECT_EQ(full.samplesPerPixel, 3);
    // Format 2 is three packed 16-bit samples per pixel, so a row is 6 bytes x activeWidth.
    EXPECT_EQ(full.stride, 6 * spec.activeWidth);
    EXPECT_EQ(full.colorSpace, 1u);
}

TEST_F(RunsTest, OutputFormatsAreOneRunInDifferentLayouts)
{
    CaptureSpec spec;
    spec.sample = Textured;
    auto opened = Open(PlainCapture(spec));
    BitmapImageRep images[5];
    // One conversion per format on the same image. images is indexed by format, so slot 0 stays
    // unused.
    for (int format : {1, 2, 3, 4}) {
        IceProcessSetup setup = Recipe(spec, format);
        ASSERT_EQ(Convert(*opened->image, setup, images[format]), ErrorCode::Success) << format;
        EXPECT_EQ(images[format].format, uint32_t(format));
    }
    const uint64_t pixels = uint64_t(spec.activeWidth) * spec.activeHeight;
    const BitmapImageRep &rgb8 = images[1], &rgb16 = images[2], &bgr8 = images[3], &xrgb8 = images[4];
    ASSERT_EQ(rgb8.byteSize, 3 * pixels);
    ASSERT_EQ(rgb16.byteSize, 6 * pixels);
    ASSERT_EQ(bgr8.byteSize, 3 * pixels);
    ASSERT_EQ(xrgb8.byteSize, 4 * pixels);
    EXPECT_EQ(xrgb8.samplesPerPixel, 4);
    uint64_t differences = 0;
    for (uint64_t p = 0; p < pixels; ++p)
        for (int s = 0; s < 3; ++s) {
            uint16_t wide = 0;
            // memcpy reads the 16-bit sample in native byte order without an unaligned load.
            std::memcpy(&wide, rgb16.data + 6 * p + 2 * s, 2);
            const uint8_t narrow = rgb8.data[3 * p + s];
            // Each 8-bit sample must equal the high byte of the 16-bit one. BGR8 holds the same
            // bytes in reverse order, and XRGB8 holds them after a leading byte.
            differences += narrow != uint8_t(wide >> 8);
            differences += bgr8.data[3 * p + 2 - s] != narrow;
            differences += xrgb8.data[4 * p + 1 + s] != narrow;
        }
    // That leading byte is 255 in every pixel.
    for (uint64_t p = 0; p < pixels; ++p) differences += xrgb8.data[4 * p] != 255;
    EXPECT_EQ(differences, 0u);

    for (int format : {5, 7}) {
        IceProcessSetup setup = Recipe(spec, format);
        BitmapImageRep out;
        EXPECT_EQ(Convert(*opened->image, setup, out), ErrorCode::UnsupportedParameter);
        // std::to_string writes decimal, which matches the hex in the text only because 5 and 7
        // are single digits.
        EXPECT_EQ(std::string(LatestErrorDescription()),
                  "The requested image output bitmap format (0x" + std::to_string(format) + ") is unsupported");
        EXPECT_EQ(out.byteSize, 0u);
    }
}

TEST_F(RunsTest, FlatGreyGivesGreyAtALevelThatFollowsTheCapture)
{
    int previous = -1;
    // Each level gets its own capture. previous carries the centre value from one level to the
    // next, so the brightness must rise strictly.
    for (uint16_t level : {uint16_t(256), uint16_t(3000), uint16_t(12000)}) {
        CaptureSpec spec;
        spec.sample = [level](uint32_t, uint32_t) { return level; };
        auto opened = Open(PlainCapture(spec));
        IceProcessSetup setup = Recipe(spec, 1);
        setup.enableLinearPath = true;
        BitmapImageRep out;
        ASSERT_EQ(Convert(*opened->image, setup, out), ErrorCode::Success);
        // The centre pixel is at row height / 2 and column width / 2, with 3 bytes per pixel.
        const uint8_t* p = out.data + 3 * (uint64_t(out.width) * (out.height / 2) + out.width / 2);
        SCOPED_TRACE(level);
        EXPECT_NEAR(p[0], p[1], 1);
        EXPECT_NEAR(p[2], p[1], 1);
        // The black level itself is black; more light is brighter.
        if (level == 256) {
            EXPECT_LE(p[1], 1);
        }
        EXPECT_GT(int(p[1]), previous);
        previous = p[1];
        // Every byte of the flat frame, in all three channels, must lie within 1 of the centre's
        // green.
        for (uint64_t i = 0; i < out.byteSize; ++i) ASSERT_NEAR(out.data[i], p[1], 1) << i;
    }
}

TEST(WarningMask, BitsBecomeRedGreenAndBlue)
{
    Nv::IC::CImageBuffer mask;
    mask.SetFormatEx(5, 1, 2, Nv::IC::ePixelFormat_Gray8, 1);
    // Read against the expected colours: 0x02 gives red, 0x04 green and 0x08 blue. 0x0E has all
    // three bits, so it gives white; 0x11 has none of them, so it gives black.
    const uint8_t bytes[5] = {0x0E, 0x02, 0x04, 0x08, 0x11};
    std::memcpy(mask.GetInnerTopLeft(), bytes, 5);
    // 45 bytes hold 5 x 3 pixels of RGB8, the larger of the two calls.
    unsigned char out[45];
    ConvertWarningMask(mask, 5, 1, out);
    const uint8_t expected[15] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0};
    EXPECT_EQ(std::memcmp(out, expected, 15), 0);
    // A mask smaller than the output is not read: all zero.
    std::memset(out, 0x77, sizeof out);
    // Asks for an output height of 3 from a mask of height 1.
    ConvertWarningMask(mask, 5, 3, out);
    EXPECT_EQ(out[0], 0);
}

TEST_F(RunsTest, WarningMaskRecord)
{
    CaptureSpec spec;
    // The left part is near the 16-bit top and the rest is dark, so the over and under thresholds
    // each catch one part.
    spec.sample = [](uint32_t x, uint32_t) { return uint16_t(x < 136 ? 65000 : 300); };
    auto opened = Open(PlainCapture(spec));
    IceProcessSetup setup = Recipe(spec, 1);
    setup.enableLinearPath = true;
    setup.exposureWarningMaskEnabled = true;
    setup.exposureWarningThresholdOver = 0.5f;
    setup.exposureWarningThresholdUnder = 0.1f;
    BitmapImageRep out, mask;
    ASSERT_EQ(Convert(*opened->image, setup, out, &mask), ErrorCode::Success) << LatestErrorDescription();
    EXPECT_EQ(mask.width, out.width);
    EXPECT_EQ(mask.height, out.height);
    EXPECT_EQ(mask.format, 1u);
    EXPECT_EQ(mask.colorSpace, 1u);
    // A stride of 0 together with a byteSize of exactly 3 x width x height: the rows are packed.
    EXPECT_EQ(mask.stride, 0u);
    EXPECT_EQ(mask.bitsPerSample, 8);
    EXPECT_EQ(mask.samplesPerPixel, 3);
    EXPECT_EQ(mask.byteSize, 3ull * out.width * out.height);
    const uint8_t* bright = mask.data + 3 * (uint64_t(out.width) * 90 + 20);
    const uint8_t* dark = mask.data + 3 * (uint64_t(out.width) * 90 + 200);
    // Over-exposed pixels come out red and under-exposed ones green.
    EXPECT_EQ(bright[0], 0xFF);
    EXPECT_EQ(bright[1], 0);
    EXPECT_EQ(dark[0], 0);
    EXPECT_EQ(dark[1], 0xFF);
}

TEST_F(RunsTest, ClientBayerRecordsMustHoldTheFrame)
{
    CaptureSpec spec;
    auto opened = Open(PlainCapture(spec));
    BitmapImageRep frame;
    // The decoded frame is the starting record. Each case changes a copy, which still points at
    // the same pixel block unless the case repacks it.
    ASSERT_EQ(Decode(*opened->image, PlainDecode(), Recipe(spec), blocks.Allocator(), frame), ErrorCode::Success);
    struct Case {
        const char* what;
        std::function<void(BitmapImageRep&)> change;
        ErrorCode expected;
    };
    // A sample is 2 bytes, so the smallest accepted byteSize is stride x (height - 1) + 2 x width;
    // any padding after the last row's samples is not needed.
    const Case cases[] = {
        {"as decoded", [](BitmapImageRep&) {}, ErrorCode::Success},
        {"packed rows, stride 0",
         [&](BitmapImageRep& r) {
             // Repack the rows so that a stride of 0 (2 x width) describes them.
             auto* packed = blocks.Allocator()(unsigned(2 * r.width * r.height));
             for (uint32_t y = 0; y < r.height; ++y)
                 std::memcpy(packed + 2ull * r.width * y, r.data + uint64_t(r.stride) * y, 2 * r.width);
             r.data = packed;
             r.stride = 0;
         },
         ErrorCode::Success},
        {"float format", [](BitmapImageRep& r) { r.format = BitmapImageRepFormat_Float32; }, ErrorCode::InvalidBufferSize},
        {"no data", [](BitmapImageRep& r) { r.data = nullptr; }, ErrorCode::InvalidBufferSize},
        {"narrower", [](BitmapImageRep& r) { r.width -= 1; }, ErrorCode::InvalidBufferSize},
        {"lower", [](BitmapImageRep& r) { r.height -= 1; }, ErrorCode::InvalidBufferSize},
        {"short stride", [](BitmapImageRep& r) { r.stride = 2 * r.width - 2; }, ErrorCode::InvalidBufferSize},
        // The pixel block must reach the end of the last row at the stride.
        {"byte size ends with the last row",
         [](BitmapImageRep& r) { r.byteSize = uint64_t(r.stride) * (r.height - 1) + 2ull * r.width; },
         ErrorCode::Success},
        {"byte size one sample short",
         [](BitmapImageRep& r) { r.byteSize = uint64_t(r.stride) * (r.height - 1) + 2ull * r.width - 2; },
         ErrorCode::InvalidBufferSize},
        {"byte size one row short", [](BitmapImageRep& r) { r.byteSize = uint64_t(r.stride) * (r.height - 1); },
         ErrorCode::InvalidBufferSize},
        {"byte size 0", [](BitmapImageRep& r) { r.byteSize = 0; }, ErrorCode::InvalidBufferSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapImageRep bayer = frame, out;
        c.change(bayer);
        // Each case gets its own out record.
        EXPECT_EQ(Colour(*opened->image, Recipe(spec), &bayer, out), c.expected);
        if (c.expected == ErrorCode::InvalidBufferSize) {
            EXPECT_STREQ(LatestErrorDescription(), "The provided buffer size, does not match the image dimensions");
        }
    }
    BitmapImageRep out;
    // A null Bayer record is an invalid argument rather than a size mismatch.
    EXPECT_EQ(Colour(*opened->image, Recipe(spec), nullptr, out), ErrorCode::InvalidArgument);
}

TEST_F(RunsTest, ARunTooLargeForTheWorkArenaFails)
{
    CaptureSpec spec;
    auto opened = Open(PlainCapture(spec));
    IceProcessSetup setup = Recipe(spec, 2);
    setup.scale = 10.0f;
    BitmapImageRep out;
    EXPECT_EQ(Convert(*opened->image, setup, out), ErrorCode::ProcessingFailed);
    // Ten times the sides: the output and its mask alone need about 100 x
    // 256 x 184 x 4 bytes, more than the test context's 12 MiB work arena.
    const std::string text = LatestErrorDescription();
    const std::string head = "The RAW conversion failed: the run needs ";
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // head.
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    // stoull reads the byte count right after head and stops at the first non-digit.
    const unsigned long long needed = std::stoull(text.substr(head.size()));
    EXPECT_GT(needed, 100ull * 256 * 184 * 4);
    // The text must also name the configured arena size.
    EXPECT_NE(text.find("(SetProcessingMemoryUsage, " + std::to_string(core_runs::kContextArena) + " bytes) leaves "),
              std::string::npos)
        << text;
    // The refused run leaves the record empty.
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.byteSize, 0u);
}

TEST_F(RunsTest, AnAbortedRunFailsAndTheNextRunsNormally)
{
    CaptureSpec spec;
    spec.sample = Textured;
    auto opened = Open(PlainCapture(spec));
    CaptureImage& image = *opened->image;
    BitmapImageRep reference;
    ASSERT_EQ(Decode(image, PlainDecode(), Recipe(spec), blocks.Allocator(), reference), ErrorCode::Success);

    // Raised from the decode run's own allocation callback.
    Blocks aborting;
    OutputAllocator raise = [&](unsigned bytes) {
        image.AbortIceProcessing();
        return aborting.Allocator()(bytes);
    };
    BitmapImageRep aborted;
    // The abort raised inside the callback fails the run, even though the block was already handed
    // out.
    EXPECT_EQ(Decode(image, PlainDecode(), Recipe(spec), raise, aborted), ErrorCode::ProcessingFailed);
    EXPECT_STREQ(LatestErrorDescription(), "The Preview generator aborted its processing");
    BitmapImageRep next;
    // The abort does not carry over: the next run's bytes match the reference taken before it.
    ASSERT_EQ(Decode(image, PlainDecode(), Recipe(spec), blocks.Allocator(), next), ErrorCode::Success);
    ASSERT_EQ(next.byteSize, reference.byteSize);
    EXPECT_EQ(std::memcmp(next.data, reference.data, next.byteSize), 0);

    // Raised again and again from another thread during a colour run.
    IceProcessSetup setup = Recipe(spec, 1);
    BitmapImageRep colourReference;
    ASSERT_EQ(Colour(image, setup, &reference, colourReference), ErrorCode::Success);
    // A run that ends before the other thread gets to raise the flag is not
    // aborted: a few attempts make sure one abort lands inside a run.
    ErrorCode code = ErrorCode::Success;
    // Stops at the first attempt that fails, after at most 20 attempts.
    for (int attempt = 0; attempt < 20 && code == ErrorCode::Success; ++attempt) {
        std::atomic<bool> done{false}, started{false};
        std::thread aborter([&] {
            while (!done.load()) {
                image.AbortIceProcessing();
                started = true;
            }
        });
        while (!started.load()) std::this_thread::yield();
        BitmapImageRep colourAborted;
        code = Colour(image, setup, &reference, colourAborted);
        // done ends the aborter's loop; the join comes before the atomics go out of scope.
        done = true;
        aborter.join();
    }
    // The last attempt must have failed with the abort text.
    EXPECT_EQ(code, ErrorCode::ProcessingFailed);
    EXPECT_STREQ(LatestErrorDescription(), "The Preview generator aborted its processing");
    BitmapImageRep colourNext;
    // After the aborts, a normal colour run gives the same bytes as before.
    ASSERT_EQ(Colour(image, setup, &reference, colourNext), ErrorCode::Success);
    ASSERT_EQ(colourNext.byteSize, colourReference.byteSize);
    EXPECT_EQ(std::memcmp(colourNext.data, colourReference.data, colourNext.byteSize), 0);
}

TEST_F(RunsTest, AColourRunThatFailsAfterTakingItsOutputBlockHandsTheBlockBack)
{
    CaptureSpec spec;
    spec.sample = Textured;
    auto opened = Open(PlainCapture(spec));
    CaptureImage& image = *opened->image;
    BitmapImageRep bayer;
    ASSERT_EQ(Decode(image, PlainDecode(), Recipe(spec), blocks.Allocator(), bayer), ErrorCode::Success);

    // The abort is raised as the output block is asked for: the run fails,
    // and the block it was given goes out with its size so that the caller
    // can give it back.
    Blocks aborting;
    OutputAllocator raise = [&](unsigned bytes) {
        image.AbortIceProcessing();
        return aborting.Allocator()(bytes);
    };
    IceProcessSetup setup = Recipe(spec, 1);
    BitmapImageRep out;
    EXPECT_EQ(image.IceProcessBuffer(*core.context, core.pool, raise, setup, &bayer, &out, nullptr),
              ErrorCode::ProcessingFailed);
    // Exactly one block was asked for, and out still points at it.
    ASSERT_EQ(aborting.calls, 1u);
    EXPECT_EQ(out.data, aborting.kept.front().get());
    // RGB8 of the whole active area.
    EXPECT_EQ(out.byteSize, uint64_t(3) * spec.activeWidth * spec.activeHeight);
}

TEST_F(RunsTest, WhiteBalancePick)
{
    // Quads of red 1000, green 2000, blue 4000 above the clamp offset left
    // of active column 64; neutral 2000 to its right. Red sits on even
    // active rows and columns.
    CaptureSpec spec;
    spec.sample = [&spec](uint32_t x, uint32_t y) -> uint16_t {
        const uint32_t ax = x - spec.left, ay = y - spec.top;
        // The margins outside the active area, and active columns from 64 on, are neutral.
        if (x < spec.left || y < spec.top || ax >= 64) return uint16_t(spec.black + 2000);
        const bool evenRow = ay % 2 == 0, evenColumn = ax % 2 == 0;
        if (evenRow && evenColumn) return uint16_t(spec.black + 1000);
        if (!evenRow && !evenColumn) return uint16_t(spec.black + 4000);
        return uint16_t(spec.black + 2000);
    };
    auto opened = Open(PlainCapture(spec));
    CaptureImage& image = *opened->image;
    float r = 0, g = 0, b = 0;
    auto pick = [&](const IceProcessSetup& setup, float x, float y, int size) {
        StdoutCapture quiet;
        return image.PickWhiteBalance(*core.context, core.pool, x, y, size, setup, r, g, b);
    };
    // 0 and 11 lie just outside the allowed range of 1..10.
    for (int size : {0, 11}) {
        EXPECT_EQ(pick(Recipe(spec), 10, 10, size), ErrorCode::UnsupportedParameter);
        EXPECT_STREQ(LatestErrorDescription(), "White balance sample size must be in [1..10] range");
    }
    ASSERT_EQ(pick(Recipe(spec), 10, 10, 2), ErrorCode::Success) << LatestErrorDescription();
    // Each gain is green over that channel: 2000 / 1000 = 2 for red, 1 for green and 2000 / 4000 =
    // 0.5 for blue.
    EXPECT_FLOAT_EQ(r, 2.0f);
    EXPECT_FLOAT_EQ(g, 1.0f);
    EXPECT_FLOAT_EQ(b, 0.5f);

    // A crop at (100, 50) moves the same output point onto the neutral part.
    IceProcessSetup cropped = Recipe(spec);
    // Output point (10, 10) now sits at active (110, 60), past column 64. There all three channels
    // are 2000, so both gains are 1.
    cropped.x = 100, cropped.y = 50, cropped.width = 100, cropped.height = 100;
    ASSERT_EQ(pick(cropped, 10, 10, 2), ErrorCode::Success);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);
}

TEST_F(RunsTest, CanvasSizeIsTheActiveAreaTurnedByTheOrientation)
{
    CaptureSpec spec;
    auto opened = Open(PlainCapture(spec));
    int w = 0, h = 0;
    IceProcessSetup setup = Recipe(spec);
    StdoutCapture quiet;
    ASSERT_EQ(opened->image->GetCanvasSize(*core.context, setup, w, h), ErrorCode::Success);
    EXPECT_EQ(w, int(spec.activeWidth));
    EXPECT_EQ(h, int(spec.activeHeight));
    // Orientation 1 swaps the width and the height.
    setup.orientation = 1;
    ASSERT_EQ(opened->image->GetCanvasSize(*core.context, setup, w, h), ErrorCode::Success);
    EXPECT_EQ(w, int(spec.activeHeight));
    EXPECT_EQ(h, int(spec.activeWidth));
    setup.geometricCorrectionEnabled = true;  // and no calibration anywhere
    // GetCanvasSize also collects the geometric correction, so an enabled correction without a
    // calibration fails the call.
    EXPECT_EQ(opened->image->GetCanvasSize(*core.context, setup, w, h), ErrorCode::NotInitialized);
    EXPECT_STREQ(LatestErrorDescription(), "GeometricCorrection data was not possible to collect");
}

TEST(StageImageHandler, CopiesTheInnerRowsAndNamesTheFormat)
{
    struct Case {
        Nv::IC::EPixelFormat pixel;
        uint32_t format;
        uint16_t bits, samples;
    };
    // The format numbers the handler gives: Bayer16 and Gray16 both as 6, RGB16 as 2, RGB32F as 8
    // with 32-bit samples, and Gray8 as 1.
    const Case cases[] = {{Nv::IC::ePixelFormat_Bayer16, 6, 16, 1},
                          {Nv::IC::ePixelFormat_Gray16, 6, 16, 1},
                          {Nv::IC::ePixelFormat_RGB16, 2, 16, 3},
                          {Nv::IC::ePixelFormat_RGB32F, 8, 32, 3},
                          {Nv::IC::ePixelFormat_Gray8, 1, 8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pixel));
        Nv::IC::CImageBuffer image;
        image.SetFormatEx(3, 2, 1, c.pixel, 1);
        const int32_t pixelBytes = image.GetPixelByteSize();
        std::vector<uint8_t> inner;
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t i = 0; i < 3 * pixelBytes; ++i) {
                // 10 x y + i + 1 makes every byte of both rows distinct, so copied border or
                // padding bytes, or a row out of place, would show.
                image.GetInnerTopLeft(0, y)[i] = uint8_t(10 * y + i + 1);
                inner.push_back(uint8_t(10 * y + i + 1));
            }
        BitmapImageRep seen;
        std::vector<uint8_t> copied;
        std::string name;
        const StageImageCallback callback = [&](const char* n, BitmapImageRep* r) {
            seen = *r;
            name = n;
            copied.assign(r->data, r->data + r->byteSize);
        };
        // The handler returns -1 and passes the name through unchanged.
        EXPECT_EQ(WriteStageImage(callback, image, "Stage"), -1);
        EXPECT_EQ(name, "Stage");
        EXPECT_EQ(seen.format, c.format);
        EXPECT_EQ(seen.width, 3u);
        EXPECT_EQ(seen.height, 2u);
        EXPECT_EQ(seen.bitsPerSample, c.bits);
        EXPECT_EQ(seen.samplesPerPixel, c.samples);
        EXPECT_EQ(seen.colorSpace, 1u);
        // byteSize equals the packed inner rows, 2 x 3 x pixelBytes, with no padding.
        EXPECT_EQ(seen.byteSize, inner.size());
        EXPECT_EQ(copied, inner);
    }
}

TEST_F(RunsTest, StageHandlerIsInstalledForOneRunOnly)
{
    int calls = 0;
    const StageImageCallback callback = [&](const char*, BitmapImageRep*) { ++calls; };
    Nv::IC::CImageBuffer image;
    image.SetFormatEx(2, 2, 0, Nv::IC::ePixelFormat_Gray8, 1);
    {
        // The scope installs the handler on the generator for its lifetime. After the scope ends
        // the hook still runs but no longer reaches the callback.
        StageImageHandlerScope scope(core.Generator(), &callback);
        EXPECT_EQ(core.Generator().GetWriteImageHook()(image, "inside"), -1);
        EXPECT_EQ(calls, 1);
    }
    EXPECT_EQ(core.Generator().GetWriteImageHook()(image, "after"), -1);
    EXPECT_EQ(calls, 1);

    // An exception from the caller's allocation leaves the run with the lock
    // free and the handler gone.
    CaptureSpec spec;
    auto opened = Open(PlainCapture(spec));
    opened->image->SetStageImageCallback(&callback);
    IceProcessSetup setup = Recipe(spec, 1);
    // Throws from inside the run instead of returning a block.
    OutputAllocator throwing = [](unsigned) -> unsigned char* { throw std::runtime_error("client"); };
    BitmapImageRep out;
    bool thrown = false;
    {
        StdoutCapture quiet;
        try {
            opened->image->IceProcessToRGB(*core.context, core.pool, throwing, setup, &out, nullptr);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
    // Tried from another thread, because the recursive mutex would let this thread take it again
    // even if it were still held.
    std::thread other([] {
        std::unique_lock<std::recursive_mutex> lock(processMutex, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock());
    });
    other.join();
    // The handler set with SetStageImageCallback is gone too: the hook no longer calls it.
    EXPECT_EQ(core.Generator().GetWriteImageHook()(image, "after"), -1);
    EXPECT_EQ(calls, 1);
}

TEST(RunsWorkers, TheResultDoesNotDependOnTheWorkerCount)
{
    CaptureSpec spec;
    spec.sample = Textured;
    const std::vector<uint8_t> bytes = PlainCapture(spec);
    std::vector<uint8_t> first;
    for (unsigned workers : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        // Each worker count gets its own context and pool.
        CoreContext core(workers);
        OpenedCapture opened(bytes, &core.pool);
        IceProcessSetup setup = Recipe(spec, 2);
        setup.sharpeningEnabled = true;
        setup.sharpeningAmount = 1.0f;
        setup.noiseReductionEnabled = true;
        setup.luminanceNoiseReductionAmount = 0.5f;
        setup.colorNoiseReductionAmount = 0.5f;
        Blocks blocks;
        BitmapImageRep out;
        StdoutCapture quiet;
        ASSERT_EQ(opened.image->IceProcessToRGB(*core.context, core.pool, blocks.Allocator(), setup, &out, nullptr),
                  ErrorCode::Success);
        quiet.Finish();
        std::vector<uint8_t> result(out.data, out.data + out.byteSize);
        // The first run's bytes become the reference, and every later worker count must match them
        // exactly.
        if (first.empty()) first = result;
        else EXPECT_EQ(result, first);
    }
}
