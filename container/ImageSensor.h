#pragma once
// ImageSensor: the fixed white-balance presets and the Kelvin fix points of
// each sensor family, looked up by the capture's sensor type (capture tag
// 259). Constant data, exported for hosts that read the tables directly.
//
// Families by sensor type: 25 Tasmo; 28 FeroxVireo; 29, 32, 33 monochrome
// (all gains 1); 30, 31 IMX4xx; every other type Ferox.
#include "Ostrel/Export.h"

// One Kelvin fix point: the R, G, B white-balance gains at a colour
// temperature.
struct KelvinRGBFixPoint {
    float r;
    float g;
    float b;
    int kelvin;
};

class OSTREL_EXPORT ImageSensor {
public:
    // One white-balance preset: R, G, B gains. A table has 9 presets, indexed
    // by the white-balance operation's preset number.
    using WBFactors = float[3];
    static constexpr int kWBPresets = 9;

    static const float m_FixedWBFactorsFerox[kWBPresets][3];
    static const float m_FixedWBFactorsFeroxVireo[kWBPresets][3];
    static const float m_FixedWBFactorsTasmo[kWBPresets][3];
    static const float m_FixedWBFactorsIMX4xx[kWBPresets][3];
    static const float m_FixedWBFactors_BW[kWBPresets][3];

    // Fix points in rising temperature.
    static const KelvinRGBFixPoint kelvinRGBFixPointsFerox[6];
    static const KelvinRGBFixPoint kelvinRGBFixPointsFeroxVireo[6];
    static const KelvinRGBFixPoint kelvinRGBFixPointsTasmo[6];
    static const KelvinRGBFixPoint kelvinRGBFixPoints_IMX4xx[8];
    static const KelvinRGBFixPoint kelvinRGBFixPoints_BW[10];

    // The family's 9 presets.
    static const WBFactors* GetFixedWBFactors(unsigned int sensorType);
    // The family's fix points; writes their number (6, 8 or 10).
    static const KelvinRGBFixPoint* GetKelvinRGBFixPoints(int& count, unsigned int sensorType);
};
