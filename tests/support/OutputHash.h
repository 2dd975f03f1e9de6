#pragma once
// A 64-bit FNV-1a of image rows: the fingerprint of a conversion's output
// bytes that tests pin and benchmarks print, so that a change meant only to
// make the road faster can be checked to leave every byte where it was.
// Only each row's pixels count, never the padding a stride leaves.
#include <cstddef>
#include <cstdint>

namespace ostrel_test {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;

inline uint64_t Fnv1a64(const uint8_t* bytes, size_t size, uint64_t hash = kFnvOffset)
{
    for (size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Rows of rowBytes bytes, stride bytes apart.
inline uint64_t HashRows(const uint8_t* data, uint64_t rowBytes, uint64_t stride, uint64_t rows)
{
    uint64_t hash = kFnvOffset;
    for (uint64_t y = 0; y < rows; ++y) hash = Fnv1a64(data + y * stride, size_t(rowBytes), hash);
    return hash;
}

}  // namespace ostrel_test
