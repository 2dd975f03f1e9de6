// White-balance presets and Kelvin fix points of the sensor families; see
// ImageSensor.h.
#include "container/ImageSensor.h"

#include <iterator>

// Rows are indexed by preset number 0 to 8 and hold R, G, B. In every colour table, row 0 is all
// zeros and rows 5, 6 and 7 are unit gains.
const float ImageSensor::m_FixedWBFactorsFerox[kWBPresets][3] = {
    {0, 0, 0},       {3.04f, 1, 1.38f}, {2.15f, 1.05f, 2.33f}, {2, 1, 2.57f},     {3, 1, 1.48f},
    {1, 1, 1},       {1, 1, 1},         {1, 1, 1},             {2.86f, 1, 1.38f},
};
const float ImageSensor::m_FixedWBFactorsFeroxVireo[kWBPresets][3] = {
    {0, 0, 0},       {2.54f, 1, 1.21f}, {1.74f, 1.05f, 2.22f}, {1.6f, 1, 2.5f},   {2.5f, 1, 1.3f},
    {1, 1, 1},       {1, 1, 1},         {1, 1, 1},             {2.38f, 1, 1.22f},
};
const float ImageSensor::m_FixedWBFactorsTasmo[kWBPresets][3] = {
    {0, 0, 0},       {2.75f, 1, 1.35f}, {1, 1.05f, 2.48f},     {1.5f, 1, 3},      {2.6f, 1, 1.35f},
    {1, 1, 1},       {1, 1, 1},         {1, 1, 1},             {2.49f, 1, 1.36f},
};
const float ImageSensor::m_FixedWBFactorsIMX4xx[kWBPresets][3] = {
    {0, 0, 0},       {3.24f, 1, 1.52f}, {2.15f, 1.05f, 2.33f}, {2.03f, 1, 2.73f}, {3.05f, 1, 1.55f},
    {1, 1, 1},       {1, 1, 1},         {1, 1, 1},             {2.93f, 1, 1.47f},
};
// Monochrome sensors get unit gains in every row but row 0.
const float ImageSensor::m_FixedWBFactors_BW[kWBPresets][3] = {
    {0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
};

// Each fix point is R, G, B gains and then its Kelvin value, rising from 800 to 20000 with G fixed
// at 1. Here the 2750 and 4700 points repeat presets 3 and 4 of the Ferox table.
const KelvinRGBFixPoint ImageSensor::kelvinRGBFixPointsFerox[6] = {
    {0.2f, 1, 5, 800},     {0.6f, 1, 4, 1300},   {2, 1, 2.57f, 2750},
    {3, 1, 1.48f, 4700},   {3.5f, 1, 0.8f, 8000}, {5, 1, 0.2f, 20000},
};
const KelvinRGBFixPoint ImageSensor::kelvinRGBFixPointsFeroxVireo[6] = {
    {0.2f, 1, 5, 800},     {0.5f, 1, 4, 1300},   {1.6f, 1, 2.5f, 2750},
    {2.5f, 1, 1.3f, 4700}, {3, 1, 0.7f, 8000},   {5, 1, 0.2f, 20000},
};
// For Tasmo, the 2750 point equals preset 3 and the 5000 point equals preset 1.
const KelvinRGBFixPoint ImageSensor::kelvinRGBFixPointsTasmo[6] = {
    {0.2f, 1, 5, 800},      {0.6f, 1, 4, 1300},     {1.5f, 1, 3, 2750},
    {2.75f, 1, 1.35f, 5000}, {3.3f, 1, 0.85f, 8000}, {5, 1, 0.6f, 20000},
};
// The IMX4xx list has eight points, adding 2080 and 5000. Its 2750, 4700 and 5000 points equal
// presets 3, 4 and 1.
const KelvinRGBFixPoint ImageSensor::kelvinRGBFixPoints_IMX4xx[8] = {
    {0.1f, 1, 8, 800},      {0.6f, 1, 6, 1300},     {1.39f, 1, 4.28f, 2080}, {2.03f, 1, 2.73f, 2750},
    {3.05f, 1, 1.55f, 4700}, {3.24f, 1, 1.52f, 5000}, {4.37f, 1, 0.96f, 9000}, {6, 1, 0.3f, 20000},
};
// All ten points carry unit gains, so any point picked gives 1, 1, 1.
const KelvinRGBFixPoint ImageSensor::kelvinRGBFixPoints_BW[10] = {
    {1, 1, 1, 800},  {1, 1, 1, 2000}, {1, 1, 1, 3000}, {1, 1, 1, 4000},  {1, 1, 1, 5000},
    {1, 1, 1, 5500}, {1, 1, 1, 6000}, {1, 1, 1, 7000}, {1, 1, 1, 10000}, {1, 1, 1, 20000},
};

namespace {

enum class Family { Ferox, FeroxVireo, Tasmo, IMX4xx, Monochrome };

// Types not listed, unknown ones included, fall to Ferox, so each lookup returns a table.
Family FamilyOf(unsigned int sensorType) {
    switch (sensorType) {
    case 25: return Family::Tasmo;
    case 28: return Family::FeroxVireo;
    case 29:
    case 32:
    case 33: return Family::Monochrome;
    case 30:
    case 31: return Family::IMX4xx;
    default: return Family::Ferox;
    }
}

}  // namespace

const ImageSensor::WBFactors* ImageSensor::GetFixedWBFactors(unsigned int sensorType) {
    switch (FamilyOf(sensorType)) {
    case Family::Tasmo: return m_FixedWBFactorsTasmo;
    case Family::FeroxVireo: return m_FixedWBFactorsFeroxVireo;
    case Family::Monochrome: return m_FixedWBFactors_BW;
    case Family::IMX4xx: return m_FixedWBFactorsIMX4xx;
    case Family::Ferox: break;
    }
    return m_FixedWBFactorsFerox;
}

const KelvinRGBFixPoint* ImageSensor::GetKelvinRGBFixPoints(int& count, unsigned int sensorType) {
    switch (FamilyOf(sensorType)) {
    case Family::Tasmo:
        // std::size takes the count from the array's declared extent, so the reported count always
        // matches the table: 6 here.
        count = static_cast<int>(std::size(kelvinRGBFixPointsTasmo));
        return kelvinRGBFixPointsTasmo;
    case Family::FeroxVireo:
        count = static_cast<int>(std::size(kelvinRGBFixPointsFeroxVireo));
        return kelvinRGBFixPointsFeroxVireo;
    case Family::Monochrome:
        count = static_cast<int>(std::size(kelvinRGBFixPoints_BW));
        return kelvinRGBFixPoints_BW;
    case Family::IMX4xx:
        // IMX4xx reports 8, the only family between the six-point colour tables and the ten
        // monochrome points.
        count = static_cast<int>(std::size(kelvinRGBFixPoints_IMX4xx));
        return kelvinRGBFixPoints_IMX4xx;
    case Family::Ferox: break;
    }
    count = static_cast<int>(std::size(kelvinRGBFixPointsFerox));
    return kelvinRGBFixPointsFerox;
}
