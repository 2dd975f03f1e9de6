// The factory over every sensor type: class, colour-profile id, monochrome
// flag, zone grid, matrix and gain; unknown types and missing tags.
#include "engine/sensor/RawImageRepFactory.h"
#include "engine/sensor/RawImageRepIMX161.h"
#include "engine/sensor/RawImageRepIMX211.h"
#include "engine/sensor/RawImageRepIMX461.h"
#include "support/TagMapBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <typeindex>
#include <vector>

using namespace Nv::IC;
using ostrel_test::TagMapBuilder;

namespace {

// Each row of this matrix sums to 1 (0.5 + 0.25 + 0.25, 1, 0.125 + 0.875). Types whose case has
// builtIn false must hand it back unchanged from tag 262.
const std::vector<float> kTagMatrix = {0.5f, 0.25f, 0.25f, 0, 1, 0, 0.125f, 0, 0.875f};
const std::vector<float> kBuiltIn = {1.192574f, -0.199954f, 0.00738f, -0.017726f, 1.128646f,
                                     -0.11092f, 0.027774f, -0.172654f, 1.14488f};
const std::vector<float> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct SensorCase {
    uint32_t type;
    // Compared with the dynamic type of the returned object, so a base or sibling class with the
    // same behaviour would still fail.
    std::type_index cls;
    bool monochrome;
    // Expected GetTransformHash value. Several types share one value: every monochrome row uses
    // 0x7E10D32E, and types 30 and 34 both use 0xADA5FE0E.
    uint32_t profile;
    bool zones;    // the 2 x 2 zone grid of mode 1
    bool builtIn;  // the built-in matrix, whatever tag 262 holds
};

const SensorCase kSensors[] = {
    {25, typeid(CIMX161ImageRep), false, 0xBCCB27B4, false, false},
    {27, typeid(CIMX211ImageRep), false, 0x3A38376F, true, true},
    {28, typeid(CIMX211BQEImageRep), false, 0xD2134D54, true, true},
    {29, typeid(CIMX211ALEImageRep), true, 0x7E10D32E, true, true},
    {30, typeid(CIMX461AQRImageRep), false, 0xADA5FE0E, true, true},
    {31, typeid(CIMX411AQRImageRep), false, 0x977A7850, true, true},
    {32, typeid(CIMX411ALRImageRep), true, 0x7E10D32E, true, true},
    {33, typeid(CIMX461ALRImageRep), true, 0x7E10D32E, true, true},
    {34, typeid(CIMX661AAQRImageRep), false, 0xADA5FE0E, true, true},
    {35, typeid(CIMX661AAMRImageRep), true, 0x7E10D32E, true, true},
};

class Sensor : public testing::TestWithParam<SensorCase> {};

TEST_P(Sensor, IsMadeWithItsBehaviour) {
    const SensorCase& c = GetParam();
    TagMapBuilder tags;
    tags.Value(259, c.type).Floats(262, kTagMatrix).Value(524, 2).Float(581, 1.5f);
    const auto rep = CRawImageRepFactory(tags.Map());
    // ASSERT rather than EXPECT: the lines that follow dereference rep.
    ASSERT_TRUE(rep);
    EXPECT_EQ(std::type_index(typeid(*rep)), c.cls);
    EXPECT_EQ(rep->IsMonochrome(), c.monochrome);
    EXPECT_EQ(rep->GetTransformHash(), c.profile);
    EXPECT_FLOAT_EQ(rep->GetGain(), 3.0f * 1.065f);
    // A freshly made representation has no zone adjustment and no colour correction, whatever its
    // type.
    EXPECT_EQ(rep->ApplyZoneAdjust(), 0);
    EXPECT_FALSE(rep->m_ColorCorrectionEnabled);
    EXPECT_TRUE(rep->m_ColorCorrection.empty());

    const std::vector<float> m = rep->GetMatrix();
    ASSERT_EQ(m.size(), 9u);
    // Type 25 is the only row that returns the tag matrix. Every other type ignores tag 262 and
    // returns kBuiltIn.
    const std::vector<float>& expect = c.builtIn ? kBuiltIn : kTagMatrix;
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(m[i], expect[i]) << i;
    if (c.builtIn) {
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(m[3 * r] + m[3 * r + 1] + m[3 * r + 2], 1.0f, 1e-6f);
    }

    // The -1 sentinels show whether GetZoneGrid wrote anything. The 16-slot arrays leave room
    // beyond the three edges read back.
    int nx = -1, ny = -1, xs[16] = {}, ys[16] = {};
    // Mode 1 succeeds exactly for the types whose case sets zones.
    EXPECT_EQ(rep->GetZoneGrid(1, &nx, xs, &ny, ys), c.zones);
    if (c.zones) {
        // Three edges per axis bound a 2 x 2 grid. No geometry tags are set, so these edge
        // positions do not come from the frame tags.
        EXPECT_EQ(nx, 3);
        EXPECT_EQ(ny, 3);
        EXPECT_EQ(std::vector<int>(xs, xs + 3), (std::vector<int>{0, 5816, 11608}));
        EXPECT_EQ(std::vector<int>(ys, ys + 3), (std::vector<int>{0, 4356, 8708}));
        // Mode 0 is a single zone: two edges per axis, the same outer edges as mode 1.
        ASSERT_TRUE(rep->GetZoneGrid(0, &nx, xs, &ny, ys));
        EXPECT_EQ(nx, 2);
        EXPECT_EQ(std::vector<int>(xs, xs + 2), (std::vector<int>{0, 11608}));
        EXPECT_EQ(std::vector<int>(ys, ys + 2), (std::vector<int>{0, 8708}));
    } else {
        EXPECT_EQ(nx, -1);  // nothing written
    }
    // Modes 0 and 1 have already written nx and ny, so they are reset before the mode 2 check can
    // detect a write.
    nx = ny = -1;
    // Mode 2 fails for every type, including those with zones, and leaves the outputs alone.
    EXPECT_FALSE(rep->GetZoneGrid(2, &nx, xs, &ny, ys));
    EXPECT_EQ(nx, -1);
}

INSTANTIATE_TEST_SUITE_P(RawImageRepFactory, Sensor, testing::ValuesIn(kSensors),
                         [](const testing::TestParamInfo<SensorCase>& i) {
                             // The test name carries the type number, so a failure shows which
                             // sensor broke.
                             return "type_" + std::to_string(i.param.type);
                         });

// Tag 768 changes the profile of type 31 alone. With 277 it takes the hash of types 30 and 34;
// with 278 it keeps its own, as in the table above.
TEST(RawImageRepFactory, Type31SharesTheColourProfileOfProduct277) {
    TagMapBuilder tags;
    tags.Value(259, 31).Value(768, 277);
    EXPECT_EQ(CRawImageRepFactory(tags.Map())->GetTransformHash(), 0xADA5FE0Eu);
    // The builder is updated in place, and a new representation is made from the changed map.
    tags.Value(768, 278);
    EXPECT_EQ(CRawImageRepFactory(tags.Map())->GetTransformHash(), 0x977A7850u);
}

TEST(RawImageRepFactory, UnknownTypesGiveNothingAndLeaveTheMap) {
    // Types next to the known range (24, 26, 36) and the extremes 0 and 0xFFFFFFFF.
    for (uint32_t type : {0u, 24u, 26u, 36u, 0xFFFFFFFFu}) {
        TagMapBuilder tags;
        tags.Value(259, type).Value(264, 100).Floats(263, {1, 2, 3});
        EXPECT_FALSE(CRawImageRepFactory(tags.Map())) << type;
        // The factory neither adds nor removes map entries, even when it gives up.
        EXPECT_EQ(tags.Map().size(), 3u);
    }
    // A map with no type tag 259 at all also yields null.
    TagMapBuilder none;
    none.Value(264, 100);
    EXPECT_FALSE(CRawImageRepFactory(none.Map()));
    EXPECT_EQ(none.Map().size(), 1u);
}

TEST(RawImageRepFactory, RepresentationKeepsItsOwnShallowCopy) {
    TagMapBuilder tags;
    tags.Value(259, 27).Value(264, 100).Floats(263, {1, 2, 3});
    // The representation copies the map when it is built. Tags changed or added afterwards (264
    // set to 200, 265 added) are not seen, so the width stays 100 and the height keeps its default
    // of 0.
    const auto rep = CRawImageRepFactory(tags.Map());
    tags.Value(264, 200).Value(265, 50);
    EXPECT_EQ(rep->GetFrameWidth(), 100u);
    EXPECT_EQ(rep->GetFrameHeight(), 0u);
    // Data blocks are shared, not copied.
    EXPECT_EQ(rep->GetTagWithIDFromMakerNoteDirectory(263)->m_Data, tags.Map().at(263).m_Data);
}

}  // namespace
