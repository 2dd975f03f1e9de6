// Seam measurement of the readout-zone adjustment: the brightness profile
// across one seam, its per-segment step fit, and the equations it gives.
//
// A seam is read in 80 bands of 8 lines (rows for a horizontal seam, columns
// for a vertical one), 40 on each side. Each line is sampled per Bayer phase,
// smoothed along the seam and summed per segment of 8 pixels, giving per
// class, band and segment the mean brightness. Per segment, a straight line
// with a step at the seam (level P, slope O, half-step c) is fitted over a
// window that starts at the 6 bands next to the seam and grows while the
// next bands agree with the model; the fit's residual and level give the
// segment's weight. The steps become data rows tying the log-gains on both
// sides; weak seams are completed by continuity, slope and colour-stitch
// priors.
#include "engine/foundation/NumMatrix.h"
#include "engine/sensor/ZoneAdjustInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Nv::IC::ZoneAdjustDetail {

namespace {

constexpr int kBands = 80;
constexpr int kHalfReach = 320;  // lines on each side of a seam
constexpr float kWeightCap = 5.0f;
constexpr float kPriorBudget = 5.0f;
constexpr float kContinuityFactor = 1.0f;
constexpr float kSlopeFactor = 2.0f;
constexpr float kTwistWeight = 0.1f;

struct SCell {
    int cx, cy;
};

// One seam of a zone: where it lies and which cells it ties.
struct SSeam {
    bool horizontal;
    int line;          // row (horizontal) or column (vertical) of the seam
    int pos0, pos1;    // its extent along the seam
    SCell near0, near1;  // cells before the seam, at its start and end
    SCell far0, far1;    // cells after the seam
    int edge;          // number in the printed lines
};

void AddSparse(CLocalSystem& local, const SCells& cells, int count, const int* cls, const SCell* cell,
               const double* coef, double value) {
    int32_t index[4];
    for (int k = 0; k < count; ++k) index[k] = cells.Index(cls[k], cell[k].cx, cell[k].cy);
    local.AddRow(index, coef, count, value);
}

// Sums the smoothed samples of every line of the seam's 80 bands into the
// profile (class-major, then band, then segment) and turns the sums into
// means. Returns false when the bands do not lie inside the active area.
bool BuildProfile(const SZoneJobSetup& setup, const SSeam& seam, int segments, SSeamScratch& w) {
    const int first = seam.line - kHalfReach;
    const int limit = seam.horizontal ? setup.activeHeight : setup.activeWidth;
    if (first < 0 || seam.line + kHalfReach > limit) return false;
    const int64_t lineStep = seam.horizontal ? setup.stride : 1;
    const int64_t posStep = seam.horizontal ? 1 : setup.stride;
    const int n = 4 * segments;
    std::fill(w.profile, w.profile + int64_t(3) * kBands * segments, 0.0f);
    for (int b = 0; b < kBands; ++b) {
        for (int l = 0; l < 8; ++l) {
            const int line = first + 8 * b + l;
            const uint16_t* base = setup.origin + line * lineStep;
            for (int p = 0; p < 2; ++p) {
                const uint16_t* px = base + (seam.pos0 + p) * posStep;
                for (int k = 0; k < n; ++k) w.samples[k] = float(int32_t(px[2 * k * posStep]) - setup.black);
                w.forward[0] = w.samples[0];
                for (int k = 1; k < n; ++k) w.forward[k] = 0.95f * w.forward[k - 1] + 0.05f * w.samples[k];
                w.backward[n - 1] = w.samples[n - 1];
                for (int k = n - 2; k >= 0; --k) w.backward[k] = 0.95f * w.backward[k + 1] + 0.05f * w.samples[k];
                const int cls = (line & 1) + ((seam.pos0 + p) & 1);
                float* row = w.profile + (int64_t(cls) * kBands + b) * segments;
                for (int j = 0; j < segments; ++j) {
                    float sum = 0.0f;
                    for (int k = 4 * j; k < 4 * j + 4; ++k)
                        sum += (w.forward[k] + w.backward[k] - 0.05f * w.samples[k]) * 0.51282054f;
                    row[j] += sum;
                }
            }
        }
    }
    const float scale[3] = {1.0f / 16.0f, 1.0f / 32.0f, 1.0f / 16.0f};
    for (int c = 0; c < 3; ++c)
        for (int64_t i = 0; i < int64_t(kBands) * segments; ++i) w.profile[c * kBands * segments + i] *= scale[c];
    return true;
}

// Least-squares state of one segment's step fit.
struct SFit {
    double E = 0, D = 0, H = 0, G = 0, F = 0, I = 0, J = 0;
    double P = 0, O = 0, c = 0, N = 0, Mres = 0;

    void Add(int band, float y) {
        const double x = band - 39.5, s = band < 40 ? 1.0 : -1.0;
        E += y;
        D += x * y;
        H += s * y;
        G += 1;
        F += x * s;
        I += x * x;
        J += double(y * y);  // square formed in single precision
    }
    void Solve() {
        const double det = I * G - F * F;
        P = E / G;
        O = (G * D - F * H) / det;
        c = (I * H - F * D) / det;
        N = G - 3;
        Mres = (J - 2 * (P * E + O * D + c * H) + P * P * G + O * O * I + c * c * G + 2 * O * c * F) / N;
    }
    float Model(int band) const {
        const double x = band - 39.5;
        return float(P + O * x + (band < 40 ? c : -c));
    }
};

// Fits one class of a seam, segment by segment, into the scratch results
// (level, slope, half-step, weight) and lowers the shared quality d[i] of
// segments whose step is beyond what a gain difference explains.
void FitClass(const SZoneJobSetup& setup, int cls, int segments, SSeamScratch& w) {
    const float* profile = w.profile + int64_t(cls) * kBands * segments;
    float* level = w.level + int64_t(cls) * segments;
    float* slope = w.slope + int64_t(cls) * segments;
    float* half = w.halfStep + int64_t(cls) * segments;
    float* weight = w.weight + int64_t(cls) * segments;
    const float f = setup.stepTolerance;
    for (int i = 0; i < segments; ++i) {
        auto y = [&](int band) { return profile[int64_t(band) * segments + i]; };
        SFit fit;
        for (int b = 37; b <= 42; ++b) fit.Add(b, y(b));
        fit.Solve();
        double K = std::min(1e9, fit.Mres);
        for (int nearBand = 36, farBand = 43; nearBand >= 0; --nearBand, ++farBand) {
            const float dn = y(nearBand) - fit.Model(nearBand);
            if (0.05f * dn * dn > K) break;
            const float df = y(farBand) - fit.Model(farBand);
            if (0.05f * df * df > K) break;
            fit.Add(nearBand, y(nearBand));
            fit.Add(farBand, y(farBand));
            fit.Solve();
            K = std::min(K, fit.Mres);
        }
        float P = float(fit.P), Q = 1.0f;
        const float c = float(fit.c);
        if (P > 32767.0f) Q = (65535.0f - P) / 32768.0f;
        if (P < 1.0f) {
            P = 1.0f;
            Q = Q / 64.0f;
        } else if (P < 64.0f) {
            Q = Q * P / 64.0f;
        }
        const float R = float(fit.N) * P;
        const float den = 10.0f * float(fit.Mres) + R;
        float X = den > 0.0f ? Q * R / den : 0.0f;
        if (!std::isfinite(X)) X = 0.0f;
        if (std::fabs(c) > f * P) {
            w.quality[i] = std::min(w.quality[i], 1.0f - X);
            X = X * f * P / std::fabs(c);
        }
        weight[i] = std::isfinite(X) ? X : 0.0f;
        level[i] = std::max(P, std::fabs(c) + 1.0f);
        slope[i] = float(fit.O);
        half[i] = c;
    }
    if (setup.darkSetSwitch >= 0) {
        float brightest = 128.0f;
        for (int i = 0; i < segments; ++i) brightest = std::max(brightest, level[i]);
        const float L = 0.125f * brightest;
        for (int i = 0; i < segments; ++i)
            if (level[i] < L) weight[i] *= (level[i] / L) * (level[i] / L);
    }
    for (int i = 0; i < segments && i < 5; ++i) weight[i] = 0.0f;
    for (int i = std::max(0, segments - 5); i < segments; ++i) weight[i] = 0.0f;
}

void AppendLine(std::string& log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& log, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log += text;
}

// One seam: measurement, fit, quality, and its rows in `local`.
void MeasureSeam(const SZoneJobSetup& setup, const SSeam& seam, int zx, int zy, SSeamScratch& w,
                 CLocalSystem& local, std::string& log) {
    const SCells& cells = setup.cells;
    const int length = seam.pos1 - seam.pos0;
    const int segments = std::max(0, length / 8);
    const char* orientation = seam.horizontal ? " (horizontal)" : "(vertical)";

    // A seam too close to the active area's edge to be read has no
    // measurement: all weights 0, so the priors decide.
    const bool measured = segments > 0 && BuildProfile(setup, seam, segments, w);
    std::fill(w.quality, w.quality + segments, 1.0f);
    std::fill(w.weight, w.weight + int64_t(3) * segments, 0.0f);
    if (measured) {
        for (int c = 0; c < 3; ++c) FitClass(setup, c, segments, w);
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < segments; ++i) w.weight[c * segments + i] *= w.quality[i];
    }

    float q3[3], width = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float* wt = w.weight + int64_t(c) * segments;
        q3[c] = CNumMatrix::nrm2(wt, segments);
        double sum = 0, moment = 0;
        for (int i = 0; i < segments; ++i) {
            sum += wt[i];
            moment += double(i) * wt[i];
        }
        float part = 0.0f;
        if (sum != 0) {
            const double mean = moment / sum;
            double var = 0;
            for (int i = 0; i < segments; ++i) var += (i - mean) * (i - mean) * wt[i];
            const float sd = float(std::sqrt(var / sum));
            const float even = float(segments) * 0.28867513f;
            part = sd >= even ? 1.0f / 3.0f : sd / even / 3.0f;
        }
        width += part;
    }
    const float q = std::sqrt(q3[0] * q3[0] + q3[1] * q3[1] + q3[2] * q3[2]);
    if (setup.showSwitch > 0)
        AppendLine(log, "Edge %2i at (%i,%i): quality = [%.2f; %.2f; %.2f] -> %.2f, width = %.2f %s\n", seam.edge, zy,
                   zx, double(q3[0]), double(q3[1]), double(q3[2]), double(q), double(width), orientation);
    if (q > kWeightCap) CNumMatrix::scal(w.weight, 3 * segments, kWeightCap / q);

    // Data rows: equal corrected brightness on both sides of each segment.
    for (int c = 0; c < 3 && measured; ++c) {
        for (int i = 0; i < segments; ++i) {
            const float wt = w.weight[c * segments + i];
            if (!(wt > 0.0f)) continue;
            const float level = w.level[c * segments + i], half = w.halfStep[c * segments + i];
            const float t = float(8 * i + 4) / float(length);
            const float value = wt * (std::log(level + half) - std::log(level - half));
            const int cls[4] = {c, c, c, c};
            const SCell cell[4] = {seam.far0, seam.near0, seam.far1, seam.near1};
            const double coef[4] = {(1.0f - t) * wt, -((1.0f - t) * wt), t * wt, -(t * wt)};
            AddSparse(local, cells, 4, cls, cell, coef, value);
        }
    }
    // Continuity: a weak seam keeps the gains equal across it.
    if (kPriorBudget > q) {
        const float a = std::sqrt(kPriorBudget * kPriorBudget - q * q) * kContinuityFactor;
        for (int c = 0; c < 3; ++c) {
            const int cls[2] = {c, c};
            const double coef[2] = {a, -a};
            const SCell pair0[2] = {seam.far0, seam.near0}, pair1[2] = {seam.far1, seam.near1};
            AddSparse(local, cells, 2, cls, pair0, coef, 0.0);
            AddSparse(local, cells, 2, cls, pair1, coef, 0.0);
        }
    }
    // Slope: weak or concentrated measurements keep the gain level along it.
    if (1.0f > width) {
        const float a = std::sqrt(1.0f - width * width) * kSlopeFactor;
        for (int c = 0; c < 3; ++c) {
            const int cls[2] = {c, c};
            const double coef[2] = {a, -a};
            const SCell farPair[2] = {seam.far0, seam.far1}, nearPair[2] = {seam.near0, seam.near1};
            AddSparse(local, cells, 2, cls, farPair, coef, 0.0);
            AddSparse(local, cells, 2, cls, nearPair, coef, 0.0);
        }
    }
    // Colour stitch: a class with a weak measurement follows the mean of the
    // three classes; a monochrome sensor always ties its classes firmly.
    const float stitchWeight = setup.monochrome ? 25.0f : 1.0f;
    for (int c = 0; c < 3; ++c) {
        float a;
        if (setup.monochrome)
            a = stitchWeight;
        else if (q3[c] < kPriorBudget)
            a = std::sqrt(kPriorBudget * kPriorBudget - q3[c] * q3[c]) * stitchWeight;
        else
            continue;
        if (setup.showSwitch > 0)
            AppendLine(log, "Edge %2i at (%i,%i): stitch color %i (q=%.2f) %s\n", seam.edge, zy, zx, c, double(a),
                       seam.horizontal ? "(horizontal)" : "(vertical)");
        for (const SCell& cell : {seam.near0, seam.near1, seam.far0, seam.far1}) {
            const int cls[3] = {0, 1, 2};
            const SCell three[3] = {cell, cell, cell};
            double coef[3] = {a, a, a};
            coef[c] = double(a) - 3.0 * double(a);
            AddSparse(local, cells, 3, cls, three, coef, 0.0);
        }
    }
}

}  // namespace

void SSeamScratch::Carve(float* memory, int64_t maxSegments) {
    float* p = memory;
    auto take = [&](int64_t count) {
        float* r = p;
        p += count;
        return r;
    };
    profile = take(3 * kBands * maxSegments);
    samples = take(4 * maxSegments);
    forward = take(4 * maxSegments);
    backward = take(4 * maxSegments);
    level = take(3 * maxSegments);
    slope = take(3 * maxSegments);
    halfStep = take(3 * maxSegments);
    weight = take(3 * maxSegments);
    quality = take(maxSegments);
}

void CLocalSystem::Clear() {
    m_Count = 0;
    std::memset(m_A, 0, sizeof m_A);
    std::memset(m_B, 0, sizeof m_B);
}

int CLocalSystem::Slot(int32_t global) {
    for (int k = 0; k < m_Count; ++k)
        if (m_Index[k] == global) return k;
    // A zone touches at most kMaxUnknowns unknowns by construction.
    m_Index[m_Count] = global;
    return m_Count++;
}

void CLocalSystem::AddRow(const int32_t* index, const double* coef, int count, double value) {
    int slot[4];
    for (int k = 0; k < count; ++k) slot[k] = Slot(index[k]);
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < count; ++c) m_A[slot[r]][slot[c]] += coef[r] * coef[c];
        m_B[slot[r]] += value * coef[r];
    }
}

void CLocalSystem::AddTo(double* A, double* B, int n) const {
    for (int r = 0; r < m_Count; ++r) {
        for (int c = 0; c < m_Count; ++c) A[int64_t(m_Index[r]) * n + m_Index[c]] += m_A[r][c];
        B[m_Index[r]] += m_B[r];
    }
}

void MeasureZone(const SZoneJobSetup& setup, int k, SSeamScratch& scratch, CLocalSystem& local, std::string& log) {
    const SZoneGrid& g = setup.grid;
    const SCells& cells = setup.cells;
    const int zx = k % (g.nx - 1), zy = k / (g.nx - 1);
    local.Clear();

    // Twist: damps the bilinear cross term of the zone's gain surface.
    for (int c = 0; c < 3; ++c) {
        const int cls[4] = {c, c, c, c};
        const SCell corner[4] = {{2 * zx, 2 * zy}, {2 * zx + 1, 2 * zy}, {2 * zx, 2 * zy + 1}, {2 * zx + 1, 2 * zy + 1}};
        const double coef[4] = {kTwistWeight, -kTwistWeight, -kTwistWeight, kTwistWeight};
        AddSparse(local, cells, 4, cls, corner, coef, 0.0);
    }

    const int firstEdge = zy * (2 * g.nx - 3);
    const bool lastRow = zy >= g.ny - 2;
    if (!lastRow && setup.adjustSwitch != 3) {
        SSeam seam;
        seam.horizontal = true;
        seam.line = g.ys[zy + 1];
        seam.pos0 = g.xs[zx];
        seam.pos1 = g.xs[zx + 1];
        seam.near0 = {2 * zx, 2 * zy + 1};
        seam.near1 = {2 * zx + 1, 2 * zy + 1};
        seam.far0 = {2 * zx, 2 * zy + 2};
        seam.far1 = {2 * zx + 1, 2 * zy + 2};
        seam.edge = firstEdge + 2 * zx;
        MeasureSeam(setup, seam, zx, zy, scratch, local, log);
    }
    if (zx < g.nx - 2 && setup.adjustSwitch != 4) {
        SSeam seam;
        seam.horizontal = false;
        seam.line = g.xs[zx + 1];
        seam.pos0 = g.ys[zy];
        seam.pos1 = g.ys[zy + 1];
        seam.near0 = {2 * zx + 1, 2 * zy};
        seam.near1 = {2 * zx + 1, 2 * zy + 1};
        seam.far0 = {2 * zx + 2, 2 * zy};
        seam.far1 = {2 * zx + 2, 2 * zy + 1};
        seam.edge = firstEdge + (lastRow ? zx : 2 * zx + 1);
        MeasureSeam(setup, seam, zx, zy, scratch, local, log);
    }
}

}  // namespace Nv::IC::ZoneAdjustDetail
