#pragma once
// Orthonormal two-dimensional DCT-II (and its inverse) of square float
// blocks, 8 x 8 and 16 x 16, in single precision.
//
// A block is n x n floats, row-major and contiguous (sample (r, c) at
// n r + c); no alignment is required and the destination may be the source
// array itself. The forward transform is a one-dimensional pass down every
// column, a transposition and a second column pass, so its coefficients come
// out transposed: F(u, v) (u the vertical frequency, v the horizontal one)
// is stored at n v + u. The inverse reads that layout and returns the block
// in normal order. A constant block of value x has the single coefficient
// n x at index 0, and the transforms keep the sum of squares.
//
// The 8-point passes follow a fixed factorisation and order of operations
// (vectorised four columns at a time, which does not change a single bit);
// the 16-point passes split into the 8-point even part and a direct odd
// part, and agree with the exact transform within single-precision rounding.
namespace Nv::IC::DCT {

void fDCT8x8_transposed(const float* src, float* dst);
void iDCT8x8_transposed(const float* src, float* dst);
void fDCT16x16_transposed(const float* src, float* dst);
void iDCT16x16_transposed(const float* src, float* dst);

// The 16 x 16 pair of one path, for callers that pick the path once and then
// transform many blocks: with avx2 the AVX2 copies (the processor must have
// them), otherwise the baseline ones; the two calls above pick the same way
// per block.
using BlockTransform = void (*)(const float* src, float* dst);
struct Transform16x16 {
    BlockTransform forward;
    BlockTransform inverse;
};
Transform16x16 Transforms16x16_transposed(bool avx2);

// dst(c, r) = src(r, c) for an 8 x 8 block; strides in floats. In place when
// src and dst are the same block with equal strides.
void transpose8x8(float* src, float* dst, int srcStride, int dstStride);
void transpose8x8(float* block);
// In-place transpose of a 16 x 16 block whose rows are `stride` floats apart.
void transpose16x16(float* block, int stride);

}  // namespace Nv::IC::DCT
