// Histogram: construction and channel access.
#include "Ostrel/Histogram.h"

#include <cstddef>

#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {

// The sizes are stored even when they are not positive. The data then stays empty, and GetChannel
// returns null for every channel.
Histogram::Histogram(HistogramType type, int bins, int channels)
    : m_Bins(bins), m_Type(type), m_Channels(channels)
{
    GuardPublicCall([&] {
        if (bins > 0 && channels > 0)
            m_Data.assign(static_cast<std::size_t>(bins) * static_cast<std::size_t>(channels), 0);
    });
}

const int* Histogram::GetChannel(int channel) const
{
    if (channel < 0 || m_Bins <= 0)
        return nullptr;
    // With 256 bins and 3 channels the size is 768. Channel 2 ends at 768 and is returned, while
    // channel 3 would end at 1024 and gives null.
    const std::size_t end = (static_cast<std::size_t>(channel) + 1) * static_cast<std::size_t>(m_Bins);
    if (m_Data.size() < end)
        return nullptr;
    return m_Data.data() + static_cast<std::size_t>(channel) * static_cast<std::size_t>(m_Bins);
}

int* Histogram::GetChannel(int channel)
{
    // Delegates to the const overload, so both overloads share one bounds check.
    return const_cast<int*>(static_cast<const Histogram&>(*this).GetChannel(channel));
}

} // namespace Nv::Ostrel
