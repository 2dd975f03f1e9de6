// The build names the source revision it was made from: built from a git
// checkout, the hash is the abbreviation of one of that checkout's commits
// (asked of git itself, so a later commit does not make it wrong); built
// from sources outside a checkout, it is "00000000".
#include "C/Source/C_SdkManager.h"
#include "support/ExternalTools.h"

#include <array>
#include <cstdio>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#ifndef OSTREL_SOURCE_DIR
#error "the test needs the source folder the library was configured from"
#endif

namespace {

std::string Git(const std::string& arguments, int& status)
{
    std::string out = ostrel_test::RunCommand("git -C '" OSTREL_SOURCE_DIR "' " + arguments + " 2>/dev/null", status);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(SdkBuildHash, NamesTheCommitOfTheCheckoutItWasBuiltFrom)
{
    const std::string hash = Nv::OstrelC::GetSdkBuildHash();
    ASSERT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{8}"))) << hash;

    int status = -1;
    const std::string inside = Git("rev-parse --is-inside-work-tree", status);
    if (status != 0 || inside != "true") {
        EXPECT_EQ(hash, "00000000") << "sources outside a git checkout";
        return;
    }
    EXPECT_NE(hash, "00000000");
    const std::string commit = Git("rev-parse --verify --quiet " + hash + "^{commit}", status);
    ASSERT_EQ(status, 0) << hash << " names no commit of " OSTREL_SOURCE_DIR;
    EXPECT_EQ(commit.substr(0, 8), hash);
}

}  // namespace
