// The SDK object and the SDK-wide settings: the pool is built once with the
// worker count set before it, later counts change nothing; version and build
// texts; the profiles-folder text. This program builds the SDK object, so it has its own process.
#include "C/Source/C_SdkManager.h"

#include <thread>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/IceContext.h"
#include "C/Source/SdkError.h"
#include "support/StdoutCapture.h"

using namespace Nv::OstrelC;

namespace {

// The count must be set before anything builds the SDK object; after that, a new count only
// changes the stored setting, which the built pool no longer reads. Later tests in this file
// expect a pool of 3, so this test has to run first.
TEST(SdkObject, PoolTakesTheCountSetBeforeItAndIgnoresLaterOnes)
{
    // Must run before anything builds the SDK object in this process.
    ASSERT_EQ(SetThreadPoolThreadCount(3), 0);
    // Building the pool prints its size, so stdout is captured only around GetSdk.
    ostrel_test::StdoutCapture out;
    void* sdk = nullptr;
    ASSERT_EQ(GetSdk(&sdk), 0);
    const std::string printed = out.Finish();
    ASSERT_EQ(sdk, static_cast<void*>(Sdk::Instance()));
    EXPECT_EQ(Sdk::Instance()->GetNumberOfThreads(), 3u);
    EXPECT_NE(printed.find("ThreadPool is using 3 threads\n"), std::string::npos);

    // Setting 5 now changes gNumberOfThreads, but the running pool keeps its 3 workers.
    // GetThreadPool returns the Sdk object itself, seen as its ThreadPool base.
    EXPECT_EQ(SetThreadPoolThreadCount(5), 0);
    EXPECT_EQ(Sdk::gNumberOfThreads, 5u);
    EXPECT_EQ(Sdk::Instance()->GetNumberOfThreads(), 3u);
    EXPECT_EQ(Sdk::Instance()->GetThreadPool(), static_cast<ThreadPool*>(Sdk::Instance()));
}

TEST(SdkObject, InstanceIsOneObjectAcrossThreads)
{
    std::vector<Sdk*> seen(4, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot i, so the threads never write the same element.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = Sdk::Instance(); });
    for (auto& t : threads) t.join();
    for (Sdk* s : seen) EXPECT_EQ(s, Sdk::Instance());
}

TEST(SdkObject, PoolRunsJobsOnItsWorkers)
{
    Sdk* sdk = Sdk::Instance();
    // Makes one job per worker, 3 in this process, each writing i + 1 so that a job that never ran
    // leaves a 0, which no expected value equals.
    std::vector<int> marks(sdk->GetNumberOfThreads(), 0);
    for (size_t i = 0; i < marks.size(); ++i) sdk->Setup([&marks, i] { marks[i] = int(i) + 1; });
    // The checks below read the marks right after SynchRun, so every queued job must have finished
    // by the time it returns.
    sdk->SynchRun();
    for (size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], int(i) + 1);
}

TEST(SdkObject, GetSdkRefusesNullOut)
{
    // A null out-pointer is refused, and the failure is recorded as the latest error code and
    // text.
    EXPECT_EQ(GetSdk(nullptr), ErrorCode::InvalidArgument);
    EXPECT_EQ(LatestErrorCode(), 35);
    EXPECT_STREQ(LatestErrorDescription(), ErrorText::kArgNull);
}

TEST(SdkSettings, ProcessingMemoryIsStoredAndPrinted)
{
    // The setting is process-wide, so it is put back at the end for later tests.
    const uint64_t before = Sdk::gMaxIceProcessingMemorySizeInBytes;
    EXPECT_EQ(before, 8589934592ull);
    ostrel_test::StdoutCapture out;
    EXPECT_EQ(SetProcessingMemoryUsage(2147483648ul), 0);
    EXPECT_EQ(out.Finish(), "Called SetProcessingMemoryUsage: 2147483648\n");
    EXPECT_EQ(Sdk::gMaxIceProcessingMemorySizeInBytes, 2147483648ull);
    SetProcessingMemoryUsage(before);
}

TEST(SdkSettings, VersionAndBuildTexts)
{
    const SdkVersion v = GetSdkVersion();
    EXPECT_EQ(v.major, 3);
    EXPECT_EQ(v.minor, 1);
    EXPECT_EQ(v.build, 93);
    EXPECT_TRUE(std::regex_match(GetSdkBuildDate(),
                                 std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 0-9][0-9] "
                                            "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << GetSdkBuildDate();
    EXPECT_TRUE(std::regex_match(GetSdkBuildHash(), std::regex("[0-9a-f]{8}"))) << GetSdkBuildHash();
    EXPECT_TRUE(std::regex_match(GetSdkBuildCompiler(), std::regex("[A-Za-z]+ [0-9]+(\\.[0-9]+)+")))
        << GetSdkBuildCompiler();
}

TEST(SdkSettings, ProfilesFolderGetsOneTrailingSeparator)
{
    EXPECT_EQ(IceContext::kSensorProfilesFolder, "./SensorProfiles/");
    struct Case {
        const char* in;
        const char* stored;
    };
    // A '/' is added only when the text does not already end in a separator, and a trailing '\'
    // counts as one. An empty text becomes "./".
    const Case cases[] = {
        {"/opt/profiles", "/opt/profiles/"},
        {"/opt/profiles/", "/opt/profiles/"},
        {"C:\\profiles\\", "C:\\profiles\\"},
        {"rel", "rel/"},
        {"", "./"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetSensorProfilesLocation(c.in), 0);
        EXPECT_EQ(IceContext::kSensorProfilesFolder, c.stored) << c.in;
    }
    // A null text is refused and leaves the last stored value, "./" from the empty case.
    EXPECT_EQ(SetSensorProfilesLocation(nullptr), ErrorCode::InvalidArgument);
    EXPECT_EQ(IceContext::kSensorProfilesFolder, "./");
    // Puts the default back for later tests.
    SetSensorProfilesLocation("./SensorProfiles/");
}

}  // namespace
