// Defect-pixel repair; see FixSpots.h.
#include "engine/sensor/FixSpots.h"

#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/StaticCalibrationFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Nv::IC {

namespace {

struct Offset {
    int dx, dy;
};

// Neighbours of the same Bayer colour in the order they are tried, in three
// rings of growing distance. Table A serves pixels whose active-area row and
// column offsets add up to an odd number (the colour that has diagonal
// neighbours), table B the others.
constexpr int kRingSize[3] = {4, 4, 8};
constexpr Offset kRingsA[3][8] = {
    {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}},
    {{0, -2}, {-2, 0}, {2, 0}, {0, 2}},
    {{-1, -3}, {1, -3}, {-3, -1}, {3, -1}, {-3, 1}, {3, 1}, {-1, 3}, {1, 3}},
};
constexpr Offset kRingsB[3][8] = {
    {{0, -2}, {-2, 0}, {2, 0}, {0, 2}},
    {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}},
    {{0, -4}, {-4, -2}, {4, -2}, {-4, 0}, {4, 0}, {-4, 2}, {4, 2}, {0, 4}},
};

// Pads the key arrays to a power of two: column 30000, row 0.
constexpr uint32_t kFillerKey = 0x75300000u;

// Farthest pixel (in rows or columns) each repair reads around a defect:
// the refinement of the short-list repair reads three, the rings four. The
// sparse pixels 6 and 12 away are only taken inside the active area.
constexpr int kShortReach = 3;
constexpr int kLongReach = 4;

inline uint32_t KeyOf(uint32_t x, uint32_t y) { return (x << 16) | y; }
inline uint32_t NeighbourKey(uint32_t key, Offset o) {
    return key + static_cast<uint32_t>(o.dx * 65536 + o.dy);
}

// Up to 4 + 4 + 8 ring values and 4 + 4 tier values.
class Values {
public:
    void Add(int v) { m_V[m_N++] = v; }
    int Size() const { return m_N; }
    int* Sorted() {
        std::sort(m_V, m_V + m_N);
        return m_V;
    }

private:
    int m_V[24];
    int m_N = 0;
};

struct Context {
    SCalibrationFrame f;
    int L, T, W, H;  // active area
    int Pixel(int x, int y) const { return *f.At(x, y); }
    void Write(int x, int y, int64_t v) const { *f.At(x, y) = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }
    // The pixel and everything within `reach` of it lie inside the frame.
    bool Reachable(int c, int r, int reach) const {
        return c >= reach && r >= reach && c + reach < f.frameWidth && r + reach < f.frameHeight;
    }
};

void ReportSkipped(int skipped) {
    if (skipped > 0)
        std::printf("FixSpots: %d defect pixels outside the frame or too close to its edge were left as they are.\n",
                    skipped);
}

// ---- Short list ------------------------------------------------------------

// Appends the sparse pixels at distance d (6 or 12) as far as they lie in the
// active area; true when the estimate may be formed from what there is.
bool AddTier(const Context& cx, int c, int r, int d, Values& v) {
    const bool left = c > cx.L + d - 1, right = c < cx.W + cx.L - d;
    if (r > cx.T + d - 1) {
        if (left) v.Add(cx.Pixel(c - d, r - d));
        if (right) v.Add(cx.Pixel(c + d, r - d));
        if (d == 12 && v.Size() > 3) return true;
    }
    if (r < cx.H + cx.T - d) {
        if (left) v.Add(cx.Pixel(c - d, r + d));
        if (right) v.Add(cx.Pixel(c + d, r + d));
    }
    return d == 12 || v.Size() > 3;
}

// First estimate of one defect; false when no pixel qualified (the defect
// keeps its value and stays in the set).
bool EstimateShort(const Context& cx, const simple32set& defects, uint32_t key, int c, int r, int64_t& estimate) {
    Values v;
    const int a = r - cx.T, b = c - cx.L;
    bool done = false;
    if (a >= 4 && a < cx.H - 4 && b >= 4 && b < cx.W - 4) {
        const Offset(*rings)[8] = ((a + b) & 1) ? kRingsA : kRingsB;
        for (int ring = 0; ring < 3 && !done; ++ring) {
            for (int i = 0; i < kRingSize[ring]; ++i) {
                const Offset o = rings[ring][i];
                if (!defects.ismember(NeighbourKey(key, o))) v.Add(cx.Pixel(c + o.dx, r + o.dy));
            }
            done = v.Size() >= 2;
        }
    }
    if (!done) done = AddTier(cx, c, r, 6, v);
    if (!done) AddTier(cx, c, r, 12, v);

    const int n = v.Size();
    if (n == 0) return false;
    const int* s = v.Sorted();
    estimate = n >= 4 ? (s[1] + s[2]) / 2 : n == 3 ? s[1] : s[0];
    return true;
}

// The refinement: the defect's two neighbours of the other colour on one
// axis, scaled by the median ratio of colour to that neighbour pair at the
// four diagonal points two pixels away.
int64_t RatioEstimate(const Context& cx, int c, int r, bool horizontal) {
    int64_t q[4];
    int i = 0;
    for (int sy = -2; sy <= 2; sy += 4) {
        for (int sx = -2; sx <= 2; sx += 4) {
            const int x = c + sx, y = r + sy;
            const int64_t pair = horizontal ? cx.Pixel(x - 1, y) + cx.Pixel(x + 1, y)
                                            : cx.Pixel(x, y - 1) + cx.Pixel(x, y + 1);
            q[i++] = std::max<int64_t>(cx.Pixel(x, y), 10) * 1024 / std::max<int64_t>(pair, 10);
        }
    }
    std::sort(q, q + 4);
    const int64_t s = q[1] + q[2];
    const int64_t pair = horizontal ? cx.Pixel(c - 1, r) + cx.Pixel(c + 1, r) : cx.Pixel(c, r - 1) + cx.Pixel(c, r + 1);
    return std::clamp<int64_t>(std::max<int64_t>(pair, 10) * s / 2048, 20, 65535);
}

void RepairShortList(const Context& cx, const SDefect* spots, int n, int m, const std::vector<uint32_t>& order) {
    std::vector<int64_t> sortKeys(n);
    for (int i = 0; i < n; ++i)
        sortKeys[i] = (int64_t{spots[i].m_X} << 32) | (int64_t{spots[i].m_Y} << 16) | spots[i].m_Value;
    std::sort(sortKeys.begin(), sortKeys.end());
    std::vector<uint32_t> keys(m, kFillerKey);
    for (int i = 0; i < n; ++i) keys[i] = static_cast<uint32_t>(sortKeys[i] >> 16);

    simple32set defects;
    defects.init(keys.data(), n);

    // Defects that can be repaired; the others are counted once.
    std::vector<uint8_t> usable(n);
    int skipped = 0;
    for (int i = 0; i < n; ++i) {
        usable[i] = cx.Reachable(keys[i] >> 16, keys[i] & 0xFFFF, kShortReach);
        skipped += !usable[i];
    }
    ReportSkipped(skipped);

    for (int k = 0; k < n; ++k) {
        const uint32_t p = order[k];
        if (!usable[p]) continue;
        const uint32_t key = keys[p];
        const int c = key >> 16, r = key & 0xFFFF;
        int64_t estimate;
        if (!EstimateShort(cx, defects, key, c, r, estimate)) continue;
        cx.Write(c, r, estimate);
        defects.erase(key);
    }

    for (int k = 0; k < n; ++k) {
        const uint32_t p = order[k];
        if (!usable[p]) continue;
        const int c = keys[p] >> 16, r = keys[p] & 0xFFFF;
        const int64_t e = RatioEstimate(cx, c, r, false);
        if (((r - cx.T + c - cx.L) & 1) == 0) {
            cx.Write(c, r, e);
        } else {
            cx.Write(c, r, (e + RatioEstimate(cx, c, r, true)) >> 1);
        }
    }
}

// ---- Long list -------------------------------------------------------------

int64_t ChooseLong(Values& v) {
    const int n = v.Size();
    const int* s = v.Sorted();
    const int h = n / 2;
    const int64_t t = int64_t{s[std::max(h - 1, 0)]} + s[h] + s[std::min(h + 1, n - 1)];
    const int64_t spread = s[n - 1] - s[0];
    if (spread < t / 30) {
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) sum += s[i];
        return sum / n;
    }
    return t / 3;
}

void RepairLongList(const Context& cx, const SDefect* spots, int n, int m, const std::vector<uint32_t>& order) {
    // Sorted as signed values, the order the comparator of the key list gives.
    std::vector<int32_t> keys(m, static_cast<int32_t>(kFillerKey));
    for (int i = 0; i < n; ++i) keys[i] = static_cast<int32_t>(KeyOf(spots[i].m_X, spots[i].m_Y));
    std::sort(keys.begin(), keys.begin() + n);
    auto isDefect = [&](uint32_t key) {
        return std::binary_search(keys.begin(), keys.begin() + n, static_cast<int32_t>(key));
    };

    int skipped = 0;
    for (int k = 0; k < n; ++k) {
        const uint32_t key = static_cast<uint32_t>(keys[order[k]]);
        const int c = key >> 16, r = key & 0xFFFF;
        if (!(r - cx.T > 0 && r - cx.T < cx.H - 1)) continue;
        if (!cx.Reachable(c, r, kLongReach) || cx.W <= 0) {
            ++skipped;
            continue;
        }
        Values v;
        bool done = false;
        for (int ring = 0; ring < 3 && !done; ++ring) {
            for (int i = 0; i < kRingSize[ring]; ++i) {
                const Offset o = kRingsB[ring][i];
                if (!isDefect(NeighbourKey(key, o))) v.Add(cx.Pixel(c + o.dx, r + o.dy));
            }
            done = v.Size() > 3;
        }
        if (v.Size() == 0) {
            // Nothing near: four pixels six rows and columns away, kept
            // inside the active area.
            const int top = std::clamp(r - 6, cx.T, cx.T + cx.H - 1), bottom = std::clamp(r + 6, cx.T, cx.T + cx.H - 1);
            const int left = std::clamp(c - 6, cx.L, cx.L + cx.W - 1), right = std::clamp(c + 6, cx.L, cx.L + cx.W - 1);
            v.Add(cx.Pixel(left, top));
            v.Add(cx.Pixel(right, top));
            v.Add(cx.Pixel(left, bottom));
            v.Add(cx.Pixel(right, bottom));
        }
        cx.Write(c, r, ChooseLong(v));
    }
    ReportSkipped(skipped);
}

}  // namespace

// ---- simple32set -------------------------------------------------------------

simple32set::simple32set() { std::fill(std::begin(m_Buckets), std::end(m_Buckets), nullptr); }

simple32set::~simple32set() { Clear(); }

void simple32set::Clear() {
    for (unsigned int*& bucket : m_Buckets) {
        std::free(bucket);
        bucket = nullptr;
    }
}

unsigned int simple32set::Bucket(unsigned int key) {
    const uint32_t a = (key ^ (key >> 6)) * 9u;
    return (a ^ (a >> 11)) & 0xFFFu;
}

void simple32set::init(const unsigned int* keys, int count) {
    Clear();
    std::vector<uint32_t> room(4096, 0);  // words each bucket can hold
    for (int i = 0; i < count; ++i) {
        const unsigned int h = Bucket(keys[i]);
        unsigned int*& bucket = m_Buckets[h];
        if (!bucket) {
            bucket = static_cast<unsigned int*>(std::malloc(16 * sizeof(unsigned int)));
            if (!bucket) throw "simple32set::simple32set: out of memory";
            room[h] = 16;
            bucket[0] = 1;
        } else if (bucket[0] >= room[h]) {
            void* grown = std::realloc(bucket, 2 * size_t{room[h]} * sizeof(unsigned int));
            if (!grown) throw "simple32set::simple32set: realloc() failed.";
            bucket = static_cast<unsigned int*>(grown);
            room[h] *= 2;
        }
        bucket[bucket[0]++] = keys[i];
    }
}

bool simple32set::ismember(unsigned int key) const {
    const unsigned int* bucket = m_Buckets[Bucket(key)];
    if (!bucket) return false;
    return std::find(bucket + 1, bucket + bucket[0], key) != bucket + bucket[0];
}

void simple32set::erase(unsigned int key) {
    unsigned int*& bucket = m_Buckets[Bucket(key)];
    if (!bucket) return;
    for (unsigned int i = 1; i < bucket[0];) {
        if (bucket[i] == key) {
            bucket[i] = bucket[--bucket[0]];
        } else {
            ++i;
        }
    }
    if (bucket[0] == 1) {
        std::free(bucket);
        bucket = nullptr;
    }
}

// Three-way comparisons: a subtraction would overflow for keys far apart.
int QSortIntCompare(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return (x > y) - (x < y);
}

int QSortInt64Compare(const void* a, const void* b) {
    const int64_t x = *static_cast<const int64_t*>(a), y = *static_cast<const int64_t*>(b);
    return (x > y) - (x < y);
}

// ---- The repair ----------------------------------------------------------------

std::vector<uint32_t> FixSpotsProcessingOrder(uint32_t n) {
    if (n == 0) return {};
    uint32_t m = 1;
    while (m < n) m <<= 1;
    std::vector<uint32_t> p(m);
    for (uint32_t i = 0; i < m; ++i) p[i] = i;
    // Bit-reversal permutation of 0 .. m - 1.
    uint32_t j = 1;
    for (uint32_t i = 2; i < m; ++i) {
        uint32_t k = m / 2;
        while (j > k) {
            j -= k;
            k /= 2;
        }
        j += k;
        if (j > i && j < m) std::swap(p[i], p[j]);
    }
    // Entries beyond the list are replaced by the permutation's tail.
    uint32_t t = 0;
    for (uint32_t i = 0; i < n; ++i) {
        while (p[i] >= n && t < m - 1) p[i] = p[m - ++t];
    }
    p.resize(n);
    return p;
}

void FixSpots(const CCalibrationData& calibration, NvBitmapImageRep* frame) {
    int n = std::min<int64_t>(calibration.m_SpotCount, static_cast<int64_t>(calibration.m_Spots.size()));
    if (n <= 0) return;
    if (n > kFixSpotsMaxSpots) {
        std::printf("Error in ImgOpStaticCalibration(): The back used for current image has too many bad pixels. "
                    "The back should be send to Norvale for a fix to this problem.");
        n = kFixSpotsMaxSpots;
    }
    Context cx;
    if (!GetCalibrationFrame(frame, cx.f)) return;
    cx.L = cx.f.activeLeft;
    cx.T = cx.f.activeTop;
    cx.W = cx.f.activeWidth;
    cx.H = cx.f.activeHeight;

    int m = 1;
    while (m < n) m <<= 1;
    const std::vector<uint32_t> order = FixSpotsProcessingOrder(static_cast<uint32_t>(n));
    if (n < kFixSpotsLongList)
        RepairShortList(cx, calibration.m_Spots.data(), n, m, order);
    else
        RepairLongList(cx, calibration.m_Spots.data(), n, m, order);
}

}  // namespace Nv::IC
