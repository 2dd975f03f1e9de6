#pragma once
// ICEHistogram: the histogram of one pipeline stage, keyed in requests by
// HistogramStage. A requested histogram is created with its bin count,
// typed and zeroed by the first Initialize of a run (later runs only reset
// it), filled by merging the per-task copies (ShallowCopy + Add) and read
// through the plain or cumulative counts.
//
// Layout: 4 channels x bins counts, channel-major (channel c, bin b at
// c * bins + b). Type 2: red, green, blue, luma; type 3: the four positions
// of the 2 x 2 Bayer pattern, row-major. Every sample lands in a bin of the
// table: values beyond either end count in the end bins.
//
// Not thread-safe: each task counts into its own copy.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Nv::IC {

enum HistogramStage : int32_t {
    HistogramStageOutput = 0,               // every operation naming no stage of its own
    HistogramStageRaw = 1,                  // decoded Bayer frame, black subtracted
    HistogramStageBayerBlackSubtract = 2,   // "BayerBlackSubtract"
    HistogramStageUnused3 = 3,              // counted by no operation
    HistogramStageClarity = 4,              // "Clarity2012"
    HistogramStageBaseProxy = 5,            // "CreateBaseProxy"
    HistogramStageChromaticAberration = 6,  // "FixChromaticAberration"
    HistogramStageLightFalloff = 7,         // "LensLightFalloff"
    HistogramStageLocalToneMapping = 8,     // "LocalToneMappingV8"
    HistogramStageUnused9 = 9,              // counted by no operation
    HistogramStageSharpening = 10,          // float output: not countable
    HistogramStageTetrahedral = 11,         // "Tetrahedral"
    HistogramStageColorManagement = 12,     // "ColorManagement" (its own counting)
    HistogramStageColorManagementTapFirst = 13,  // taps between the colour-management steps
    HistogramStageColorManagementTapLast = 21,
};

enum ICEHistogramType : int32_t {
    ICEHistogramTypeNone = 0,   // not initialised
    ICEHistogramTypeRGBL = 2,   // red, green, blue, luma
    ICEHistogramTypeBayer = 3,  // the four positions of the 2 x 2 pattern
};

class ICEHistogram;
using HistogramMap = std::map<HistogramStage, std::shared_ptr<ICEHistogram>>;

class ICEHistogram {
public:
    explicit ICEHistogram(uint32_t bins);

    // First call: stores the type; types 2 and 3 get 4 zeroed channels (true),
    // others answer false and keep no counts. Later calls only Reset and
    // answer true, keeping the first type.
    bool Initialize(ICEHistogramType type);
    void Reset();  // counts to zero, cumulative counts dropped

    // bin = trunc(value * scale), limited to bins - 1.
    void CountChannelU16(uint16_t value, uint32_t channel) {
        if (!mCounts.empty()) ++mCounts[channel * mBins + BinU16(value)];
    }
    // Channels 0, 1 from row[0], row[1]; 2, 3 from nextRow[0], nextRow[1].
    void CountBayer(const uint16_t* row, const uint16_t* nextRow);
    // Channels 0 to 2; type 2 also the luma in channel 3.
    void CountRGB16(const uint16_t* pixel);
    // Samples normalised to 0..1: bin = trunc(v * (bins - 1)) limited to the
    // table (below 0 and NaN: bin 0; above 1: the last bin).
    void CountRGBNormedFloat(const float* pixel);

    // Adds the other's counts bin by bin (same layout).
    void Add(const std::shared_ptr<ICEHistogram>& other);
    // Running sums per channel; rebuilt when empty or when recompute is set.
    uint32_t* GetCummulativeData(bool recompute);
    // A new histogram with the same bins, initialised with this type.
    std::shared_ptr<ICEHistogram> ShallowCopy() const;

    const std::vector<uint32_t>& GetCounts() const { return mCounts; }
    uint32_t GetCount(uint32_t channel, uint32_t bin) const { return mCounts[channel * mBins + bin]; }
    uint32_t GetChannels() const { return mChannels; }
    uint32_t GetBins() const { return mBins; }
    float GetScale() const { return mScale; }
    ICEHistogramType GetType() const { return mType; }

    // Luma weights of the RGB histograms.
    static constexpr float kLumaR = 0.288047f;
    static constexpr float kLumaG = 0.711861f;
    static constexpr float kLumaB = 0.000092f;

private:
    uint32_t BinU16(uint32_t value) const {
        const uint32_t bin = uint32_t(float(value) * mScale);
        return bin < mBins ? bin : mBins - 1;
    }
    uint32_t BinNormed(float value) const {
        const float f = value * float(mBins - 1);
        if (!(f > 0.0f)) return 0;
        return f < float(mBins - 1) ? uint32_t(f) : mBins - 1;
    }

    std::vector<uint32_t> mCounts;
    std::vector<uint32_t> mCumulative;
    uint32_t mChannels = 0;
    uint32_t mBins = 0;
    float mScale = 0.0f;  // bins / 65535, for 16-bit samples
    ICEHistogramType mType = ICEHistogramTypeNone;
};

}  // namespace Nv::IC
