#pragma once
// CImgOpWhiteBalance: chooses the white-balance gains of a run when the
// white-balance mode asks for a sensor preset or an automatic estimate, and
// writes them into Settings::mWhiteBalance before any later operation of the
// run reads them. All its work happens in SetParameters; Run does nothing.
//
// Contract: format 1 (Bayer 16-bit) passes through untouched (the result
// stays in the source); padding 0 x 0; the base's 64 x 64 tiles (no pixel
// is touched). SetParameters reads the raw Bayer histogram of stage 1 from
// Settings::mHistograms (four channels of 512 bins: red, green of the red
// rows, green of the blue rows, blue), which the engine fills before the
// chain runs.
//
// Modes: 2 takes preset 4 of the sensor's fixed table, 3 preset 1, 4 preset
// 2, 5 preset 3; 6 and every other mode that reaches the operation (7 and
// up, negative ones) the automatic estimate. The mode table behind this is
// built once per process; an unknown mode is added with the automatic
// estimate.
//
// The automatic estimate combines three estimators of the raw histogram
// (the bright half of each channel, a histogram match against green, and
// matched quantile crossings), each moved into a window of colour
// temperature and tint along the sensor's Kelvin locus and pulled toward
// the sensor's first preset in proportion to its doubt, weighted by how near
// each lies to one of the sensor's presets; bright exposures (the exposure
// brightness from aperture, ISO and integration time) mix in the first
// preset as well. The confidence 0..100 of the result is printed with it.
#include "engine/foundation/ImageOperation.h"

#include "Ostrel/Export.h"

#include <cstdint>
#include <map>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpWhiteBalance : public CImageOperationBase {
public:
    // One point of the Kelvin locus: the chromaticities x = R / (R + G + B)
    // and y = B / (R + G + B) of a gain triple, and its colour temperature.
    struct KelvinXY {
        float x;
        float y;
        uint32_t kelvin;
    };
    static constexpr int32_t kMaxFixPoints = 20;
    static constexpr uint32_t kRawBins = 512;

    CImgOpWhiteBalance();
    ~CImgOpWhiteBalance() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override { return "WhiteBalance"; }
    bool OutputsInSrc() override { return true; }
    SRegion UpdateSrcROI(SRegion first, SRegion second) override {
        (void)first;
        return second;
    }
    EPixelFormat GetOutputFormat() override { return ePixelFormat_Bayer16; }
    // Throws std::out_of_range when the run holds no stage-1 histogram
    // (before anything is printed or written). Modes 0 and 1 only print the
    // mode. A stage-1 histogram without 4 x 512 counts is reported on
    // standard output and leaves the gains as they were.
    void SetParameters(Settings* settings) override;

    // The estimator setting of a mode (0 automatic, 1 to 4 a preset number);
    // a mode not yet in the table is added with 0.
    static int32_t WBSettingForMode(int32_t mode);
    // A copy of the mode table as it stands.
    static std::map<int32_t, int32_t> ModeTable();

    // factors: in the three histogram means (red, green, blue), out the
    // gains. The histogram channels are the raw counts of `bins` bins; red,
    // blue and green2 are turned into cumulative counts in place, green1 is
    // not read. Returns the confidence 0..100.
    uint32_t GetWbFactorsCmos(int32_t setting, float factors[3], uint32_t* red, const uint32_t* green1,
                              uint32_t* blue, uint32_t* green2, uint32_t bins, uint32_t iso,
                              uint32_t integrationTime, float apertureValue, uint32_t sensorType);

    // Loads the sensor's Kelvin locus (at most 20 points) with the current
    // calibration factors applied.
    void GetKelvinXYFixPoints(uint32_t sensorType);
    // Colour temperature and tint (perpendicular offset from the locus, in
    // chromaticity units) to chromaticities, and back. Both fail (false) off
    // the locus's temperature range, outside the chromaticity triangle or on
    // a locus segment without length.
    bool Kelvin2XY(int32_t kelvin, float tint, float* x, float* y) const;
    bool Kelvin4XY(float x, float y, int32_t* kelvin, float* tint) const;
    // Moves the triple into the Kelvin window [kelvinMin, kelvinMax] and the
    // tint window [tintMin, tintMax] (in units of -0.001 tint) and lowers the
    // confidence for a temperature near or beyond the window and for any
    // tint. A failed conversion prints a notice and leaves the triple.
    bool clampKelvinAndTint(float& r, float& g, float& b, float& confidence, float tintMin, float tintMax,
                            float kelvinMin, float kelvinMax) const;
    // Pulls the triple toward an anchor between its own locus point and the
    // default triple, the more the lower the confidence (limited to
    // 0.25..1).
    void moderateWhiteBalanceEstimate(float& r, float& g, float& b, float confidence, float defaultR,
                                      float defaultG, float defaultB) const;

    // The estimators, on histograms of `bins` bins. The first works on raw
    // counts and writes its triple; the others take cumulative counts and
    // return the gain of channel a relative to g. Each gives a confidence.
    static float GetWBFactorsCmos_histogramAvg(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                                               uint32_t bins, uint32_t percent, float factors[3]);
    static float MatchHistograms_WB(const uint32_t* a, const uint32_t* g, uint32_t bins, float* confidence);
    // Slope through the origin of map[i] over i, for the bins above
    // map[bins-1] / 64 and below fraction x map[bins-1]; -1 without a fit.
    static float simpleLineFit(const uint32_t* map, uint32_t bins, float fraction);
    static float wbFromCrossings(const uint32_t* a, const uint32_t* g, uint32_t bins, float* confidence);
    static float findAndMatchCrossing(const uint32_t* a, const uint32_t* g, uint32_t bins, float fraction);
    // 0..1: how well a cumulative histogram spreads over the bins.
    static float checkHistogram(const uint32_t* h, uint32_t bins);

    int32_t m_FixPointCount = 0;
    float m_RedCalibration = 1.0f;
    float m_BlueCalibration = 1.0f;
    KelvinXY m_FixPoints[kMaxFixPoints] = {};
};

}  // namespace Nv::IC
