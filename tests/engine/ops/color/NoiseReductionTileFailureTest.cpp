// A tile of a noise reduction that cannot be finished ends its band: the
// task's flag already fails the run, so the band's later tiles are not
// filtered for nothing. Each operation runs a small band in tiles of
// 16 x 16 with an allocation that fails from the second tile on; the first
// tile is delivered, the failure is printed once, and the failed tile and
// every later one are left as they were.
#include "engine/ops/color/ImgOpColorNoiseReduction.h"
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"

#include "NoiseReductionTestSupport.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace Nv::IC;
using nrtest::Rgb;
using nrtest::RgbField;

namespace {

constexpr int kTile = 16;

// The operation with 16 x 16 tiles whose heap runs out from its second tile
// on; records the origin of every tile it is asked to run.
template <class Operation>
class RunsOutOfMemory : public Operation {
public:
    explicit RunsOutOfMemory(std::vector<SRegion>* attempted) : mAttempted(attempted) {}
    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override {
        mAttempted->push_back(*parameters->mTileRegion);
        if (mAttempted->size() >= 2) throw std::bad_alloc();
        Operation::Run(source, destination, parameters);
    }
    SRegion GetMiniTileSize() override { return SRegion{0, 0, kTile, kTile}; }

private:
    std::vector<SRegion>* mAttempted;
};

struct Case {
    const char* name;
    std::function<std::unique_ptr<CImageOperationBase>(std::vector<SRegion>*)> make;
};

}  // namespace

TEST(NoiseReductionTileFailure, AFailedTileEndsTheBandAndIsReportedOnce) {
    Settings settings;
    settings.mLumaNoiseReduction = 0.8f;
    settings.mColorNoiseReduction = 0.8f;
    const Case cases[] = {
        {"ImgOpLumaNoiseReductionDCT",
         [](std::vector<SRegion>* a) { return std::make_unique<RunsOutOfMemory<ImgOpLumaNoiseReductionDCT>>(a); }},
        {"ImgOpColorNoiseReduction",
         [](std::vector<SRegion>* a) { return std::make_unique<RunsOutOfMemory<CImgOpColorNoiseReduction>>(a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SRegion> attempted;
        std::unique_ptr<CImageOperationBase> op = c.make(&attempted);
        op->SetParameters(&settings);
        int padding = 0, vertical = 0;
        op->GetPadding(padding, vertical);
        // 48 x 32: three tiles across, two down.
        const int w = 3 * kTile, h = 2 * kTile;
        RgbField field(w, h, padding);
        field.Fill([](int x, int y) {
            const float l = 5000.0f + 40.0f * float((x * 7 + y * 13) % 11);
            return Rgb{l * 1.2f, l, l * 0.8f + 30.0f * float((x + 2 * y) % 5)};
        });

        SRegion origin{100, 200, w, h};
        ProcessParameters parameters(&settings, &origin, {}, nullptr, 0);
        CImageBuffer band, out;
        band.SetReference(field.source.get(), true);
        out.SetReference(field.destination.get(), true);
        ostrel_test::StdoutCapture capture;
        op->Run_tiled(band, out, &parameters);

        EXPECT_EQ(capture.Finish(), std::string(c.name) + ": out of memory, tile left as it was\n");
        EXPECT_TRUE(parameters.HasFailed());
        for (CImageBuffer* slot : parameters.mScratchImages) EXPECT_EQ(slot, nullptr);
        // The first tile and the one that failed; none after it.
        ASSERT_EQ(attempted.size(), 2u);
        EXPECT_EQ(attempted[0], (SRegion{100, 200, w, h}));
        EXPECT_EQ(attempted[1], (SRegion{100, 200 + kTile, w, h}));
        // The first tile is filtered; the rest of the band is as it was.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    if (x < kTile && y < kTile) ASSERT_NE(field.Out(x, y, k), 0xBEEF) << x << "," << y;
                    else ASSERT_EQ(field.Out(x, y, k), 0xBEEF) << x << "," << y;
                }
    }
}
