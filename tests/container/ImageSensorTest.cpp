// The sensors' white-balance presets and Kelvin fix points: which family each
// sensor type gets, and sample values of each table.
#include "container/ImageSensor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The expected outcome for one sensor family: the preset table, the Kelvin table and its number of
// entries. sensorType stays 0 here, because the type under test is the pair's first member.
struct FamilyCase {
    unsigned sensorType;
    // Points to rows of three floats, one row per preset, read as r, g, b by PresetValues.
    const float (*wb)[3];
    const KelvinRGBFixPoint* kelvin;
    int count;
};

TEST(ImageSensor, SensorTypesSelectTheirFamily) {
    using S = ImageSensor;
    const FamilyCase ferox{0, S::m_FixedWBFactorsFerox, S::kelvinRGBFixPointsFerox, 6};
    const FamilyCase tasmo{0, S::m_FixedWBFactorsTasmo, S::kelvinRGBFixPointsTasmo, 6};
    const FamilyCase vireo{0, S::m_FixedWBFactorsFeroxVireo, S::kelvinRGBFixPointsFeroxVireo, 6};
    const FamilyCase mono{0, S::m_FixedWBFactors_BW, S::kelvinRGBFixPoints_BW, 10};
    const FamilyCase imx{0, S::m_FixedWBFactorsIMX4xx, S::kelvinRGBFixPoints_IMX4xx, 8};
    // The expected mapping is 25 to Tasmo, 28 to the Vireo table, 29, 32 and 33 to mono, and 30
    // and 31 to IMX. Every other listed type, including 0, 40 and 0xFFFFFFFF, falls to Ferox.
    const std::vector<std::pair<unsigned, FamilyCase>> cases = {
        {0, ferox},  {24, ferox}, {25, tasmo}, {26, ferox}, {27, ferox}, {28, vireo},   {29, mono},
        {30, imx},   {31, imx},   {32, mono},  {33, mono},  {34, ferox}, {40, ferox},   {0xFFFFFFFFu, ferox},
    };
    for (const auto& [type, want] : cases) {
        // Compares pointers, so the test checks which table comes back, not its contents.
        EXPECT_EQ(S::GetFixedWBFactors(type), want.wb) << type;
        // Starting at -1 makes a call that never writes the count fail the count check.
        int count = -1;
        // The Kelvin lookup returns the table and writes its length through the reference.
        EXPECT_EQ(S::GetKelvinRGBFixPoints(count, type), want.kelvin) << type;
        EXPECT_EQ(count, want.count) << type;
    }
}

// Each case reads one preset row of one table. Row 0 of both Ferox and BW is all zeros. The exact
// float comparison holds because both sides come from the same literals.
TEST(ImageSensor, PresetValues) {
    struct Case {
        const float (*table)[3];
        int preset;
        float r, g, b;
    } cases[] = {
        {ImageSensor::m_FixedWBFactorsFerox, 0, 0, 0, 0},
        {ImageSensor::m_FixedWBFactorsFerox, 1, 3.04f, 1, 1.38f},
        {ImageSensor::m_FixedWBFactorsFerox, 8, 2.86f, 1, 1.38f},
        {ImageSensor::m_FixedWBFactorsFeroxVireo, 2, 1.74f, 1.05f, 2.22f},
        {ImageSensor::m_FixedWBFactorsTasmo, 2, 1, 1.05f, 2.48f},
        {ImageSensor::m_FixedWBFactorsTasmo, 3, 1.5f, 1, 3},
        {ImageSensor::m_FixedWBFactorsIMX4xx, 4, 3.05f, 1, 1.55f},
        {ImageSensor::m_FixedWBFactorsIMX4xx, 6, 1, 1, 1},
        {ImageSensor::m_FixedWBFactors_BW, 0, 0, 0, 0},
        {ImageSensor::m_FixedWBFactors_BW, 8, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table[c.preset][0], c.r) << c.preset;
        EXPECT_EQ(c.table[c.preset][1], c.g) << c.preset;
        EXPECT_EQ(c.table[c.preset][2], c.b) << c.preset;
    }
}

TEST(ImageSensor, KelvinFixPointsRiseFrom800To20000) {
    // These types reach the Tasmo, Ferox, Vireo, mono and IMX tables, one each.
    for (unsigned type : {25u, 26u, 28u, 29u, 30u}) {
        int count = 0;
        const KelvinRGBFixPoint* p = ImageSensor::GetKelvinRGBFixPoints(count, type);
        // ASSERT stops this iteration before p[count - 1] could index p[-1] when the count is 0.
        ASSERT_GT(count, 1);
        EXPECT_EQ(p[0].kelvin, 800) << type;
        EXPECT_EQ(p[count - 1].kelvin, 20000) << type;
        // The Kelvin values must rise strictly; green is 1 in every entry, leaving r and b as the
        // only ratios.
        for (int i = 1; i < count; ++i) EXPECT_LT(p[i - 1].kelvin, p[i].kelvin) << type;
        for (int i = 0; i < count; ++i) EXPECT_EQ(p[i].g, 1.0f) << type;
    }
    // Spot checks by index pin single entries of the IMX, Tasmo, BW and Vireo tables.
    const KelvinRGBFixPoint& imx = ImageSensor::kelvinRGBFixPoints_IMX4xx[2];
    EXPECT_EQ(imx.r, 1.39f);
    EXPECT_EQ(imx.b, 4.28f);
    EXPECT_EQ(imx.kelvin, 2080);
    const KelvinRGBFixPoint& tasmo = ImageSensor::kelvinRGBFixPointsTasmo[3];
    EXPECT_EQ(tasmo.r, 2.75f);
    EXPECT_EQ(tasmo.b, 1.35f);
    EXPECT_EQ(tasmo.kelvin, 5000);
    EXPECT_EQ(ImageSensor::kelvinRGBFixPoints_BW[5].kelvin, 5500);
    EXPECT_EQ(ImageSensor::kelvinRGBFixPointsFeroxVireo[4].b, 0.7f);
}

}  // namespace
