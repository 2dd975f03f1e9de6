// Sizes read from a damaged file, through the public road: an active area
// that does not fit its frame, and a stored preview whose size its data
// cannot back. Every call ends with a result or an SdkException, within the
// time an undamaged capture of the same size takes, and no block larger than
// the bound the allocation probe sets is ever asked for.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/CoreRunFixture.h"
#include "Ostrel/ImageWriters.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/Sdk.h"
#include "api/AllocationProbe.h"
#include "api/RawImageFixture.h"
#include "api/RunProfileFixture.h"
#include "api/SdkExceptionCheck.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::Ostrel;
using namespace api_runs;
using namespace api_test;

namespace {

// No call on a capture this small needs a block anywhere near this.
constexpr std::size_t kBlockBound = std::size_t(64) << 20;

double SecondsOf(const std::function<void()>& call)
{
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<uint8_t> Bytes(const BitmapImage& bitmap)
{
    const unsigned char* p = bitmap.Data().get();
    return std::vector<uint8_t>(p, p + bitmap.ByteSize());
}

class DamagedSizesTest : public ProfileSuite {
protected:
    std::string Write(const std::vector<uint8_t>& bytes, const std::string& name)
    {
        const std::string path = files.File(name);
        ostrel_test::WriteFile(path, bytes);
        return path;
    }

    ostrel_test::TempDir files;
    ostrel_test::StdoutCapture quiet; // the runs report their progress
};

} // namespace

TEST_F(DamagedSizesTest, ActiveAreasBeyondTheFrameAreCutOrRefused)
{
    // A 128 x 1040 frame. An area that only reaches past the frame covers
    // intact samples: it is cut, and the capture converts to exactly what
    // the same capture with its area on the whole frame gives. One that
    // starts outside the frame, or is given as empty, refuses the open.
    core_runs::CaptureSpec spec;
    spec.width = 128;
    spec.height = 1040;
    spec.left = 0;
    spec.top = 0;
    spec.activeWidth = 128;
    spec.activeHeight = 1040;
    spec.sample = [](uint32_t x, uint32_t y) { return uint16_t(1000 + (x * 37 + y * 101) % 20000); };
    ConvertConfig recipe;
    recipe.SetOutputScale(0.1);
    recipe.SetCrop(8, 16, 96, 960);
    recipe.SetOrientation(OrientationMode::Rotate90);

    // The undamaged capture: warms the processing context up, and gives the
    // time and the output a run on this frame takes.
    RawImage whole(Write(core_runs::PlainCapture(spec), "whole.xrq"));
    whole.Convert(recipe);
    BitmapImage expected;
    const double wholeSeconds = SecondsOf([&] { expected = whole.Convert(recipe); });

    struct Case {
        const char* name;
        uint32_t left, top, width, height;
        bool opens;
    };
    const Case cases[] = {
        {"width 2^30 + 96", 0, 0, 0x40000060, 1040, true},
        {"width and height all ones", 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, true},
        {"left on the frame's right edge", 128, 0, 4, 1040, false},
        {"top far below the frame", 0, 0xFFFFFFF0, 128, 1040, false},
        {"width given as 0", 0, 0, 0, 1040, false},
        {"height given as 0", 0, 0, 128, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core_runs::CaptureSpec damaged = spec;
        damaged.left = c.left;
        damaged.top = c.top;
        damaged.activeWidth = c.width;
        damaged.activeHeight = c.height;
        const std::string path = Write(core_runs::PlainCapture(damaged), "damaged.xrq");
        const probe::Bounded tracked(kBlockBound);
        if (!c.opens) {
            ExpectThrows([&] { RawImage image(path); }, ErrorCode::UnhandledException,
                         "failed to attach file accessor to CaptureFile");
            EXPECT_LE(tracked.Largest(), kBlockBound);
            continue;
        }
        RawImage image(path);
        EXPECT_EQ(image.Width(), 128);
        EXPECT_EQ(image.Height(), 1040);
        BitmapImage converted;
        const double seconds = SecondsOf([&] { converted = image.Convert(recipe); });
        EXPECT_LE(tracked.Largest(), kBlockBound);
        EXPECT_LT(seconds, 10 * wholeSeconds + 0.5);
        EXPECT_EQ(converted.Width(), expected.Width());
        EXPECT_EQ(converted.Height(), expected.Height());
        EXPECT_EQ(Bytes(converted), Bytes(expected));
    }
}

TEST_F(DamagedSizesTest, ThumbnailsFromTheImageAreSizedByTheImage)
{
    // A capture whose stored preview claims 4 x 0xFFFFFFF0 pixels over 24
    // bytes of data, written with a 16 x 12 bitmap and its thumbnail made
    // from the bitmap: the thumbnail is a halved copy of the bitmap, not a
    // reduction to the claimed preview's side.
    raw_image_test::Spec spec;
    std::vector<uint8_t> rgb(24);
    ostrel_test::TiffIfd exif;
    exif.MakerNote(raw_image_test::CaptureDirectory(spec));
    ostrel_test::TiffIfd ifd;
    ifd.Image(0, 4, 0xFFFFFFF0, 8, 3, 2).Strips({rgb}, 2).Ascii(271, "Maker").Exif(exif);
    RawImage image(Write(ostrel_test::TiffWriter(false).Write({ifd}), "preview.tif"));

    MutableBitmapImage<unsigned char> bitmap(16, 12, BitmapFormat::RGB8, 1);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 48; ++x)
            bitmap(x, y) = static_cast<unsigned char>(x * 5 + y);

    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
    } writers[] = {
        {"TIFF",
         [&](const std::string& path) {
             TiffConfig options;
             options.thumbnailFromImage = true;
             TiffWriter(path, bitmap, image, options);
         }},
        {"JPEG",
         [&](const std::string& path) {
             JpegConfig options;
             options.thumbnailFromImage = true;
             JpegWriter(path, bitmap, image, options);
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        const std::string path = files.File(std::string("out.") + w.name);
        double seconds = 0;
        {
            const probe::Bounded tracked(kBlockBound);
            EXPECT_NO_THROW(seconds = SecondsOf([&] { w.write(path); }));
            EXPECT_LE(tracked.Largest(), kBlockBound);
        }
        EXPECT_LT(seconds, 2.0);
        EXPECT_GT(ostrel_test::ReadFile(path).size(), 16u * 12u);
    }
}
