#pragma once
// Histogram: the client's copy of a histogram that a processing run counted.
//
// bins x channels counts, channel after channel: channel c starts at count
// c x bins. RGB-and-luma histograms hold red, green, blue and luma; Bayer
// histograms hold the four positions of the 2 x 2 pattern, row by row.
#include <cstdint>
#include <vector>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

// A stage of the processing pipeline whose histogram a client can request
// (RawImage::RequestHistogram). A stage that a run does not pass leaves its
// histogram unfilled.
enum class HistogramStage : int32_t {
    Output = 0,                     // the output of every operation without a stage of its own
    Raw = 1,                        // the decoded Bayer frame, black subtracted
    BayerBlackSubtract = 2,         // after the Bayer black subtraction
    Unused3 = 3,                    // counted by no operation
    Clarity = 4,                    // after clarity
    BaseProxy = 5,                  // the decimated proxy of small output scales
    ChromaticAberration = 6,        // after the chromatic-aberration correction
    LightFalloff = 7,               // after the light-falloff correction
    LocalToneMapping = 8,           // after local tone mapping
    Unused9 = 9,                    // counted by no operation
    Sharpening = 10,                // float output: never counted
    Tetrahedral = 11,               // after the 3-D colour table
    ColorManagement = 12,           // colour management (float output: refused)
    ColorManagementTapFirst = 13,   // taps between the colour-management steps, 13 to 21
    ColorManagementTapLast = 21,
};

enum class HistogramType : int32_t {
    None = 0,     // holds no counts
    RgbLuma = 2,  // red, green, blue, luma
    Bayer = 3,    // top-left, top-right, bottom-left, bottom-right
};

class OSTREL_EXPORT Histogram {
public:
    // No bins, no channels, type None, no counts.
    Histogram() = default;
    // bins x channels zero counts; a negative bin or channel count gives none.
    Histogram(HistogramType type, int bins, int channels);

    HistogramType GetType() const { return m_Type; }
    int GetBins() const { return m_Bins; }
    int GetChannels() const { return m_Channels; }

    // All counts, channel after channel; filled by the library.
    const std::vector<int>& GetData() const { return m_Data; }
    std::vector<int>& GetData() { return m_Data; }

    // The first count of channel (bins counts follow); null for a negative
    // channel and for a channel the counts do not hold in full.
    const int* GetChannel(int channel) const;
    int* GetChannel(int channel);

private:
    int m_Bins = 0;
    HistogramType m_Type = HistogramType::None;
    int m_Channels = 0;
    std::vector<int> m_Data;
};

} // namespace Nv::Ostrel
