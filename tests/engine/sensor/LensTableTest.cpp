// The lens table: how many names each group has in each family, and the
// group of a lens name (family prefix, exact match, unlisted names).
#include "engine/sensor/LensTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

using namespace Nv::IC;

namespace {

// Eighteen groups; the camera-line counts add up to 21 and the partner counts to 11, and both
// totals are checked separately below.
TEST(LensTable, NamesPerGroupAndFamily) {
    // {group, names in the camera line, names among the partners}.
    const std::map<uint32_t, std::pair<int, int>> expected = {
        {0x20, {1, 0}},     {0x40, {1, 0}},     {0x80, {1, 0}},     {0x100, {2, 0}},    {0x200, {2, 0}},
        {0x400, {2, 0}},    {0x800, {2, 0}},    {0x1000, {2, 0}},   {0x2000, {2, 0}},   {0x4000, {0, 1}},
        {0x8000, {0, 2}},   {0x10000, {0, 2}},  {0x20000, {2, 1}},  {0x40000, {2, 2}},  {0x80000, {0, 1}},
        {0x100000, {1, 0}}, {0x200000, {1, 0}}, {0x400000, {0, 2}},
    };
    std::map<uint32_t, std::pair<int, int>> counted;
    int cameraLine = 0, partner = 0;
    std::set<std::string> names;
    for (int i = 0; i < kLensTableCount; ++i) {
        const SLensEntry& e = kLensTable[i];
        // Names must be unique across the whole table, and each entry's stored family must match
        // the one LensFamilyOf finds from its name.
        EXPECT_TRUE(names.insert(e.m_Name).second) << e.m_Name;
        EXPECT_EQ(LensFamilyOf(e.m_Name), e.m_Family) << e.m_Name;
        // Every family other than the camera line counts as a partner.
        if (e.m_Family == kLensFamilyCameraLine) {
            ++counted[e.m_Group].first;
            ++cameraLine;
        } else {
            ++counted[e.m_Group].second;
            ++partner;
        }
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(cameraLine, 21);
    EXPECT_EQ(partner, 11);
}

TEST(LensTable, LensesOfAGroupShareTheirFocalLength) {
    std::map<uint32_t, int32_t> focal;
    for (int i = 0; i < kLensTableCount; ++i) {
        // emplace keeps the first focal length seen for a group, so each later entry of that group
        // is compared with the first.
        const auto [it, unused] = focal.emplace(kLensTable[i].m_Group, kLensTable[i].m_FocalLengthMm);
        EXPECT_EQ(it->second, kLensTable[i].m_FocalLengthMm) << kLensTable[i].m_Name;
    }
}

TEST(LensTable, PrefixLengths) {
    EXPECT_EQ(std::strlen(kCameraLinePrefix), 10u);
    // The six partner prefixes alternate 9 and 10 characters; each longer one is the one before it
    // with a space added.
    for (int i = 0; i < 6; ++i) {
        const std::string p = kPartnerPrefixes[i];
        EXPECT_EQ(p.size(), i % 2 ? 10u : 9u) << p;
        if (i % 2) {
            EXPECT_EQ(p, std::string(kPartnerPrefixes[i - 1]) + " ");
        }
    }
}

// A lens name and the group LensGroupOf is expected to return: 0x10 for a known family with an
// unlisted name, 0 for no family.
struct GroupCase {
    std::string name;
    uint32_t group;
};

class LensGroup : public testing::TestWithParam<GroupCase> {};

TEST_P(LensGroup, OfName) { EXPECT_EQ(LensGroupOf(GetParam().name), GetParam().group); }

// A trailing space gives 0x10, so listed names must match exactly. The lowercase name gives 0, and
// "Ostrel LS" without more gets 0 while "Ostrel LS 999mm" gets 0x10.
INSTANTIATE_TEST_SUITE_P(LensTable, LensGroup,
                         testing::Values(GroupCase{"Ostrel LS 28mm f/4.5", 0x40},
                                         GroupCase{"Ostrel LS 120mm f/4 Macro II", 0x1000},
                                         GroupCase{"Ostrel LS 300mm f/4.5", 0x200000},
                                         GroupCase{"Kestrelux 23mm f/2.8", 0x4000},
                                         GroupCase{"Verdantar 100mm f/2.8", 0x20000},
                                         GroupCase{"Halcyonic 400mm f/5.6", 0x400000},
                                         // Known family, unlisted name.
                                         GroupCase{"Ostrel LS 28mm f/4.5 ", 0x10},
                                         GroupCase{"Ostrel LS 999mm", 0x10},
                                         GroupCase{"Kestrelux", 0x10},
                                         GroupCase{"Halcyonic 12mm", 0x10},
                                         // Family names only match in their own family.
                                         GroupCase{"Kestrelux 23mm f/2.8x", 0x10},
                                         // No family.
                                         GroupCase{"kestrelux 23mm f/2.8", 0},
                                         GroupCase{"Kestreluxe 23mm", 0},
                                         GroupCase{"Ostrel LS", 0},
                                         GroupCase{"unknown", 0},
                                         GroupCase{"", 0}));

// Looks up only camera-line lenses by focal length: 23 mm exists only as a partner lens and yields
// null, as does 0.
TEST(LensTable, CameraLineLensByFocalLength) {
    ASSERT_NE(CameraLineLens(28), nullptr);
    EXPECT_STREQ(CameraLineLens(28)->m_Name, "Ostrel LS 28mm f/4.5");
    EXPECT_STREQ(CameraLineLens(55)->m_Name, "Ostrel LS 55mm f/2.8");
    for (int mm : {80, 110, 150}) EXPECT_NE(CameraLineLens(mm), nullptr) << mm;
    EXPECT_EQ(CameraLineLens(23), nullptr);  // a partner lens only
    EXPECT_EQ(CameraLineLens(0), nullptr);
}

}  // namespace
