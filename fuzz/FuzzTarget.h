#pragma once
// The two entry points every fuzz target defines.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Well-formed inputs made by the test writers; the replay driver runs them and
// mutations of them, and writes them out as the libFuzzer starting corpus.
std::vector<std::vector<uint8_t>> OstrelFuzzSeeds();
