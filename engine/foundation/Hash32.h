#pragma once
// hash32: the 32-bit FNV-1a hash (xor each byte in, then multiply by
// 16777619 modulo 2^32). Style ids are the hash of a style's text; hashing a
// second range with the first range's hash as basis equals hashing the two
// ranges joined, which keys a chain of records. A null pointer or an empty
// range returns the basis unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Nv::IC {

constexpr uint32_t kHash32Basis = 2166136261u;

uint32_t hash32(const void* data, size_t length, uint32_t basis);
inline uint32_t hash32(const void* data, size_t length) { return hash32(data, length, kHash32Basis); }
// The string's bytes (its size, no terminator) from the standard basis.
inline uint32_t hash32(const std::string& text) { return hash32(text.data(), text.size()); }

}  // namespace Nv::IC
