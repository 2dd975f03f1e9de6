// Tetrahedral interpolation of rows of pixels: the plain loop and its AVX2
// copy, which maps eight pixels per step.
#include "engine/ops/color/TetrahedralRow.h"

#include "engine/foundation/icpp/ICPPCommon.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace Nv::IC::Tetrahedral {

namespace {

// Cell index and fraction (1/65536) of sample v on an axis with maximum N.
// The added term stretches 0..65535 onto 0..N exactly; with N <= 65535 no
// step leaves 32 bits.
struct AxisPosition {
    uint32_t index;
    uint32_t fraction;
};

inline AxisPosition Position(uint32_t N, uint32_t v) {
    const uint32_t nv = N * v;
    const uint32_t p = nv + ((nv + 32800u) >> 16);
    return {p >> 16, p & 0xFFFFu};
}

// Puts the larger fraction (with its step) first.
inline void CompareExchange(uint32_t& fa, size_t& sa, uint32_t& fb, size_t& sb) {
    const bool swap = fa < fb;
    const uint32_t hi = swap ? fb : fa, lo = swap ? fa : fb;
    const size_t shi = swap ? sb : sa, slo = swap ? sa : sb;
    fa = hi, fb = lo, sa = shi, sb = slo;
}

inline void MapPixel(const Grid& grid, const uint16_t* in, uint16_t* out) {
    const AxisPosition r = Position(grid.max[0], in[0]);
    const AxisPosition g = Position(grid.max[1], in[1]);
    const AxisPosition b = Position(grid.max[2], in[2]);
    const uint16_t* v0 = grid.table + r.index * grid.stride[0] + g.index * grid.stride[1] + b.index * grid.stride[2];
    // A step of 0 on an axis already at its top keeps the node inside.
    const size_t dr = r.index < grid.max[0] ? grid.stride[0] : 0;
    const size_t dg = g.index < grid.max[1] ? grid.stride[1] : 0;
    const size_t db = b.index < grid.max[2] ? grid.stride[2] : 0;

    // Order the fractions, largest first, each with its axis' step: V1
    // steps along the largest, V2 along the two largest, V3 along all
    // three. Ties give the tie-dependent node a weight of 0, so their order
    // does not matter. Three compare-exchanges without branches: the order
    // of a pixel's fractions is as good as random.
    uint32_t fmax = r.fraction, fmid = g.fraction, fmin = b.fraction;
    size_t smax = dr, smid = dg, smin = db;
    CompareExchange(fmax, smax, fmid, smid);
    CompareExchange(fmid, smid, fmin, smin);
    CompareExchange(fmax, smax, fmid, smid);
    const uint16_t* v1 = v0 + smax;
    const uint16_t* v2 = v0 + smax + smid;
    const uint16_t* v3 = v0 + dr + dg + db;
    const uint32_t w0 = 65536u - fmax, w1 = fmax - fmid, w2 = fmid - fmin, w3 = fmin;
    // The weights sum to 65536: at most 65536 x 65535 + 32767, inside 32
    // bits. All three results are formed before any is stored: the output
    // may be the input (or, for the compiler, the table).
    uint32_t result[3];
    for (int c = 0; c < 3; ++c) result[c] = (w0 * v0[c] + w1 * v1[c] + w2 * v2[c] + w3 * v3[c] + 32767u) >> 16;
    out[0] = static_cast<uint16_t>(result[0]);
    out[1] = static_cast<uint16_t>(result[1]);
    out[2] = static_cast<uint16_t>(result[2]);
}

// The row `bytes` after `row`.
template <class T>
T* Advance(T* row, ptrdiff_t bytes) {
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(row) + bytes);
}

// Byte shuffles from interleaved RGB to one 32-bit lane per pixel and
// channel. Each 128-bit half holds four pixels (twelve samples): samples
// 0-7 in the "low" register, 8-11 in the first eight bytes of the "high"
// one. Bytes with the top bit set come out 0.
struct alignas(32) DeinterleaveMasks {
    int8_t mask[2][3][32];  // [low/high register][channel]
};

constexpr DeinterleaveMasks MakeDeinterleaveMasks() {
    DeinterleaveMasks m{};
    for (int half = 0; half < 2; ++half)
        for (int byte = 0; byte < 16; ++byte)
            for (int reg = 0; reg < 2; ++reg)
                for (int c = 0; c < 3; ++c) {
                    // Lane k of channel c is sample 3k + c of the half.
                    const int k = byte / 4, s = 3 * k + c, local = reg == 0 ? s : s - 8;
                    const bool here = (reg == 0) == (s < 8);
                    m.mask[reg][c][16 * half + byte] = int8_t(here && byte % 4 < 2 ? 2 * local + byte % 4 : -128);
                }
    return m;
}

constexpr DeinterleaveMasks kDeinterleave = MakeDeinterleaveMasks();

#define TETRA_AVX2 ICPP_TARGET_AVX2 ICPP_ALWAYS_INLINE

TETRA_AVX2 __m256i LoadMask(const int8_t* bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Position of eight samples on an axis with maximum n, as Position.
TETRA_AVX2 void Positions(__m256i v, __m256i n, __m256i& index, __m256i& fraction) {
    const __m256i nv = _mm256_mullo_epi32(n, v);
    const __m256i p = _mm256_add_epi32(nv, _mm256_srli_epi32(_mm256_add_epi32(nv, _mm256_set1_epi32(32800)), 16));
    index = _mm256_srli_epi32(p, 16);
    fraction = _mm256_and_si256(p, _mm256_set1_epi32(0xFFFF));
}

// As CompareExchange, lane by lane.
TETRA_AVX2 void CompareExchange8(__m256i& fa, __m256i& sa, __m256i& fb, __m256i& sb) {
    const __m256i swap = _mm256_cmpgt_epi32(fb, fa);  // fractions < 65536: the signed compare is exact
    const __m256i hi = _mm256_max_epu32(fa, fb), lo = _mm256_min_epu32(fa, fb);
    const __m256i shi = _mm256_blendv_epi8(sa, sb, swap), slo = _mm256_blendv_epi8(sb, sa, swap);
    fa = hi, fb = lo, sa = shi, sb = slo;
}

// (w0 v0 + w1 v1 + w2 v2 + w3 v3 + 32767) >> 16, as the plain loop forms
// it: every partial sum stays below 65536 x 65535 + 32767, inside 32 bits.
TETRA_AVX2 __m256i Blend(const __m256i w[4], const __m256i v[4]) {
    __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(w[0], v[0]), _mm256_set1_epi32(32767));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w[1], v[1]));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w[2], v[2]));
    sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(w[3], v[3]));
    return _mm256_srli_epi32(sum, 16);
}

// Four samples from each of a and b: [a0 a1 a2 a3 | b0 b1 b2 b3] in 32-bit
// lanes.
TETRA_AVX2 __m256i NodePair(const uint16_t* a, const uint16_t* b) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i both =
        _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(b)));
    return _mm256_cvtepu16_epi32(both);
}

// The chain's tiles are 64 pixels wide in a wide image: a tile's rows are
// a few cache lines each and far apart, too short for the processor to see
// a stream, so each row asks for the one this far below ahead of its turn.
constexpr ptrdiff_t kRowsAhead = 2;

// How a group of eight pixels reads its nodes.
enum class GroupRead : int32_t {
    Plain,    // each node's 8-byte read starts at the node
    Shifted,  // the group reaches the top node: every read starts a sample earlier
    Scalar,   // it also reaches the first node: the plain loop maps it
};

// The nodes and weights of a group, formed ahead of its interpolation.
struct alignas(32) GroupPlan {
    int32_t offset[4][8];     // [vertex V0..V3][pixel], in samples from the table start
    uint32_t weight[4][8];    // of V0..V3: 65536 - fmax, fmax - fmid, fmid - fmin, fmin
    GroupRead read;
};

// Pixels per chunk: the plans of a chunk (under 3 KB) stay in the first
// level cache between the two passes.
constexpr int32_t kChunkPixels = 64;

// The broadcast grid values and the deinterleave masks, loaded once per
// call.
struct Avx2Constants {
    __m256i max[3], stride[3], low[3], high[3], topNode;
};

// The plan of the eight pixels from p on.
TETRA_AVX2 void PlanGroup(const Avx2Constants& k, const uint16_t* p, GroupPlan& plan) {
    // Pixels 0-3 in the lower 128-bit half, 4-7 in the upper one; only the
    // 48 bytes of the eight pixels are read.
    const __m256i low =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i high =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8))),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 20)), 1);
    __m256i index[3], fraction[3];
    #pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        Positions(_mm256_or_si256(_mm256_shuffle_epi8(low, k.low[c]), _mm256_shuffle_epi8(high, k.high[c])), k.max[c],
                  index[c], fraction[c]);
    __m256i o0 = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(index[0], k.stride[0]),
                                                   _mm256_mullo_epi32(index[1], k.stride[1])),
                                  _mm256_mullo_epi32(index[2], k.stride[2]));
    // A step of 0 on an axis already at its top keeps the node inside.
    __m256i dr = _mm256_and_si256(_mm256_cmpgt_epi32(k.max[0], index[0]), k.stride[0]);
    __m256i dg = _mm256_and_si256(_mm256_cmpgt_epi32(k.max[1], index[1]), k.stride[1]);
    __m256i db = _mm256_and_si256(_mm256_cmpgt_epi32(k.max[2], index[2]), k.stride[2]);
    __m256i o3 = _mm256_add_epi32(o0, _mm256_add_epi32(_mm256_add_epi32(dr, dg), db));

    __m256i fmax = fraction[0], fmid = fraction[1], fmin = fraction[2];
    CompareExchange8(fmax, dr, fmid, dg);
    CompareExchange8(fmid, dg, fmin, db);
    CompareExchange8(fmax, dr, fmid, dg);
    __m256i o1 = _mm256_add_epi32(o0, dr);
    __m256i o2 = _mm256_add_epi32(o1, dg);

    // V3 lies at or above a pixel's other nodes on every axis: where any of
    // them is the top node, V3 is.
    plan.read = GroupRead::Plain;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(o3, k.topNode)) != 0) {
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(o0, _mm256_setzero_si256())) != 0) {
            plan.read = GroupRead::Scalar;
            return;
        }
        const __m256i one = _mm256_set1_epi32(1);
        o0 = _mm256_sub_epi32(o0, one), o1 = _mm256_sub_epi32(o1, one);
        o2 = _mm256_sub_epi32(o2, one), o3 = _mm256_sub_epi32(o3, one);
        plan.read = GroupRead::Shifted;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.offset[0]), o0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.offset[1]), o1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.offset[2]), o2);
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.offset[3]), o3);
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.weight[0]), _mm256_sub_epi32(_mm256_set1_epi32(65536), fmax));
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.weight[1]), _mm256_sub_epi32(fmax, fmid));
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.weight[2]), _mm256_sub_epi32(fmid, fmin));
    _mm256_store_si256(reinterpret_cast<__m256i*>(plan.weight[3]), fmin);
}

// Lane `pair` of each 128-bit half of the eight lanes in every lane of that
// half: pixel `pair`'s value in the lower half, pixel `pair` + 4's in the
// upper one.
template <int pair>
TETRA_AVX2 __m256i Spread(const uint32_t* lanes) {
    return _mm256_shuffle_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(lanes)), pair * 0x55);
}

// Pixel pair (pair, pair + 4) of a planned group, as [R G B - | R G B -] in
// 32-bit lanes (from lanes 1-3 of the 8-byte reads after a shifted read).
template <int pair>
TETRA_AVX2 __m256i InterpolatePair(const uint16_t* table, const GroupPlan& plan) {
    __m256i v[4];
    #pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        v[k] = NodePair(table + plan.offset[k][pair], table + plan.offset[k][pair + 4]);
    const __m256i w[4] = {Spread<pair>(plan.weight[0]), Spread<pair>(plan.weight[1]), Spread<pair>(plan.weight[2]),
                          Spread<pair>(plan.weight[3])};
    return Blend(w, v);
}

// Eight pixels at a time, in two passes over a chunk of a row. The first
// forms every group's positions, tetrahedra, node offsets and weights in
// channel lanes (one 32-bit lane per pixel) and keeps them; the second
// reads the nodes and interpolates. Apart, the node reads of a whole chunk
// are known before the first of them is due, so the processor has many of
// them in flight instead of each group's reads waiting on its own
// arithmetic.
// The interpolation runs on pixel pairs (k, k + 4), [R G B - | R G B -] per
// register, from plain 8-byte reads of the nodes, which cost less than
// gathers here. A node's 8-byte read takes its three samples and the one
// after. The top node of the table has no sample after it: a group that
// reaches it reads every node from the sample before on (its samples then
// in lanes 1-3), and a group that also reaches the first node, which has
// none before, goes through the plain loop.
ICPP_TARGET_AVX2 void MapRowsAvx2(const Grid& grid, const uint16_t* in, ptrdiff_t inStride, uint16_t* out,
                                   ptrdiff_t outStride, int32_t width, int32_t height) {
    Avx2Constants k;
    for (int c = 0; c < 3; ++c) {
        k.max[c] = _mm256_set1_epi32(int(grid.max[c]));
        k.stride[c] = _mm256_set1_epi32(int(grid.stride[c]));
        k.low[c] = LoadMask(kDeinterleave.mask[0][c]);
        k.high[c] = LoadMask(kDeinterleave.mask[1][c]);
    }
    k.topNode = _mm256_set1_epi32(int32_t(grid.stride[0] * (grid.max[0] + 1) - 3));
    // After the 32- to 16-bit pack a 128-bit half holds two pixels as
    // [R G B - R G B -]; these keep the samples, twelve bytes, in order
    // (from lanes 1-3 after a shifted read).
    const __m256i compact = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -128, -128, -128, -128, 0, 1, 2,
                                             3, 4, 5, 8, 9, 10, 11, 12, 13, -128, -128, -128, -128);
    const __m256i compactShifted = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, -128, -128, -128, -128,
                                                    2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, -128, -128, -128, -128);
    GroupPlan plans[kChunkPixels / 8];

    const size_t rowBytes = size_t(width) * 6;
    const int32_t groupWidth = width & ~7;
    for (int32_t y = 0; y < height; ++y, in = Advance(in, inStride), out = Advance(out, outStride)) {
        if (y + kRowsAhead < height) {
            const auto* nextIn = reinterpret_cast<const char*>(in) + kRowsAhead * inStride;
            const auto* nextOut = reinterpret_cast<const char*>(out) + kRowsAhead * outStride;
            for (size_t at = 0; at < rowBytes + 63; at += 64) {
                const size_t byte = std::min(at, rowBytes - 1);
                _mm_prefetch(nextIn + byte, _MM_HINT_T0);
                _mm_prefetch(nextOut + byte, _MM_HINT_T0);
            }
        }
        for (int32_t chunk = 0; chunk < groupWidth; chunk += kChunkPixels) {
            const int32_t groups = std::min(kChunkPixels, groupWidth - chunk) / 8;
            for (int32_t g = 0; g < groups; ++g) PlanGroup(k, in + 3 * (chunk + 8 * g), plans[g]);
            // Each group's pixels were all read by the first pass before
            // any is stored, and a group writes only its own pixels.
            for (int32_t g = 0; g < groups; ++g) {
                const int32_t x = chunk + 8 * g;
                const GroupPlan& plan = plans[g];
                if (plan.read == GroupRead::Scalar) {
                    for (int i = 0; i < 8; ++i) MapPixel(grid, in + 3 * (x + i), out + 3 * (x + i));
                    continue;
                }
                const __m256i keep = plan.read == GroupRead::Shifted ? compactShifted : compact;
                // Results are at most 65535: the saturating pack keeps them
                // as they are. The pack of pairs (0, 4) and (1, 5) holds pixels 0 and 1 in
                // its lower half, 4 and 5 in its upper one; that of (2, 6)
                // and (3, 7) pixels 2, 3 and 6, 7.
                const __m256i q0 = _mm256_shuffle_epi8(
                    _mm256_packus_epi32(InterpolatePair<0>(grid.table, plan), InterpolatePair<1>(grid.table, plan)),
                    keep);
                const __m256i q1 = _mm256_shuffle_epi8(
                    _mm256_packus_epi32(InterpolatePair<2>(grid.table, plan), InterpolatePair<3>(grid.table, plan)),
                    keep);
                // Twelve bytes per half. The 16-byte stores run upwards, each
                // writing over the four spare bytes of the one before; the
                // last stores exactly its twelve, so nothing past the group
                // is touched.
                uint16_t* q = out + 3 * x;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(q0));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 6), _mm256_castsi256_si128(q1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 12), _mm256_extracti128_si256(q0, 1));
                const __m128i last = _mm256_extracti128_si256(q1, 1);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 18), last);
                _mm_storeu_si32(q + 22, _mm_srli_si128(last, 8));
            }
        }
        for (int32_t x = groupWidth; x < width; ++x) MapPixel(grid, in + 3 * x, out + 3 * x);
    }
}

}  // namespace

Grid MakeGrid(const uint16_t* table, uint32_t a, uint32_t b, uint32_t c) {
    Grid grid;
    grid.table = table;
    grid.max[0] = a, grid.max[1] = b, grid.max[2] = c;
    grid.stride[2] = 3;
    grid.stride[1] = 3 * size_t(c + 1);
    grid.stride[0] = grid.stride[1] * size_t(b + 1);
    // The highest lane offset is the last node's second sample.
    const uint64_t samples = uint64_t(grid.stride[0]) * (uint64_t(a) + 1);
    grid.fitsLanes = samples <= uint64_t(INT32_MAX);
    return grid;
}

void MapRows(const Grid& grid, const uint16_t* in, ptrdiff_t inStride, uint16_t* out, ptrdiff_t outStride,
             int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    if (grid.fitsLanes && ICPP::detail::CpuHasAvx2()) {
        MapRowsAvx2(grid, in, inStride, out, outStride, width, height);
        return;
    }
    for (int32_t y = 0; y < height; ++y, in = Advance(in, inStride), out = Advance(out, outStride))
        for (int32_t x = 0; x < width; ++x) MapPixel(grid, in + 3 * x, out + 3 * x);
}

}  // namespace Nv::IC::Tetrahedral
