#pragma once
// The memcpy baseline the benchmarks print beside their target: the same
// bytes copied into a block touched before the timing starts.
#include "ProcessFigures.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// Copies `size` bytes from `source` once per iteration; answers the processor
// seconds the process spent in the copies (the destination's first touch
// left out), for figures per CPU second.
inline double MemcpyBaseline(benchmark::State& state, const std::uint8_t* source, std::size_t size)
{
    std::vector<std::uint8_t> destination(size, 1);
    const ProcessUse before = ProcessUse::Now();
    for (auto _ : state) {
        std::memcpy(destination.data(), source, size);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    const double cpuSeconds = (ProcessUse::Now() - before).cpuSeconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
    return cpuSeconds;
}

inline double MemcpyBaseline(benchmark::State& state, const std::vector<std::uint8_t>& source)
{
    return MemcpyBaseline(state, source.data(), source.size());
}

} // namespace bench
