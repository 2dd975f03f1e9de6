#pragma once
// A small packed 8-bit image compressed into memory as a baseline JPEG: the
// thumbnail that the JPEG writer stores in its EXIF block.
#include <cstdint>

namespace Nv::OstrelC {

// Compresses height rows of width pixels, components samples each (3: RGB;
// any other count: grey), read packed from pixels, at quality (baseline
// tables). On success *bytes receives a block from malloc (the caller frees
// it with free()) and *size its length; answers true. A fatal error of the
// JPEG library (no pixels, a side of 0 or above 65500, a component count the
// colour space does not have) records code 10 "Error using LibJPEG: ..." as
// the latest error, leaves *bytes null and *size 0 and answers false; null
// pixels record 35 "argument cannot be a null pointer".
bool encode_jpeg_to_memory(unsigned char* pixels, int width, int height, int quality, int components,
                           unsigned long* size, unsigned char** bytes);

} // namespace Nv::OstrelC
