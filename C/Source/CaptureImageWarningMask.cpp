// The warning mask of a colour run as an RGB image (see
// CaptureImageWarningMask.h).
#include "C/Source/CaptureImageWarningMask.h"

#include <cstring>

#include "engine/foundation/ImageBuffer.h"

namespace Nv::OstrelC {

void ConvertWarningMask(const Nv::IC::CImageBuffer& mask, uint32_t width, uint32_t height, unsigned char* out)
{
    const bool usable = mask.GetDataPtr() != nullptr && mask.GetPixelByteSize() == 1 &&
                        mask.GetInnerWidth() >= int64_t(width) && mask.GetInnerHeight() >= int64_t(height);
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are packed without padding: row y starts y * width * 3 bytes in, computed in 64
        // bits so it cannot wrap; for example, width 100 puts row 2 at byte 600.
        unsigned char* row = out + uint64_t(y) * width * 3;
        if (!usable) {
            std::memset(row, 0, uint64_t(width) * 3);
            continue;
        }
        // Read from the mask's inner region; the usable check has already ensured that this region
        // is at least width bytes wide.
        const unsigned char* m = mask.GetInnerTopLeft(0, int32_t(y));
        for (uint32_t x = 0; x < width; ++x) {
            row[3 * x] = (m[x] & 0x02) ? 0xFF : 0;
            row[3 * x + 1] = (m[x] & 0x04) ? 0xFF : 0;
            row[3 * x + 2] = (m[x] & 0x08) ? 0xFF : 0;
        }
    }
}

}  // namespace Nv::OstrelC
