#pragma once
// Figures of the benchmark process itself: its peak resident memory and the
// wall-clock time since a start point.
#include <sys/resource.h>

#include <chrono>

namespace bench {

// Peak resident set of the whole process so far, in MB.
inline double PeakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Wall-clock seconds since start.
inline double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench
