#pragma once
// The arena layout of one chain run: which images the runner places in the
// caller's arena, their sizes, the budget check and the binding of the views.
//
// Planning only computes and prints the sizes; nothing is bound to the arena
// until the whole layout has passed the budget check, so a refused run
// leaves the caller's images as they were and never points one past the
// arena's end.
#include "engine/core/OperationChain.h"
#include "engine/foundation/ImageBuffer.h"

#include <cstdint>

namespace Nv::IC {

struct Settings;

struct SRunLayout {
    int32_t width = 0;    // W: output width
    int32_t height = 0;   // H: output height
    int32_t padding = 0;  // P: padding on every side of the working images
    EPixelFormat outputFormat = ePixelFormat_None;
    bool carveOutput = false;  // the output is not the input
    bool carveMask = false;    // a mask is given that has no memory yet
    bool carveGreen = false;   // a green image is given
    bool pingPong = false;     // more than one operation
    int32_t greenWidth = 0;
    int32_t greenHeight = 0;
    uint64_t outputBytes = 0;
    uint64_t maskBytes = 0;
    uint64_t greenBytes = 0;
    uint64_t bufferBytes = 0;  // each of the two ping-pong buffers
    uint64_t used = 0;         // all of the above
};

// Sizes of the run's images, printing a line for each as it is counted.
SRunLayout PlanRunLayout(const COperationChain& chain, const CImageBuffer& input, const CImageBuffer* output,
                         const CImageBuffer* mask, const CImageBuffer* green, const Settings& settings);

// Whether an image can stand for the run's working layout in place: the
// padded (W + 2P) x (H + 2P) rectangle inside its storage in `format`
// (retyping allowed by its recorded size). Used for a mask that comes with
// memory and for an output that is the input.
bool HoldsLayout(const CImageBuffer& image, EPixelFormat format, const SRunLayout& layout);

// Binds the carved images to the arena in layout order. buffers[0] and
// buffers[1] become the ping-pong buffers when the layout has them.
void BindRunLayout(const SRunLayout& layout, unsigned char* arena, CImageBuffer* output, CImageBuffer* mask,
                   CImageBuffer* green, CImageBuffer buffers[2]);

}  // namespace Nv::IC
