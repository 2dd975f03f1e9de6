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
