// The exposure warning: highlight (2) and shadow (4) bits in the overlay
// mask at worked levels, earlier bits kept, the image untouched, padded
// geometry and tiling, and a band without a usable mask.
#include "engine/ops/color/ImgOpThreshold.h"

#include "engine/foundation/Settings.h"
#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using namespace Nv::IC;

namespace {

// A band of 16-bit RGB pixels and its overlay mask with the same geometry.
struct Band {
    CImageBuffer image;
    CImageBuffer mask;  // owned storage; the parameters get a view on it

    // Both buffers get the same width, height and padding, so inner pixel (x, y) of the image and
    // of the mask sit at the same inner coordinates; both start at zero, so any mask bit
    // afterwards was set by the operation.
    Band(int width, int height, int padding) {
        image.SetFormatEx(width, height, padding, ePixelFormat_RGB16, 32);
        image.Fill(0);
        mask.SetFormatEx(width, height, padding, ePixelFormat_Gray8, 32);
        mask.Fill(0);
    }
    // Coordinates are relative to the image's current inner region, so after ResetInnerRegion the
    // same call reaches into the padding, which the padded test uses.
    void Set(int x, int y, uint16_t r, uint16_t g, uint16_t b) {
        auto* p = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(x, y));
        p[0] = r, p[1] = g, p[2] = b;
    }
    uint8_t Mask(int x, int y) const { return *mask.GetInnerTopLeft(x, y); }

    // Runs the operation through the base tiling with these levels.
    std::string Run(int over, int under) {
        Settings settings;
        settings.mOverLevel = over;
        settings.mUnderLevel = under;
        // The tile covers the whole inner region from its origin, so Run_tiled sees the band as a
        // single piece.
        SRegion tile{0, 0, image.GetInnerWidth(), image.GetInnerHeight()};
        ProcessParameters parameters(&settings, &tile, {}, nullptr, 0);
        // The mask is attached by reference, so the operation's writes land in this band's mask,
        // where Mask reads them back.
        parameters.mOverlayMask.SetReference(mask, true);
        CImageBuffer destination;  // never touched
        // Finish returns what was printed during the run; an empty string means nothing was
        // reported.
        ostrel_test::StdoutCapture capture;
        CImgOpThreshold().Run_tiled(image, destination, &parameters);
        return capture.Finish();
    }

    // Runs the operation tile by tile over the inner region, as a tiler
    // with these tile sizes would.
    void RunInTiles(int over, int under, int tileWidth, int tileHeight) {
        Settings settings;
        settings.mOverLevel = over;
        settings.mUnderLevel = under;
        // The tile stays all zero here; the pixels for each call are chosen by moving the image's
        // inner region before it.
        SRegion tile{0, 0, 0, 0};
        ProcessParameters parameters(&settings, &tile, {}, nullptr, 0);
        parameters.mOverlayMask.SetReference(mask, true);
        CImageBuffer destination;
        CImgOpThreshold op;
        const SRegion inner = image.GetInnerRegion();
        for (int y = 0; y < inner.height; y += tileHeight)
            for (int x = 0; x < inner.width; x += tileWidth) {
                // The last tile of a row or column is clipped: a width of 150 in tiles of 64 gives
                // tiles at 0, 64 and 128, of widths 64, 64 and 22.
                image.SetInnerRegion(inner.left + x, inner.top + y, std::min(tileWidth, inner.width - x),
                                     std::min(tileHeight, inner.height - y));
                op.Run(image, destination, &parameters);
            }
        // Restoring the full inner region lets later inner-coordinate reads address the whole band
        // again.
        image.SetInnerRegion(inner);
    }
};

}  // namespace

TEST(ThresholdTest, MarksHighlightsAndShadowsAtTheWorkedLevels) {
    struct Case {
        const char* what;
        int over, under;
        uint16_t r, g, b;
        uint8_t mask;
    };
    // Levels are 8-bit and are compared with the largest channel times 256: a highlight needs
    // largest > over * 256 (200 gives 51200, so 51200 is none and 51201 is one), a shadow needs
    // largest < under * 256 (10 gives 2560, so 2559 is one and 2560 is none).
    const Case cases[] = {
        {"largest channel at 200 x 256", 200, -1, 51200, 100, 0, 0},
        {"one code value above", 200, -1, 100, 51201, 0, 2},
        {"blue above", 200, -1, 0, 0, 65535, 2},
        {"largest 2559 below 10 x 256", -1, 10, 2559, 2000, 0, 4},
        {"largest 2560 is no shadow", -1, 10, 0, 2560, 100, 0},
        {"over -1: highlights off", -1, 10, 65535, 65535, 65535, 0},
        {"over 0: any channel above 0", 0, 5, 0, 0, 40000, 2},
        {"over 0: black is no highlight", 0, -1, 0, 0, 0, 0},
        {"both bits", 0, 10, 1, 1, 1, 6},
        {"under 0 marks no shadow", -1, 0, 0, 0, 0, 0},
        {"negative under marks no shadow", 255, -7, 0, 0, 0, 0},
        {"over 256: 65535 is no highlight", 256, -1, 65535, 65535, 65535, 0},
        {"over 255: 65280 is none", 255, -1, 65280, 0, 0, 0},
        {"over 255: 65281 is one", 255, -1, 0, 65281, 0, 2},
        {"under 256: every pixel is a shadow", -1, 256, 65535, 65535, 65535, 4},
        // Levels far outside 0..255 stay defined (no 32-bit overflow).
        {"huge over level", INT_MAX, -1, 65535, 65535, 65535, 0},
        {"huge under level", -1, INT_MAX, 65535, 65535, 65535, 4},
        {"most negative over level", INT_MIN, INT_MIN, 65535, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Only pixel (1, 1) is set; the other five pixels stay black.
        Band band(3, 2, 0);
        band.Set(1, 1, c.r, c.g, c.b);
        band.Run(c.over, c.under);
        EXPECT_EQ(band.Mask(1, 1), c.mask) << c.what;
    }
}

TEST(ThresholdTest, KeepsEarlierBitsAndLeavesTheImageAlone) {
    Band band(4, 1, 0);
    band.Set(0, 0, 65535, 0, 0);  // highlight
    band.Set(1, 0, 10, 10, 10);   // shadow
    band.Set(2, 0, 30000, 30000, 30000);
    band.Set(3, 0, 65535, 0, 0);
    // The first three mask bytes start at 8; the last starts at 0x12, which is 16 | 2, so its
    // highlight bit is already present.
    for (int x = 0; x < 4; ++x) *band.mask.GetInnerTopLeft(x, 0) = x == 3 ? 0x12 : 8;
    // A copy of the whole image storage, padding included, proves afterwards that no byte changed.
    const std::vector<uint8_t> before(band.image.GetDataPtr(),
                                      band.image.GetDataPtr() + band.image.GetTotalByteSize());
    band.Run(200, 10);
    // Pixel 0's largest channel is 65535, above 200 * 256 = 51200. Pixel 1's is 10, below 10 * 256
    // = 2560. Pixel 2's is 30000, which lies between the two and only keeps its 8.
    EXPECT_EQ(band.Mask(0, 0), 8 | 2);
    EXPECT_EQ(band.Mask(1, 0), 8 | 4);
    EXPECT_EQ(band.Mask(2, 0), 8);
    EXPECT_EQ(band.Mask(3, 0), 0x12);  // bit 2 already set
    EXPECT_TRUE(std::equal(before.begin(), before.end(), band.image.GetDataPtr()));
}

// A padded band, in one piece and in tiles: every inner pixel is judged on
// its own (the mask is addressed by the image's inner region), the mask's
// padding is never written.
TEST(ThresholdTest, PaddedBandInAnyTilingMatchesPerPixelVerdicts) {
    // A size of {0, 0} runs the band through Run_tiled in one piece. Tiles of 7 x 5 leave a last
    // column 3 wide (150 = 21 * 7 + 3) and divide the 70 rows exactly.
    for (auto [tileWidth, tileHeight] : {std::pair{0, 0}, std::pair{64, 64}, std::pair{7, 5}}) {
        Band band(150, 70, 3);
        uint32_t state = 5;
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 150; ++x) {
                // The red channel is the largest, so each pixel's verdict depends on base alone.
                state = state * 1664525u + 1013904223u;
                const uint16_t base = uint16_t(state >> 16);
                band.Set(x, y, base, uint16_t(base / 2), uint16_t(base / 3));
            }
        // Padding of the image full of highlights that must not leak.
        band.image.ResetInnerRegion();
        for (int y = 0; y < band.image.GetHeight(); ++y) {
            for (int x = 0; x < band.image.GetWidth(); ++x) {
                // This skips the inner 150 x 70 block, which starts 3 pixels in because of the
                // padding of 3.
                if (y >= 3 && y < 73 && x >= 3 && x < 153) continue;
                band.Set(x, y, 65535, 65535, 65535);
            }
        }
        // The inner region goes back to the band's own pixels, so the operation must ignore the
        // white padding around them.
        band.image.SetInnerRegion(3, 3, 150, 70);
        if (tileWidth == 0)
            band.Run(128, 32);
        else
            band.RunInTiles(128, 32, tileWidth, tileHeight);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 150; ++x) {
                const auto* p = reinterpret_cast<const uint16_t*>(band.image.GetInnerTopLeft(x, y));
                const int largest = std::max({p[0], p[1], p[2]});
                // A level of 128 gives a highlight above 32768, and a level of 32 gives a shadow
                // below 8192.
                const uint8_t expected = uint8_t((largest > 128 * 256 ? 2 : 0) | (largest < 32 * 256 ? 4 : 0));
                ASSERT_EQ(band.Mask(x, y), expected) << x << "," << y << " in tiles of " << tileWidth;
            }
        band.mask.ResetInnerRegion();
        // After the mask's reset, every byte outside the inner block must still hold the zero it
        // was filled with.
        for (int y = 0; y < band.mask.GetHeight(); ++y) {
            for (int x = 0; x < band.mask.GetWidth(); ++x) {
                if (y >= 3 && y < 73 && x >= 3 && x < 153) continue;
                ASSERT_EQ(*band.mask.GetInnerTopLeft(x, y), 0) << x << "," << y << " in tiles of " << tileWidth;
            }
        }
    }
}

TEST(ThresholdTest, EmptyTileMarksNothing) {
    Band band(4, 4, 0);
    band.Set(0, 0, 65535, 65535, 65535);
    // The tile is zero pixels wide, so even the white pixel at (0, 0), a highlight at level 0,
    // must stay unmarked, and nothing may be printed.
    band.image.SetInnerRegion(0, 0, 0, 4);
    EXPECT_EQ(band.Run(0, 10), "");
    band.image.SetInnerRegion(0, 0, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(band.Mask(x, y), 0);
}

// Without a mask, with a mask of another format or one smaller than the
// image the band is reported once and nothing is written.
TEST(ThresholdTest, BandWithoutAUsableMaskIsReportedOnce) {
    struct Case {
        const char* what;
        int maskWidth, maskHeight;
        EPixelFormat format;
        bool attach;
    };
    // The mask is either absent, of another format (Gray16), or smaller than the 130 x 70 image in
    // width or in height.
    const Case cases[] = {{"no mask", 0, 0, ePixelFormat_Gray8, false},
                          {"16-bit mask", 130, 70, ePixelFormat_Gray16, true},
                          {"mask too narrow", 100, 70, ePixelFormat_Gray8, true},
                          {"mask too short", 130, 69, ePixelFormat_Gray8, true}};
    for (const Case& c : cases) {
        CImageBuffer image, mask;
        image.SetFormatEx(130, 70, 0, ePixelFormat_RGB16, 32);
        // Every sample is 65535, so with an over level of 10 every pixel would be marked if the
        // mask were used.
        image.Fill(0xFF);
        Settings settings;
        settings.mOverLevel = 10;
        settings.mUnderLevel = 10;
        SRegion tile{0, 0, 130, 70};
        ProcessParameters parameters(&settings, &tile, {}, nullptr, 0);
        if (c.attach) {
            mask.SetFormatEx(c.maskWidth, c.maskHeight, 0, c.format, 32);
            mask.Fill(0);
            parameters.mOverlayMask.SetReference(mask, true);
        }
        CImageBuffer destination;
        ostrel_test::StdoutCapture capture;
        CImgOpThreshold().Run_tiled(image, destination, &parameters);
        // The string comparison is exact, so two copies of the message would fail it; the band is
        // reported once.
        EXPECT_EQ(capture.Finish(), "Threshold: no overlay mask for the image") << c.what;
        if (c.attach) {
            const uint8_t* bytes = mask.GetDataPtr();
            EXPECT_TRUE(std::all_of(bytes, bytes + mask.GetTotalByteSize(), [](uint8_t b) { return b == 0; }))
                << c.what;
        }
    }
}

TEST(ThresholdTest, DescribesItselfAsAnInSourceOperation) {
    CImgOpThreshold op;
    EXPECT_EQ(op.GetName(), "Threshold");
    // The operation works in its source and reports RGB16 output, which matches Run leaving the
    // destination buffer untouched.
    EXPECT_TRUE(op.OutputsInSrc());
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
}
