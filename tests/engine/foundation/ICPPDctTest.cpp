// Block DCT: identities, the transposed coefficient layout, round trips,
// the 8-point pass against its operation sequence, and the transposes.
#include "engine/foundation/icpp/ICPPDct.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace Nv::IC;

namespace {

using Transform = void (*)(const float*, float*);

// One block size with its forward and inverse transforms.
struct Size {
    int n;
    Transform fwd, inv;
};
const Size kSizes[] = {{8, DCT::fDCT8x8_transposed, DCT::iDCT8x8_transposed},
                       {16, DCT::fDCT16x16_transposed, DCT::iDCT16x16_transposed}};

// Orthonormal 2-D DCT-II in double precision, F(u, v) with u the vertical
// frequency, straight from the cosine sums.
std::vector<double> ReferenceForward(const std::vector<float>& x, int n) {
    // The reference stores F(u, v) untransposed at f[u n + v], whereas the transforms under test
    // store it at index n v + u.
    std::vector<double> f(size_t(n) * n);
    for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
            // Orthonormal weights: sqrt(1 / n) for frequency 0 and sqrt(2 / n) otherwise.
            const double au = u ? std::sqrt(2.0 / n) : std::sqrt(1.0 / n);
            const double av = v ? std::sqrt(2.0 / n) : std::sqrt(1.0 / n);
            double s = 0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    s += x[size_t(r) * n + c] * std::cos(M_PI * (2 * r + 1) * u / (2.0 * n)) *
                         std::cos(M_PI * (2 * c + 1) * v / (2.0 * n));
            f[size_t(u) * n + v] = au * av * s;
        }
    return f;
}

// Each call seeds its own generator, so a given seed yields the same block on every run.
std::vector<float> RandomBlock(int n, unsigned seed, float lo = -1000.0f, float hi = 1000.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> b(size_t(n) * n);
    for (auto& v : b) v = d(rng);
    return b;
}

TEST(ICPPDct, ConstantBlockHasOnlyTheDcCoefficient) {
    for (const auto& s : kSizes) {
        std::vector<float> block(size_t(s.n) * s.n, 1.0f), coef(block.size()), back(block.size());
        s.fwd(block.data(), coef.data());
        // For an all-ones block the DC term is (1 / n) x n^2 = n, and every other coefficient
        // vanishes.
        EXPECT_NEAR(coef[0], float(s.n), 1e-5) << s.n;
        for (size_t i = 1; i < coef.size(); ++i) EXPECT_NEAR(coef[i], 0.0f, 1e-5) << s.n << " at " << i;
        s.inv(coef.data(), back.data());
        for (float v : back) EXPECT_NEAR(v, 1.0f, 1e-5) << s.n;
    }
}

// Rows each constant: only vertical frequencies, which the transposed layout
// puts in array row 0. Columns each constant: only array column 0.
TEST(ICPPDct, RowAndColumnConstantBlocks) {
    for (const auto& s : kSizes) {
        const int n = s.n;
        std::vector<float> rows(size_t(n) * n), cols(rows.size()), coef(rows.size());
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                // Each row is constant, but its value varies with r as a quadratic, so several
                // vertical frequencies are present.
                rows[size_t(r) * n + c] = float(r * r - 3 * r + 7);
                cols[size_t(r) * n + c] = float(5 * c - c * c / 2 + 1);
            }
        s.fwd(rows.data(), coef.data());
        // Only vertical frequencies with v = 0 are present, and the n v + u layout places them at
        // indices 0 to n - 1.
        for (int i = n; i < n * n; ++i) EXPECT_NEAR(coef[i], 0.0f, 2e-4) << n << " row-constant, index " << i;
        // Index 1 is u = 1, v = 0, which the quadratic makes clearly non-zero, so an all-zero
        // output cannot pass.
        EXPECT_GT(std::fabs(coef[1]), 1.0f);
        s.fwd(cols.data(), coef.data());
        for (int i = 0; i < n * n; ++i) {
            if (i % n != 0) {
                EXPECT_NEAR(coef[i], 0.0f, 2e-4) << n << " column-constant, index " << i;
            }
        }
        // Index n is u = 0, v = 1, the first horizontal frequency.
        EXPECT_GT(std::fabs(coef[n]), 1.0f);
    }
}

// The basis block of vertical frequency u and horizontal frequency v (unit
// norm) has the single coefficient 1 at index n v + u.
TEST(ICPPDct, BasisBlockLandsAtTheTransposedIndex) {
    for (const auto& s : kSizes) {
        const int n = s.n;
        // Pairs in both orders catch a swapped layout; for n = 8 the last pair is (7, 7).
        const int pairs[][2] = {{0, 1}, {1, 0}, {2, 5}, {5, 2}, {n - 1, 3}, {7, n - 1}};
        for (const auto& p : pairs) {
            const int u = p[0], v = p[1];
            // These weights give the basis block unit norm, so its only coefficient is exactly 1.
            const double au = u ? std::sqrt(2.0 / n) : std::sqrt(1.0 / n);
            const double av = v ? std::sqrt(2.0 / n) : std::sqrt(1.0 / n);
            std::vector<float> block(size_t(n) * n), coef(block.size());
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    block[size_t(r) * n + c] = float(au * av * std::cos(M_PI * (2 * r + 1) * u / (2.0 * n)) *
                                                     std::cos(M_PI * (2 * c + 1) * v / (2.0 * n)));
            s.fwd(block.data(), coef.data());
            for (int i = 0; i < n * n; ++i)
                EXPECT_NEAR(coef[i], i == n * v + u ? 1.0f : 0.0f, 1e-5) << "n=" << n << " u=" << u << " v=" << v
                                                                          << " index " << i;
        }
    }
}

TEST(ICPPDct, MatchesTheCosineSumsAndRoundTrips) {
    for (const auto& s : kSizes) {
        const int n = s.n;
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const auto block = RandomBlock(n, seed);
            std::vector<float> coef(block.size()), back(block.size());
            s.fwd(block.data(), coef.data());
            const auto ref = ReferenceForward(block, n);
            double energyIn = 0, energyOut = 0;
            for (int u = 0; u < n; ++u)
                for (int v = 0; v < n; ++v)
                    ASSERT_NEAR(coef[size_t(v) * n + u], ref[size_t(u) * n + v], 2e-3) << n << " " << u << "," << v;
            for (size_t i = 0; i < block.size(); ++i) {
                energyIn += double(block[i]) * block[i];
                energyOut += double(coef[i]) * coef[i];
            }
            // An orthonormal transform keeps the sum of squares, so the ratio must be 1.
            EXPECT_NEAR(energyOut / energyIn, 1.0, 1e-5);
            // The inverse takes the transposed layout back to samples within 2e-3.
            s.inv(coef.data(), back.data());
            for (size_t i = 0; i < block.size(); ++i) ASSERT_NEAR(back[i], block[i], 2e-3) << n << " at " << i;
        }
    }
}

TEST(ICPPDct, InPlaceGivesTheSameBits) {
    for (const auto& s : kSizes) {
        auto block = RandomBlock(s.n, 77);
        std::vector<float> coef(block.size()), back(block.size());
        s.fwd(block.data(), coef.data());
        auto inPlace = block;
        // Source and destination are the same buffer, and memcmp demands identical bits rather
        // than close values.
        s.fwd(inPlace.data(), inPlace.data());
        EXPECT_EQ(0, std::memcmp(inPlace.data(), coef.data(), coef.size() * sizeof(float)));
        s.inv(coef.data(), back.data());
        s.inv(inPlace.data(), inPlace.data());
        EXPECT_EQ(0, std::memcmp(inPlace.data(), back.data(), back.size() * sizeof(float)));
    }
}

// The 8-point passes written out one column at a time in plain scalar code,
// in the fixed order of operations: the vectorised transform must give the
// same bits.
void ScalarFwd8(float* x) {
    // Sums of mirrored sample pairs feed the even outputs, and the differences of the same pairs
    // feed the odd outputs.
    const float e = x[0] + x[7], f = x[3] + x[4], g = x[1] + x[6], h = x[2] + x[5];
    float X[8];
    X[0] = (e + f + (g + h)) * 0.35355338f;
    X[4] = (e + f - (g + h)) * 0.35355338f;
    X[2] = 0.46193975f * (e - f) + 0.19134171f * (g - h);
    X[6] = 0.19134171f * (e - f) - 0.46193975f * (g - h);
    const float p = 1.3870399f * (x[0] - x[7]) + 0.27589938f * (x[3] - x[4]);
    const float q = 1.1758755f * (x[1] - x[6]) + 0.78569496f * (x[2] - x[5]);
    const float s = 1.1758755f * (x[2] - x[5]) - 0.78569496f * (x[1] - x[6]);
    const float t = 0.27589938f * (x[0] - x[7]) - 1.3870399f * (x[3] - x[4]);
    X[1] = (p + q) * 0.35355338f;
    X[7] = (s + t) * 0.35355338f;
    // Outputs 3 and 5 come from a second butterfly on the remainders of p, q, s and t, taken after
    // 1 and 7.
    const float pp = (p - q) * 0.35355338f, sp = (s - t) * 0.35355338f;
    X[3] = (pp - sp) * 0.70710677f;
    X[5] = (pp + sp) * 0.70710677f;
    std::memcpy(x, X, sizeof X);
}

void ScalarInv8(float* X) {
    // The inverse rebuilds the even and odd parts from the coefficients, then combines them into
    // the eight samples in the order fixed here.
    const float f = 1.4142135f * X[0], g = 1.4142135f * X[4];
    const float h = 1.4142135f * (1.306563f * X[2] + 0.5411961f * X[6]);
    const float e = 1.4142135f * (0.5411961f * X[2] - 1.306563f * X[6]);
    const float K = 1.3870399f * X[1] + 0.27589938f * X[7], L = 1.1758755f * X[3] + 0.78569496f * X[5];
    const float d = 1.1758755f * X[5] - 0.78569496f * X[3], c = 1.3870399f * X[7] - 0.27589938f * X[1];
    const float J = (f + g + h) * 0.25f, M = (K + L) * 0.35355338f;
    const float N = (f - g + (K - L)) * 0.35355338f, O = (e - (d + c)) * 0.35355338f;
    const float H = (f + g - h) * 0.35355338f, P = (d - c) * 0.5f;
    const float F = (f - g - (K - L)) * 0.35355338f, E = (e + (d + c)) * 0.35355338f;
    const float x[8] = {J + M, (N + O) * 0.70710677f, (N - O) * 0.70710677f, (H + P) * 0.70710677f,
                        (H - P) * 0.70710677f, (F - E) * 0.70710677f, (E + F) * 0.70710677f, J - M};
    std::memcpy(X, x, sizeof x);
}

// Runs the pass down each of the 8 columns, transposes, then runs it down the columns again, so
// the second pass works along the original rows. With no final transpose, F(u, v) lands at index 8
// v + u, the layout under test.
void Scalar2D(const float* src, float* dst, void (*pass)(float*)) {
    float b[64];
    std::memcpy(b, src, sizeof b);
    for (int pass2 = 0; pass2 < 2; ++pass2) {
        for (int c = 0; c < 8; ++c) {
            float col[8];
            for (int r = 0; r < 8; ++r) col[r] = b[8 * r + c];
            pass(col);
            for (int r = 0; r < 8; ++r) b[8 * r + c] = col[r];
        }
        // The transpose happens only between the two passes.
        if (pass2 == 0)
            for (int r = 0; r < 8; ++r)
                for (int c = r + 1; c < 8; ++c) std::swap(b[8 * r + c], b[8 * c + r]);
    }
    std::memcpy(dst, b, sizeof b);
}

TEST(ICPPDct, EightPointEqualsTheScalarSequenceBitForBit) {
    for (unsigned seed = 100; seed < 140; ++seed) {
        // Samples reach +-65535, so that any difference in rounding shows up in the bits.
        const auto block = RandomBlock(8, seed, -65535.0f, 65535.0f);
        float got[64], want[64];
        DCT::fDCT8x8_transposed(block.data(), got);
        Scalar2D(block.data(), want, ScalarFwd8);
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << "forward, seed " << seed;
        // The inverse is fed the random block itself, because only bit agreement with the scalar
        // sequence is checked here, not a round trip.
        DCT::iDCT8x8_transposed(block.data(), got);
        Scalar2D(block.data(), want, ScalarInv8);
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << "inverse, seed " << seed;
    }
}

// The 16-point passes run eight columns at a time where the processor has
// AVX2 and four at a time otherwise: the same operations lane by lane, so
// both must give the same bits, whatever the alignment of the block and
// including extreme, tiny and subnormal samples.
TEST(ICPPDct, SixteenPointWideAndBaselineCopiesAgreeBitForBit) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> wide(-65535.0f, 65535.0f);
    const float extremes[] = {0.0f, -0.0f, 65535.0f, -65535.0f, 1e-40f, -1e-42f, 3.0e38f / 256.0f, 1.0f};
    // Eight spare floats let the block start at each of 8 offsets.
    std::vector<float> storage(256 + 8);
    for (int round = 0; round < 48; ++round) {
        const int shift = round % 8;  // the block starts 0 .. 7 floats past an aligned address
        float* block = storage.data() + shift;
        for (int i = 0; i < 256; ++i) {
            const unsigned r = rng();
            // The first 16 rounds use plain uniform samples. Later rounds mix in about one third
            // extremes (zeros of both signs, subnormals, a large value) and shrink about half of
            // the rest by 1e-3.
            block[i] = round < 16 ? wide(rng) : (r % 3 == 0 ? extremes[r % 8] : wide(rng) * (r % 2 ? 1e-3f : 1.0f));
        }
        for (auto transform : {DCT::fDCT16x16_transposed, DCT::iDCT16x16_transposed}) {
            float base[256], vec[256];
            // Switching AVX2 use off and then on runs both copies on the same block, and their
            // outputs must match bit for bit.
            ICPP::detail::UseAvx2ForTesting(false);
            transform(block, base);
            ICPP::detail::UseAvx2ForTesting(true);
            transform(block, vec);
            ASSERT_EQ(0, std::memcmp(base, vec, sizeof base)) << "round " << round;
        }
    }
    // Leaves the switch at true for whatever runs next.
    ICPP::detail::UseAvx2ForTesting(true);
}

TEST(ICPPDct, Transposes) {
    // 8 x 8 between strided blocks inside larger arrays.
    std::vector<float> a(12 * 8), b(10 * 8, -1.0f);
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(i);
    // With a source stride of 12 and a destination stride of 10, element (r, c) of a goes to (c,
    // r) of b.
    DCT::transpose8x8(a.data(), b.data(), 12, 10);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(b[size_t(c) * 10 + r], a[size_t(r) * 12 + c]);
    // Columns 8 and 9 of each destination row lie outside the block and keep their -1.
    for (int r = 0; r < 8; ++r)
        for (int c = 8; c < 10; ++c) EXPECT_EQ(b[size_t(r) * 10 + c], -1.0f);  // outside untouched

    float blk[64], orig[64];
    for (int i = 0; i < 64; ++i) orig[i] = blk[i] = float(i * 3 + 1);
    // The one-argument form transposes a contiguous 8 x 8 block in place.
    DCT::transpose8x8(blk);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(blk[8 * c + r], orig[8 * r + c]);

    // 16 x 16 with a wider stride; twice gives the block back.
    std::vector<float> big(16 * 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = float(i);
    const auto before = big;
    // Transposes in place with a stride of 20; columns 16 to 19 of each row lie outside the block.
    DCT::transpose16x16(big.data(), 20);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) EXPECT_EQ(big[size_t(c) * 20 + r], before[size_t(r) * 20 + c]);
    DCT::transpose16x16(big.data(), 20);
    // A second transpose restores the block, and equality over the whole array shows that the
    // columns outside it were left as they were.
    EXPECT_EQ(big, before);
}

}  // namespace
