#pragma once
// Per-sample arithmetic on engine images.
//
// Rows are flat (channels x inner width samples), so the same primitive
// serves one- and three-channel images; the extent is the image that is
// written unless a line says otherwise. Only inner regions are touched,
// except by MulC_32f_C3R, which works on the whole buffer. No padding is read
// and every sample is independent, so any tiling works. Source and
// destination of these forms may be the same image: each sample is read
// before it is written at the same place. Float results are single precision
// and identical on every vector width.
#include "engine/foundation/ImageBuffer.h"

#include <cstdint>

namespace Nv::IC::ICPP {

// dst = low 16 bits of ((s x s) >> shift), the square an unsigned 32-bit
// product; one sample per pixel, width from src, height from dst. A shift of
// 32 or more gives 0.
void Sqr_16u_C1RSfs(const CImageBuffer* src, CImageBuffer* dst, uint32_t shift);

void Sqr_32f_C3R(const CImageBuffer* src, CImageBuffer* dst);              // dst = s x s
void Sqr_32f_C3IR(CImageBuffer* image);                                    // v = v x v
void SqrDif_32f_C1R(const CImageBuffer* a, const CImageBuffer* b, CImageBuffer* dst);  // (a - b)^2
void Max_16u_C1IR(const CImageBuffer* src, CImageBuffer* srcdst);          // max(srcdst, src)
void Min_16u_C1IR(const CImageBuffer* src, CImageBuffer* srcdst);          // min(srcdst, src)
void Add_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst);          // srcdst + src
void Sub_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst);          // srcdst - src
void Sub_32f_C3R(const CImageBuffer* a, const CImageBuffer* b, CImageBuffer* dst);  // a - b
void Mul_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst);          // srcdst x src
// srcdst / src, plain IEEE division (a zero divisor gives an infinity or NaN).
void Div_32f_C1IR(const CImageBuffer* src, CImageBuffer* srcdst);
void AddC_32f_C1IR(float c, CImageBuffer* image);                          // v + c
void MulC_32f_C1IR(float c, CImageBuffer* image);                          // v x c
void MulC_32f_C1R(float c, const CImageBuffer* src, CImageBuffer* dst);    // s x c
// Whole buffer of dst (full width and height from its data pointer; src
// stepped with its own stride from its data pointer): sample k of each pixel
// = s x ck.
void MulC_32f_C3R(float c0, float c1, float c2, const CImageBuffer* src, CImageBuffer* dst);

}  // namespace Nv::IC::ICPP
