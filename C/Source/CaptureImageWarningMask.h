#pragma once
// The engine's warning mask as the colour run hands it out: an RGB image of
// the output's size with red for highlight warnings (mask bit 1), green for
// shadow warnings (bit 2) and blue for raw clipping (bit 3), each sample
// 0xFF or 0. Other bits (the focus mask) are not shown.
#include <cstdint>

namespace Nv::IC {
class CImageBuffer;
}

namespace Nv::OstrelC {

// Writes width x height pixels of three bytes, rows packed, from the mask's
// inner region; a mask that is missing, not one byte per pixel or smaller
// than the output gives an all-zero image rather than being read past.
void ConvertWarningMask(const Nv::IC::CImageBuffer& mask, uint32_t width, uint32_t height, unsigned char* out);

}  // namespace Nv::OstrelC
