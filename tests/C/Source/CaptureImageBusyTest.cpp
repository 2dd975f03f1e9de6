// One processing run at a time in the whole process: while one image's
// conversion holds the processing lock (parked in its allocation callback),
// every Try form on any image is refused as busy at once, and the waiting
// forms and the release of the processing context wait for it. Ordering is
// shown with flags and latches, never with timing.
#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "C/Source/C_SdkManager.h"
#include "C/Source/SdkError.h"
#include "CoreRunFixture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using namespace core_runs;
using namespace ostrel_test;

namespace {

// Compared with EXPECT_STREQ, so the trailing newline is part of the text a busy refusal must
// leave.
constexpr char kBusy[] = "The Image Processing pipeline is busy, ignoring request\n";

// Both captures share the SDK thread pool, so a refusal on b while a runs shows that the lock
// covers every image, not only the one that is running.
class BusyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with no processing context left over from an earlier test, and with the
        // same kContextArena size the core-run fixture uses.
        FreeSdkResources();
        SetProcessingMemoryUsage(kContextArena);
        const std::vector<uint8_t> profile =
            SensorProfileWriter(2, 1).Entry(kProfile27, 0, 0, 0).Bytes();
        // The profile is on disk before SetSensorProfilesLocation points the SDK at the directory.
        ostrel_test::WriteFile(dir.File("SensorID27_NorvalePhotoRGB.tab"), profile);
        SetSensorProfilesLocation(dir.Path().c_str());
        sdk = Sdk::Instance();
        a = std::make_unique<OpenedCapture>(PlainCapture(spec), sdk->GetThreadPool());
        b = std::make_unique<OpenedCapture>(PlainCapture(spec), sdk->GetThreadPool());
    }
    // Drops any context a test built, so that the next test starts without one.
    void TearDown() override { FreeSdkResources(); }

    // Every Try form on image, each expected to be refused as busy.
    void ExpectEveryTryFormBusy(CaptureImage& image)
    {
        // A fresh Blocks whose call count must still be 0 at the end, showing that each refusal
        // comes before any output block is asked for.
        Blocks blocks;
        IceProcessSetup setup = Recipe(spec);
        BitmapImageRep out, bayer;
        EXPECT_EQ(image.TryProcessToBuffer(sdk, IceDecodeSetup{}, setup, &StaticAllocate, &out),
                  ErrorCode::PipelineBusy);
        EXPECT_STREQ(LatestErrorDescription(), kBusy);
        EXPECT_EQ(image.TryIceProcessBuffer(sdk, blocks.Allocator(), setup, &bayer, &out, nullptr),
                  ErrorCode::PipelineBusy);
        EXPECT_STREQ(LatestErrorDescription(), kBusy);
        EXPECT_EQ(image.TryIceProcessToRGB(sdk, blocks.Allocator(), setup, &out, nullptr), ErrorCode::PipelineBusy);
        EXPECT_STREQ(LatestErrorDescription(), kBusy);
        EXPECT_EQ(blocks.calls, 0u);
    }

    // Plain function form for TryProcessToBuffer, which takes &StaticAllocate here. Every block
    // stays in the static vector until the process ends, so the returned pointers stay valid for
    // as long as a record holds them.
    static unsigned char* StaticAllocate(unsigned bytes)
    {
        static std::vector<std::unique_ptr<unsigned char[]>> kept;
        kept.emplace_back(new unsigned char[bytes]);
        return kept.back().get();
    }

    TempDir dir;
    CaptureSpec spec;
    Sdk* sdk = nullptr;
    std::unique_ptr<OpenedCapture> a, b;
};

}  // namespace

TEST_F(BusyTest, ARunningConversionRefusesTryFormsAndHoldsTheWaitingOnes)
{
    // parked opens once the first run is inside its allocation callback, and so holds the
    // processing lock; release lets that callback return.
    std::latch parked(1), release(1);
    Blocks blocks;
    OutputAllocator parking = [&](unsigned bytes) {
        parked.count_down();
        release.wait();
        return blocks.Allocator()(bytes);
    };
    // launch::async forces a separate thread. The default policy could defer the call until
    // first.get(), and then the run would never park.
    std::future<ErrorCode> first = std::async(std::launch::async, [&] {
        StdoutCapture quiet;
        IceProcessSetup setup = Recipe(spec);
        BitmapImageRep out;
        return a->image->TryIceProcessToRGB(sdk, parking, setup, &out, nullptr);
    });
    // From here until release.count_down(), the first run is parked and holds the lock.
    parked.wait();

    ExpectEveryTryFormBusy(*b->image);
    // The running image itself is refused too, not only the other one.
    ExpectEveryTryFormBusy(*a->image);

    // Each flag is set only after its blocking call has returned.
    std::atomic<bool> waitedRun{false}, waitedFree{false};
    std::future<ErrorCode> waiting = std::async(std::launch::async, [&] {
        IceProcessSetup setup = Recipe(spec);
        BitmapImageRep out;
        Blocks own;
        const ErrorCode code = b->image->IceProcessToRGB(sdk, own.Allocator(), setup, &out, nullptr);
        waitedRun = true;
        return code;
    });
    std::future<ErrorCode> freeing = std::async(std::launch::async, [&] {
        const ErrorCode code = FreeSdkResources();
        waitedFree = true;
        return code;
    });
    // The lock holder cannot go on before release, so a call that waits for the lock cannot have
    // returned, and its flag must still be false.
    EXPECT_FALSE(waitedRun.load());
    EXPECT_FALSE(waitedFree.load());
    // A zero wait confirms that the first run is still parked.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Lets the parked callback return; the first run finishes and frees the lock, and only then
    // can the waiting run and the release get it.
    release.count_down();
    EXPECT_EQ(first.get(), ErrorCode::Success);
    EXPECT_EQ(waiting.get(), ErrorCode::Success);
    EXPECT_EQ(freeing.get(), ErrorCode::Success);
    EXPECT_TRUE(waitedRun.load());
    EXPECT_TRUE(waitedFree.load());
}

TEST_F(BusyTest, AHeldProcessingLockRefusesTryFormsOnOtherThreads)
{
    // processMutex is recursive, so the holding thread could take it again; the Try forms are
    // checked on another thread, where they must be refused at once instead of waiting.
    std::unique_lock<std::recursive_mutex> hold(processMutex);
    std::thread other([&] { ExpectEveryTryFormBusy(*a->image); });
    other.join();
}

TEST_F(BusyTest, ReleasingTheContextFromARunsOwnCallbackKeepsIt)
{
    ErrorCode released = ErrorCode::Success;
    std::string text;
    Blocks blocks;
    OutputAllocator releasing = [&](unsigned bytes) {
        // Runs on the thread that already holds the recursive lock, yet the release is still
        // refused as busy and the context survives.
        released = FreeSdkResources();
        text = LatestErrorDescription();
        return blocks.Allocator()(bytes);
    };
    IceProcessSetup setup = Recipe(spec);
    BitmapImageRep out;
    StdoutCapture quiet;
    const ErrorCode code = a->image->IceProcessToRGB(sdk, releasing, setup, &out, nullptr);
    quiet.Finish();
    EXPECT_EQ(code, ErrorCode::Success);
    EXPECT_EQ(released, ErrorCode::PipelineBusy);
    EXPECT_EQ(text, kBusy);
    EXPECT_TRUE(sdk->HasIceContext());
    // A run started from a run's own callback is refused the same way.
    ErrorCode nested = ErrorCode::Success;
    OutputAllocator nesting = [&](unsigned bytes) {
        IceProcessSetup inner = Recipe(spec);
        BitmapImageRep innerOut;
        nested = b->image->IceProcessToRGB(sdk, blocks.Allocator(), inner, &innerOut, nullptr);
        return blocks.Allocator()(bytes);
    };
    StdoutCapture quietAgain;
    // The nested call is a waiting form on the same thread, yet it returns PipelineBusy instead of
    // starting a second run.
    EXPECT_EQ(a->image->IceProcessToRGB(sdk, nesting, setup, &out, nullptr), ErrorCode::Success);
    quietAgain.Finish();
    EXPECT_EQ(nested, ErrorCode::PipelineBusy);
    // Once no run is active the release succeeds and the context is gone.
    EXPECT_EQ(FreeSdkResources(), ErrorCode::Success);
    EXPECT_FALSE(sdk->HasIceContext());
}

TEST_F(BusyTest, ARunWithoutTheSdkObjectIsRefused)
{
    IceProcessSetup setup = Recipe(spec);
    BitmapImageRep out;
    Blocks blocks;
    // A null Sdk pointer is reported as SdkInstanceMissing with its own text, for a run and for
    // GetCanvasSize alike.
    EXPECT_EQ(a->image->IceProcessToRGB(nullptr, blocks.Allocator(), setup, &out, nullptr),
              ErrorCode::SdkInstanceMissing);
    EXPECT_STREQ(LatestErrorDescription(), "The SDK instance is null");
    int w = 0, h = 0;
    EXPECT_EQ(a->image->GetCanvasSize(nullptr, setup, w, h), ErrorCode::SdkInstanceMissing);
}
