// The tetrahedral table's row loop, with the AVX2 copy and with the plain
// loop alone, against a per-pixel integer form written out here step by
// step: row widths 1-70 and rows of several batches of the vector loop,
// shifted row starts, random, smooth and extreme pixels (0 and 65535, both
// sides of every cell boundary), cubes of 33 and 64 nodes and uneven grids,
// tables sized to the byte so a read past either end shows under the
// address checker.
#include "engine/foundation/icpp/ICPPCommon.h"
#include "engine/ops/color/ImgOpTetrahedral.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Nv::IC;

namespace {

struct Table {
    uint32_t max[3];
    std::vector<uint16_t> nodes;  // exactly the grid's samples, red slowest
    const uint16_t* Node(uint32_t i, uint32_t j, uint32_t k) const {
        return nodes.data() + 3 * ((size_t(i) * (max[1] + 1) + j) * (max[2] + 1) + k);
    }
};

uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
}

Table RandomTable(uint32_t a, uint32_t b, uint32_t c, uint32_t seed) {
    Table t{{a, b, c}, std::vector<uint16_t>(size_t(3) * (a + 1) * (b + 1) * (c + 1))};
    for (uint16_t& v : t.nodes) v = uint16_t(Next(seed));
    return t;
}

// Neighbouring nodes as far apart as they can be: 0 and 65535 alternate.
Table CheckerTable(uint32_t n) {
    Table t{{n, n, n}, {}};
    for (uint32_t i = 0; i <= n; ++i)
        for (uint32_t j = 0; j <= n; ++j)
            for (uint32_t k = 0; k <= n; ++k)
                for (uint32_t ch = 0; ch < 3; ++ch) t.nodes.push_back((i + j + k + ch) % 2 ? 65535 : 0);
    return t;
}

// The lookup written out pixel by pixel: position N v + ((N v + 32800) >>
// 16) on each axis, upper index min(N, index + 1), the axes ordered by
// fraction, V1..V3 one step further along the largest, the two largest and
// all three, weights 65536 - fmax, fmax - fmid, fmid - fmin, fmin.
std::array<uint16_t, 3> Expected(const Table& t, const uint16_t* px) {
    uint32_t lower[3], upper[3];
    std::pair<uint32_t, int> fraction[3];
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t n = t.max[axis], nv = n * px[axis];
        const uint32_t p = nv + ((nv + 32800u) >> 16);
        lower[axis] = p >> 16;
        upper[axis] = std::min(n, lower[axis] + 1);
        fraction[axis] = {p & 0xFFFFu, axis};
    }
    std::sort(fraction, fraction + 3, [](const auto& x, const auto& y) { return x.first > y.first; });
    uint32_t at[3] = {lower[0], lower[1], lower[2]};
    const uint16_t* v[4];
    v[0] = t.Node(at[0], at[1], at[2]);
    for (int step = 0; step < 3; ++step) {
        at[fraction[step].second] = upper[fraction[step].second];
        v[step + 1] = t.Node(at[0], at[1], at[2]);
    }
    const uint32_t w[4] = {65536u - fraction[0].first, fraction[0].first - fraction[1].first,
                           fraction[1].first - fraction[2].first, fraction[2].first};
    std::array<uint16_t, 3> out{};
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = uint16_t((w[0] * v[0][ch] + w[1] * v[1][ch] + w[2] * v[2][ch] + w[3] * v[3][ch] + 32767u) >> 16);
    return out;
}

// Every value where the cell index of an axis with maximum n changes, with
// its neighbours, and the two ends of the range.
std::vector<uint16_t> BoundaryValues(uint32_t n) {
    std::vector<uint16_t> values = {0, 1, 65534, 65535};
    uint32_t previous = 0;
    for (uint32_t v = 0; v <= 65535; ++v) {
        const uint32_t nv = n * v, index = (nv + ((nv + 32800u) >> 16)) >> 16;
        if (index != previous) {
            for (int d = -2; d <= 1; ++d)
                if (int(v) + d >= 0 && int(v) + d <= 65535) values.push_back(uint16_t(int(v) + d));
            previous = index;
        }
    }
    return values;
}

enum class Kind { Random, Smooth, Extremes };

using AxisValues = std::array<std::vector<uint16_t>, 3>;

// Samples for a row of `count` pixels; `salt` varies them between rows.
// `boundaries` holds each axis' BoundaryValues.
std::vector<uint16_t> Samples(Kind kind, const AxisValues& boundaries, int count, uint32_t salt) {
    std::vector<uint16_t> s(size_t(3) * count);
    uint32_t state = salt * 2654435761u + 1;
    switch (kind) {
    case Kind::Random:
        for (uint16_t& v : s) v = uint16_t(Next(state));
        break;
    case Kind::Smooth:
        // Slow ramps at different rates: runs of pixels in one cell, then
        // a cell change on one axis or more.
        for (int x = 0; x < count; ++x)
            for (int ch = 0; ch < 3; ++ch)
                s[3 * x + ch] = uint16_t(salt * 977u * (ch + 1) + uint32_t(x) * (37u + 150u * ch));
        break;
    case Kind::Extremes: {
        // Per axis its boundary values, 0 and 65535, mixed across the
        // channels so whole groups land in the first or the top cell and
        // others straddle them.
        for (int x = 0; x < count; ++x) {
            const uint32_t pick = Next(state);
            for (int ch = 0; ch < 3; ++ch) {
                const auto& list = boundaries[size_t(ch)];
                switch ((pick >> (2 * ch)) & 3) {
                case 0: s[3 * x + ch] = 0; break;
                case 1: s[3 * x + ch] = 65535; break;
                default: s[3 * x + ch] = list[(salt * 131u + uint32_t(x) * 7u + uint32_t(ch) * 3u) % list.size()];
                }
            }
            // Whole runs of the darkest and the brightest pixel.
            if ((salt + uint32_t(x) / 8) % 5 == 0) s[3 * x] = s[3 * x + 1] = s[3 * x + 2] = 65535;
            if ((salt + uint32_t(x) / 8) % 7 == 0) s[3 * x] = s[3 * x + 1] = s[3 * x + 2] = 0;
        }
        break;
    }
    }
    return s;
}

// A two-row image whose inner rows start `shift` pixels into the buffer.
void Fill(CImageBuffer& image, int width, int shift, const std::vector<uint16_t>& rows) {
    image.SetFormatEx(width + shift + 1, 2, 0, ePixelFormat_RGB16, 32);
    image.Fill(0xA5);
    image.SetInnerRegion(SRegion{0, shift, width, 2});
    for (int y = 0; y < 2; ++y)
        std::memcpy(image.GetInnerTopLeft(0, y), rows.data() + size_t(3) * width * y, size_t(6) * width);
}

// Every width 1-70, then rows that the vector loop takes in more than one
// batch of 64 pixels (whole and partial batches, with and without a tail).
std::vector<int> Widths() {
    std::vector<int> widths;
    for (int width = 1; width <= 70; ++width) widths.push_back(width);
    for (int width : {72, 127, 128, 131, 136, 200}) widths.push_back(width);
    return widths;
}

// Compares apply against Expected over every width of Widths and row shift
// 0-3, the output in its own image or written over the input. Returns the
// first difference.
std::string FirstMismatch(const Table& t, Kind kind) {
    AxisValues boundaries;
    for (int axis = 0; axis < 3; ++axis) boundaries[size_t(axis)] = BoundaryValues(t.max[axis]);
    for (int width : Widths())
        for (int shift = 0; shift < 4; ++shift)
            for (bool inPlace : {false, true}) {
                const std::vector<uint16_t> rows = Samples(kind, boundaries, 2 * width, uint32_t(width * 4 + shift));
                CImageBuffer source, separate;
                Fill(source, width, shift, rows);
                Fill(separate, width, 3 - shift, std::vector<uint16_t>(rows.size(), 0x5A5A));
                CImageBuffer& destination = inPlace ? source : separate;
                if (!CImgOpTetrahedral::apply(source, destination, t.max[0], t.max[1], t.max[2], t.nodes.data()))
                    return "apply refused";
                for (int y = 0; y < 2; ++y) {
                    const auto* out = reinterpret_cast<const uint16_t*>(destination.GetInnerTopLeft(0, y));
                    for (int x = 0; x < width; ++x) {
                        const uint16_t* px = rows.data() + size_t(3) * (width * y + x);
                        const auto want = Expected(t, px);
                        if (!std::equal(want.begin(), want.end(), out + 3 * x))
                            return "width " + std::to_string(width) + " shift " + std::to_string(shift) +
                                   (inPlace ? " in place" : "") + " pixel " + std::to_string(x) + " row " +
                                   std::to_string(y) + ": (" + std::to_string(px[0]) + ", " + std::to_string(px[1]) +
                                   ", " + std::to_string(px[2]) + ") gave (" + std::to_string(out[3 * x]) + ", " +
                                   std::to_string(out[3 * x + 1]) + ", " + std::to_string(out[3 * x + 2]) +
                                   "), want (" + std::to_string(want[0]) + ", " + std::to_string(want[1]) + ", " +
                                   std::to_string(want[2]) + ")";
                    }
                }
                // Nothing beside the inner region is written.
                const int left = destination.GetInnerRegion().left;
                for (int y = 0; y < 2; ++y) {
                    const auto* row = static_cast<const uint8_t*>(destination.GetInnerTopLeft(0, y)) - 6 * left;
                    for (int b = 0; b < 6 * destination.GetWidth(); ++b)
                        if ((b < 6 * left || b >= 6 * (left + width)) && row[b] != 0xA5)
                            return "byte " + std::to_string(b) + " beside the row written, width " +
                                   std::to_string(width) + " shift " + std::to_string(shift);
                }
            }
    return "";
}

class TetrahedralRow : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ICPP::detail::UseAvx2ForTesting(GetParam()); }
    void TearDown() override { ICPP::detail::UseAvx2ForTesting(true); }
};

TEST_P(TetrahedralRow, CubesOf33And64NodesGiveTheIntegerLookupExactly) {
    const Table tables[] = {RandomTable(32, 32, 32, 3), RandomTable(63, 63, 63, 4), CheckerTable(63)};
    for (const Table& t : tables)
        for (Kind kind : {Kind::Random, Kind::Smooth, Kind::Extremes})
            EXPECT_EQ(FirstMismatch(t, kind), "") << "grid " << t.max[0] << " kind " << int(kind);
}

// Uneven grids, a single cell, a flat axis (maximum 0) and the largest
// maximum an axis may have.
TEST_P(TetrahedralRow, OtherGridsGiveTheIntegerLookupExactly) {
    const Table tables[] = {RandomTable(1, 1, 1, 5),  RandomTable(2, 3, 5, 6),  RandomTable(5, 1, 3, 7),
                            RandomTable(0, 2, 1, 8),  RandomTable(16, 0, 0, 9), RandomTable(65535, 0, 0, 10),
                            RandomTable(0, 0, 65535, 11)};
    for (const Table& t : tables)
        for (Kind kind : {Kind::Random, Kind::Smooth, Kind::Extremes})
            EXPECT_EQ(FirstMismatch(t, kind), "")
                << "grid " << t.max[0] << " x " << t.max[1] << " x " << t.max[2] << " kind " << int(kind);
}

INSTANTIATE_TEST_SUITE_P(Paths, TetrahedralRow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Avx2" : "Plain"; });

}  // namespace
