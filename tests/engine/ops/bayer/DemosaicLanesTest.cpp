// The AVX2 site loops of both demosaicing passes against the baseline loops
// (the one-site formulas), bit for bit: region widths 1 to 70 (every length
// of a plane row, the short rows that take the one-site formulas, every tail
// of the sixteen- and eight-pixel loads and stores) and widths around one
// and two chunk widths (a full chunk followed by a narrow one), several
// heights (one and two chunks high among them), row starts
// shifted off the vector alignment, on random samples over the whole 16-bit
// range (runs of 0 and 65535 included) and on a textured scene that crosses
// the black level and the clipping level, and on a few close levels that
// make the classifier's sums tie. On a processor without AVX2 both
// runs take the baseline loops and the test compares them with themselves.
#include "engine/ops/bayer/ImgOpBayerDemosaic.h"

#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/Settings.h"
#include "engine/foundation/icpp/ICPPCommon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

constexpr int kGreenPad = CImgOpBayerDemosaicGreen::kPadding;
constexpr int kRedBluePad = CImgOpBayerDemosaicRedBlue::kPadding;

// Random: uniform samples with runs of 0, 65535 and near-black values.
// Textured: a scene crossing black and clipping. Levels: a few close levels,
// so that the direction sums and comparisons often tie.
enum class Data { Random, Textured, Levels };

// Sample c of whole-rectangle pixel (x, y) for the given kind of data.
uint16_t Sample(Data data, std::mt19937& rng, int x, int y, int c) {
    if (data == Data::Random) {
        const uint32_t r = rng();
        switch (r >> 29) {
            case 0: return 0;
            case 1: return 65535;
            case 2: return uint16_t(r & 511);
            default: return uint16_t(r);
        }
    }
    if (data == Data::Levels) return uint16_t(4000 + 3 * (rng() % 4));
    const double shade = std::sin(x * 0.37 + c) * std::cos(y * 0.29 - c);
    const double blocks = ((x / 5 + y / 3) & 1) ? 1.0 : -0.8;
    const double v = 30000 + 40000 * shade + 9000 * blocks + double(rng() % 2001) - 1000;
    return uint16_t(std::clamp(v, 0.0, 65535.0));
}

void Fill(TestImage& image, int channels, Data data, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < image.WholeHeight(); ++y)
        for (int x = 0; x < image.WholeWidth(); ++x)
            for (int c = 0; c < channels; ++c) image.Whole<uint16_t>(x, y, c) = Sample(data, rng, x, y, c);
}

// First differing sample of two w x h RGB16 images, or -1.
int FirstDifference(TestImage& a, TestImage& b, int w, int h) {
    for (int y = 0; y < h; ++y)
        if (std::memcmp(&a.At<uint16_t>(0, y), &b.At<uint16_t>(0, y), size_t(w) * 6) != 0)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    if (a.At<uint16_t>(x, y, c) != b.At<uint16_t>(x, y, c)) return (y * w + x) * 3 + c;
    return -1;
}

struct RunSettings {
    const char* name;
    float gains[3];
    int black;
    float readNoise, shotNoise;
};

// Mid-level defaults, and a noise model under which most of the textured
// scene is compensated, with gains above and below the green gain.
const RunSettings kSettings[] = {
    {"mid level", {2.1f, 1.0f, 1.45f}, 256, 5.0f, 1.0f},
    {"low signal", {0.8f, 1.3f, 3.7f}, 4000, 120.0f, 9.0f},
};

// Every width up to 70, then widths across the chunk boundaries.
std::vector<int> Widths() {
    std::vector<int> widths;
    for (int w = 1; w <= 70; ++w) widths.push_back(w);
    for (const int w : {126, 127, 128, 129, 130, 131, 142, 255, 256, 258}) widths.push_back(w);
    return widths;
}

template <class Operation>
void CompareLanes(int sourceChannels, int pad, EPixelFormat sourceFormat) {
    const int heights[] = {1, 2, 5, 17, 66};
    for (const auto& rs : kSettings) {
        Settings s;
        for (int k = 0; k < 3; ++k) s.mWhiteBalance[k] = rs.gains[k];
        s.mBlackLevel = rs.black;
        s.mReadNoise = rs.readNoise;
        s.mShotNoise = rs.shotNoise;
        Operation op;
        op.SetParameters(&s);
        for (const Data data : {Data::Random, Data::Textured, Data::Levels})
            for (const int h : heights)
                for (const int w : Widths()) {
                    const int shift = (w + h) % 5;
                    TestImage src(w, h, sourceFormat, Margins{pad + shift, pad, pad, pad});
                    Fill(src, sourceChannels, data, uint32_t(w * 131 + h));
                    TestImage wide(w, h, ePixelFormat_RGB16, Margins{shift, 0, 0, 0});
                    TestImage narrow(w, h, ePixelFormat_RGB16, Margins{shift, 0, 0, 0});
                    ICPP::detail::UseAvx2ForTesting(true);
                    op.Run(*src.get(), *wide.get(), nullptr);
                    ICPP::detail::UseAvx2ForTesting(false);
                    op.Run(*src.get(), *narrow.get(), nullptr);
                    ICPP::detail::UseAvx2ForTesting(true);
                    const int at = FirstDifference(wide, narrow, w, h);
                    if (at >= 0) {
                        ADD_FAILURE() << rs.name << ", data " << int(data) << ", " << w
                                      << " x " << h << ": pixel " << at / 3 % w << "," << at / 3 / w << " channel "
                                      << at % 3 << ": " << (&wide.At<uint16_t>(0, at / 3 / w))[at % (w * 3)]
                                      << " for " << (&narrow.At<uint16_t>(0, at / 3 / w))[at % (w * 3)];
                        return;
                    }
                }
    }
}

TEST(DemosaicLanes, GreenPassMatchesTheBaselineBitForBit) {
    if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    CompareLanes<CImgOpBayerDemosaicGreen>(1, kGreenPad, ePixelFormat_Bayer16);
}

TEST(DemosaicLanes, RedBluePassMatchesTheBaselineBitForBit) {
    if (!ICPP::detail::CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    CompareLanes<CImgOpBayerDemosaicRedBlue>(3, kRedBluePad, ePixelFormat_RGB16);
}

}  // namespace
