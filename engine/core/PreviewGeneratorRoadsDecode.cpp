// The decode road: which line pairs a request needs, and decoding them into
// a calibrated 16-bit Bayer frame at the start of the work arena.
//
// Only the rows of the region are decoded; the whole frame only when a
// pyramid is needed or the whole frame is asked for. Every line pair is
// decoded when the run needs full-resolution data (a pyramid, a raw
// histogram, a dual-exposure merge); otherwise the proxy's decimation lets
// every f-th pair suffice.
#include "engine/core/OperationChain.h"
#include "engine/core/PreviewGenerator.h"
#include "engine/foundation/RequiredLines.h"
#include "engine/sensor/DecodeImageData.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <cstdio>

namespace Nv::IC {

LineTable CPreviewGenerator::GetRequiredLinesTable(SRegion region, float scale, bool full) {
    // An empty region needs no rows, even where rounding its top down to
    // the pair's first row would still fall below top + height.
    if (region.height <= 0) {
        LineTable none;
        none.mSubsampled = !full && GetDecimationFactor(scale) > 1;
        return none;
    }
    return Nv::IC::GetRequiredLinesTable(region, scale, full);
}

namespace {

// The decode region of a run that needs only the source region (plus the
// chain's padding on the full path), limited to the frame.
SRegion LimitToFrame(SRegion r, int32_t frameWidth, int32_t frameHeight) {
    r.top = std::max(r.top, 0);
    r.left = std::max(r.left, 0);
    r.width = std::max(0, std::min(r.width, frameWidth - r.left));
    r.height = std::max(0, std::min(r.height, frameHeight - r.top));
    return r;
}

}  // namespace

bool CPreviewGenerator::DecodeBayerBuffer(CompressedLines& lines, CImageBuffer* out, DecodeSettings* decode,
                                          Settings* settings, ThreadPool& pool, bool* /*abort*/) {
    mWorkMemoryShortage = {};
    if (!mRawImageRep || out == nullptr || decode == nullptr || settings == nullptr) {
        std::printf("DecodeBayerBuffer: no capture, image or settings\n");
        return false;
    }
    if (mWorkArena == nullptr || mWorkArenaSize == 0) {
        std::printf("DecodeBayerBuffer: no work arena\n");
        return false;
    }
    SettingsToSettings(*settings);
    const int32_t frameWidth = int32_t(mRawImageRep->GetFrameWidth());
    const int32_t frameHeight = int32_t(mRawImageRep->GetFrameHeight());
    const int32_t activeLeft = int32_t(mRawImageRep->GetActiveOffsetLeft());
    const int32_t activeTop = int32_t(mRawImageRep->GetActiveOffsetTop());
    const bool needPyramid = NeedPyramidCache(settings);

    SRegion region{0, 0, frameWidth, frameHeight};
    float scale = 1.0f;
    if (!decode->m_WholeFrame) {
        scale = settings->mScale;
        if (!needPyramid) {
            region = settings->mSourceRegion;
            region.top += activeTop;
            region.left += activeLeft;
            if (scale > 0.5f) {
                // The full path's filters read beyond the output by the
                // chain's padding; those rows and columns must be decoded.
                COperationChain chain(settings, nullptr);
                int horizontal = 0, vertical = 0;
                chain.GetTotalPadding(horizontal, vertical);
                region.top -= vertical;
                region.left -= horizontal;
                region.height += 2 * vertical;
                region.width += 2 * horizontal;
            }
            region = LimitToFrame(region, frameWidth, frameHeight);
        }
    }
    decode->m_Region = region;
    decode->m_EngineScale = scale;

    std::shared_ptr<CFastStaticCalibration> calibration;
    if (decode->m_EngineFlag) calibration = mFastCalibration;

    const bool full = decode->m_DualExposureMode > 2 || needPyramid ||
                      settings->mHistograms.count(HistogramStageRaw) != 0;
    LineTable table = GetRequiredLinesTable(region, scale, full);

    DecodeImageData decoder;
    const NvBitmapImageRep frame = decoder.Decode(decode, mRawImageRep, lines, pool, calibration, mWorkArena,
                                                  (unsigned long)mWorkArenaSize, table, mLineCache, mSourceIds);
    if (frame.GetBitmapData() == nullptr) {
        if (decoder.GetNeededBytes() != 0) mWorkMemoryShortage = {decoder.GetNeededBytes(), mWorkArenaSize};
        std::printf("DecodeBayerBuffer: the frame could not be decoded\n");
        return false;
    }
    if (!out->IsReference() && out->GetDataPtr() != nullptr) out->Reset();
    out->SetReference(int32_t(frame.GetFrameWidth()), int32_t(frame.GetFrameHeight()), ePixelFormat_Bayer16,
                      int32_t(frame.GetBytesPerRow()), frame.GetBitmapData(), false);
    out->SetTotalByteSize(int64_t(frame.GetBitmapByteSize()));
    return true;
}

}  // namespace Nv::IC
