#pragma once
// NvColorTransformFast: converts interleaved 16-bit RGB pixels between six
// RGB encodings, all referred to the D50 white. The engine uses it to
// re-encode the nodes of its 3-D colour table (ProPhoto RGB) into the output
// colour space the client asked for.
//
// Contract: pixels are three unsigned 16-bit samples R, G, B back to back; a
// sample s stands for s / 65535. No image geometry, padding or tiling is
// involved: a call converts a run of pixels, each independently, so any
// split of a run gives the same result. Input and output may be the same
// buffer (each pixel is read whole before its results are written); other
// overlaps are not supported.
//
// Per pixel (single precision): decode with the source curve, one 3 x 3
// product (target matrix x source matrix, formed in double precision once
// per call), clamp to 0..1 (a NaN becomes 0), optionally the gamut mapping
// of the gamma-2.4 target (see RGB2RGB_Intent), encode with the target
// curve, store trunc(v x 65535 + 0.5). Linear values are clamped before
// encoding, so every output lies in 0..65535.
//
// Stateless apart from the decode tables (one per curve, built on first use
// under the language's one-time initialisation); every function may run on
// any number of threads at once on disjoint outputs.

#include "Ostrel/Export.h"

#include <cstdint>

namespace Nv::IC {

// The encodings, by the value callers pass and store.
enum RGB2RGB_ColorSpace : int32_t {
    RGB2RGB_sRGB = 0,             // sRGB primaries, sRGB curve
    RGB2RGB_AdobeRGB = 1,         // Adobe RGB (1998)
    RGB2RGB_ProPhotoRGB = 2,      // ProPhoto RGB (ROMM)
    RGB2RGB_sRGB_BT709 = 3,       // sRGB primaries, ITU-R BT.709 curve
    RGB2RGB_BT2020_BT709 = 4,     // ITU-R BT.2020 primaries, BT.709 curve
    RGB2RGB_Gamma24 = 5,          // gamma-2.4 encoding with primaries of its own
};

class OSTREL_EXPORT NvColorTransformFast {
public:
    // Only the gamut-mapped value is distinguished, and only for the
    // gamma-2.4 target: it converts to linear Adobe RGB, pulls saturated
    // reds toward grey, maps into the target primaries and restores the
    // luminance. Every other value (or target) converts colorimetrically.
    enum RGB2RGB_Intent : int32_t {
        RGB2RGB_IntentColorimetric = 0,
        RGB2RGB_IntentGamutMapped = 1,
    };

    // Converts `count` pixels from `input` into `output`. Equal encodings
    // copy the pixels unchanged (whatever their values) and return true.
    // Otherwise false, with nothing written, when an encoding lies outside
    // 0..5 (tested unsigned, so negative values are out too), or when a
    // pointer is null while there are pixels to convert; true in every other
    // case, also for a count of 0 or less (nothing done).
    static bool RGB_to_RGB(RGB2RGB_ColorSpace source, RGB2RGB_ColorSpace target, RGB2RGB_Intent intent,
                           const uint16_t* input, uint16_t* output, int count);

    // A conversion table on a regular grid of `step` nodes per axis, red
    // slowest and blue fastest: node (i, j, k) at sample 3 ((i step + j) step
    // + k) holds the conversion of the grid value (n x 65535 + step / 2) /
    // (step - 1) on each axis (integer division), followed by one spare
    // sample (0); with step 2 the grid is just 0 and 65535. Allocated with
    // new[]; the caller releases it with delete[]. Null when the step lies
    // outside 2..1290 (below 2 the grid is undefined, above it step^3
    // pixels no longer fit a pixel count), when an encoding is rejected or
    // when the memory cannot be had.
    static uint16_t* MakeLUT(RGB2RGB_ColorSpace source, RGB2RGB_ColorSpace target, RGB2RGB_Intent intent,
                             int step);
};

}  // namespace Nv::IC
