// The operation of CImgOpWhiteBalance: the mode table, SetParameters and
// the choice between a preset and the automatic estimate.
#include "engine/ops/bayer/ImgOpWhiteBalance.h"

#include "container/ImageSensor.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/WhiteBalanceSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Nv::IC {

using namespace WhiteBalanceSupport;

namespace {

// --- mode table --------------------------------------------------------------

std::once_flag gModeTableOnce;
// Taken by each lookup and copy after the table is built; std::call_once covers only the first
// filling, not the insertions WBSettingForMode makes later.
std::mutex gModeTableMutex;  // lookups may add a mode
std::map<int32_t, int32_t> gModeTable;

// Returns the table without locking, so callers must hold gModeTableMutex before touching it. The
// pairs map a mode to its estimator setting: mode 3 gives setting 1, the sensor's first preset,
// and mode 6 gives setting 0, the automatic estimate.
std::map<int32_t, int32_t>& ModeTableBuilt() {
    std::call_once(gModeTableOnce, [] { gModeTable = {{2, 4}, {3, 1}, {4, 2}, {5, 3}, {6, 0}}; });
    return gModeTable;
}

// --- small helpers -----------------------------------------------------------

// Squared distance in log2 ratio space between e and the nearest of the
// presets 1 to 4.
float PresetDistance(const Triple& e, const float (*presets)[3], float redCal, float blueCal) {
    // Works on log2 of red and blue over green, so a common factor in a triple drops out. Each
    // preset is scaled by the same calibration as the gains, so an estimate equal to a calibrated
    // preset scores 0. Row 0 of the preset table is not read.
    const float er = std::log2(e.r / e.g), eb = std::log2(e.b / e.g);
    float best = INFINITY;
    for (int p = 1; p <= 4; ++p) {
        const float a = std::log2(presets[p][0] * redCal / presets[p][1]);
        const float b = std::log2(presets[p][2] * blueCal / presets[p][1]);
        const float d = (er - a) * (er - a) + (eb - b) * (eb - b);
        if (d < best) best = d;
    }
    return best;
}

// Prefix sums in place, so h[n - 1] ends as the channel's total: {3, 0, 2} becomes {3, 3, 5}.
void ToCumulative(uint32_t* h, uint32_t n) {
    for (uint32_t i = 1; i < n; ++i) h[i] += h[i - 1];
}

}  // namespace

// --- operation ---------------------------------------------------------------

CImgOpWhiteBalance::CImgOpWhiteBalance() = default;
CImgOpWhiteBalance::~CImgOpWhiteBalance() = default;

void CImgOpWhiteBalance::Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) {
    (void)source;
    (void)destination;
    (void)parameters;
}

// operator[] inserts an absent mode with value 0 under the lock and keeps it, so every later
// lookup of that mode also yields the automatic estimate.
int32_t CImgOpWhiteBalance::WBSettingForMode(int32_t mode) {
    std::map<int32_t, int32_t>& table = ModeTableBuilt();
    std::lock_guard<std::mutex> lock(gModeTableMutex);
    return table[mode];
}

// The copy is taken under the lock, so the caller can iterate it while other threads add modes.
std::map<int32_t, int32_t> CImgOpWhiteBalance::ModeTable() {
    std::map<int32_t, int32_t>& table = ModeTableBuilt();
    std::lock_guard<std::mutex> lock(gModeTableMutex);
    return table;
}

void CImgOpWhiteBalance::SetParameters(Settings* settings) {
    if (settings == nullptr) {
        std::printf("WhiteBalance: no settings\n");
        return;
    }
    const std::shared_ptr<ICEHistogram> raw = settings->mHistograms.at(HistogramStageRaw);
    const int32_t mode = settings->mWhiteBalanceMode;
    std::printf("White balance mode: %d", mode);
    // The unsigned cast lets only 0 and 1 return here. A negative mode such as -1 becomes
    // 4294967295 and goes on to the table, which gives it the automatic estimate.
    if (uint32_t(mode) <= 1) return;
    constexpr uint32_t n = kRawBins;
    if (!raw || raw->GetBins() != n || raw->GetCounts().size() < size_t(4) * n) {
        std::printf("\nWhiteBalance: the raw histogram does not hold 4 x %u counts, gains left as they were\n", n);
        return;
    }

    // Copied because GetWbFactorsCmos turns three channels into cumulative counts in place, so the
    // run's histogram keeps its raw counts.
    std::vector<uint32_t> counts(raw->GetCounts().begin(), raw->GetCounts().begin() + size_t(4) * n);
    uint32_t* c0 = counts.data();
    uint32_t* c1 = c0 + n;
    uint32_t* c2 = c1 + n;
    uint32_t* c3 = c2 + n;
    uint32_t countR = 0, countG = 0, countB = 0;
    float sumR = 0.0f, sumG = 0.0f, sumB = 0.0f;
    // Each mean is in bin units: the sum of bin index times count, over the count. Red counts of 3
    // in bin 10 and 1 in bin 20 give 50 / 4 = 12.5. Green pools both green channels.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t g = c1[i] + c2[i];
        countR += c0[i];
        countG += g;
        countB += c3[i];
        sumR += float(uint64_t(i) * c0[i]);
        sumG += float(uint64_t(i) * g);
        sumB += float(uint64_t(i) * c3[i]);
    }
    // An empty channel has no mean; 0 sends the automatic estimate to its
    // default triple instead of dividing by zero.
    float gains[3] = {countR ? sumR / float(countR) : 0.0f, countG ? sumG / float(countG) : 0.0f,
                      countB ? sumB / float(countB) : 0.0f};

    // A calibration factor that is not positive would zero a gain and break
    // every ratio below; such a value counts as no calibration.
    auto calibration = [](float f) { return (f > 0.0f && std::isfinite(f)) ? f : 1.0f; };
    // Stored before the estimate because GetWbFactorsCmos, and the Kelvin locus it loads, read
    // these members.
    m_RedCalibration = calibration(settings->mKelvinCalibration[0]);
    m_BlueCalibration = calibration(settings->mKelvinCalibration[1]);

    const int32_t setting = WBSettingForMode(mode);
    // c1 goes in as green1, which is not read. c2, the green of the blue rows, is the green that
    // every estimator compares red and blue against.
    const uint32_t confidence =
        GetWbFactorsCmos(setting, gains, c0, c1, c3, c2, n, settings->mCameraCaptureISO, settings->mIntegrationTime,
                         settings->mApertureValue, settings->mSensorType);

    std::printf("Old white balance: %f, %f, %f\n", double(settings->mWhiteBalance[0]),
                double(settings->mWhiteBalance[1]), double(settings->mWhiteBalance[2]));
    std::printf("New white balance: %f, %f, %f, (%u)\n", double(gains[0]), double(gains[1]), double(gains[2]),
                confidence);
    // Overwrites the run's gains, which later operations read.
    settings->mWhiteBalance[0] = gains[0];
    settings->mWhiteBalance[1] = gains[1];
    settings->mWhiteBalance[2] = gains[2];
}

uint32_t CImgOpWhiteBalance::GetWbFactorsCmos(int32_t setting, float factors[3], uint32_t* red,
                                              const uint32_t* green1, uint32_t* blue, uint32_t* green2,
                                              uint32_t bins, uint32_t iso, uint32_t integrationTime,
                                              float apertureValue, uint32_t sensorType) {
    (void)green1;
    const float(*presets)[3] = ImageSensor::GetFixedWBFactors(sensorType);
    // Loaded first because clampKelvinAndTint and moderateWhiteBalanceEstimate below read this
    // locus, which is built with the current rc and bc.
    GetKelvinXYFixPoints(sensorType);
    const float rc = m_RedCalibration, bc = m_BlueCalibration;

    // A preset skips the histograms: red and blue carry the calibration, and the confidence is
    // always 100.
    if (setting >= 1 && setting <= 4) {
        Triple t{presets[setting][0] * rc, presets[setting][1], presets[setting][2] * bc};
        NormaliseToMin(t, 8.0f);
        factors[0] = t.r;
        factors[1] = t.g;
        factors[2] = t.b;
        return 100;
    }

    // Automatic estimate. Its anchor is the sensor's first preset.
    const Triple dt{presets[1][0] * rc, presets[1][1], presets[1][2] * bc};
    // Negated comparisons also catch NaN. A mean of 0 from an empty channel in SetParameters lands
    // here and yields the first preset with confidence 0.
    if (!(factors[0] >= 0.001f) || !(factors[1] >= 0.001f) || !(factors[2] >= 0.001f)) {
        factors[0] = dt.r;
        factors[1] = dt.g;
        factors[2] = dt.b;
        return 0;
    }

    // Exposure brightness: aperture squared over ISO times seconds.
    float exposure = 0.0f;
    // Example: aperture 4, ISO 100 and an integration time of 10 (0.01 after the division) give 16
    // / (100 x 0.01) = 16. Apertures at or below 1.8 leave exposure at 0, so no preset is mixed
    // in; above 32 the value 2.8 is used.
    const float seconds = float(double(integrationTime) / 1000.0);
    if (apertureValue > 1.8f && iso != 0 && seconds > 0.0f) {
        const float v = apertureValue > 32.0f ? 2.8f : apertureValue;
        exposure = v * v / (float(iso) * seconds);
    }

    float bright[3];
    // Runs before ToCumulative because it reads raw counts; the two estimators after it need the
    // cumulative ones.
    float qb = GetWBFactorsCmos_histogramAvg(red, green2, blue, bins, 50, bright);
    Triple eb{bright[0], bright[1], bright[2]};

    ToCumulative(red, bins);
    ToCumulative(green2, bins);
    ToCumulative(blue, bins);

    float confR = 0.0f, confB = 0.0f;
    Triple em{MatchHistograms_WB(red, green2, bins, &confR), 1.0f, MatchHistograms_WB(blue, green2, bins, &confB)};
    float qm = 2.0f * std::min(confR, confB);
    Triple ec{wbFromCrossings(red, green2, bins, &confR), 1.0f, wbFromCrossings(blue, green2, bins, &confB)};
    float qc = 2.0f * std::min(confR, confB);

    // Distances are taken from the raw estimates, before the clamping and moderation below move
    // them.
    const float distB = PresetDistance(eb, presets, rc, bc);
    const float distM = PresetDistance(em, presets, rc, bc);
    const float distC = PresetDistance(ec, presets, rc, bc);

    clampKelvinAndTint(eb.r, eb.g, eb.b, qb, -10.0f, 20.0f, 2700.0f, 10000.0f);
    clampKelvinAndTint(em.r, em.g, em.b, qm, -15.0f, 25.0f, 2500.0f, 11000.0f);
    clampKelvinAndTint(ec.r, ec.g, ec.b, qc, -15.0f, 25.0f, 2500.0f, 11000.0f);
    moderateWhiteBalanceEstimate(eb.r, eb.g, eb.b, qb, dt.r, dt.g, dt.b);
    moderateWhiteBalanceEstimate(em.r, em.g, em.b, qm, dt.r, dt.g, dt.b);
    moderateWhiteBalanceEstimate(ec.r, ec.g, ec.b, qc, dt.r, dt.g, dt.b);

    // Weights fall with preset distance: distance 0 gives 100 and distance 0.99 gives 1. The match
    // estimate is further scaled by how well all three cumulative channels spread.
    const float wb = 1.0f / (distB + 0.01f);
    const float wc = 1.0f / (distC + 0.01f);
    const float wm = checkHistogram(red, bins) * checkHistogram(green2, bins) * checkHistogram(blue, bins) /
                     (distM + 0.01f);
    const float wsum = wb + wm + wc;
    Triple t{(wb * eb.r + wm * em.r + wc * ec.r) / wsum, (wb * eb.g + wm * em.g + wc * ec.g) / wsum,
             (wb * eb.b + wm * em.b + wc * ec.b) / wsum};
    float q = (wb * qb + wm * qm + wc * qc) / wsum;
    NormaliseToMin(t, INFINITY);
    // A component above 4 lowers the confidence in proportion, so 6 gives q x 4 / 6, and no
    // component stays above 8.
    for (float* v : {&t.r, &t.g, &t.b}) {
        if (*v > 4.0f) q *= 4.0f / *v;
        if (*v > 8.0f) *v = 8.0f;
    }

    // Bright scenes (high exposure brightness) lean on the default triple.
    float m = 0.0f;
    // m + f = 1 in both branches, so the result blends the default triple with the estimate.
    // Exposure 16 gives f = 1.5 / 2.204 = 0.68. Exposures up to about 3.16 give f > 1 and leave
    // the estimate alone, and f reaches its floor of 0.25 from exposure 100000.
    if (exposure > 1.0f) {
        const float f = 1.5f / (std::log10(exposure) + 1.0f);
        if (f <= 0.25f) {
            t = {t.r * 0.25f, t.g * 0.25f, t.b * 0.25f};
            m = 0.75f;
        } else if (f <= 1.0f) {
            t = {t.r * f, t.g * f, t.b * f};
            m = 1.0f - f;
        }
    }
    factors[0] = m * dt.r + t.r;
    factors[1] = m * dt.g + t.g;
    factors[2] = m * dt.b + t.b;

    // A NaN or non-positive q gives 0; otherwise q = 0.437 gives 43, and 1 or more gives 100.
    if (!(q > 0.0f)) return 0;
    return q >= 1.0f ? 100 : uint32_t(q * 100.0f);
}

}  // namespace Nv::IC
