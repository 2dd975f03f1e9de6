/*
 * A lagged-subtraction generator: SetSeed fills a 97-entry table with 24-bit fractions drawn from
 * two small seed-driven sequences, then resets two table indices and a descending step value. Each
 * Get replaces one table entry by the difference of two entries, wrapped into [0, 1), and
 * subtracts the step value to form the output. The free functions at the end forward to one shared
 * instance made on the first call.
 */
#include "engine/foundation/Random.h"

#include <algorithm>
#include <ctime>

namespace Nv::IC {

namespace {
constexpr float kTwoPow24 = 16777216.0f;
constexpr int32_t kMaxIJ = 31328;
constexpr int32_t kMaxKL = 30081;
}  // namespace

CRandom::CRandom() {
    if (SetSeed() != 0) SetSeed(1802, 9373);
}

int32_t CRandom::SetSeed(int32_t ij, int32_t kl) {
    if (uint32_t(ij) > uint32_t(kMaxIJ) || uint32_t(kl) > uint32_t(kMaxKL)) return 1;

    // ij splits into two base-177 digits (each 2 to 178), and kl into k (1 to 178) and l (0 to
    // 168); the fallback seed (1802, 9373) gives i = 12, j = 34, k = 56, l = 78.
    int32_t i = (ij / 177) % 177 + 2;
    int32_t j = ij % 177 + 2;
    int32_t k = (kl / 169) % 178 + 1;
    int32_t l = kl % 169;
    for (float& entry : mU) {
        float s = 0.0f, t = 0.5f;
        // Each entry collects 24 bits, most significant first (t = 0.5, 0.25, ...), so it is a
        // multiple of 2^-24 in [0, 1).
        for (int bit = 0; bit < 24; ++bit) {
            const int32_t m = ((i * j) % 179) * k % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32) s += t;
            t *= 0.5f;
        }
        entry = s;
    }
    mC = 362436.0f / kTwoPow24;
    mCd = 7654321.0f / kTwoPow24;
    mCm = 16777213.0f / kTwoPow24;
    // The indices start 64 apart and both step down, wrapping from 0 to 96, so the gap between
    // them is kept.
    mI97 = 96;
    mJ97 = 32;
    return 0;
}

int32_t CRandom::SetSeed() {
    int32_t ij = 0, kl = 0;
    GenSeed(&ij, &kl);
    return SetSeed(ij, kl);
}

void CRandom::GenSeed(int32_t* ij, int32_t* kl) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const double sec = t.tm_sec, min = t.tm_min, hour = t.tm_hour, yday = t.tm_yday;
    // 61.010902 and 31712460 are the largest a and b for seconds up to 59,
    // which keeps both seeds inside their ranges.
    const double a = (min + 1) / 60 + (sec + 1) + (hour + 1) / 60 / 60 + (yday + 1) / 24 / 60 / 60;
    const double b = (min + 1) * 60 + (sec + 1) + (hour + 1) * 60 * 60 + (yday + 1) * 24 * 60 * 60;
    *ij = int32_t(double(float(a) / 61.010902f) * kMaxIJ);
    *kl = int32_t(double(float(b) / 31712460.0f) * kMaxKL);
}

void CRandom::Get(float* out, int32_t count) {
    if (count < 1) return;
    // State is copied to locals and stored back only after the loop, so one batch of count values
    // leaves the same state as count single calls.
    int32_t i = mI97, j = mJ97;
    float c = mC;
    for (int32_t n = 0; n < count; ++n) {
        float u = mU[i] - mU[j];
        if (u < 0.0f) u += 1.0f;
        mU[i] = u;
        if (--i < 0) i = 96;
        if (--j < 0) j = 96;
        c -= mCd;
        if (c < 0.0f) c += mCm;
        u -= c;
        if (u < 0.0f) u += 1.0f;
        out[n] = u;
    }
    mI97 = i;
    mJ97 = j;
    mC = c;
}

float CRandom::Get() {
    float r;
    Get(&r, 1);
    return r;
}

int32_t CRandom::Get(int32_t lo, int32_t hi) {
    const float r = Get();
    // Example: lo = 1, hi = 6, r = 0.5 gives 6 x 0.5 + 1 = 4; when lo > hi the span is negative
    // and the clamp bounds below are swapped.
    const float v = (float(int64_t(hi) - int64_t(lo)) + 1.0f) * r + float(lo);
    // Single-precision rounding can land one past hi for large ranges; keep
    // the promise of [lo, hi].
    const int64_t n = int64_t(v);
    return int32_t(std::clamp<int64_t>(n, std::min(lo, hi), std::max(lo, hi)));
}

}  // namespace Nv::IC

namespace {

Nv::IC::CRandom& SharedRandom() {
    // Created on first use (thread-safe initialisation) and never released,
    // so it stays usable while other statics are destroyed at exit.
    static Nv::IC::CRandom* const shared = new Nv::IC::CRandom();
    return *shared;
}

}  // namespace

int32_t RandSeed() { return SharedRandom().SetSeed(); }
int32_t RandSetSeed(int32_t ij, int32_t kl) { return SharedRandom().SetSeed(ij, kl); }
void RandGetFloats(float* out, int32_t count) { SharedRandom().Get(out, count); }
int32_t RandGetInt(int32_t lo, int32_t hi) { return SharedRandom().Get(lo, hi); }
float RandGetFloat() { return SharedRandom().Get(); }
