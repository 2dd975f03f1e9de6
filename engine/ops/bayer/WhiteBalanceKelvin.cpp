// The Kelvin locus of CImgOpWhiteBalance.
#include "engine/ops/bayer/ImgOpWhiteBalance.h"

#include "container/ImageSensor.h"
#include "engine/ops/bayer/WhiteBalanceSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

using namespace WhiteBalanceSupport;

void CImgOpWhiteBalance::GetKelvinXYFixPoints(uint32_t sensorType) {
    int count = 0;
    const KelvinRGBFixPoint* table = ImageSensor::GetKelvinRGBFixPoints(count, sensorType);
    // The sensor's table is cut to at most 20 points. A negative count gives an empty locus, on
    // which both conversions fail.
    count = std::clamp(count, 0, int(kMaxFixPoints));
    for (int i = 0; i < count; ++i) {
        // Each point gets the same calibration as the gains, so the locus moves with them; x is
        // the red share and y the blue share.
        Triple t{m_RedCalibration * table[i].r, table[i].g, m_BlueCalibration * table[i].b};
        NormaliseToMin(t, 8.0f);
        const float sum = t.r + t.g + t.b;
        m_FixPoints[i] = KelvinXY{t.r / sum, t.b / sum, uint32_t(table[i].kelvin)};
    }
    m_FixPointCount = count;
}

bool CImgOpWhiteBalance::Kelvin2XY(int32_t kelvin, float tint, float* x, float* y) const {
    const int32_t n = m_FixPointCount;
    if (x == nullptr || y == nullptr || n < 2) return false;
    const KelvinXY* p = m_FixPoints;
    // Points are taken in ascending temperature, and the valid range runs from the first point to
    // the last. A temperature equal to the last point's matches no segment, so it uses the last
    // segment with s = 1.
    if (int64_t(kelvin) < int64_t(p[0].kelvin) || int64_t(kelvin) > int64_t(p[n - 1].kelvin)) return false;
    int32_t i = n - 2;
    for (int32_t j = 0; j < n - 1; ++j)
        if (int64_t(p[j].kelvin) <= kelvin && kelvin < int64_t(p[j + 1].kelvin)) {
            i = j;
            break;
        }
    const float span = float(int64_t(p[i + 1].kelvin) - int64_t(p[i].kelvin));
    const float s = span != 0.0f ? float(int64_t(kelvin) - int64_t(p[i].kelvin)) / span : 0.0f;
    const float dx = p[i + 1].x - p[i].x, dy = p[i + 1].y - p[i].y;
    // The tint runs perpendicular to the segment.
    const double angle = std::atan(double(dy / dx)) + 1.570796326795;
    const float rx = float(double(p[i].x + s * dx) - std::cos(angle) * double(tint));
    const float ry = float(double(p[i].y + s * dy) - std::sin(angle) * double(tint));
    if (!InChromaticityTriangle(rx, ry)) return false;  // NaN included: a segment without length
    *x = rx;
    *y = ry;
    return true;
}

bool CImgOpWhiteBalance::Kelvin4XY(float x, float y, int32_t* kelvin, float* tint) const {
    const int32_t n = m_FixPointCount;
    if (kelvin == nullptr || tint == nullptr || !InChromaticityTriangle(x, y) || n < 2) return false;
    const KelvinXY* p = m_FixPoints;

    // j is the fix point nearest to (x, y); the result comes from the two segments that meet
    // there.
    int32_t j = 0;
    float best = INFINITY;
    for (int32_t i = 0; i < n; ++i) {
        const float d = std::sqrt((p[i].x - x) * (p[i].x - x) + (p[i].y - y) * (p[i].y - y));
        if (d < best) {
            best = d;
            j = i;
        }
    }

    // Foot of the perpendicular from (x, y) on segment a -> b: parameter,
    // signed distance (negative when the foot lies not above the point) and
    // the temperature interpolated along the segment.
    struct Foot {
        // t = -1 marks a foot that was not computed, which outside() treats as off its segment.
        float t = -1.0f;
        float s = 0.0f;
        int32_t k = 0;
    };
    auto project = [&](int32_t a, int32_t b, bool clamp, Foot& f) {
        const float dx = p[b].x - p[a].x, dy = p[b].y - p[a].y;
        const float len2 = dx * dx + dy * dy;
        if (!(len2 > 0.0f)) return false;
        float t = ((x - p[a].x) * dx + (y - p[a].y) * dy) / len2;
        if (clamp) t = std::clamp(t, 0.0f, 1.0f);
        const float fx = p[a].x + t * dx, fy = p[a].y + t * dy;
        float s = std::sqrt((fx - x) * (fx - x) + (fy - y) * (fy - y));
        if (fy <= y) s = -s;
        const float along = dx != 0.0f ? (fx - p[a].x) / dx : t;
        const float k = along * float(int64_t(p[b].kelvin) - int64_t(p[a].kelvin));
        int32_t kt = 0;
        if (!TruncToInt(double(k), kt)) return false;
        f = Foot{t, s, int32_t(kt + int64_t(p[a].kelvin))};
        return true;
    };
    auto outside = [](float t) { return !(t >= 0.0f && t <= 1.0f); };

    Foot fwd, bwd;
    // The forward foot is clamped onto its segment only at the first point, and the backward foot
    // only when the forward one is off its segment. At the last point only the backward foot
    // exists; at the first point only the forward one.
    if (j < n - 1 && !project(j, j + 1, j == 0, fwd)) return false;
    if (j > 0 && !project(j - 1, j, outside(fwd.t), bwd)) return false;

    const int32_t kj = int32_t(p[j].kelvin);
    if (outside(fwd.t)) {
        *kelvin = bwd.k;
        *tint = bwd.s;
    } else if (outside(bwd.t) || bwd.k == fwd.k) {
        *kelvin = fwd.k;
        *tint = fwd.s;
    } else {
        // Both feet lie on their segments, so each foot's temperature is weighted by its own
        // distance from the nearest point's. With kj 5000, forward 5200 and backward 4900, w = 2/3
        // and the result is 5100.
        const float df = std::fabs(float(fwd.k - kj)), db = std::fabs(float(kj - bwd.k));
        const float w = df / (db + df);
        *tint = fwd.s * w + bwd.s * (1.0f - w);
        int32_t k = 0;
        if (!TruncToInt(double(float(fwd.k) * w + (1.0f - w) * float(bwd.k)), k)) return false;
        *kelvin = k;
    }
    return true;
}

bool CImgOpWhiteBalance::clampKelvinAndTint(float& r, float& g, float& b, float& confidence, float tintMin,
                                            float tintMax, float kelvinMin, float kelvinMax) const {
    const float sum = r + g + b;
    int32_t kelvin = 5000;
    float tint = 0.0f;
    if (!Kelvin4XY(r / sum, b / sum, &kelvin, &tint)) {
        std::printf("Could not convert XY to Kelvin\n");
        return false;
    }
    // Tint is converted to units of -0.001, so a tint of -0.005 gives 5 units.
    const float units = -1000.0f * tint;
    // Confidence falls linearly below 1.25 x kelvinMin (3000 K against 2500 gives 0.96) and falls
    // above kelvinMax / 1.25. It is then scaled by 10 / (|units| + 10), so 5 units give 0.67.
    confidence *= std::min(1.0f, float(kelvin) / (1.25f * kelvinMin));
    const float high = kelvinMax / (1.25f * float(kelvin));
    if (high < 1.0f) confidence *= high;
    confidence *= 10.0f / (std::fabs(std::trunc(units)) + 10.0f);

    const float tintClamped = std::clamp(units, tintMin, tintMax) * -0.001f;
    const int32_t kelvinClamped = std::clamp(kelvin, int32_t(kelvinMin), int32_t(kelvinMax));
    float x = 0.0f, y = 0.0f;
    Triple t{};
    bool ok = Kelvin2XY(kelvinClamped, tintClamped, &x, &y);
    if (ok) {
        // x is the red share and y the blue share, so green is what remains.
        t = Triple{x, 1.0f - x - y, y};
        ok = NormaliseToMin(t, INFINITY);  // a point on the triangle's edge has a zero component
    }
    if (!ok) {
        std::printf("Could not convert Kelvin (%d, %1.4f) to XY\n", kelvinClamped, double(tintClamped));
        return false;
    }
    r = t.r;
    g = t.g;
    b = t.b;
    return true;
}

void CImgOpWhiteBalance::moderateWhiteBalanceEstimate(float& r, float& g, float& b, float confidence,
                                                      float defaultR, float defaultG, float defaultB) const {
    Triple locus{r, g, b};
    float ownConfidence = 1.0f;
    // The locus point has zero tint and lies within 2500 to 10000 K, and its own confidence is
    // discarded. If the conversion fails, the locus point stays the estimate itself.
    clampKelvinAndTint(locus.r, locus.g, locus.b, ownConfidence, 0.0f, 0.0f, 2500.0f, 10000.0f);
    const float er = std::log2(r / g), eb = std::log2(b / g);
    const float lr = er - std::log2(locus.r / locus.g), lb = eb - std::log2(locus.b / locus.g);
    const float dr = er - std::log2(defaultR / defaultG), db = eb - std::log2(defaultB / defaultG);
    const float dL = lr * lr + lb * lb + 1e-12f;
    const float dD = dr * dr + db * db;
    // k is 0 for an estimate on the locus and 1 for one at the default. The anchor therefore
    // slides from the locus point toward the default triple as the estimate lies farther off the
    // locus relative to the default. The 1e-12 keeps k defined when both distances are 0.
    const float k = dL / (dD + dL);
    const Triple anchor{locus.r * (1.0f - k) + defaultR * k, locus.g * (1.0f - k) + defaultG * k,
                        locus.b * (1.0f - k) + defaultB * k};
    // Confidence 0 still keeps a quarter of the estimate, so the result is 75 % anchor.
    const float c = std::clamp(confidence, 0.25f, 1.0f);
    r = anchor.r * (1.0f - c) + r * c;
    g = anchor.g * (1.0f - c) + g * c;
    b = anchor.b * (1.0f - c) + b * c;
}

}  // namespace Nv::IC
