#pragma once
// The arena layout of one chain run: which images the runner places in the
// caller's arena, their sizes, the budget check and the binding of the views.
//
// Planning only computes and prints the sizes; nothing is bound to the arena
// until the whole layout has passed the budget check, so a refused run
// leaves the caller's images as they were and never points one past the
// arena's end.
//
// The output of a chain with ping-pong buffers takes no room of its own: it
// lies in the ping-pong buffer that the last operation does not read (the
// one it would have written next). Only the last operation writes the
// output, and from its start nothing reads that buffer any more; any output
// format fits there, the buffers having the widest one. In ping-pong buffer
// 0 the output takes the front, in buffer 1 the back, so that the rest of
// its buffer joins the other buffer in one free piece (where the road puts
// the resampled output). The overlay mask cannot live there: the raw
// clipping warning and the proxy mark it at the start of the chain, the
// exposure warning adds its marks near the end, and every ping-pong buffer
// is overwritten in between; so the mask keeps its own room in front of the
// buffers. A chain of one operation has no ping-pong buffers and its output
// keeps its own room as well.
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
    bool carveOutput = false;  // the output gets room from the run (neither the input nor the caller's block)
    int outputBuffer = -1;     // the ping-pong buffer holding that output; -1: room of its own
    bool carveMask = false;    // a mask is given that has no memory yet
    bool carveGreen = false;   // a green image is given
    bool pingPong = false;     // more than one operation
    int32_t greenWidth = 0;
    int32_t greenHeight = 0;
    uint64_t outputBytes = 0;
    uint64_t maskBytes = 0;
    uint64_t greenBytes = 0;
    uint64_t bufferBytes = 0;  // each of the two ping-pong buffers
    uint64_t used = 0;         // the arena's bytes the images take, from its start
};

// The ping-pong buffer that the last of the chain's operations does not
// read: the one the runner would make the next destination. Operations that
// leave their result in their source cause no swap; when none before the
// last swaps, the last operation reads the input and neither buffer is read
// (the answer is then 1). Meaningful for chains of more than one operation.
int UnreadBuffer(const COperationChain& chain);

// The bytes an image takes from its data pointer on: its recorded size, or
// its rows when a view records a smaller one.
uint64_t ImageExtent(const CImageBuffer& image);

// Whether [begin, begin + bytes) and the image's extent share a byte; an
// image without data shares none.
bool SharesBytes(const unsigned char* begin, uint64_t bytes, const CImageBuffer& image);

// Whether `image` is a view the caller made on memory of its own, outside
// [arena, arena + size): such an output is written where it is. A view into
// the arena (left from an earlier run) is laid out anew.
bool IsCallersBlock(const CImageBuffer& image, const unsigned char* arena, uint64_t size);

// Sizes of the run's images, printing a line for each as it is counted.
// callersOutput: the output is the caller's block (IsCallersBlock) and is
// written in place, taking no room.
SRunLayout PlanRunLayout(const COperationChain& chain, const CImageBuffer& input, const CImageBuffer* output,
                         bool callersOutput, const CImageBuffer* mask, const CImageBuffer* green,
                         const Settings& settings);

// Whether an image can stand for the run's working layout in place: the
// padded (W + 2P) x (H + 2P) rectangle inside its storage in `format`
// (retyping allowed by its recorded size). Used for a mask that comes with
// memory, for an output that is the input and for the caller's output block.
bool HoldsLayout(const CImageBuffer& image, EPixelFormat format, const SRunLayout& layout);

// Binds the carved images to the arena in layout order. buffers[0] and
// buffers[1] become the ping-pong buffers when the layout has them; an
// output placed in one of them is bound inside it.
void BindRunLayout(const SRunLayout& layout, unsigned char* arena, CImageBuffer* output, CImageBuffer* mask,
                   CImageBuffer* green, CImageBuffer buffers[2]);

}  // namespace Nv::IC
