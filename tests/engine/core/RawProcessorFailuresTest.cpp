// The chain runner's outcome when an operation cannot finish: scratch
// limits met exactly and missed by one byte, the default chain on an arena
// with no scratch at all, and failures thrown inside pool jobs. A failed
// run answers false, prints the operation's own line, writes nothing past
// the arena, and leaves the process and the next run unharmed.
#include "engine/core/OperationChain.h"
#include "engine/core/RawProcessor.h"

#include "engine/foundation/ProcessParameters.h"
#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/ImgOpBayerDemosaicGreen.h"
#include "engine/ops/bayer/ImgOpFindHighFreq.h"
#include "engine/ops/bayer/ImgOpSpikeNoiseReduction.h"
#include "engine/ops/color/ImgOpColorManagement.h"
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"
#include "engine/ops/color/ImgOpSharpening.h"
#include "runtime/ThreadPool.h"
#include "support/StdoutCapture.h"

#include "RunnerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace Nv::IC;

namespace {

using runner_test::Arena;
using runner_test::InnerBytes;
using runner_test::UsedBytes;

// Writes one value into every sample of its destination tile: the head of
// a test chain, giving the operation under test a fully written, padded
// source of the format it reads.
class FillOperation : public CImageOperationBase {
public:
    explicit FillOperation(EPixelFormat format) : mFormat(format) {}
    void Run(CImageBuffer&, CImageBuffer& destination, ProcessParameters*) override {
        const int32_t w = destination.GetInnerWidth();
        for (int32_t y = 0; y < destination.GetInnerHeight(); ++y) {
            unsigned char* row = destination.GetInnerTopLeft(0, y);
            for (int32_t x = 0; x < w; ++x) {
                // A horizontal ramp, so that filters have something to do.
                if (mFormat == ePixelFormat_RGB32F) {
                    auto* p = reinterpret_cast<float*>(row) + 3 * x;
                    p[0] = p[1] = p[2] = float(8000 + 300 * (x % 17));
                } else {
                    reinterpret_cast<uint16_t*>(row)[x] = uint16_t(20000 + 700 * (x % 13));
                }
            }
        }
    }
    std::string GetName() override { return "Fill"; }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, 0, 0}; }
    EPixelFormat GetOutputFormat() override { return mFormat; }

private:
    EPixelFormat mFormat;
};

Settings FrameSettings(int32_t width, int32_t height) { return runner_test::FrameSettings(width, height, 1.0f); }

struct Outcome {
    bool finished = false;
    std::string log;
    std::vector<unsigned char> output;
    bool canaryIntact = false;
};

// One run of `chain` (or, without one, the chain the settings build) over
// a Bayer or other input on an arena of `bytes`.
Outcome RunChain(COperationChain* chain, Settings settings, CImageBuffer& frame, size_t bytes, unsigned threads,
                 unsigned char fill = 0x5A) {
    CImageBuffer input, output;
    input.SetReference(&frame, true);
    Arena arena(bytes, fill);
    bool abort = false;
    ThreadPool pool("FailureTestPool", threads);
    Outcome outcome;
    {
        ostrel_test::StdoutCapture capture;
        CRawProcessor runner(arena.data(), arena.size);
        outcome.finished =
            chain != nullptr
                ? runner.Run(*chain, &input, &output, nullptr, nullptr, nullptr, &settings, pool, &abort, nullptr)
                : runner.Run(&input, &output, nullptr, nullptr, nullptr, &settings, pool, &abort, nullptr);
        outcome.log = capture.Finish();
    }
    outcome.canaryIntact = arena.CanaryIntact();
    if (output.GetDataPtr() != nullptr) outcome.output = InnerBytes(output);
    return outcome;
}

CImageBuffer Frame(int32_t width, int32_t height, EPixelFormat format) {
    CImageBuffer frame;
    frame.SetFormatEx(width, height, 0, format, 32);
    frame.Fill(0);
    return frame;
}

// A Bayer frame with texture and distinct channel levels.
CImageBuffer BayerFrame(int32_t width, int32_t height) {
    CImageBuffer frame = Frame(width, height, ePixelFormat_Bayer16);
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(frame.GetInnerTopLeft(0, y));
        for (int32_t x = 0; x < width; ++x)
            row[x] = uint16_t(3000 + 3000 * ((y & 1) * 2 + (x & 1)) + ((x * 7 + y * 13) % 97) * 120);
    }
    return frame;
}

// --- scratch limits over the chain ---------------------------------------------

struct ScratchCase {
    const char* name;
    std::function<std::shared_ptr<CImageOperationBase>(Settings*)> make;
    EPixelFormat head;  // what the operation reads
    int32_t width, height;
    uint64_t need;      // scratch of one task, worked by hand
    const char* line;   // what the operation prints when it is short
};

const ScratchCase kScratchCases[] = {
    // Colour management: one tile of 40 x 8 (its tiles are 512 x 8) on a
    // line of 40 pixels, 20 bytes each.
    {"ColorManagement", [](Settings*) { return std::make_shared<CImgOpColorManagement>(); }, ePixelFormat_RGB32F, 40,
     16, 20 * 40, "Color management: out of memory\n"},
    // Sharpening with radius 1, threshold 1, no halo on a 16 x 16 tile:
    // m = 10; L 36 x 36 floats (5184 -> 5376), the blur with padding 2 and
    // its temporary (5376 each), D 32 x 32 (4096), the cored E 16 x 16
    // (1024) while A, B and four temporaries of 32 x 32 floats (6 x 4096)
    // are held, then S (1024): a peak of 2 x 5376 + 4096 + 1024 + 6 x 4096.
    {"Sharpening",
     [](Settings* s) {
         s->mSharpenAmount = 1.0f;
         s->mSharpenRadius = 1.0f;
         s->mSharpenThreshold = 1.0f;
         s->mSharpenHaloSuppression = 0.0f;
         return std::make_shared<CImgOpSharpening>(s);
     },
     ePixelFormat_RGB32F, 16, 16, 40448, "std::exception"},
    // The focus marker on a 40 x 6 tile: four 16-bit images of (40 + 84) x
    // (6 + 6), rows of 248 -> 256 bytes, 3072 bytes each.
    {"FindHighFreq", [](Settings*) { return std::make_shared<CImgOpFindHighFreq>(); }, ePixelFormat_Gray16, 40, 6,
     4 * 3072, "CImgOpFindHighFreq: Out of memory \n"},
};

class ChainScratchLimit : public ::testing::TestWithParam<ScratchCase> {};

TEST_P(ChainScratchLimit, ExactlyEnoughFinishesAndOneByteLessFails) {
    const ScratchCase& c = GetParam();
    auto run = [&c](size_t bytes, unsigned threads) {
        Settings settings = FrameSettings(c.width, c.height);
        OperationList operations{std::make_shared<FillOperation>(c.head), c.make(&settings)};
        COperationChain chain(operations, &settings);
        CImageBuffer frame = Frame(c.width, c.height, ePixelFormat_Bayer16);
        return RunChain(&chain, settings, frame, bytes, threads);
    };
    const Outcome roomy = run(size_t(4) << 20, 1);
    ASSERT_TRUE(roomy.finished) << roomy.log;
    const uint64_t used = UsedBytes(roomy.log);
    ASSERT_GT(used, 0u) << roomy.log;
    ASSERT_EQ(c.need % 32, 0u);  // one task's share is a multiple of 32 bytes

    // One worker, one task: the task's scratch is all the arena behind the
    // images.
    const Outcome exact = run(used + c.need, 1);
    EXPECT_TRUE(exact.finished) << exact.log;
    EXPECT_EQ(exact.log.find(c.line), std::string::npos) << exact.log;
    EXPECT_EQ(exact.output, roomy.output);
    EXPECT_TRUE(exact.canaryIntact);

    for (unsigned threads : {1u, 8u}) {
        const Outcome shorter = run(used + c.need - 1, threads);
        EXPECT_FALSE(shorter.finished) << threads << " workers\n" << shorter.log;
        EXPECT_NE(shorter.log.find(c.line), std::string::npos) << shorter.log;
        EXPECT_TRUE(shorter.canaryIntact) << threads << " workers";
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, ChainScratchLimit, ::testing::ValuesIn(kScratchCases),
                         [](const ::testing::TestParamInfo<ScratchCase>& info) { return std::string(info.param.name); });

TEST(ChainFailure, DefaultChainWithoutScratchFailsInsteadOfHandingOutStalePixels) {
    // An arena of exactly the run's images leaves colour management no line
    // buffer: it says so for its tiles and the run fails after it, before
    // any later operation runs.
    const CImageBuffer bayer = BayerFrame(48, 32);
    Settings settings = FrameSettings(48, 32);
    settings.mOutputConverter = 3;
    CImageBuffer frame;
    frame.SetReference(&bayer, true);
    const Outcome roomy = RunChain(nullptr, settings, frame, size_t(16) << 20, 2);
    ASSERT_TRUE(roomy.finished) << roomy.log;
    const uint64_t used = UsedBytes(roomy.log);
    ASSERT_GT(used, 0u);

    const Outcome bare = RunChain(nullptr, settings, frame, used, 2);
    EXPECT_FALSE(bare.finished);
    EXPECT_NE(bare.log.find("Color management: out of memory\n"), std::string::npos) << bare.log;
    EXPECT_NE(bare.log.find("Nv::IC::CRawProcessor::Run:: ColorManagement could not finish its image\n"),
              std::string::npos)
        << bare.log;
    EXPECT_EQ(bare.log.find("ConvertToRgb16 : "), std::string::npos) << bare.log;
    EXPECT_TRUE(bare.canaryIntact);
}

// --- failures thrown inside pool jobs --------------------------------------------

// An operation of the chain whose Run throws while armed, as the engine
// image throws when its storage cannot be allocated (a text) or as the heap
// does (std::bad_alloc).
template <class Base>
class FailingRun : public Base {
public:
    using Base::Base;
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override {
        if (armed.load()) {
            if (throwText) throw "CImageBuffer::SetMinimumCapacity: could not resize unmanaged buffer.";
            throw std::bad_alloc();
        }
        Base::Run(source, destination, parameters);
    }
    std::atomic<bool> armed{true};
    bool throwText = true;
};

struct ThrowCase {
    const char* name;
    const char* printed;  // the operation's failure line
    std::function<void(Settings&)> setup;
    // Replaces the operation of that name in the chain with a failing one;
    // returns the arming flag.
    std::function<std::atomic<bool>*(OperationList&)> replace;
};

template <class Op>
std::function<std::atomic<bool>*(OperationList&)> Replace(const std::string& name, bool throwText) {
    return [name, throwText](OperationList& list) -> std::atomic<bool>* {
        for (auto& operation : list)
            if (operation->GetName() == name) {
                auto failing = std::make_shared<FailingRun<Op>>();
                failing->throwText = throwText;
                operation = failing;
                return &failing->armed;
            }
        return nullptr;
    };
}

const ThrowCase kThrowCases[] = {
    {"DemosaicScratchImage", "CImgOpBayerDemosaicGreen: CImageBuffer::SetMinimumCapacity: could not resize",
     [](Settings&) {}, Replace<CImgOpBayerDemosaicGreen>("CImgOpBayerDemosaicGreen", true)},
    {"SpikeNoiseReductionHeap", "SpikeNoiseReduction: out of memory, tile left as it was",
     [](Settings& s) { s.mSpikeNoiseReduction = true; },
     Replace<CImgOpSpikeNoiseReduction>("SpikeNoiseReduction", false)},
    {"LumaNoiseReductionHeap", "out of memory, tile left as it was",
     [](Settings& s) { s.mLumaNoiseReduction = 0.6f; },
     Replace<ImgOpLumaNoiseReductionDCT>(ImgOpLumaNoiseReductionDCT().GetName(), false)},
};

class PoolJobFailure : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(PoolJobFailure, FailsTheRunOnOneAndEightWorkersAndTheNextRunIsUndisturbed) {
    const ThrowCase& c = GetParam();
    const int32_t W = 64, H = 48;
    const CImageBuffer bayer = BayerFrame(W, H);
    auto settingsOf = [&] {
        Settings settings = FrameSettings(W, H);
        settings.mOutputConverter = 3;
        c.setup(settings);
        return settings;
    };
    auto chainOf = [](Settings& settings, bool failing, const ThrowCase& k, std::atomic<bool>** armed) {
        OperationList list = COperationChain::InitDecodeBayerChain(&settings);
        const OperationList colour = COperationChain::InitColorProcessingChain(&settings);
        list.insert(list.end(), colour.begin(), colour.end());
        if (failing) *armed = k.replace(list);
        return list;
    };
    CImageBuffer frame;
    frame.SetReference(&bayer, true);

    // The undisturbed result.
    Settings plain = settingsOf();
    std::atomic<bool>* unused = nullptr;
    COperationChain plainChain(chainOf(plain, false, c, &unused), &plain);
    const Outcome reference = RunChain(&plainChain, plain, frame, size_t(8) << 20, 1);
    ASSERT_TRUE(reference.finished) << reference.log;

    for (unsigned threads : {1u, 8u}) {
        Settings settings = settingsOf();
        std::atomic<bool>* armed = nullptr;
        COperationChain chain(chainOf(settings, true, c, &armed), &settings);
        ASSERT_NE(armed, nullptr) << c.name;
        const Outcome failed = RunChain(&chain, settings, frame, size_t(8) << 20, threads);
        EXPECT_FALSE(failed.finished) << threads << " workers\n" << failed.log;
        EXPECT_NE(failed.log.find(c.printed), std::string::npos) << failed.log;
        EXPECT_TRUE(failed.canaryIntact);

        // The same operation objects, now able to allocate.
        armed->store(false);
        Settings again = settingsOf();
        const Outcome next = RunChain(&chain, again, frame, size_t(8) << 20, threads);
        EXPECT_TRUE(next.finished) << next.log;
        EXPECT_EQ(next.output, reference.output) << threads << " workers";
    }
}

INSTANTIATE_TEST_SUITE_P(Allocations, PoolJobFailure, ::testing::ValuesIn(kThrowCases),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

}  // namespace
