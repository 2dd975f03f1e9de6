// The noise-weighted merge map (mode 3, and every mode above 6 or below 0).
//
// Where the two frames differ by more than their noise explains (the 7 x 7
// mean of |A - B| against 2 sqrt(2) times the standard deviation the noise
// model gives for the 7 x 7 means of A and B), or where the second frame
// nears full scale, the map says "main frame" (65535); elsewhere it says
// "second frame" (0). The blend that follows mixes the frames by it.
//
// The means read 3 pixels around the tile. Around the merged area (the
// views' whole rectangle) the edge pixels are repeated: rows and columns
// outside it may not have been decoded or rescaled.
//
// Temporaries come from the job's scratch share; a share too small for them
// leaves the tile at "main frame" after a notice.
#include "engine/foundation/ICPPFilterBox.h"
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/MergeSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Nv::IC {

namespace {

constexpr int32_t kMargin = DecodeImageData::kMinNoiseMargin;
constexpr int kTemporaries = 4;  // copies of A and B with margins, |A - B|, filter scratch

int64_t TemporaryBytes(int32_t tileWidth, int32_t tileHeight) {
    return CImageBuffer::RequiredSize(tileWidth + 2 * kMargin, tileHeight + 2 * kMargin, ePixelFormat_Bayer16, 32);
}

// Copies the tile of `src` and kMargin pixels around it into `dst` (same
// inner size, padding kMargin), repeating the edge pixels of src's whole
// rectangle where the margin leaves it.
void CopyWithMargin(const CImageBuffer* src, CImageBuffer* dst) {
    const SRegion tile = src->GetInnerRegion();
    const int32_t width = src->GetWidth(), height = src->GetHeight();
    const int32_t stride = src->GetStride() / 2;
    const uint16_t* base = reinterpret_cast<const uint16_t*>(src->GetDataPtr());
    for (int32_t y = -kMargin; y < tile.height + kMargin; ++y) {
        const int32_t sy = std::clamp(tile.top + y, 0, height - 1);
        const uint16_t* srow = base + int64_t(sy) * stride;
        uint16_t* drow = merge::InnerRow16(dst, y);
        for (int32_t x = -kMargin; x < tile.width + kMargin; ++x)
            drow[x] = srow[std::clamp(tile.left + x, 0, width - 1)];
    }
}

void FillInner(CImageBuffer* img, uint16_t value) {
    for (int32_t y = 0; y < img->GetInnerHeight(); ++y) {
        uint16_t* row = merge::InnerRow16(img, y);
        std::fill(row, row + img->GetInnerWidth(), value);
    }
}

}  // namespace

uint64_t DecodeImageData::MinNoiseShareBytes() {
    return uint64_t(kTemporaries) * uint64_t(TemporaryBytes(kMergeTile, kMergeTile));
}

void DecodeImageData::CombineMinNoise(CImageBuffer* a, CImageBuffer* b, CImageBuffer* out, unsigned char* scratch,
                                      const unsigned char* scratchEnd, DecodeSettings* settings) {
    const int32_t w = out->GetInnerWidth(), h = out->GetInnerHeight();
    if (w <= 0 || h <= 0) return;

    // Carve the temporaries one after another from the share.
    const int64_t bytes = TemporaryBytes(w, h);
    CImageBuffer temp[kTemporaries];
    unsigned char* next = scratch;
    for (CImageBuffer& t : temp) {
        if (scratch == nullptr || scratchEnd < next || scratchEnd - next < bytes) {
            std::printf("Dual exposure merging: memory over flow!\n");
            FillInner(out, 65535);
            return;
        }
        t.SetReferenceEx(w, h, kMargin, ePixelFormat_Bayer16, 32, next);
        next += bytes;
    }
    CImageBuffer& ta = temp[0];
    CImageBuffer& tb = temp[1];
    CImageBuffer& td = temp[2];
    CImageBuffer& filterScratch = temp[3];

    CopyWithMargin(a, &ta);
    CopyWithMargin(b, &tb);
    AtomicOperator3_U16(&ta, &tb, &td, kMargin, [](unsigned short* pa, unsigned short* pb, unsigned short* pd) {
        *pd = static_cast<unsigned short>(std::abs(int32_t(*pa) - int32_t(*pb)));
    });
    // 7 x 7 means in place: the filter reads all of its source before it
    // writes the destination.
    ICPP::FilterBox_16u_C1R(&td, &td, &filterScratch, kMargin, kMargin);
    ICPP::FilterBox_16u_C1R(&ta, &ta, &filterScratch, kMargin, kMargin);
    ICPP::FilterBox_16u_C1R(&tb, &tb, &filterScratch, kMargin, kMargin);

    const float g = settings->m_NoiseGain;
    const float f = settings->m_NoiseFloor;
    const float ratio = settings->m_ExposureRatio;
    const float gB = g / ratio;
    const float fB = f / ratio;
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* dm = merge::InnerRow16(&td, y);
        const uint16_t* am = merge::InnerRow16(&ta, y);
        const uint16_t* bm = merge::InnerRow16(&tb, y);
        const uint16_t* rb = merge::InnerRow16(b, y);
        uint16_t* ro = merge::InnerRow16(out, y);
        for (int32_t x = 0; x < w; ++x) {
            const float variance = g * float(am[x]) + f * f + gB * float(bm[x]) + fB * fB;
            const int32_t threshold = merge::TruncToInt(2.828427f * std::sqrt(variance));
            int32_t value = int32_t(dm[x]) >= threshold ? 65535 : 0;
            if (rb[x] > 40000) value = std::max(value, merge::SaturationRamp(rb[x], 40000, 65535));
            ro[x] = uint16_t(value);
        }
    }
}

}  // namespace Nv::IC
