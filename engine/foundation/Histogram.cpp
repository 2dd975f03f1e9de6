/*
 * Counts, merges and sums the histogram. Initialize sizes mCounts once. Each Count method then
 * increments one bin per channel, and does nothing while mCounts is empty. Add merges the per-task
 * copies made by ShallowCopy. GetCummulativeData caches running sums in mCumulative until Reset or
 * a recompute.
 */
#include "engine/foundation/Histogram.h"

#include <algorithm>

namespace Nv::IC {

// Example: with 256 bins, the 16-bit value 32768 scales to about 128.002 and lands in bin 128.
ICEHistogram::ICEHistogram(uint32_t bins) : mBins(bins), mScale(float(bins) / 65535.0f) {}

bool ICEHistogram::Initialize(ICEHistogramType type) {
    if (mType != ICEHistogramTypeNone) {
        Reset();
        return true;
    }
    mType = type;
    // An unsupported type is still stored here. Later calls therefore take the Reset branch and
    // answer true, while the counts stay empty and every Count call is skipped.
    if (type != ICEHistogramTypeRGBL && type != ICEHistogramTypeBayer) return false;
    mChannels = 4;
    mCounts.assign(size_t(4) * mBins, 0u);
    mCumulative.clear();
    return true;
}

void ICEHistogram::Reset() {
    std::fill(mCounts.begin(), mCounts.end(), 0u);
    mCumulative.clear();
}

void ICEHistogram::CountBayer(const uint16_t* row, const uint16_t* nextRow) {
    if (mCounts.empty()) return;
    ++mCounts[BinU16(row[0])];
    ++mCounts[mBins + BinU16(row[1])];
    ++mCounts[2 * mBins + BinU16(nextRow[0])];
    ++mCounts[3 * mBins + BinU16(nextRow[1])];
}

void ICEHistogram::CountRGB16(const uint16_t* pixel) {
    if (mCounts.empty()) return;
    ++mCounts[BinU16(pixel[0])];
    ++mCounts[mBins + BinU16(pixel[1])];
    ++mCounts[2 * mBins + BinU16(pixel[2])];
    if (mType == ICEHistogramTypeRGBL) {
        const float luma = kLumaR * float(pixel[0]) + kLumaG * float(pixel[1]) + kLumaB * float(pixel[2]);
        // The three weights add up to 1, so luma stays near the 16-bit range, and BinU16 clamps
        // anything above it.
        ++mCounts[3 * mBins + BinU16(uint32_t(luma))];
    }
}

void ICEHistogram::CountRGBNormedFloat(const float* pixel) {
    if (mCounts.empty()) return;
    ++mCounts[BinNormed(pixel[0])];
    ++mCounts[mBins + BinNormed(pixel[1])];
    ++mCounts[2 * mBins + BinNormed(pixel[2])];
    if (mType == ICEHistogramTypeRGBL) {
        const float luma = kLumaR * pixel[0] + kLumaG * pixel[1] + kLumaB * pixel[2];
        ++mCounts[3 * mBins + BinNormed(luma)];
    }
}

void ICEHistogram::Add(const std::shared_ptr<ICEHistogram>& other) {
    if (!other) return;
    // Using the shorter size keeps a mismatched histogram from overrunning; bins line up only when
    // the bin counts match.
    const size_t n = std::min(mCounts.size(), other->mCounts.size());
    for (size_t i = 0; i < n; ++i) mCounts[i] += other->mCounts[i];
}

uint32_t* ICEHistogram::GetCummulativeData(bool recompute) {
    if (!mCumulative.empty() && !recompute) return mCumulative.data();
    // Copies the counts, then sums each channel in place; for example, counts 2, 0, 3 become 2, 2,
    // 5.
    mCumulative = mCounts;
    for (uint32_t c = 0; c < mChannels && mBins > 0; ++c) {
        uint32_t* channel = mCumulative.data() + size_t(c) * mBins;
        for (uint32_t b = 1; b < mBins; ++b) channel[b] += channel[b - 1];
    }
    return mCumulative.data();
}

std::shared_ptr<ICEHistogram> ICEHistogram::ShallowCopy() const {
    auto copy = std::make_shared<ICEHistogram>(mBins);
    // A source without a type gives a copy that also has no type and no counts.
    copy->Initialize(mType);
    return copy;
}

}  // namespace Nv::IC
