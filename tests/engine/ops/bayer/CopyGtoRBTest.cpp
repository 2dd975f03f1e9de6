// The monochrome-to-RGB copy: every sample becomes three equal channels.
#include "engine/ops/bayer/ImgOpCopyGtoRB.h"

#include "engine/foundation/ICPPTestImage.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace Nv::IC;
using icpptest::Margins;
using icpptest::TestImage;

namespace {

// The op reads exactly the destination region from the source, so GetSrcROI returns its argument
// unchanged.
TEST(CopyGtoRB, DescribesItself) {
    CImgOpCopyGtoRB op;
    EXPECT_EQ(op.GetName(), "CopyGtoRB");
    EXPECT_EQ(op.GetOutputFormat(), ePixelFormat_RGB16);
    EXPECT_EQ(op.GetSrcROI({3, 4, 5, 6}), (SRegion{3, 4, 5, 6}));
}

// Over several tiles (the last ones clipped), from a source with a border
// into a destination whose border must stay untouched.
TEST(CopyGtoRB, EverySampleBecomesThreeEqualChannels) {
    // Bayer16 and Gray16 sources are copied the same way into an RGB16 destination.
    for (const EPixelFormat format : {ePixelFormat_Bayer16, ePixelFormat_Gray16}) {
        SCOPED_TRACE(format);
        const int w = 100, h = 70;
        TestImage src(w, h, format, Margins::All(3));
        src.FillWhole<uint16_t>([] { return uint16_t(1); });
        const uint16_t special[] = {4660, 0, 65535};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) src.At<uint16_t>(x, y) = uint16_t((x * 131 + y * 977) & 0xFFFF);
        // Row 0 starts with 0 and 65535 among its values, the two ends of the 16-bit range, which
        // must pass through unchanged.
        for (int k = 0; k < 3; ++k) src.At<uint16_t>(k, 0) = special[k];
        TestImage dst(w, h, ePixelFormat_RGB16, Margins::All(1));
        // The one-pixel destination border starts as 0xBEEF, and the check loop running from -1 to
        // w and h confirms that no tile writes there.
        dst.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });
        CImgOpCopyGtoRB op;
        ProcessParameters params(nullptr, nullptr, {}, nullptr, 0);
        op.Run_tiled(*src.get(), *dst.get(), &params);
        for (int y = -1; y <= h; ++y)
            for (int x = -1; x <= w; ++x) {
                const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                // Inside the region all three channels must equal the source sample; outside it,
                // the sentinel must remain.
                const uint16_t expected = inside ? src.At<uint16_t>(x, y) : uint16_t(0xBEEF);
                for (int c = 0; c < 3; ++c) ASSERT_EQ(dst.At<uint16_t>(x, y, c), expected) << x << "," << y;
            }
        EXPECT_EQ(dst.At<uint16_t>(0, 0, 0), 4660);
        EXPECT_EQ(dst.At<uint16_t>(0, 0, 2), 4660);
    }
}

TEST(CopyGtoRB, RefusesOtherPixelFormats) {
    CImgOpCopyGtoRB op;
    TestImage src(4, 4, ePixelFormat_Gray16);
    TestImage dst(4, 4, ePixelFormat_Gray16);
    dst.FillWhole<uint16_t>([] { return uint16_t(7); });
    ostrel_test::StdoutCapture out;
    // A Gray16 destination is rejected with a message on stdout, and the destination keeps its
    // value 7, as the check on its last sample shows.
    op.Run(*src.get(), *dst.get(), nullptr);
    EXPECT_EQ(out.Finish(), "CopyGtoRB: unsupported pixel format");
    EXPECT_EQ(dst.At<uint16_t>(3, 3), 7);
}

}  // namespace
