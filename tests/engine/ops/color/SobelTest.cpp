// The edge-magnitude operation: hand-worked magnitudes (with the running
// truncation of the luminance sums), the per-channel form, saturation of
// large magnitudes, neighbours at the image edge, tiling and the running
// statistics.
#include "engine/ops/color/ImgOpThresholdSobel.h"

#include "tests/support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Nv::IC;

namespace {

// Grey image whose columns from `edge` on hold `right`, the others `left`.
void VerticalEdge(CImageBuffer& image, int width, int height, int edge, uint16_t left, uint16_t right) {
    image.SetFormatEx(width, height, 0, ePixelFormat_RGB16, 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(x, y));
            p[0] = p[1] = p[2] = x >= edge ? right : left;
        }
}

std::vector<uint16_t> Pixel(const CImageBuffer& image, int x, int y) {
    const auto* p = reinterpret_cast<const uint16_t*>(image.GetInnerTopLeft(x, y));
    return {p[0], p[1], p[2]};
}

void ResetStatistics() { accR = accG = accB = 0; }

}  // namespace

// Columns 0..1 at 0, columns 2..4 at grey 5; the pixel (2, 2) just right of
// the edge. Gx adds the right-hand neighbours' terms 1.5, 2.95 and 0.55
// one at a time with truncation: 1, 3, 3, then 4, 6, 6, then 7, 9, 9, so
// Gx = 9 (not 15). Gy runs through the upper row subtracted (U and UR are
// grey 5): -1, -3, -3, -4, -6, -6, then the lower row added: -4, -1, 0,
// 1, 3, 3, so Gy = 3. M = 81 + 9 = 90 and the magnitude is 9.
TEST(SobelTest, LuminanceSumsTruncateAfterEveryTerm) {
    CImageBuffer source, destination;
    VerticalEdge(source, 5, 5, 2, 0, 5);
    destination.SetFormatEx(5, 5, 0, ePixelFormat_RGB16, 32);
    destination.Fill(0);
    // The single pixel (2, 2) as the tile.
    source.SetInnerRegion(2, 2, 1, 1);
    destination.SetInnerRegion(2, 2, 1, 1);
    ResetStatistics();
    CImgOpSobel().SobelLuminance(source, destination);
    EXPECT_EQ(Pixel(destination, 0, 0), std::vector<uint16_t>({9, 9, 9}));
    EXPECT_EQ(accR, 90u);
    EXPECT_EQ(accG, 90u);
    EXPECT_EQ(accB, 90u);
}

// A step of grey 1000: 300, 590 and 110 per neighbour are whole numbers, so
// Gx = 3000 on both sides of the edge, 0 elsewhere; Gy = 0 everywhere.
TEST(SobelTest, StepEdgeGivesThreeTimesTheStep) {
    CImageBuffer source, destination;
    VerticalEdge(source, 6, 4, 3, 0, 1000);
    destination.SetFormatEx(6, 4, 0, ePixelFormat_RGB16, 32);
    ResetStatistics();
    CImgOpSobel().Run(source, destination, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint16_t expected = (x == 2 || x == 3) ? 3000 : 0;
            EXPECT_EQ(Pixel(destination, x, y), std::vector<uint16_t>(3, expected)) << x << "," << y;
        }
    // 8 edge pixels of M = 9e6 over 24 pixels.
    EXPECT_EQ(accR, 8u * 9000000u / 24u);
}

// A full-scale edge: M is about (3 x 65535)^2, beyond 32 bits; the sample
// saturates at 65535 and the statistics keep the whole value.
TEST(SobelTest, LargeMagnitudesSaturateTheSample) {
    CImageBuffer source, destination;
    VerticalEdge(source, 4, 3, 2, 0, 65535);
    destination.SetFormatEx(4, 3, 0, ePixelFormat_RGB16, 32);
    source.SetInnerRegion(2, 1, 1, 1);
    destination.SetInnerRegion(2, 1, 1, 1);
    ResetStatistics();
    CImgOpSobel().SobelLuminance(source, destination);
    EXPECT_EQ(Pixel(destination, 0, 0), std::vector<uint16_t>(3, 65535));
    // Gx: each right-hand neighbour adds 19660.5, 38665.65, 7208.85 with
    // truncation: 19660, 58325, 65533, then 85193, 123858, 131066, then
    // 150726, 189391, 196599. Gy: the upper row (U and UR full scale) down
    // to -131066, then the lower row back up: -111405, -72739, -65530,
    // -45869, -7203, 5 (truncation toward zero does not cancel).
    EXPECT_EQ(accR, 196599ull * 196599ull + 25ull);
}

// Per channel in plain integers: a red edge of 100 and a blue edge of 7
// give 300 and 21 at the edge, green 0.
TEST(SobelTest, PerChannelFormUsesEachChannel) {
    CImageBuffer source, destination;
    source.SetFormatEx(4, 3, 0, ePixelFormat_RGB16, 32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            auto* p = reinterpret_cast<uint16_t*>(source.GetInnerTopLeft(x, y));
            p[0] = x >= 2 ? 100 : 0;
            p[1] = 500;
            p[2] = x >= 2 ? 7 : 0;
        }
    destination.SetFormatEx(4, 3, 0, ePixelFormat_RGB16, 32);
    ResetStatistics();
    CImgOpSobel().SobelRgb(source, destination);
    EXPECT_EQ(Pixel(destination, 1, 1), std::vector<uint16_t>({300, 0, 21}));
    EXPECT_EQ(Pixel(destination, 2, 1), std::vector<uint16_t>({300, 0, 21}));
    EXPECT_EQ(Pixel(destination, 0, 1), std::vector<uint16_t>({0, 0, 0}));
    // Six edge pixels of 90000 (red) and 441 (blue) over 12 pixels.
    EXPECT_EQ(accR, 6u * 90000u / 12u);
    EXPECT_EQ(accG, 0u);
    EXPECT_EQ(accB, 6u * 441u / 12u);
}

// Neighbours outside the image repeat its edge: a uniform image has no
// edge anywhere, its border pixels included.
TEST(SobelTest, ImageBorderRepeatsTheEdgePixels) {
    CImageBuffer source, destination;
    VerticalEdge(source, 5, 4, 0, 0, 40000);
    destination.SetFormatEx(5, 4, 0, ePixelFormat_RGB16, 32);
    destination.Fill(0xFF);
    CImgOpSobel().Run(source, destination, nullptr);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(destination, x, y), std::vector<uint16_t>(3, 0)) << x << "," << y;
}

// The magnitudes do not depend on the tiling: the base's 64 x 64 tiles over
// a band give what one call over the whole image gives.
TEST(SobelTest, TilingDoesNotChangeTheMagnitudes) {
    CImageBuffer source, tiled, whole;
    source.SetFormatEx(150, 70, 0, ePixelFormat_RGB16, 32);
    uint32_t state = 9;
    for (int64_t i = 0; i < source.GetTotalByteSize(); ++i) {
        state = state * 1664525u + 1013904223u;
        source.GetDataPtr()[i] = uint8_t(state >> 24);
    }
    tiled.SetFormatEx(150, 70, 0, ePixelFormat_RGB16, 32);
    whole.SetFormatEx(150, 70, 0, ePixelFormat_RGB16, 32);
    SRegion tile{0, 0, 150, 70};
    ProcessParameters parameters(nullptr, &tile, {}, nullptr, 0);
    CImgOpSobel op;
    op.Run_tiled(source, tiled, &parameters);
    op.SobelLuminance(source, whole);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 150; ++x) ASSERT_EQ(Pixel(tiled, x, y), Pixel(whole, x, y)) << x << "," << y;
}

TEST(SobelTest, EmptyTileAndOtherFormatsLeaveEverythingAlone) {
    CImageBuffer source, destination, grey;
    VerticalEdge(source, 4, 4, 2, 0, 1000);
    destination.SetFormatEx(4, 4, 0, ePixelFormat_RGB16, 32);
    destination.Fill(0x11);
    accR = accG = accB = 1234;
    source.SetInnerRegion(0, 0, 0, 4);
    destination.SetInnerRegion(0, 0, 0, 4);
    CImgOpSobel().SobelLuminance(source, destination);
    CImgOpSobel().SobelRgb(source, destination);
    EXPECT_EQ(accR, 1234u);
    EXPECT_EQ(accB, 1234u);

    grey.SetFormatEx(4, 4, 0, ePixelFormat_Gray16, 32);
    source.ResetInnerRegion();
    destination.ResetInnerRegion();
    ostrel_test::StdoutCapture capture;
    CImgOpSobel().Run(grey, destination, nullptr);
    EXPECT_EQ(capture.Finish(), "Sobel: unsupported pixel format");
    const uint8_t* bytes = destination.GetDataPtr();
    for (int64_t i = 0; i < destination.GetTotalByteSize(); ++i) ASSERT_EQ(bytes[i], 0x11);
    EXPECT_EQ(accG, 1234u);

    CImgOpSobel op;
    EXPECT_EQ(op.GetName(), "Sobel");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
}
