#pragma once
// Resampling primitives: halving with a 3 x 3 binomial filter, doubling with
// averaged in-between pixels, bilinear resizing by one factor, nearest-
// neighbour decimation, separable linear and box down-sampling by arbitrary
// steps in 16.16 fixed point, and in-place nearest-neighbour enlargement.
//
// Step and offset arguments (doubles, in this order): step x, step y,
// offset x, offset y; destination pixel (k, j) takes its value from the
// source area starting at (offset x + k step x, offset y + j step y) in
// source inner coordinates. 16.16 positions are (value x 65536) truncated and
// advance by unsigned 32-bit addition, so source coordinates up to 65535 are
// reachable on any image width.
//
// Padding each form reads (the caller provides it, or the form says how it
// copes without):
//   DownsampleX2_*: rows -1 .. h and columns -1 .. w; a coordinate beyond
//     the buffer is mirrored about the buffer's last row or column (column -1
//     of a buffer without border reads column 1), and one still beyond (an
//     inner region one pixel wide without border) is clamped to the edge.
//   UpsampleX2_16u_C3R: one source column and row beyond the pixels that feed
//     the last pair; for an odd destination size one column or row beyond the
//     destination's inner region is written.
//   ResizeLinear_*, Downsample_linear_*, Downsample_box_*: nothing outside
//     the source pixels the positions reach (a neighbour whose weight is 0 is
//     not read).
// Every form writes only its destination (plus the margin noted above),
// except the linear and box down-samplers, which use the source rows as
// their intermediate storage: afterwards the first destination-width pixels
// of every source inner row hold the horizontally reduced row, so the
// destination must be no wider than the source and the source may not be
// shared with another thread during the call. Bands of destination rows may
// run in parallel for the other forms.
#include "engine/foundation/ImageBuffer.h"

namespace Nv::IC::ICPP {

// Binomial halving (1 2 1 / 2 4 2 / 1 2 1, >> 4, rounded down) of src's
// inner w x h into ceil(w/2) x ceil(h/2) destination pixels.
void DownsampleX2_16u_C3R(const CImageBuffer* src, CImageBuffer* dst);
void DownsampleX2_16u_C1R(const CImageBuffer* src, CImageBuffer* dst);

// Doubling onto dst's inner region: even pixels copy, in-between pixels are
// the rounded means of their two or four neighbours.
void UpsampleX2_16u_C3R(const CImageBuffer* src, CImageBuffer* dst);

// Bilinear resize with the one factor dst inner width / src inner width for
// both axes; equal inner widths copy the source (whatever the heights).
void ResizeLinear_16u_C3R(const CImageBuffer* src, CImageBuffer* dst);
void ResizeLinear_16u_C1R(const CImageBuffer* src, CImageBuffer* dst);

// Nearest neighbour (positions start half a pixel in). The 16-bit form copies
// the source for steps of exactly 1 and offsets of exactly 0.
void Downsample_decimate_16u_C3R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                 double offsetX, double offsetY);
void Downsample_decimate_8u_C1R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                double offsetX, double offsetY);
void Downsample_decimate_8u_C3R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                double offsetX, double offsetY);
void Downsample_decimate_8u_C4R(const CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY,
                                double offsetX, double offsetY);

// Separable linear and box (area-average) down-sampling; both overwrite the
// source rows (see above) and copy for steps 1 and offsets 0.
void Downsample_linear_16u_C3R(CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY, double offsetX,
                               double offsetY);
void Downsample_box_16u_C3R(CImageBuffer* src, CImageBuffer* dst, double stepX, double stepY, double offsetX,
                            double offsetY);

// In-place nearest-neighbour enlargement of the image's top-left part over
// its whole inner region, for a factor of 1 or more (any other factor leaves
// the image unchanged); serves any pixel format.
void Upscale_8u_C4R(CImageBuffer* image, float factor);

}  // namespace Nv::IC::ICPP
