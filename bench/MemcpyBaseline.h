#pragma once
// The memcpy baseline the writer benchmarks print beside their target: the
// same bytes copied into a block touched before the timing starts.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

inline void MemcpyBaseline(benchmark::State& state, const std::vector<std::uint8_t>& source)
{
    std::vector<std::uint8_t> destination(source.size(), 1);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source.size()));
}

} // namespace bench
