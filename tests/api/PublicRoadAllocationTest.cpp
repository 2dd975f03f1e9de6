// Allocation failures along the public road of the sample capture: the
// replaced operator new of AllocationProbe.h makes the n-th allocation of
// the test's thread fail inside one step of the road (open, tag reads,
// queries, preview and XMP packet, conversion, each writer), for n from the
// first allocation of the step to its last. Every public call must then end
// in success or in an SdkException, never in another exception; the road
// still works afterwards, and the sanitizer build finds nothing left behind.
//
// Only the test's thread fails: the workers' jobs have no failure channel
// and are not public entry points.
#include "api/AllocationProbe.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Ostrel/Sdk.h"
#include "Ostrel/SdkException.h"
#include "support/PublicRoad.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"
#include "tools/make_sample/SampleCapture.h"
#include "tools/make_sample/SampleProfile.h"

namespace {

using ostrel_test::PublicRoad;

// Enough for the smallest sample's conversion.
constexpr unsigned long kProcessingMemory = 160ul << 20;

// The failing call numbers for a step of `total` allocations: every one of
// the first ones (where set-up and argument copies fail), then evenly spaced
// ones up to the last, so that a long step costs a bounded number of runs.
std::vector<long> FailingCalls(long total)
{
    constexpr long kEvery = 128, kSpaced = 256;
    std::vector<long> calls;
    for (long n = 1; n <= total && n <= kEvery; ++n)
        calls.push_back(n);
    const long step = std::max(1L, (total - kEvery) / kSpaced);
    for (long n = kEvery + step; n <= total; n += step)
        calls.push_back(n);
    if (total > kEvery && calls.back() != total)
        calls.push_back(total);
    return calls;
}

class PublicRoadAllocation : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new ostrel_test::TempDir();
        ostrel_test::WriteFile(folder->File(ostrel_sample::kProfileFileName), ostrel_sample::BuildSensorProfile());
        Nv::Ostrel::Dispose();
        Nv::Ostrel::SetProcessingMemoryUsage(kProcessingMemory);
        Nv::Ostrel::SetSensorProfilesLocation(folder->Path().string() + "/");
    }

    static void TearDownTestSuite()
    {
        Nv::Ostrel::Dispose();
        delete folder;
        folder = nullptr;
    }

    void SetUp() override
    {
        ostrel_sample::SampleOptions options;
        options.activeWidth = 64;
        options.activeHeight = 48;
        const std::vector<uint8_t> capture = ostrel_sample::BuildSampleCapture(options);
        std::shared_ptr<unsigned char> block(new unsigned char[capture.size()], std::default_delete<unsigned char[]>());
        std::copy(capture.begin(), capture.end(), block.get());
        sample = block;
        sampleSize = unsigned(capture.size());
        road = std::make_unique<PublicRoad>(folder->Path().string());
        // A whole walk first: everything made once per process or once per
        // image (the SDK object, the processing context, the metadata) is
        // there before any allocation fails, and the clean road converts.
        ASSERT_TRUE(road->Open(sample, sampleSize));
        WalkSteps();
        ASSERT_GT(road->Converted().Width(), 0);
    }

    // The failures left nothing behind that stops the road: a fresh open
    // walks it whole and converts.
    void TearDown() override
    {
        ASSERT_TRUE(road->Open(sample, sampleSize));
        WalkSteps();
        EXPECT_GT(road->Converted().Width(), 0);
    }

    void WalkSteps()
    {
        road->ReadTags();
        road->ReadQueries();
        road->ReadPreview();
        road->Convert();
        road->WriteTiff();
        road->WriteJpeg();
        road->WriteJp2();
        road->WritePgm();
    }

    // Runs step with the n-th allocation failing for every n of
    // FailingCalls; a non-SdkException that leaves a public call fails the
    // test with the step's name and n.
    void FailEachAllocation(const char* name, const std::function<void()>& step)
    {
        probe::StartCounting();
        step();
        const long total = probe::StopCounting();
        ASSERT_GT(total, 0) << name;
        int failures = 0;
        for (long n : FailingCalls(total)) {
            probe::StartCounting(n);
            try {
                step();
            } catch (const std::exception& e) {
                ADD_FAILURE() << name << ", allocation " << n << " of " << total << " failing: "
                              << typeid(e).name() << " " << e.what();
            } catch (...) {
                ADD_FAILURE() << name << ", allocation " << n << " of " << total << " failing: unknown exception";
            }
            probe::StopCounting();
            failures += probe::failed;
        }
        // The failures did reach the step (its allocations are made anew
        // each time).
        EXPECT_GT(failures, 0) << name;
    }

    static ostrel_test::TempDir* folder;
    std::shared_ptr<const unsigned char> sample;
    unsigned sampleSize = 0;
    std::unique_ptr<PublicRoad> road;
};

ostrel_test::TempDir* PublicRoadAllocation::folder = nullptr;

TEST_F(PublicRoadAllocation, OpeningGivesSdkExceptionOrImage)
{
    FailEachAllocation("open", [&] { road->Open(sample, sampleSize); });
}

TEST_F(PublicRoadAllocation, TagReadsGiveSdkExceptionOrValues)
{
    FailEachAllocation("tags", [&] { road->ReadTags(); });
}

TEST_F(PublicRoadAllocation, QueriesAndXmpGiveSdkExceptionOrValues)
{
    FailEachAllocation("queries", [&] { road->ReadQueries(); });
}

TEST_F(PublicRoadAllocation, PreviewGivesSdkExceptionOrBitmap)
{
    FailEachAllocation("preview", [&] { road->ReadPreview(); });
}

TEST_F(PublicRoadAllocation, ConversionGivesSdkExceptionOrBitmap)
{
    FailEachAllocation("convert", [&] { road->Convert(); });
}

TEST_F(PublicRoadAllocation, WritersGiveSdkExceptionOrFile)
{
    FailEachAllocation("tiff", [&] { road->WriteTiff(); });
    FailEachAllocation("jpeg", [&] { road->WriteJpeg(); });
    FailEachAllocation("jp2", [&] { road->WriteJp2(); });
    FailEachAllocation("pgm", [&] { road->WritePgm(); });
}

} // namespace
