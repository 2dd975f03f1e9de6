// Adaptive-spot correction: prediction, search, acceptance and repair of the
// calibration block's adaptive spots (see AdaptiveSpotFix.h).
//
// Per spot: the search grid (61 radial x 21 across, 4 pixels apart, 8 x 8
// block sums) is turned into a darkness map; ranking its points darkest
// first gives a blob whose size, contrast and position decide whether the
// spot is there. The repair then works on a disc of radius R1 around the
// refined centre in two rounds of: robust blend towards same-phase
// neighbours, high-pass of the removed difference, radial fill-in, colour
// ratio restoration and re-adding the clipped fine texture.
//
// Memory safety: the search reads only inside the active area less a
// 10-pixel border (clipped to the bitmap); the repair reads up to
// gl + 2 R1 pixels from the centre and is skipped when that reach leaves
// the bitmap.
#include "engine/sensor/AdaptiveSpotFix.h"

#include "engine/sensor/CalibrationData.h"
#include "engine/sensor/LensTable.h"
#include "engine/sensor/RawImageRep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Nv::IC {

namespace {

constexpr int kMaxSpots = 100;
constexpr int kRows = 61;  // radial grid index a = -30 .. 30
constexpr int kCols = 21;  // across index b = -10 .. 10
constexpr int kPoints = kRows * kCols;
constexpr float kPi = 3.14159265358979f;

using Grid = int32_t[kRows][kCols];

// The bitmap as the correction sees it: frame coordinates in, samples out.
struct SFrame {
    uint16_t* data = nullptr;
    int64_t pitch = 0;        // samples per bitmap row
    int64_t bitmapWidth = 0;  // samples of a row that hold pixels
    int64_t bitmapHeight = 0;
    int64_t frameLeft = 0, frameTop = 0;  // frame origin in the bitmap
    int64_t activeLeft = 0, activeTop = 0, activeWidth = 0, activeHeight = 0;

    // Sample at frame column x, row y (the caller keeps it in the bitmap).
    uint16_t& At(int64_t x, int64_t y) const { return data[(y + frameTop) * pitch + x + frameLeft]; }
    // Whether every pixel within `reach` of frame (x, y) lies in the bitmap.
    bool ReachInside(int64_t x, int64_t y, int64_t reach) const {
        const int64_t bx = x + frameLeft, by = y + frameTop;
        return bx - reach >= 0 && bx + reach < bitmapWidth && by - reach >= 0 && by + reach < bitmapHeight;
    }
};

// Sizes derived from a spot's value.
struct SSpotSize {
    int R1;    // radius of the corrected disc
    int S;     // side of the difference window
    int gl;    // distance of the robust neighbours (even)
    int q;     // diagonal offset of the background samples (even)
    int maxR;  // largest blob radius in grid steps
};

SSpotSize SizeOf(int value) {
    const int D = ((value >> 8) + 3) & 0x1FC;
    SSpotSize s;
    s.R1 = D / 2 + 4;
    s.S = 2 * s.R1;
    s.gl = ((3 * s.R1) >> 2) * 2;
    s.q = ((3 * s.R1) >> 3) * 2;
    s.maxR = std::clamp(value >> 9, 5, 12);
    return s;
}

// Per-spot scratch, allocated once per call.
struct SScratch {
    Grid sums;      // block sums, then trend-free samples
    Grid map;       // darkness map (median-filtered in place)
    Grid smooth;    // smoothed darkness map
    int32_t codes[kPoints];
    int32_t cls[kPoints];
    int32_t dist[kPoints];
    std::vector<int32_t> window;    // S x S differences
    std::vector<int32_t> filtered;  // the window after the high-pass
};

// Found blob: grid row and column of its centre.
struct SBlob {
    int ci = 0;
    int cj = 0;
};

int CompareInt(const void* a, const void* b) {
    const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    return (x > y) - (x < y);
}

// ---------------------------------------------------------------- search --

// Step 3: the 8 x 8 block sums of the grid points around (x, y). Pixels
// outside the valid area count as the mean of the valid pixels so far.
void BlockSums(const SFrame& f, int x, int y, float cosT, float sinT, Grid& out) {
    const int64_t top = f.frameTop + f.activeTop, left = f.frameLeft + f.activeLeft;
    const int64_t rowLo = std::max<int64_t>(top + 10, 0);
    const int64_t rowHi = std::min<int64_t>(top + f.activeHeight - 10, f.bitmapHeight);
    const int64_t colLo = std::max<int64_t>(left + 10, 0);
    const int64_t colHi = std::min<int64_t>(left + f.activeWidth - 10, f.bitmapWidth);
    int64_t validSum = 0, validCount = 0;
    for (int a = -30; a <= 30; ++a) {
        for (int b = -10; b <= 10; ++b) {
            const int colOff = static_cast<int>(4.0f * a * cosT + 4.0f * b * sinT);
            const int rowOff = static_cast<int>(-4.0f * a * sinT + 4.0f * b * cosT);
            const int64_t bx = int64_t(x) + colOff + f.frameLeft, by = int64_t(y) + rowOff + f.frameTop;
            int64_t sum = 0;
            for (int64_t r = by - 4; r < by + 4; ++r) {
                for (int64_t c = bx - 4; c < bx + 4; ++c) {
                    if (r >= rowLo && r < rowHi && c >= colLo && c < colHi) {
                        const int v = f.data[r * f.pitch + c];
                        sum += v;
                        validSum += v;
                        ++validCount;
                    } else if (validCount > 0) {
                        sum += validSum / validCount;
                    }
                }
            }
            out[a + 30][b + 10] = static_cast<int32_t>(sum);
        }
    }
}

// Step 4: removes the bilinear trend through the four corners; returns the
// largest trend-free sample (at least 0).
int64_t RemoveTrend(Grid& g) {
    const int64_t c00 = g[0][0], c01 = g[0][20], c10 = g[60][0], c11 = g[60][20];
    const int64_t mx = std::max({c00, c01, c10, c11});
    int64_t gMax = 0;
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kCols; ++j) {
            const int64_t w = 1281 * (c00 - mx) + 21 * i * (c10 - c00) + 61 * j * (c01 - c00) +
                              int64_t(i) * j * (c00 + c11 - c01 - c10);
            const int32_t v = static_cast<int32_t>(g[i][j] - w / 1200);
            g[i][j] = v;
            gMax = std::max<int64_t>(gMax, v);
        }
    }
    return gMax;
}

// Step 5: darkness map (how far each point lies below the brightest of its
// radial and lateral neighbours), median-filtered along rows, then smoothed.
void DarknessMap(const Grid& g, int64_t gMax, Grid& m, Grid& s) {
    for (int i = 1; i <= 59; ++i) {
        const int v = std::min({i, 10, 60 - i});
        for (int j = 1; j <= 19; ++j) {
            const int jl = j == 1 ? 0 : j - 2;
            const int jr = j == 19 ? 20 : j + 2;
            const int32_t mx = std::max({g[i - v][j], g[i][j], g[i + v][j], g[i][jl], g[i][jr]});
            m[i][j] = static_cast<int32_t>(gMax - mx);
        }
    }
    for (int j = 1; j <= 19; ++j) {
        m[0][j] = std::max(m[1][j], m[2][j]);
        m[60][j] = std::max(m[59][j], m[58][j]);
    }
    for (int i = 0; i < kRows; ++i) {
        m[i][0] = std::max(m[i][1], m[i][2]);
        m[i][20] = std::max(m[i][19], m[i][18]);
    }
    for (int i = 0; i < kRows; ++i) {
        int32_t row[kCols];
        std::memcpy(row, m[i], sizeof row);
        for (int j = 2; j <= 18; ++j) {
            int32_t five[5] = {row[j - 2], row[j - 1], row[j], row[j + 1], row[j + 2]};
            std::qsort(five, 5, sizeof(int32_t), CompareInt);
            m[i][j] = five[2];
        }
    }
    std::memcpy(s, m, sizeof(Grid));
    for (int i = 1; i <= 59; ++i)
        for (int j = 1; j <= 19; ++j)
            s[i][j] = (3 * m[i][j] + m[i - 1][j - 1] + m[i - 1][j + 1] + m[i + 1][j - 1] + m[i + 1][j + 1]) / 7;
}

// Steps 6 to 8: ranks the grid points darkest first, grows the blob from the
// darkest ones and decides whether it is the expected spot. dist2 is the
// squared distance of the predicted spot from the active-area centre.
bool FindBlob(SScratch& w, int64_t gMax, const SSpotSize& size, int64_t dist2, SBlob& blob) {
    if (gMax == 0) return false;  // no structure to rank
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < kCols; ++j) {
            const int64_t t = int64_t(w.sums[i][j]) + w.smooth[i][j];
            const int64_t v = ((t * 100 / gMax - 100) * (61 - std::abs(i - 30)) / 61) * (21 - std::abs(j - 10)) / 21;
            // Extreme values wrap like the 32-bit codes they become.
            w.codes[i * kCols + j] = static_cast<int32_t>(10000 * v + 100 * i + (j - 10) + 1000010);
        }
    }
    std::qsort(w.codes, kPoints, sizeof(int32_t), CompareInt);
    for (int l = 0; l < kPoints; ++l) w.cls[l] = w.codes[l] / 10000;

    int n = 0, sumRow = 0, sumCol = 0;
    while (n < kPoints && n < 10 && w.cls[n] == w.cls[0]) {
        sumRow += (w.codes[n] % 10000) / 100;
        sumCol += w.codes[n] % 100;
        ++n;
    }
    const int ci = (sumRow + n / 2) / n, cj = (sumCol + n / 2) / n;
    for (int l = 0; l < kPoints; ++l) {
        const float dr = float((w.codes[l] % 10000) / 100 - ci), dc = float(w.codes[l] % 100 - cj);
        w.dist[l] = static_cast<int32_t>(std::sqrt(dr * dr + dc * dc));
    }

    int l = 0, smooth = 0;
    for (;;) {
        if (l >= kPoints - 1) {
            l = kPoints - 1;
            break;
        }
        if (w.cls[l + 1] <= w.cls[l] + 1) ++smooth;
        if (std::abs(w.dist[l] - w.dist[l + 1]) > 4 || w.dist[l] > size.maxR) break;
        ++l;
    }

    if (l <= 2) return false;
    if (4 * smooth <= 2 * l && !(w.cls[10] > 98)) return false;
    if (!(l < size.S * size.S / 3 + 6)) return false;
    int bright = 0;
    for (int k = 0; k < kPoints; ++k) bright += w.cls[k] > 97;
    if (bright <= 500) return false;
    if (!(w.cls[l] > (l == 3 ? 84 : 92))) return false;
    if (w.codes[kPoints - 1] > 1029999) return false;
    const int tolerance = static_cast<int>(0.01f * std::sqrt(static_cast<float>(dist2))) + 14;
    if (std::abs(4 * ci - 120) > tolerance) return false;
    blob.ci = ci;
    blob.cj = cj;
    return true;
}

// Step 9: moves (x, y) to the blob centre; thetaDeg is the spot's direction.
void RefineCentre(const SBlob& blob, float thetaDeg, int64_t& x, int64_t& y) {
    const int u = 4 * blob.ci - 120, w = 4 * blob.cj - 40;
    float phi;
    if (u == 0 && w == 0)
        phi = 0.0f;
    else if (u == 0)
        phi = w > 0 ? 270.0f : 90.0f;
    else {
        phi = std::atan2(float(-w), float(u)) * 180.0f / kPi;
        if (phi < 0.0f) phi += 360.0f;
    }
    float angle = thetaDeg + phi;
    if (angle >= 360.0f) angle -= 360.0f;
    if (angle < 0.0f) angle += 360.0f;
    const int d = static_cast<int>(std::sqrt(float(u * u + w * w)));
    const float rad = angle * kPi / 180.0f;
    x += static_cast<int>(float(d) * std::cos(rad));
    y += static_cast<int>(-float(d) * std::sin(rad));
}

// ---------------------------------------------------------------- repair --

// Pixel access relative to the repair centre.
struct SDisc {
    const SFrame* f;
    int64_t x, y;
    uint16_t& operator()(int col, int row) const { return f->At(x + col, y + row); }
};

int DiscDistance(int col, int row) { return static_cast<int>(std::sqrt(float(col * col + row * row))); }

int64_t MedianOfSix(int64_t (&v)[6]) {
    std::sort(v, v + 6);
    return (v[2] + v[3]) / 2;
}

// Block test of step 10: the centre must be darker than its surroundings.
// Returns false to skip the spot; fills the five block values sorted.
bool BlockTest(const SDisc& px, int R1, int64_t (&m)[5]) {
    const int h = R1 >> 1;
    static const int kOffsets[5][2] = {{0, -3}, {-3, 0}, {0, 0}, {3, 0}, {0, 3}};
    int64_t centre = 0;
    for (int k = 0; k < 5; ++k) {
        const int dx = kOffsets[k][0] * h, dy = kOffsets[k][1] * h;
        int64_t sum = 0;
        for (int row = dy - h; row < dy + h; ++row)
            for (int col = dx - h; col < dx + h; ++col) sum += px(col, row);
        m[k] = h > 0 ? sum / (int64_t(h) * h) : 0;
        if (k == 2) centre = m[k];
    }
    std::sort(m, m + 5);
    return m[3] > centre * 97 / 100;
}

// One round of the repair; `round` 0 blends towards the neighbours at gl
// (and the phase background), round 1 towards the plain neighbours at gl.
void RepairRound(const SDisc& px, const SSpotSize& sz, int round, int ae, int64_t vc, const int64_t (&bg)[4],
                 bool phase3Textured, SScratch& w) {
    const int R1 = sz.R1, S = sz.S, gl = sz.gl;
    const int64_t den = vc + ae;
    std::fill(w.window.begin(), w.window.end(), 0);

    // Pixel pass: columns outer, rows inner, in place.
    for (int col = -R1; col < R1; ++col) {
        for (int row = -R1; row < R1; ++row) {
            const int d = DiscDistance(col, row);
            if (d >= R1) continue;
            const int64_t p = px(col, row);
            int64_t six[6];
            if (round == 0) {
                const int dv = gl + 2 * (col / 2), dh = gl + 2 * (row / 2);
                const int phase = (col & 1) + 2 * (row & 1);
                six[0] = p;
                six[1] = px(col, row - dv);
                six[2] = px(col, row + dv);
                six[3] = px(col - dh, row);
                six[4] = px(col + dh, row);
                six[5] = phase3Textured ? p : bg[phase];
            } else {
                six[0] = p;
                six[1] = p;
                six[2] = px(col, row - gl);
                six[3] = px(col, row + gl);
                six[4] = px(col - gl, row);
                six[5] = px(col + gl, row);
            }
            const int64_t med = MedianOfSix(six);
            const int64_t wt = std::min<int64_t>(ae, R1 - d);
            int64_t v = den > 0 ? (med * wt + p * (den - wt)) / den : p;
            if (v > 65535)
                v = 65535;
            else
                v = std::max<int64_t>(v, (p * int64_t(30923764533)) >> 35);  // at least 0.9 p
            px(col, row) = static_cast<uint16_t>(v);
            w.window[size_t(row + R1) * S + (col + R1)] = static_cast<int32_t>(p - v);
        }
    }

    // High-pass of the removed difference and its clipping limit.
    const size_t n = size_t(S) * S;
    w.filtered = w.window;
    for (size_t i = 2; i + 2 < n; ++i) {
        const int64_t e = w.window[i];
        w.filtered[i] = static_cast<int32_t>(e - (w.window[i - 2] + e + w.window[i + 2] + 1) / 3);
    }
    int64_t posSum = 0, posCount = 1;
    for (int32_t e : w.filtered)
        if (e > 0) {
            posSum += e;
            ++posCount;
        }
    const int64_t l1 = 3 * posSum / posCount;
    int64_t midSum = 0, midCount = 1;
    for (int32_t e : w.filtered)
        if (e > 0 && e < l1) {
            midSum += e;
            ++midCount;
        }
    const int64_t limit = std::max<int64_t>(3 * midSum / midCount, 10);

    // Fill-in: lift dark remainders towards the same-phase mean, fading out
    // towards the rim.
    for (int col = R1; col > -R1; --col) {
        for (int row = -R1; row < R1; ++row) {
            const int d = DiscDistance(col, row);
            if (d >= R1) continue;
            const int64_t p = px(col, row);
            const int64_t m7 =
                (int64_t(px(col, row - 2)) + px(col, row + 2) + px(col - 2, row) + px(col + 2, row) + 3 * p) / 7;
            px(col, row) = static_cast<uint16_t>((std::max(m7, p) * (R1 - d) + d * p) / R1);
        }
    }

    // Colour ratios: the positions on the main diagonal phases take the
    // ratio to their neighbours that their same-phase surroundings have.
    for (int col = -R1; col < R1; ++col) {
        for (int row = -R1; row < R1; ++row) {
            if (((col ^ row) & 1) != 0) continue;
            const int d = DiscDistance(col, row);
            if (d >= R1) continue;
            const int64_t u1 = px(col, row - 1), d1 = px(col, row + 1), lf1 = px(col - 1, row),
                          rt1 = px(col + 1, row);
            int64_t r[5] = {
                int64_t(px(col, row - 2)) * 10000 / (int64_t(px(col - 1, row - 2)) + px(col + 1, row - 2) + 1),
                int64_t(px(col - 2, row)) * 10000 / (int64_t(px(col - 2, row + 1)) + px(col - 2, row - 1) + 1),
                int64_t(px(col + 2, row)) * 10000 / (int64_t(px(col + 2, row + 1)) + px(col + 2, row - 1) + 1),
                int64_t(px(col, row + 2)) * 10000 / (int64_t(px(col - 1, row + 2)) + px(col + 1, row + 2) + 1),
                int64_t(px(col, row)) * 20000 / (u1 + d1 + lf1 + rt1 + 1),
            };
            std::sort(r, r + 5);
            const int64_t v = (u1 + d1 + lf1 + rt1) * r[2] / 20000;
            px(col, row) = static_cast<uint16_t>(std::min<int64_t>(v, 65535));
        }
    }

    // Texture: put the fine structure of what the blend removed back.
    for (int col = -R1; col < R1; ++col) {
        for (int row = -R1; row < R1; ++row) {
            if (DiscDistance(col, row) >= R1) continue;
            const int64_t e = std::clamp<int64_t>(w.filtered[size_t(row + R1) * S + (col + R1)], -limit, limit);
            px(col, row) = static_cast<uint16_t>(std::clamp<int64_t>(px(col, row) + e, 0, 65535));
        }
    }
}

// Step 10. N is the call's aperture index (becomes 13 the first time it is
// below 1 here).
void Repair(const SDisc& px, const SSpotSize& sz, int& N, SScratch& w) {
    int64_t m[5];
    if (!BlockTest(px, sz.R1, m)) return;

    int A, B;
    if (N < 1) {
        N = 13;
        A = 0;
        B = 9;
    } else {
        A = (13 - N) * sz.gl;
        B = N - 4;
    }
    const int ae = (A + B * std::min(sz.R1 / 3, 8)) / 9;
    const int64_t vc = std::clamp<int64_t>(5 * (m[4] - m[1]) / (m[2] + 1) - 1, 0, 3);

    const int R1 = sz.R1, q = sz.q;
    const int ring[8][2] = {{0, R1}, {0, -R1}, {-q, q}, {q, -q}, {-R1, 0}, {-q, -q}, {R1, 0}, {q, q}};
    int64_t bg[4];
    bool phase3Textured = false;
    for (int p = 0; p < 4; ++p) {
        int64_t s[8];
        for (int k = 0; k < 8; ++k) s[k] = px((p & 1) + ring[k][0], (p >> 1) + ring[k][1]);
        std::sort(s, s + 8);
        bg[p] = (s[3] + s[4]) / 2;
        if (p == 3) phase3Textured = (s[6] - s[1]) / (s[1] + 1) > 9;
    }

    w.window.assign(size_t(sz.S) * sz.S, 0);
    for (int round = 0; round < 2; ++round) RepairRound(px, sz, round, ae, vc, bg, phase3Textured, w);
}

}  // namespace

int AdaptiveSpotApertureIndex(double fNumber) {
    const double f = fNumber + 0.4;
    if (!(f >= 0.0)) return 0;  // also a NaN
    if (f > 13.0) return 13;
    return static_cast<int>(f);
}

float AdaptiveSpotLensCoefficient(const std::string& lensName, double focalLength) {
    if (lensName.size() >= 3) {
        static const struct {
            int focalLengthMm;
            float k;
        } kLenses[5] = {{28, -1.8f}, {55, 1.15f}, {80, 0.8f}, {110, -0.9f}, {150, -1.5f}};
        for (const auto& lens : kLenses) {
            const SLensEntry* entry = CameraLineLens(lens.focalLengthMm);
            if (entry != nullptr && std::strncmp(entry->m_Name, lensName.c_str(), lensName.size()) == 0)
                return lens.k;
        }
        return 0.0f;
    }
    if (!(focalLength > -1e9 && focalLength < 1e9)) return 0.0f;
    const int t = static_cast<int>(focalLength + 0.1);
    switch (t) {
        case 35: return 3.5f;
        case 80: return 0.9f;
        case 120: return -2.35f;
        case 150:
        case 300: return -3.6f;
        case 210: return -2.5f;
        default: break;
    }
    if (t >= 75 && t <= 150) return 0.5f * (-1.4f - float(t - 75) * 5.8f / 75.0f);
    return 0.0f;
}

void AdaptiveSpotFix(NvBitmapImageRep* frame, const SDefect* spots, int count, const SAdaptiveSpotLens& lens) {
    if (frame == nullptr || spots == nullptr || count <= 0 || frame->GetBitmapData() == nullptr) return;
    SFrame f;
    f.data = reinterpret_cast<uint16_t*>(frame->GetBitmapData());
    f.pitch = frame->GetBytesPerRow() / 2;
    f.bitmapWidth = std::min<int64_t>(frame->GetPixelsWide(), f.pitch);
    f.bitmapHeight = frame->GetPixelsHigh();
    f.frameLeft = frame->GetFrameOffsetLeft();
    f.frameTop = frame->GetFrameOffsetTop();
    f.activeLeft = frame->GetActiveOffsetLeft();
    f.activeTop = frame->GetActiveOffsetTop();
    f.activeWidth = frame->GetActiveWidth();
    f.activeHeight = frame->GetActiveHeight();
    if (f.bitmapWidth <= 0 || f.bitmapHeight <= 0) return;

    // The list is copied first: the correction must not depend on anything
    // the caller's record might do meanwhile.
    std::vector<SDefect> list(spots, spots + std::min(count, kMaxSpots));

    int N = AdaptiveSpotApertureIndex(lens.fNumber);
    const float k = N < 1 ? 0.0f : AdaptiveSpotLensCoefficient(lens.lensName, lens.focalLength);

    const int64_t cx = f.activeWidth / 2 + f.activeLeft, cy = f.activeHeight / 2 + f.activeTop;
    auto scratch = std::make_unique<SScratch>();

    for (const SDefect& spot : list) {
        const int value = spot.m_Value < 256 ? spot.m_Value << 8 : spot.m_Value;
        const SSpotSize sz = SizeOf(value);

        // Step 1: predicted position on the active area's Bayer phase.
        int64_t x = spot.m_X + static_cast<int64_t>(float(int64_t(spot.m_X) - cx) * k / 1000.0f);
        int64_t y = spot.m_Y + static_cast<int64_t>(float(int64_t(spot.m_Y) - cy) * k / 1000.0f);
        x = static_cast<uint16_t>(f.activeLeft + ((x - f.activeLeft) & ~int64_t(1)));
        y = static_cast<uint16_t>(f.activeTop + ((y - f.activeTop) & ~int64_t(1)));
        const int64_t dx = x - cx, dy = y - cy;

        // Step 2: direction of the spot from the centre, row axis up.
        float theta = (dx == 0 && dy == 0) ? 0.0f : std::atan2(float(-dy), float(dx));
        if (theta < 0.0f) theta += 2.0f * kPi;
        const float thetaDeg = 180.0f * theta / kPi;

        // Steps 3 to 8.
        BlockSums(f, int(x), int(y), std::cos(theta), std::sin(theta), scratch->sums);
        const int64_t gMax = RemoveTrend(scratch->sums);
        DarknessMap(scratch->sums, gMax, scratch->map, scratch->smooth);
        SBlob blob;
        if (!FindBlob(*scratch, gMax, sz, dx * dx + dy * dy, blob)) continue;

        // Steps 9 and 10, only when every pixel the repair touches lies in
        // the bitmap.
        RefineCentre(blob, thetaDeg, x, y);
        if (!f.ReachInside(x, y, int64_t(sz.gl) + 2 * sz.R1 + 2)) continue;
        Repair(SDisc{&f, x, y}, sz, N, *scratch);
    }
}

void AdaptiveSpotFix(NvBitmapImageRep* frame, const CCalibrationData* calibration, CRawImageRep* rep) {
    if (frame == nullptr || calibration == nullptr || rep == nullptr) return;
    const int count =
        std::min<int>(calibration->m_AdaptiveSpotCount, static_cast<int>(calibration->m_AdaptiveSpots.size()));
    if (count <= 0) return;
    SAdaptiveSpotLens lens;
    rep->GetFNumber(lens.fNumber);
    rep->GetFocalLength(lens.focalLength);
    lens.lensName = rep->GetCameraLensName();
    AdaptiveSpotFix(frame, calibration->m_AdaptiveSpots.data(), count, lens);
}

}  // namespace Nv::IC
