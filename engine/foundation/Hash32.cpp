/*
 * Computes the FNV-1a loop over the bytes; the header's overloads supply the standard basis.
 */
#include "engine/foundation/Hash32.h"

namespace Nv::IC {

uint32_t hash32(const void* data, size_t length, uint32_t basis) {
    if (data == nullptr) return basis;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t h = basis;
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 16777619u;
    }
    return h;
}

}  // namespace Nv::IC
