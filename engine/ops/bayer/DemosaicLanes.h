#pragma once
// Eight sites at a time: the lane types and helpers of the AVX2 site loops.
//
// The site formulas (DemosaicGreenSite.h, DemosaicRedBlueSite.h) are written
// for one site; the compiler does not turn their long bodies into clean
// eight-lane code by itself (it vectorises pieces of them across the sums
// of one site instead). The AVX2 loops therefore spell the same formulas out
// on lanes of eight sites, operation for operation in the same order, so
// that every lane computes the very value the one-site formula gives: the
// integer parts wrap and shift as 32-bit integers do, the float parts round
// once per operation (no contraction, no reordering, no reciprocal
// approximations). The one-site formulas stay the reference and the path of
// processors without AVX2, and the tests compare the two bit for bit.
//
// Everything here is compiled for AVX2 and forced inline; it must only be
// called from functions compiled for AVX2 (ICPP_TARGET_AVX2).
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define DEMOSAIC_LANES inline __attribute__((always_inline, target("avx2")))

namespace Nv::IC::Demosaic::Lanes {

using VI = int32_t __attribute__((vector_size(32)));   // signed 32-bit lanes; also the masks
using VU = uint32_t __attribute__((vector_size(32)));  // unsigned 32-bit lanes
using VF = float __attribute__((vector_size(32)));     // single-precision lanes
using V8U16 = uint16_t __attribute__((vector_size(16)));

inline constexpr int kLanes = 8;

// Eight consecutive 16-bit samples, widened: one load that widens (the
// generic conversion of a 16-bit vector compiles to a load, two half
// widenings and an insert).
DEMOSAIC_LANES VI LoadU16(const uint16_t* p) {
    return VI(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

DEMOSAIC_LANES VI LoadI32(const int32_t* p) {
    VI v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

DEMOSAIC_LANES VF LoadF(const float* p) {
    VF v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

DEMOSAIC_LANES void StoreF(float* p, VF v) { std::memcpy(p, &v, sizeof v); }

// Lanes known to lie in 0..65535, narrowed to 16 bits.
DEMOSAIC_LANES void StoreU16(uint16_t* p, VI v) {
    const __m256i packed = _mm256_packus_epi32(__m256i(v), __m256i(v));
    const __m256i ordered = _mm256_permute4x64_epi64(packed, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(ordered));
}

DEMOSAIC_LANES VI Abs(VI v) { return VI(_mm256_abs_epi32(__m256i(v))); }

// m ? a : b per lane (m: all ones or zero).
DEMOSAIC_LANES VI Select(VI m, VI a, VI b) { return VI(_mm256_blendv_epi8(__m256i(b), __m256i(a), __m256i(m))); }
DEMOSAIC_LANES VU Select(VI m, VU a, VU b) { return VU(Select(m, VI(a), VI(b))); }
DEMOSAIC_LANES VF Select(VI m, VF a, VF b) {
    return VF(_mm256_blendv_ps(__m256(b), __m256(a), _mm256_castsi256_ps(__m256i(m))));
}

DEMOSAIC_LANES VI Splat(int32_t v) { return VI{} + v; }
DEMOSAIC_LANES VU SplatU(uint32_t v) { return VU{} + v; }
DEMOSAIC_LANES VF SplatF(float v) { return VF{} + v; }

// Integer to float as the one-site formulas convert (exact rounding of the
// processor's conversion).
DEMOSAIC_LANES VF ToFloat(VI v) { return __builtin_convertvector(v, VF); }

// As MaxF / MinF of one site: a < b ? b : a and b < a ? b : a, NaN included.
DEMOSAIC_LANES VF MaxF(VF a, VF b) { return Select(VI(a < b), b, a); }
DEMOSAIC_LANES VF MinF(VF a, VF b) { return Select(VI(b < a), b, a); }

DEMOSAIC_LANES VF AbsF(VF v) { return VF(VU(v) & 0x7FFFFFFFu); }

// As SaturateU16 of one site (below 0 and NaN give 0, above 65535 gives
// 65535, otherwise truncation toward zero), in three steps: the minimum
// with 65535 keeps NaN (it returns its second operand then), the truncation
// turns NaN and whatever lies below -2^31 into -2^31, and the maximum with
// 0 takes every negative value to 0.
DEMOSAIC_LANES VI SaturateU16(VF v) {
    const __m256 limited = _mm256_min_ps(_mm256_set1_ps(65535.0f), __m256(v));
    return VI(_mm256_max_epi32(_mm256_cvttps_epi32(limited), _mm256_setzero_si256()));
}

// True when any lane of the mask is set.
DEMOSAIC_LANES bool Any(VI m) { return _mm256_movemask_epi8(__m256i(m)) != 0; }

// --- three-channel 16-bit pixels, eight at a time -------------------------
// Byte shuffles from three channel vectors of eight samples into eight
// interleaved pixels (24 samples in three 128-bit blocks). Mask entries of
// 0x80 give 0, so each block is the OR of three shuffles.
struct SShuffleMasks {
    alignas(16) uint8_t toInterleaved[3][3][16];  // [block][channel]
};

constexpr SShuffleMasks MakeShuffleMasks() {
    SShuffleMasks m{};
    for (int ch = 0; ch < 3; ++ch)
        for (int b = 0; b < 3; ++b)
            for (int k = 0; k < 8; ++k) {
                // Element k of block b is sample (8b + k) / 3 of channel (8b + k) % 3.
                const int e = 8 * b + k;
                const bool mine = e % 3 == ch;
                m.toInterleaved[b][ch][2 * k] = mine ? uint8_t(2 * (e / 3)) : 0x80;
                m.toInterleaved[b][ch][2 * k + 1] = mine ? uint8_t(2 * (e / 3) + 1) : 0x80;
            }
    return m;
}

inline constexpr SShuffleMasks kShuffleMasks = MakeShuffleMasks();

DEMOSAIC_LANES __m128i Mask(const uint8_t (&m)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// Three channels of eight samples into eight pixels at p.
DEMOSAIC_LANES void Interleave3(const __m128i channel[3], uint16_t* p) {
    for (int b = 0; b < 3; ++b) {
        const __m128i block =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channel[0], Mask(kShuffleMasks.toInterleaved[b][0])),
                                      _mm_shuffle_epi8(channel[1], Mask(kShuffleMasks.toInterleaved[b][1]))),
                         _mm_shuffle_epi8(channel[2], Mask(kShuffleMasks.toInterleaved[b][2])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * b), block);
    }
}

// --- sixteen three-channel 16-bit pixels --------------------------------
// Two runs of eight pixels (24 samples, three 16-byte blocks each): the
// first run in the low 128 bits of three vectors, the second in the high
// 128 bits, so that one byte shuffle works on both runs at once.
DEMOSAIC_LANES void LoadPixels16(const uint16_t* p, __m256i block[3]) {
    for (int b = 0; b < 3; ++b)
        block[b] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * b))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24 + 8 * b)), 1);
}

// Masks that pick samples first, first + 6, first + 12 and first + 18 of a
// run of eight pixels (one channel of every other pixel) into four
// zero-extended 32-bit lanes: [block][byte], the same in both halves.
struct SEveryOtherMasks {
    alignas(32) uint8_t block[3][32];
};

constexpr SEveryOtherMasks MakeEveryOtherMasks(int first) {
    SEveryOtherMasks m{};
    for (int b = 0; b < 3; ++b)
        for (int half = 0; half < 2; ++half)
            for (int k = 0; k < 4; ++k) {
                const int n = first + 6 * k;
                const bool here = n / 8 == b;
                uint8_t* lane = &m.block[b][16 * half + 4 * k];
                lane[0] = here ? uint8_t(2 * (n % 8)) : 0x80;
                lane[1] = here ? uint8_t(2 * (n % 8) + 1) : 0x80;
                lane[2] = 0x80;
                lane[3] = 0x80;
            }
    return m;
}

// Indexed by the first sample: channel c of the even pixels is c, of the
// odd pixels 3 + c.
inline constexpr SEveryOtherMasks kEveryOtherMasks[6] = {MakeEveryOtherMasks(0), MakeEveryOtherMasks(1),
                                                         MakeEveryOtherMasks(2), MakeEveryOtherMasks(3),
                                                         MakeEveryOtherMasks(4), MakeEveryOtherMasks(5)};

// Eight samples of one channel of every other pixel of the sixteen in
// `block`, in pixel order, widened to 32 bits.
DEMOSAIC_LANES VI EveryOther(const __m256i block[3], int first) {
    const auto* m = reinterpret_cast<const __m256i*>(kEveryOtherMasks[first].block);
    return VI(_mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(block[0], _mm256_load_si256(m)),
                                              _mm256_shuffle_epi8(block[1], _mm256_load_si256(m + 1))),
                              _mm256_shuffle_epi8(block[2], _mm256_load_si256(m + 2))));
}

// Three channels of sixteen pixels (each vector: pixels 0-7 in the low 128
// bits, 8-15 in the high) into the sixteen pixels at p. Channel Zero
// (0, 1 or 2; -1 for none) is known to be 0 and not read.
template <int Zero = -1>
DEMOSAIC_LANES void Interleave3x16(const __m256i channel[3], uint16_t* p) {
    for (int b = 0; b < 3; ++b) {
        __m256i block = _mm256_setzero_si256();
        for (int c = 0; c < 3; ++c)
            if (c != Zero)
                block = _mm256_or_si256(block, _mm256_shuffle_epi8(channel[c], _mm256_broadcastsi128_si256(
                                                                                   Mask(kShuffleMasks.toInterleaved[b][c]))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * b), _mm256_castsi256_si128(block));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 24 + 8 * b), _mm256_extracti128_si256(block, 1));
    }
}

}  // namespace Nv::IC::Demosaic::Lanes
