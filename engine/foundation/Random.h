#pragma once
// CRandom: a uniform pseudo-random generator, the Marsaglia-Zaman universal
// generator (RANMAR: a lagged-Fibonacci table of 97 values combined with an
// arithmetic sequence). Every value it handles is a multiple of 2^-24 below
// 1, so single-precision arithmetic is exact and a seed gives the same
// sequence on every machine. A seed is a pair (ij, kl) with
// 0 <= ij <= 31328 and 0 <= kl <= 30081; a new generator seeds itself from
// the local time (two generators made in the same second agree).
//
// One instance must not be used by two threads at once.
//
// The exported C functions Rand* serve one process-wide generator, created
// on first use (thread-safe creation) and never released; the generator
// itself is unguarded, so they are for one thread at a time. Nothing inside
// the library calls them.
#include "Ostrel/Export.h"
#include "engine/foundation/Hash32.h"
#include "engine/foundation/RandomTables.h"

#include <cstdint>

namespace Nv::IC {

class CRandom {
public:
    // Seeds from the time; should the time give a seed out of range (a leap
    // second), the generator falls back to the fixed seed (1802, 9373).
    CRandom();
    ~CRandom() = default;

    // 0 when seeded; 1 when ij > 31328 or kl > 30081 (compared unsigned, so
    // negative values are refused too); the state is then unchanged.
    int32_t SetSeed(int32_t ij, int32_t kl);
    // Seeds from GenSeed; the result of SetSeed(ij, kl).
    int32_t SetSeed();
    // A seed pair from the local time (same pair within one second).
    static void GenSeed(int32_t* ij, int32_t* kl);

    // count uniform values in [0, 1), multiples of 2^-24; count < 1 writes
    // nothing and leaves the state alone.
    void Get(float* out, int32_t count);
    // One integer from lo to hi: (hi - lo + 1) x r + lo in single precision,
    // truncated toward zero, kept inside [lo, hi]. The range is formed in 64
    // bits so the full int32 range works.
    int32_t Get(int32_t lo, int32_t hi);
    // One uniform value in [0, 1).
    float Get();

private:
    float mU[97];
    float mC;
    float mCd;
    float mCm;
    int32_t mI97;
    int32_t mJ97;
};

}  // namespace Nv::IC

OSTREL_EXTERN_C OSTREL_EXPORT int32_t RandSeed();
OSTREL_EXTERN_C OSTREL_EXPORT int32_t RandSetSeed(int32_t ij, int32_t kl);
OSTREL_EXTERN_C OSTREL_EXPORT void RandGetFloats(float* out, int32_t count);
OSTREL_EXTERN_C OSTREL_EXPORT int32_t RandGetInt(int32_t lo, int32_t hi);
OSTREL_EXTERN_C OSTREL_EXPORT float RandGetFloat();
