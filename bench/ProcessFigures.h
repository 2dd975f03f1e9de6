#pragma once
// Figures of the benchmark process itself: its peak resident memory, the
// wall-clock time since a start point, the processor time it used and the
// page faults it took (a first touch of fresh memory is one fault per page;
// on virtual machines such faults can cost more than the work itself).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>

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

// Processor time (user and system, all threads) and page faults of the
// process so far: differences around a call give its share, which stays
// meaningful on a machine busy with other work, where wall time does not.
struct ProcessUse {
    double cpuSeconds = 0;
    uint64_t faults = 0;

    static ProcessUse Now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
        return ProcessUse{seconds(usage.ru_utime) + seconds(usage.ru_stime),
                          uint64_t(usage.ru_minflt) + uint64_t(usage.ru_majflt)};
    }
    ProcessUse operator-(const ProcessUse& earlier) const {
        return ProcessUse{cpuSeconds - earlier.cpuSeconds, faults - earlier.faults};
    }
    ProcessUse& operator+=(const ProcessUse& more) {
        cpuSeconds += more.cpuSeconds;
        faults += more.faults;
        return *this;
    }
};

} // namespace bench
