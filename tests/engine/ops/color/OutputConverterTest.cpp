// The format changes of the colour chain's tail: byte layouts, clamping of
// the float conversion (NaN included), padding left alone, format refusal
// and tiling.
#include "engine/ops/color/ImgOpOutputConverter.h"

#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <limits>
#include <memory>
#include <vector>

using namespace Nv::IC;

namespace {

// A padded image whose every byte (padding included) holds `fill`.
void Blank(CImageBuffer& image, int width, int height, int padding, EPixelFormat format, uint8_t fill) {
    // The same padding goes on every side; Fill then writes `fill` over the whole storage, padding
    // included, so any byte a converter changes stands out against it.
    image.SetFormatEx(width, height, padding, format, 32);
    image.Fill(fill);
}

template <class T>
void SetPixel(CImageBuffer& image, int x, int y, std::initializer_list<T> samples) {
    // The caller passes as many samples as the format has channels, in channel order; more would
    // run into the next pixel.
    auto* p = reinterpret_cast<T*>(image.GetInnerTopLeft(x, y));
    std::copy(samples.begin(), samples.end(), p);
}

template <class T>
std::vector<T> GetPixel(const CImageBuffer& image, int x, int y) {
    const auto* p = reinterpret_cast<const T*>(image.GetInnerTopLeft(x, y));
    // Reads GetPixelChannels samples of type T, so T has to be the sample type of the image's
    // format.
    return std::vector<T>(p, p + image.GetPixelChannels());
}

// Every byte of the whole rectangle.
std::vector<uint8_t> Bytes(const CImageBuffer& image) {
    // Runs from GetDataPtr over GetTotalByteSize, so comparing two of these also compares padding
    // and anything between rows.
    return std::vector<uint8_t>(image.GetDataPtr(), image.GetDataPtr() + image.GetTotalByteSize());
}

// One converter of the table: its factory, the format it writes, and the exact bytes expected for
// the test pixel.
struct Converter {
    const char* name;
    std::function<std::unique_ptr<CImageOperationBase>()> make;
    EPixelFormat output;
    // The bytes written for the 16-bit pixel (0x1234, 0xABFF, 0x01FF).
    std::vector<uint8_t> bytes;
};

// The samples are copied in memory order, so the expected 16-bit output follows the host's byte
// order (0x1234 is stored as 0x34, 0x12 on a little-endian host).
std::vector<uint8_t> AsBytes(std::initializer_list<uint16_t> samples) {
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.begin(), out.size());
    return out;
}

const std::vector<Converter>& OutputConverters() {
    // Worked bytes: the high bytes are 0x12, 0xAB and 0x01; ConvertToBgr writes them reversed, and
    // Convert puts 0xFF before red, green and blue.
    static const std::vector<Converter> kConverters = {
        {"ConvertToBgr", [] { return std::make_unique<CImgOpConvertToBgr>(); }, ePixelFormat_RGB8,
         {0x01, 0xAB, 0x12}},
        {"ConvertToRgb", [] { return std::make_unique<CImgOpConvertToRgb>(); }, ePixelFormat_RGB8,
         {0x12, 0xAB, 0x01}},
        {"ConvertToRgb16", [] { return std::make_unique<CImgOpConvertToRgb16>(); }, ePixelFormat_RGB16,
         AsBytes({0x1234, 0xABFF, 0x01FF})},
        {"Convert", [] { return std::make_unique<CImgOpConvert>(); }, ePixelFormat_RGBA8, {0xFF, 0x12, 0xAB, 0x01}},
    };
    // Built once on first call and shared by the layout, tiling and empty-tile tests.
    return kConverters;
}

}  // namespace

// High bytes only (0x01FF gives 1, 0xABFF gives 0xAB: no rounding up), in
// each converter's order; every other pixel and the padding stay.
TEST(OutputConverterTest, ByteLayoutOfEachConverter) {
    for (const Converter& c : OutputConverters()) {
        CImageBuffer source, destination, untouched;
        // Only pixel (1, 1) is set, so every other inner pixel of the source is black.
        Blank(source, 3, 2, 2, ePixelFormat_RGB16, 0);
        SetPixel<uint16_t>(source, 1, 1, {0x1234, 0xABFF, 0x01FF});
        // Both get the same format, padding and fill; `untouched` is never run and serves as the
        // reference for the border.
        Blank(destination, 3, 2, 1, c.output, 0xEE);
        Blank(untouched, 3, 2, 1, c.output, 0xEE);
        auto op = c.make();
        EXPECT_EQ(op->GetName(), c.name);
        EXPECT_EQ(op->GetOutputFormat(), c.output);
        // Called directly with no parameters, so the converter sees one whole inner region and no
        // tiling.
        op->Run(source, destination, nullptr);

        const auto* written = destination.GetInnerTopLeft(1, 1);
        EXPECT_EQ(std::vector<uint8_t>(written, written + c.bytes.size()), c.bytes) << c.name;
        // Black pixels: 255 then zeros for the four-channel form, else zeros.
        const auto* black = destination.GetInnerTopLeft(0, 0);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(black[i], c.output == ePixelFormat_RGBA8 && i == 0 ? 0xFF : 0) << c.name << " byte " << i;
        // Outside the inner region nothing changed.
        destination.ResetInnerRegion();
        untouched.ResetInnerRegion();
        for (int y = 0; y < destination.GetHeight(); ++y) {
            for (int x = 0; x < destination.GetWidth(); ++x) {
                if (y != 0 && y != destination.GetHeight() - 1 && x != 0 && x != destination.GetWidth() - 1) continue;
                EXPECT_EQ(std::memcmp(destination.GetInnerTopLeft(x, y), untouched.GetInnerTopLeft(x, y),
                                      size_t(destination.GetPixelByteSize())),
                          0)
                    << c.name << " padding " << x << "," << y;
            }
        }
    }
}

// Every 16-bit value reaches the 8-bit outputs as its high byte.
TEST(OutputConverterTest, EightBitOutputsKeepTheHighByteOfEveryValue) {
    CImageBuffer source;
    // With v = y * 256 + x, each of the 65536 values appears once in channel 0; 65535 - v and v ^
    // 0x5555 are permutations, so channels 1 and 2 cover every value too.
    Blank(source, 256, 256, 0, ePixelFormat_RGB16, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint16_t v = uint16_t(y * 256 + x);
            SetPixel<uint16_t>(source, x, y, {v, uint16_t(65535 - v), uint16_t(v ^ 0x5555)});
        }
    CImageBuffer rgb, bgr, rgba;
    Blank(rgb, 256, 256, 0, ePixelFormat_RGB8, 0);
    Blank(bgr, 256, 256, 0, ePixelFormat_RGB8, 0);
    Blank(rgba, 256, 256, 0, ePixelFormat_RGBA8, 0);
    CImgOpConvertToRgb().Run(source, rgb, nullptr);
    CImgOpConvertToBgr().Run(source, bgr, nullptr);
    CImgOpConvert().Run(source, rgba, nullptr);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const auto s = GetPixel<uint16_t>(source, x, y);
            // Plain shift with no rounding: 0x01FF gives 1, not 2.
            const std::vector<uint8_t> hi = {uint8_t(s[0] >> 8), uint8_t(s[1] >> 8), uint8_t(s[2] >> 8)};
            ASSERT_EQ(GetPixel<uint8_t>(rgb, x, y), hi);
            ASSERT_EQ(GetPixel<uint8_t>(bgr, x, y), std::vector<uint8_t>({hi[2], hi[1], hi[0]}));
            ASSERT_EQ(GetPixel<uint8_t>(rgba, x, y), std::vector<uint8_t>({255, hi[0], hi[1], hi[2]}));
        }
}

TEST(OutputConverterTest, FloatToSixteenBitsLimitsAndTruncates) {
    struct Case {
        float in;
        uint16_t out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Above 65535 (infinity included) clamps to 65535, fractions are truncated toward zero
    // (65534.9 gives 65534, 1.9 gives 1), and negatives, minus infinity and NaN of either sign
    // give 0.
    const Case cases[] = {{65535.0f, 65535}, {65535.5f, 65535}, {70000.0f, 65535}, {inf, 65535},
                          {65534.9f, 65534}, {1.9f, 1},          {0.99f, 0},         {0.0f, 0},
                          {-0.0f, 0},        {-0.5f, 0},         {-inf, 0},          {nan, 0},
                          {-nan, 0},         {12345.0f, 12345}};
    const int n = int(std::size(cases));
    CImageBuffer source, destination;
    Blank(source, n, 1, 1, ePixelFormat_RGB32F, 0);
    Blank(destination, n, 1, 1, ePixelFormat_RGB16, 0xEE);
    // Each case in a different channel position.
    for (int i = 0; i < n; ++i) {
        auto* p = reinterpret_cast<float*>(source.GetInnerTopLeft(i, 0));
        p[0] = p[1] = p[2] = 100.0f;
        // i % 3 rotates the cases through channels 0, 1 and 2; the other two channels hold 100,
        // which converts exactly.
        p[i % 3] = cases[i].in;
    }
    CImgOpConvert32fTo16 op;
    EXPECT_EQ(op.GetName(), "Convert32fTo16");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    op.Run(source, destination, nullptr);
    for (int i = 0; i < n; ++i) {
        const auto px = GetPixel<uint16_t>(destination, i, 0);
        EXPECT_EQ(px[i % 3], cases[i].out) << "input " << cases[i].in;
        // The neighbouring channel has to come out as exactly 100, so a case must not leak into
        // another channel.
        EXPECT_EQ(px[(i + 1) % 3], 100);
    }
}

TEST(OutputConverterTest, SixteenBitsToFloatIsExactForEveryValue) {
    CImageBuffer source, floats, back;
    // 256 x 86 x 3 = 66048 samples, more than 65536, so uint16_t(i) wraps and every 16-bit value
    // appears at least once.
    Blank(source, 256, 86, 0, ePixelFormat_RGB16, 0);
    // Padding 2 on the float image, so its pixel addresses differ from the packed source and the
    // converter has to follow the inner region.
    Blank(floats, 256, 86, 2, ePixelFormat_RGB32F, 0);
    Blank(back, 256, 86, 0, ePixelFormat_RGB16, 0);
    auto* samples = reinterpret_cast<uint16_t*>(source.GetDataPtr());
    for (int i = 0; i < 256 * 86 * 3; ++i) samples[i] = uint16_t(i);  // every value, rows are packed
    CImgOpConvert16To32f toFloat;
    EXPECT_EQ(toFloat.GetName(), "Convert16To32f");
    EXPECT_EQ(toFloat.GetOutputFormat(), ePixelFormat_RGB32F);
    toFloat.Run(source, floats, nullptr);
    for (int y = 0; y < 86; ++y)
        for (int x = 0; x < 256; ++x) {
            const auto s = GetPixel<uint16_t>(source, x, y);
            const auto f = GetPixel<float>(floats, x, y);
            // A float holds every integer up to 2^24 exactly, so each 16-bit value must convert
            // without error.
            for (int c = 0; c < 3; ++c) ASSERT_EQ(f[c], float(s[c]));
        }
    CImgOpConvert32fTo16().Run(floats, back, nullptr);
    // Integral floats within range come back unchanged, so the round trip has to reproduce every
    // source byte.
    EXPECT_EQ(Bytes(back), Bytes(source));
}

namespace {

// Runs `op` tile by tile over the inner regions, as a tiler would.
void RunInTiles(CImageOperationBase& op, CImageBuffer& source, CImageBuffer& destination, int tileWidth,
                int tileHeight) {
    // The full inner regions are saved so that each tile can be set relative to them and restored
    // at the end.
    const SRegion s = source.GetInnerRegion(), d = destination.GetInnerRegion();
    for (int y = 0; y < s.height; y += tileHeight)
        for (int x = 0; x < s.width; x += tileWidth) {
            // The last tile of a row or column is cut short: 150 wide in 64-wide tiles gives 64,
            // 64 and 22.
            const int w = std::min(tileWidth, s.width - x), h = std::min(tileHeight, s.height - y);
            source.SetInnerRegion(s.left + x, s.top + y, w, h);
            // Source and destination step together even though their paddings differ (2 and 1).
            destination.SetInnerRegion(d.left + x, d.top + y, w, h);
            op.Run(source, destination, nullptr);
        }
    // Restored so that the next tiling starts again from the whole band.
    source.SetInnerRegion(s);
    destination.SetInnerRegion(d);
}

}  // namespace

// Any tiling of a padded band gives the same bytes as the band in one
// piece (which is how Run_tiled hands it over).
TEST(OutputConverterTest, TilingDoesNotChangeTheResult) {
    for (const Converter& c : OutputConverters()) {
        CImageBuffer source, whole;
        source.SetFormatEx(150, 70, 2, ePixelFormat_RGB16, 32);
        uint32_t state = 77;
        // The linear congruential step fills every byte, padding included, with a fixed
        // pseudo-random sequence, so the tiles meet many different values.
        for (int64_t i = 0; i < source.GetTotalByteSize(); ++i) {
            state = state * 1664525u + 1013904223u;
            source.GetDataPtr()[i] = uint8_t(state >> 24);
        }
        Blank(whole, 150, 70, 1, c.output, 0xEE);
        auto op = c.make();
        SRegion band{0, 0, 150, 70};
        // No settings; the band's origin is (0, 0).
        ProcessParameters parameters(nullptr, &band, {}, nullptr, 0);
        op->Run_tiled(source, whole, &parameters);
        // Large square tiles, small tiles (7 does not divide 150) and single full rows.
        for (auto [w, h] : {std::pair{64, 64}, std::pair{7, 5}, std::pair{150, 1}}) {
            CImageBuffer tiled;
            Blank(tiled, 150, 70, 1, c.output, 0xEE);
            RunInTiles(*op, source, tiled, w, h);
            // Bytes covers the padding too, so a tile that wrote outside its region would also
            // fail here.
            EXPECT_EQ(Bytes(tiled), Bytes(whole)) << c.name << " in " << w << " x " << h << " tiles";
        }
    }
}

TEST(OutputConverterTest, EmptyTilesWriteNothing) {
    for (const Converter& c : OutputConverters()) {
        CImageBuffer source, destination;
        Blank(source, 4, 4, 0, ePixelFormat_RGB16, 0x11);
        Blank(destination, 4, 4, 0, c.output, 0xEE);
        // One region of zero width and one of zero height; each run uses a fresh operation.
        for (SRegion region : {SRegion{0, 0, 0, 4}, SRegion{0, 0, 4, 0}}) {
            source.SetInnerRegion(region);
            destination.SetInnerRegion(region);
            c.make()->Run(source, destination, nullptr);
        }
        const auto bytes = Bytes(destination);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xEE; })) << c.name;
    }
}

// A source or destination of another format is reported and not touched.
TEST(OutputConverterTest, OtherFormatsAreReportedAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CImageOperationBase>()> make;
        EPixelFormat source, destination;
    };
    // Each case has at least one wrong format: ConvertToBgr and Convert16To32f get a source of the
    // wrong format, ConvertToRgb and Convert a destination of the wrong layout, ConvertToRgb16 a
    // float source, and Convert32fTo16 an 8-bit destination.
    const Case cases[] = {
        {"ConvertToBgr", [] { return std::make_unique<CImgOpConvertToBgr>(); }, ePixelFormat_RGB8, ePixelFormat_RGB8},
        {"ConvertToRgb", [] { return std::make_unique<CImgOpConvertToRgb>(); }, ePixelFormat_RGB16,
         ePixelFormat_RGBA8},
        {"ConvertToRgb16", [] { return std::make_unique<CImgOpConvertToRgb16>(); }, ePixelFormat_RGB32F,
         ePixelFormat_RGB16},
        {"Convert", [] { return std::make_unique<CImgOpConvert>(); }, ePixelFormat_RGB16, ePixelFormat_RGB8},
        {"Convert16To32f", [] { return std::make_unique<CImgOpConvert16To32f>(); }, ePixelFormat_RGB32F,
         ePixelFormat_RGB32F},
        {"Convert32fTo16", [] { return std::make_unique<CImgOpConvert32fTo16>(); }, ePixelFormat_RGB32F,
         ePixelFormat_RGB8},
    };
    for (const Case& c : cases) {
        CImageBuffer source, destination;
        Blank(source, 5, 3, 0, c.source, 0x11);
        Blank(destination, 5, 3, 0, c.destination, 0xEE);
        ostrel_test::StdoutCapture capture;
        c.make()->Run(source, destination, nullptr);
        // The captured text must match exactly, so the message ends with no newline.
        EXPECT_EQ(capture.Finish(), std::string(c.name) + ": unsupported pixel format");
        const auto bytes = Bytes(destination);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xEE; })) << c.name;
    }
}
