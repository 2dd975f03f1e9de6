// The public SDK-wide functions: version and build texts, the profiles
// folder setting, and building the SDK object with the configured workers.
#include "Ostrel/Sdk.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "C/Source/C_SdkManager.h"
#include "C/Source/IceContext.h"
#include "tests/support/QuietStdout.h"

using namespace Nv::Ostrel;

TEST(SdkFunctions, VersionAndBuildTexts)
{
    const SdkVersion v = GetSdkVersion();
    EXPECT_EQ(v.major, 3);
    EXPECT_EQ(v.minor, 1);
    EXPECT_EQ(v.build, 93);
    // The build date must read as a three-letter month, a day padded with a space below 10, the
    // year and the time. The hash must be eight lowercase hex digits, and the compiler text a name
    // followed by a dotted version.
    EXPECT_TRUE(std::regex_match(GetSdkBuildDate(), std::regex("[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << GetSdkBuildDate();
    EXPECT_TRUE(std::regex_match(GetSdkBuildHash(), std::regex("[0-9a-f]{8}"))) << GetSdkBuildHash();
    EXPECT_TRUE(std::regex_match(GetSdkBuildCompiler(), std::regex("[A-Za-z]+ [0-9]+(\\.[0-9]+)+")))
        << GetSdkBuildCompiler();
}

TEST(SdkFunctions, ProfilesFolderGetsATrailingSeparator)
{
    // The folder is a static shared by every context, so it is saved here and restored after the
    // loop to leave other tests' setting unchanged.
    const std::string saved = Nv::OstrelC::IceContext::kSensorProfilesFolder;
    struct Case {
        const char* folder;
        const char* stored;
    } cases[] = {{"/opt/profiles", "/opt/profiles/"}, {"/opt/profiles/", "/opt/profiles/"}, {"C:\\p\\", "C:\\p\\"}};
    for (const Case& c : cases) {
        SetSensorProfilesLocation(c.folder);
        EXPECT_EQ(Nv::OstrelC::IceContext::kSensorProfilesFolder, c.stored);
    }
    Nv::OstrelC::IceContext::kSensorProfilesFolder = saved;
}

TEST(SdkFunctions, InitializeBuildsThePoolWithTheCountSetBefore)
{
    ostrel_test::QuietStdout quiet;
    SetThreadPoolThreadCount(2);
    Initialize();
    Nv::OstrelC::Sdk* sdk = Nv::OstrelC::Sdk::Instance();
    EXPECT_EQ(sdk->GetNumberOfThreads(), 2u);
    // The count is read only when the pool is first built. The second Initialize returns the same
    // instance, which still has two threads.
    SetThreadPoolThreadCount(5); // too late: the pool stays
    Initialize();
    EXPECT_EQ(Nv::OstrelC::Sdk::Instance(), sdk);
    EXPECT_EQ(sdk->GetNumberOfThreads(), 2u);
    EXPECT_NO_THROW(Dispose());
    // The pointer taken before Dispose is still queried after it and reports that no ice context
    // is left.
    EXPECT_FALSE(sdk->HasIceContext());
}
