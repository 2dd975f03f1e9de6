// The decode recipe: its choices as the getters report them and as the core
// receives them, copies and the exported defaults.
#include "Ostrel/DecodeConfig.h"

#include <gtest/gtest.h>

#include "api/DecodeConfigRecord.h"

using namespace Nv::Ostrel;

namespace {

// Expected is what the core setup record should carry. It can differ from the getters, for example
// offset getter 1 against record true.
struct Expected {
    int dualExposureOutput;
    bool digitalOffset;
    bool blackClamp;
};

void ExpectRecord(const DecodeConfig& config, Expected e)
{
    // Setup returns the core IceDecodeSetup by value, so each check reads a snapshot.
    const Nv::OstrelC::IceDecodeSetup setup = DecodeConfigAccess::Setup(config);
    EXPECT_EQ(setup.dualExposureOutput, e.dualExposureOutput);
    EXPECT_EQ(setup.digitalOffset, e.digitalOffset);
    EXPECT_EQ(setup.blackClamp, e.blackClamp);
    EXPECT_TRUE(setup.fullFrame); // no public call changes it
}

} // namespace

TEST(DecodeConfig, NewRecipeAndDefaults)
{
    // A fresh recipe and the exported Defaults differ only in digital offset. A new recipe gives
    // getter 0 and record false; Defaults gives getter 1 and record true.
    const DecodeConfig fresh;
    EXPECT_EQ(static_cast<int>(fresh.GetDualExposureOutput()), 0);
    EXPECT_EQ(static_cast<int>(fresh.GetDigitalOffset()), 0);
    EXPECT_EQ(static_cast<int>(fresh.GetBlackClamp()), 0);
    // Clamp getter 0 goes with record blackClamp true: the getter's 0 is Apply.
    ExpectRecord(fresh, {0, false, true});

    EXPECT_EQ(static_cast<int>(DecodeConfig::Defaults.GetDualExposureOutput()), 0);
    EXPECT_EQ(static_cast<int>(DecodeConfig::Defaults.GetDigitalOffset()), 1);
    EXPECT_EQ(static_cast<int>(DecodeConfig::Defaults.GetBlackClamp()), 0);
    ExpectRecord(DecodeConfig::Defaults, {0, true, true});
}

// BlackLeveling takes "0 = do it" for both steps; the clamp getter gives the
// choice back, the offset getter whether the decoder subtracts.
TEST(DecodeConfig, BlackLevelingChoices)
{
    // In each case the clamp getter's int is the inverse of the record flag, while the offset
    // getter's int matches its record flag.
    struct Case {
        BlackClamp clamp;
        DigitalOffset offset;
        int clampGetter;
        int offsetGetter;
        bool recordClamp;
        bool recordOffset;
    } cases[] = {
        {BlackClamp::Apply, DigitalOffset::Subtract, 0, 1, true, true},
        {BlackClamp::Skip, DigitalOffset::Keep, 1, 0, false, false},
        {BlackClamp::Apply, DigitalOffset::Keep, 0, 0, true, false},
        {BlackClamp::Skip, DigitalOffset::Subtract, 1, 1, false, true},
    };
    for (const Case& c : cases) {
        DecodeConfig config;
        // HdrMerge2 is set first and must reach the record as 5 after BlackLeveling, showing that
        // BlackLeveling leaves it alone.
        config.SetDualExposureOutput(DualExposureOutput::HdrMerge2);
        config.BlackLeveling(c.clamp, c.offset);
        EXPECT_EQ(static_cast<int>(config.GetBlackClamp()), c.clampGetter);
        EXPECT_EQ(static_cast<int>(config.GetDigitalOffset()), c.offsetGetter);
        ExpectRecord(config, {5, c.recordOffset, c.recordClamp});
    }
}

TEST(DecodeConfig, SettersReturnACopyAndCopiesAreIndependent)
{
    DecodeConfig first;
    // The setter returns a copy. Changes to second afterwards must not reach first.
    DecodeConfig second = first.SetDualExposureOutput(DualExposureOutput::SecondFrame);
    EXPECT_EQ(second.GetDualExposureOutput(), DualExposureOutput::SecondFrame);
    second.BlackLeveling(BlackClamp::Skip, DigitalOffset::Subtract);
    EXPECT_EQ(first.GetBlackClamp(), BlackClamp::Apply);
    EXPECT_FALSE(first.GetDigitalOffset());

    DecodeConfig third;
    third = second;
    second.SetDualExposureOutput(DualExposureOutput::NoiseWeightedMerge);
    EXPECT_EQ(third.GetDualExposureOutput(), DualExposureOutput::SecondFrame);
    // Worked record for third: SecondFrame is 2, Subtract gives true and Skip gives false. The
    // later change to second does not reach it.
    ExpectRecord(third, {2, true, false});

    DecodeConfig moved;
    // Move assignment carries the same record over.
    moved = std::move(third);
    ExpectRecord(moved, {2, true, false});
}
