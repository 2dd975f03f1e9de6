// Sizes that a damaged file claims for a tag's data or for the preview are
// checked against the file before anything is allocated for them: the public
// calls fail with the data read's own failure for data beyond the file, and
// no block larger than a bound far above the file's size is asked for (the
// replaced operator new of AllocationProbe.h refuses such a block, so a call
// that still asked for one would fail with another exception or code).
// Capture tags need no row: a capture directory whose entry claims more than
// the file holds is refused when the file is opened.
#include "api/AllocationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/SdkError.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/SdkException.h"
#include "api/RawImageFixture.h"
#include "api/RawImagePimpl.h"

namespace {

using namespace Nv::Ostrel;
using namespace raw_image_test;

// Far above every file here (each well under 64 KiB), far below what the
// damaged entries claim.
constexpr std::size_t kBound = 1 << 20;

struct Damage {
    uint32_t previewWidth = kPreviewWidth;
    uint32_t previewHeight = kPreviewHeight;
    std::function<void(TiffIfd&)> main = [](TiffIfd&) {};
    std::function<void(TiffIfd&)> exif = [](TiffIfd&) {};
    std::vector<uint8_t> captureDirectory = CaptureDirectory(Spec{});
};

// The capture of RawImageFixture.h (a 4 x 2 RGB preview, Model, the capture
// directory in the MakerNote) with one damage.
std::vector<uint8_t> DamagedCapture(const Damage& damage)
{
    std::vector<uint8_t> rgb(kPreviewWidth * kPreviewHeight * 3);
    TiffIfd exif;
    exif.MakerNote(damage.captureDirectory);
    damage.exif(exif);
    TiffIfd ifd;
    ifd.Image(0, damage.previewWidth, damage.previewHeight, 8, 3, 2).Strips({rgb}, damage.previewHeight);
    ifd.Ascii(272, "Model X").Exif(exif);
    damage.main(ifd);
    return TiffWriter(false).Write({ifd});
}

RawImage Open(const std::vector<uint8_t>& bytes)
{
    std::shared_ptr<unsigned char> block(new unsigned char[bytes.size()], std::default_delete<unsigned char[]>());
    std::copy(bytes.begin(), bytes.end(), block.get());
    return RawImage(block, unsigned(bytes.size()));
}

// The data read's failure for TIFF or EXIF data beyond the file, worked out
// from its format: the tag in hex, the claimed size as a signed 32-bit
// number, no buffer yet.
std::string TiffDataBeyondFile(const char* tagHex, const char* size)
{
    return std::string("Failed reading Tiff/Exif tag data for 0x") + tagHex + " (" + size +
           ", ptr: 0x0), err: the tag claims more bytes than the file holds";
}

struct ClaimCase {
    const char* name;
    Damage damage;
    std::function<void(RawImage&)> call;
    ErrorCode code;
    std::string text;
};

Damage MainField(uint16_t tag, uint16_t type, uint32_t count)
{
    Damage d;
    d.main = [=](TiffIfd& ifd) { ifd.RawField(tag, type, count, {'<', 'x', '>', 0}); };
    return d;
}

Damage ExifField(uint16_t tag, uint16_t type, uint32_t count)
{
    Damage d;
    d.exif = [=](TiffIfd& ifd) { ifd.RawField(tag, type, count, {'I', 'd', 0, 0}); };
    return d;
}

Damage PreviewOf(uint32_t width, uint32_t height)
{
    Damage d;
    d.previewWidth = width;
    d.previewHeight = height;
    return d;
}

TEST(RawImageClaimedSize, DataBeyondTheFileIsRefusedBeforeAnythingIsAllocated)
{
    const std::string previewUnreadable = "Thumbnail might be missing from Tiff or Exif tags, or bitmap format might "
                                          "not be RGB24, or dimensions might be corrupt";
    const ClaimCase cases[] = {
        {"packet data, count 0xFFFFFFF0", MainField(700, 1, 0xFFFFFFF0u),
         [](RawImage& i) { i.GetTag(TagId::XmpPacket).Data(); }, TagDataReadFailed,
         TiffDataBeyondFile("2bc", "-16")},
        {"packet text, count 0xFFFFFFF0", MainField(700, 1, 0xFFFFFFF0u), [](RawImage& i) { i.GetXmpPacket(); },
         TagDataReadFailed, TiffDataBeyondFile("2bc", "-16")},
        {"packet string, 64 KiB", MainField(700, 2, 1u << 16),
         [](RawImage& i) { i.GetTag(TagId::XmpPacket).StringValue(); }, TagDataReadFailed,
         TiffDataBeyondFile("2bc", "65536")},
        {"make, 2 GiB of text", MainField(271, 2, 0x7FFFFFFFu), [](RawImage& i) { i.GetTag(TagId::Make).ToString(); },
         TagDataReadFailed, TiffDataBeyondFile("10f", "2147483647")},
        {"exif unique id, 16 MiB", ExifField(42016, 2, 1u << 24),
         [](RawImage& i) { i.GetTag(TagId::ImageUniqueId).Data(); }, TagDataReadFailed,
         TiffDataBeyondFile("a420", "16777216")},
        {"preview of 4000 x 4000", PreviewOf(4000, 4000), [](RawImage& i) { i.GetPreview(); }, PreviewUnavailable,
         previewUnreadable},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = DamagedCapture(c.damage);
        ASSERT_LT(file.size(), 64u << 10);
        RawImage image;
        ASSERT_NO_THROW(image = Open(file));
        probe::StartBounded(kBound);
        try {
            c.call(image);
            probe::StopBounded();
            ADD_FAILURE() << "no exception";
        } catch (const SdkException& e) {
            const std::size_t largest = probe::StopBounded();
            EXPECT_EQ(e.GetErrorCode(), c.code);
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_LE(largest, kBound);
        } catch (const std::exception& e) {
            probe::StopBounded();
            ADD_FAILURE() << "not an SdkException: " << e.what();
        }
    }
}

TEST(RawImageClaimedSize, FlatDataReadRefusesDataBeyondTheFileWhateverTheBuffer)
{
    const std::vector<uint8_t> file = DamagedCapture(MainField(700, 1, 0xFFFFFFF0u));
    RawImage image = Open(file);
    std::vector<unsigned char> buffer(1 << 16);
    EXPECT_EQ(Nv::OstrelC::RawImage_GetTiffTagData(CoreHandle(image), 700, buffer.data(), unsigned(buffer.size())),
              TagDataReadFailed);
    const std::string text = Nv::OstrelC::LatestErrorDescription();
    EXPECT_EQ(text.rfind("Failed reading Tiff/Exif tag data for 0x2bc (65536, ptr: 0x", 0), 0u) << text;
    const std::string reason = "err: the tag claims more bytes than the file holds";
    EXPECT_EQ(text.substr(text.size() - reason.size()), reason) << text;
}

TEST(RawImageClaimedSize, DataInsideTheFileIsStillRead)
{
    Damage d;
    d.main = [](TiffIfd& ifd) { ifd.Ascii(700, "<x:xmpmeta/>"); };
    RawImage image = Open(DamagedCapture(d));
    EXPECT_EQ(image.GetTag(TagId::XmpPacket).StringValue(), "<x:xmpmeta/>");
    EXPECT_EQ(image.GetTag(TagId::Model).StringValue(), "Model X");
    EXPECT_EQ(image.GetPreview().Width(), int(kPreviewWidth));
}

} // namespace
