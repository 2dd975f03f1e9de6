// The processing context: built on the first request with its arenas, the
// engine front object, styles, lens profiles and the profile files of the
// folder; dropped by FreeSdkResources and rebuilt with the settings of that
// moment. Uses an arena just above the engine's 148 MiB minimum.
#include "C/Source/IceContext.h"
#include "C/Source/IceContextMemory.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_SdkManager.h"
#include "engine/core/PreviewGenerator.h"
#include "support/SensorProfileWriter.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using ostrel_test::SensorProfileWriter;
using ostrel_test::WriteFile;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kSmallArena = 149 * kMiB;

std::string ProfilePath(const ostrel_test::TempDir& dir, int id)
{
    return dir.File("SensorID" + std::to_string(id) + "_NorvalePhotoRGB.tab");
}

std::vector<uint8_t> Profile(uint32_t key, uint16_t seed)
{
    return SensorProfileWriter(2, 1).Entry(key, 1, 1, 1, 0, seed).Bytes();
}

class IceContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeSdkResources();
        SetProcessingMemoryUsage(kSmallArena);
        SetSensorProfilesLocation(dir.Path().c_str());
    }
    void TearDown() override { FreeSdkResources(); }

    // Builds the context, returning what it printed.
    std::string Build()
    {
        ostrel_test::StdoutCapture out;
        context = Sdk::Instance()->GetIceContext();
        return out.Finish();
    }

    ostrel_test::TempDir dir;
    IceContext* context = nullptr;
};

TEST_F(IceContextTest, BuiltOnFirstRequestWithArenasStylesAndLensProfiles)
{
    EXPECT_FALSE(Sdk::Instance()->HasIceContext());
    Build();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(Sdk::Instance()->HasIceContext());
    EXPECT_EQ(Sdk::Instance()->GetIceContext(), context);  // built once

    EXPECT_EQ(context->GetArenaSize(), kSmallArena);
    EXPECT_EQ(context->GetLineCacheArenaSize(), 320 * kMiB);
    EXPECT_EQ(context->GetThreadCount(), Sdk::Instance()->GetNumberOfThreads());
    Nv::IC::CPreviewGenerator* engine = context->GetPreviewGenerator();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->HasArena());
    EXPECT_EQ(engine->GetArena(), context->GetArena());
    EXPECT_EQ(engine->GetLineCache(), context->GetLineCache());
    // The default style and the six built-in ones.
    EXPECT_EQ(context->GetStyleIds().size(), 7u);
    EXPECT_EQ(context->GetStyleIds(), engine->GetStyleIDs());
    EXPECT_EQ(context->GetStyleNames(), engine->GetStyleNames());
    EXPECT_EQ(context->GetStyleNames().front(), "Default Style");
    EXPECT_GT(engine->GetLensDatabase().GetProfileCount(), 0u);
    const std::vector<std::string> names = {"SensorID25_NorvalePhotoRGB", "SensorID27_NorvalePhotoRGB",
                                            "SensorID28_NorvalePhotoRGB", "SensorID29_NorvalePhotoRGB",
                                            "SensorID30_NorvalePhotoRGB", "SensorID31_NorvalePhotoRGB",
                                            "SensorID34_NorvalePhotoRGB"};
    EXPECT_EQ(context->GetProfileNames(), names);
}

TEST_F(IceContextTest, EmptyFolderBuildsWithoutProfilesAndPrintsZeroTotal)
{
    const std::string printed = Build();
    const std::string folder = dir.Path().string() + "/";
    std::string expected = "Set Size Of Ice Processing Memory: " + std::to_string(kSmallArena) + "\n" +
                           "IceCacheSize: " + std::to_string(kSmallArena) + "\n";
    for (int id : {25, 27, 28, 29, 30, 31, 34})
        expected += "Look for profile: " + folder + "SensorID" + std::to_string(id) + "_NorvalePhotoRGB.tab\n";
    expected += "TotalSize: 0\n";
    EXPECT_NE(printed.find(expected), std::string::npos) << printed;
    EXPECT_TRUE(context->GetProfileData().empty());
    EXPECT_EQ(context->GetPreviewGenerator()->GetSensorProfileCount(), 0u);
}

TEST_F(IceContextTest, PresentFilesLandBackToBackFromTheStart)
{
    // 25 (the first name) is missing: 27 must land at the buffer's start.
    const std::vector<uint8_t> p27 = Profile(27, 100);
    const std::vector<uint8_t> p31 = Profile(31, 900);
    WriteFile(ProfilePath(dir, 27), p27);
    WriteFile(ProfilePath(dir, 31), p31);

    const std::string printed = Build();
    const std::vector<unsigned char>& data = context->GetProfileData();
    ASSERT_EQ(data.size(), p27.size() + p31.size());
    EXPECT_EQ(0, std::memcmp(data.data(), p27.data(), p27.size()));
    EXPECT_EQ(0, std::memcmp(data.data() + p27.size(), p31.data(), p31.size()));
    EXPECT_NE(printed.find("TotalSize: " + std::to_string(data.size()) + "\n"), std::string::npos);
    EXPECT_NE(printed.find("SizeOf " + ProfilePath(dir, 27) + "  Size: " + std::to_string(p27.size()) + "\n"),
              std::string::npos);

    Nv::IC::CPreviewGenerator* engine = context->GetPreviewGenerator();
    EXPECT_EQ(engine->GetSensorProfileCount(), 2u);
    Nv::IC::ColorProfileLUT lut;
    EXPECT_TRUE(engine->GetSensorProfile(27, lut));
    EXPECT_TRUE(engine->GetSensorProfile(31, lut));
    EXPECT_FALSE(engine->GetSensorProfile(25, lut));
}

TEST_F(IceContextTest, MalformedFileIsSkippedAndTheNextStartsOnAWordBoundary)
{
    // Shorter than any table, and of odd size: the next file must still be
    // word-aligned (at 4), or the engine would refuse its tables.
    const std::vector<uint8_t> bad = {1, 2, 3};
    const std::vector<uint8_t> good = Profile(34, 7);
    WriteFile(ProfilePath(dir, 25), bad);
    WriteFile(ProfilePath(dir, 34), good);

    const std::string printed = Build();
    EXPECT_NE(printed.find("Illegal color profile buffer"), std::string::npos);
    ASSERT_EQ(context->GetProfileData().size(), 4 + good.size());
    EXPECT_EQ(0, std::memcmp(context->GetProfileData().data(), bad.data(), bad.size()));
    EXPECT_EQ(0, std::memcmp(context->GetProfileData().data() + 4, good.data(), good.size()));
    EXPECT_EQ(context->GetPreviewGenerator()->GetSensorProfileCount(), 1u);
}

TEST_F(IceContextTest, FreeDropsTheContextAndTheNextRequestUsesNewSettings)
{
    Build();
    EXPECT_EQ(context->GetPreviewGenerator()->GetSensorProfileCount(), 0u);

    // Settings changed while a context exists wait for the next one.
    WriteFile(ProfilePath(dir, 29), Profile(29, 3));
    SetProcessingMemoryUsage(150 * kMiB);
    EXPECT_EQ(Sdk::Instance()->GetIceContext()->GetArenaSize(), kSmallArena);

    EXPECT_EQ(FreeSdkResources(), 0);
    EXPECT_FALSE(Sdk::Instance()->HasIceContext());
    EXPECT_EQ(FreeSdkResources(), 0);  // nothing to drop: still fine

    Build();
    EXPECT_EQ(context->GetArenaSize(), 150 * kMiB);
    EXPECT_EQ(context->GetPreviewGenerator()->GetSensorProfileCount(), 1u);
}

TEST_F(IceContextTest, ConcurrentFirstRequestsBuildOneContext)
{
    std::vector<IceContext*> seen(4, nullptr);
    ostrel_test::StdoutCapture out;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Sdk::Instance()->GetIceContext(); });
    for (auto& t : threads) t.join();
    const std::string printed = out.Finish();
    for (IceContext* c : seen) EXPECT_EQ(c, seen[0]);
    size_t builds = 0;
    for (size_t at = 0; (at = printed.find("Set Size Of Ice Processing Memory", at)) != std::string::npos; ++at)
        ++builds;
    EXPECT_EQ(builds, 1u);
}

TEST_F(IceContextTest, TooSmallArenaStillBuildsAContextWithoutEngineArena)
{
    SetProcessingMemoryUsage(148 * kMiB);
    Build();
    EXPECT_EQ(context->GetArenaSize(), 148 * kMiB);
    EXPECT_FALSE(context->GetPreviewGenerator()->HasArena());
}

TEST_F(IceContextTest, AllocationFailureLeavesNoContext)
{
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer aborts on such a request instead of throwing.
    GTEST_SKIP() << "allocation failure cannot be provoked under the address sanitizer";
#endif
    SetProcessingMemoryUsage(~0ul >> 1);  // no allocator can give this
    EXPECT_THROW(Sdk::Instance()->GetIceContext(), std::bad_alloc);
    EXPECT_FALSE(Sdk::Instance()->HasIceContext());
    SetProcessingMemoryUsage(kSmallArena);
    Build();
    EXPECT_NE(context, nullptr);
}

// RAM and swap as the kernel lists them, in bytes.
uint64_t MemoryFromProcMeminfo()
{
    std::ifstream f("/proc/meminfo");
    std::string key;
    uint64_t value = 0, total = 0;
    std::string unit;
    while (f >> key >> value >> unit)
        if (key == "MemTotal:" || key == "SwapTotal:") total += value * 1024;
    return total;
}

TEST_F(IceContextTest, ASettingTheMachineCannotBackFailsAtSetUp)
{
    const uint64_t machine = MemoryFromProcMeminfo();
    ASSERT_GT(machine, 0u);
    // Refused before anything is allocated, so the sanitizers see no request.
    SetProcessingMemoryUsage(machine + 1024 * kMiB);
    EXPECT_THROW(Sdk::Instance()->GetIceContext(), std::bad_alloc);
    EXPECT_FALSE(Sdk::Instance()->HasIceContext());
    SetProcessingMemoryUsage(kSmallArena);
    Build();
    EXPECT_NE(context, nullptr);
}

// The process's resident memory in bytes (VmRSS of /proc/self/status).
uint64_t ResidentBytes()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // in kB
    return 0;
}

TEST_F(IceContextTest, ALargeSettingIsReservedNotBackedUntilARunWritesIt)
{
    // A client pays for the pages its runs write, not for the setting: a
    // context of 4 GiB (half the machine where that is less) adds far less
    // than the setting to the process's resident memory. Not a timing: the
    // margin is wide, the arenas' pages are simply never written here.
    const uint64_t setting = std::min<uint64_t>(uint64_t(4) << 30, MemoryFromProcMeminfo() / 2);
    ASSERT_GT(setting, kSmallArena);
    SetProcessingMemoryUsage(setting);
    const uint64_t before = ResidentBytes();
    ASSERT_GT(before, 0u);
    Build();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetArenaSize(), setting);
    const uint64_t after = ResidentBytes();
    const uint64_t grown = after > before ? after - before : 0;
    EXPECT_LT(grown, setting / 8) << "resident " << before << " -> " << after;
    EXPECT_LT(grown, context->GetLineCacheArenaSize()) << "the line cache is not written at set-up either";
}

TEST(IceContextMemory, TheHugePageHintKeepsACallersBlockAsItIs)
{
    // A caller's block may already hold data when it is advised: the hint
    // must never drop or zero its pages, large or small.
    for (const uint64_t size : {uint64_t(4096), kLargeClientBlock + 3 * 4096 + 17}) {
        SCOPED_TRACE(size);
        std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
        for (uint64_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>((i * 131) >> 3);
        AdviseLargeBlock(block.get(), size);
        uint64_t changed = 0;
        for (uint64_t i = 0; i < size; ++i) changed += block[i] != static_cast<unsigned char>((i * 131) >> 3);
        EXPECT_EQ(changed, 0u);
    }
}

}  // namespace
