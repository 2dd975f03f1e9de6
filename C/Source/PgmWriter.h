#pragma once
// CPgmWriter: a bitmap as a plain (text) PGM grey-level file.
//
// The file: "P2", the comment "#Norvale Ostrel generated image", width and
// height, the maximum value (255 for 8-bit formats, 65535 for 16-bit ones),
// each line ended by CR LF; then every pixel from the top left as its
// decimal grey value and one blank, with no line breaks.
//
// - Grey formats (5, 6) write their sample. Colour formats weigh red, green
//   and blue by 0.2126, 0.7152 and 0.0722 wherever the format keeps them
//   (format 3 is blue, green, red; formats 4 and 7 carry the fourth sample
//   first, which is ignored) and truncate the sum, so white 8-bit RGB is 254.
// - Rows are read packed (width times the pixel's bytes apart).
// - Failures record the latest error with the unit CPgmWriter and return 10:
//   "Format is not supported" (a format outside 1 to 7) or "Unknown image
//   format in PgmWriter" (bits or samples that are not the format's) before
//   any file is made, "Cannot open file
//   for writing", "Failed to write file" (a refused write or close; the
//   partial file stays). A null path or image gives 35.
// - The source image is only tested for null ("Could not cast capture
//   image" on standard output); no metadata is written.
#include "C/Source/BitmapImageRep.h"
#include "C/Source/ErrorCodes.h"

namespace Nv::OstrelC {

class CPgmWriter {
public:
    static ErrorCode Export(const char* path, BitmapImageRep* image, void* sourceImage);
    // The path given in UTF-8 to the narrow form.
    static ErrorCode Export(const wchar_t* path, BitmapImageRep* image, void* sourceImage);
};

} // namespace Nv::OstrelC
