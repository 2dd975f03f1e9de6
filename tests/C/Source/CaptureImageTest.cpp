// The raw image object: every raw form opens by path and from memory, the
// failures of opening carry their exact texts, reference counting, source
// ids, tag queries with their recorded failures, the preview, the stored
// data handed to the runs and the decoded-frame road.
#include "C/Source/CaptureImage.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_SdkManager.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "container/CaptureFile.h"
#include "support/CaptureHarness.h"
#include "support/PackageWriter.h"
#include "support/TempDir.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"
#include "support/XrqWriter.h"

using namespace Nv::OstrelC;
using namespace ostrel_test;

namespace {

// Every image in these tests runs on the SDK singleton's pool, so all of them share one pool and
// the id counter tested below is shared with every image built earlier in the run.
ThreadPool* Pool() { return Sdk::Instance(); }

// Values are start plus 7 per step, truncated to 16 bits. For example, Ramp(24) gives 100, 107, …,
// 261, all distinct, so a sample out of place changes the comparison.
std::vector<uint16_t> Ramp(size_t n, uint16_t start = 100)
{
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(start + 7 * i);
    return v;
}

// 6 x 4 frame of plain samples.
XrqWriter PlainXrq(bool big)
{
    XrqWriter w(big);
    // Tags 264 and 265 carry the 6 x 4 size the open test expects. Tag 271 holds Ramp(24) as
    // 16-bit samples in the writer's byte order, the 48-byte block that the capture tag tests read
    // back.
    w.Scalar(264, 6).Scalar(265, 4).Scalar(270, 0).Block(271, 2, Samples16(Ramp(24), big));
    return w;
}

// A TIFF whose EXIF MakerNote holds a capture directory; its image, a 4 x 2
// RGB24 picture of bytes 0, 1, 2, ..., is the stored preview.
std::vector<uint8_t> TiffWithCapture(const std::vector<uint8_t>& capture, bool big)
{
    // Bytes 0 to 23 fill 4 x 2 pixels of 3 samples, so the preview test can check each copied byte
    // against its own index.
    std::vector<uint8_t> rgb(24);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i);
    TiffIfd exif;
    // The ASCII entry 36867 holds 19 characters plus its terminator, which is the 20-byte size the
    // TIFF tag tests expect. It sits only in the EXIF directory, so finding it shows that lookups
    // reach that directory.
    exif.MakerNote(capture).Ascii(36867, "2021:03:04 05:06:07");
    TiffIfd ifd;
    // The 4-wide main image is also what tag 256 reports, which is the width the TIFF tag data
    // test reads back.
    ifd.Image(0, 4, 2, 8, 3, 2).Strips({rgb}, 2).Exif(exif);
    return TiffWriter(big).Write({ifd});
}

std::vector<uint8_t> PlainDng()
{
    TiffIfd ifd;
    ifd.Image(0, 8, 6, 16, 1, 32803).Strips({Samples16(Ramp(48), false)}, 6).DngVersion();
    ifd.ActiveArea(1, 2, 5, 8).AsShotNeutral({{1, 2}, {1, 1}, {3, 4}});
    return TiffWriter(false).Write({ifd});
}

std::vector<uint8_t> RawHFile()
{
    RawHFields f;
    f.frameWidth = 4;
    f.frameHeight = 2;
    f.activeWidth = 4;  // the header always states an area: the whole frame
    f.activeHeight = 2;
    // The header is followed by the 16 bytes of Ramp(8) in little-endian order, and the last
    // argument is left empty.
    return BuildRawH(f, false, Samples16(Ramp(8), false), {});
}

CompressedXrq Compressed(bool second)
{
    // No mode is set, so the builder's default applies; the stored-data test expects the image to
    // report coding mode 3 for it.
    CompressedXrqSpec spec;
    spec.width = 20;
    spec.height = 6;
    spec.secondFrame = second;
    return BuildCompressedXrq(spec);
}

std::unique_ptr<CaptureImage, void (*)(CaptureImage*)> Owned(CaptureImage* image)
{
    // Images are reference counted and start at one, so the deleter calls Release instead of
    // delete and lets the last release destroy the object.
    return {image, [](CaptureImage* i) { i->Release(); }};
}

struct FormCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    // The frame size each form must report, which is not always the active area.
    unsigned width, height;
};

TEST(CaptureImageOpen, EveryRawFormOpensByPathAndFromMemory)
{
    const CompressedXrq dual = Compressed(true);
    const FormCase cases[] = {
        {"XRQ", [] { return PlainXrq(false).Build().bytes; }, 6, 4},
        {"XRQ big-endian", [] { return PlainXrq(true).Build().bytes; }, 6, 4},
        {"XRQ compressed, two frames", [&] { return dual.bytes; }, 20, 6},
        {"fixed-layout header", [] { return RawHFile(); }, 4, 2},
        {"TIFF with capture directory", [] { return TiffWithCapture(PlainXrq(false).Build().bytes, false); }, 6, 4},
        {"DNG", [] { return PlainDng(); }, 8, 6},
        {"package", [] { return MakePackage(PlainXrq(false).Build().bytes); }, 6, 4},
        {"headerless", [] { return MakeHeaderless(5, 3, Ramp(15)); }, 5, 3},
    };
    TempDir dir;
    for (const FormCase& c : cases) {
        const std::vector<uint8_t> bytes = c.make();
        // One name is reused and overwritten for every form, so the extension never differs
        // between forms. Each image is released before the next write.
        const std::string path = dir.File("form.raw");
        WriteFile(path, bytes);
        for (bool fromFile : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (fromFile ? ", file" : ", memory"));
            auto image = Owned(fromFile ? new CaptureImage(Pool(), path)
                                        : new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size())));
            EXPECT_EQ(image->Width(), c.width);
            EXPECT_EQ(image->Height(), c.height);
            // Whatever index a form carries, or none, the image's answer must match the capture
            // file's own field.
            EXPECT_EQ(image->GetCaptureFile()->m_LineIndex, image->GetLineIndex());
        }
    }
}

TEST(CaptureImageOpen, SizeQueriesReportTheFrameInformation)
{
    const std::vector<uint8_t> bytes = PlainDng();  // active area top 1, left 2, bottom 5, right 8
    auto image = Owned(new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size())));
    EXPECT_EQ(image->Width(), 8u);
    EXPECT_EQ(image->Height(), 6u);
    EXPECT_EQ(image->ActiveXOffset(), 2u);
    EXPECT_EQ(image->ActiveYOffset(), 1u);
    EXPECT_EQ(image->IceImageWidth(), 6u);
    EXPECT_EQ(image->IceImageHeight(), 4u);
    EXPECT_EQ(image->Orientation(), 0);
}

TEST(CaptureImageOpen, UnreadableBytesThrowTheAttachTexts)
{
    // No known form starts with these bytes. The memory and file constructors throw different
    // const char* texts, so each path is checked on its own.
    const std::vector<uint8_t> junk = {'J', 'U', 'N', 'K', 1, 2, 3, 4, 5, 6, 7, 8};
    TempDir dir;
    WriteFile(dir.File("junk.raw"), junk);
    try {
        CaptureImage image(Pool(), junk.data(), unsigned(junk.size()));
        FAIL() << "opened";
    } catch (const char* text) {
        EXPECT_STREQ(text, ErrorText::kAttachMemoryAccessorFailed);
    }
    try {
        CaptureImage image(Pool(), dir.File("junk.raw"));
        FAIL() << "opened";
    } catch (const char* text) {
        EXPECT_STREQ(text, ErrorText::kAttachFileAccessorFailed);
    }
}

TEST(CaptureImageOpen, MissingFileAndWidePathThrowSystemErrors)
{
    TempDir dir;
    const std::string missing = dir.File("absent.raw");
    try {
        CaptureImage image(Pool(), missing);
        FAIL() << "opened";
    } catch (const std::system_error& e) {
        // The error's code is 5, while its text carries the errno of the failed open, 2, meaning
        // the file does not exist.
        EXPECT_EQ(e.code().value(), 5);
        EXPECT_NE(std::string(e.what()).find("Failed to open file (" + missing + "), errno: 2"), std::string::npos)
            << e.what();
    }
    // Even an existing file: wide paths are never opened on this platform.
    const std::vector<uint8_t> bytes = PlainXrq(false).Build().bytes;
    WriteFile(dir.File("real.raw"), bytes);
    const std::string narrow = dir.File("real.raw");
    try {
        // Each char is widened as it stands. The wide-path constructor throws before opening, even
        // though the file is there.
        CaptureImage image(Pool(), std::wstring(narrow.begin(), narrow.end()));
        FAIL() << "opened";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), 95);
        EXPECT_NE(std::string(e.what()).find("wchar_t fopen() call is a Windows-only extension to C"),
                  std::string::npos);
    }
}

TEST(CaptureImageLife, ReferenceCountStartsAtOneAndLastReleaseDestroys)
{
    const std::vector<uint8_t> bytes = PlainXrq(false).Build().bytes;
    CaptureImage* image = new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size()));
    EXPECT_EQ(image->RefCount(), 1);
    // Retain and Release both return the count after the change.
    EXPECT_EQ(image->Retain(), 2);
    EXPECT_EQ(image->Release(), 1);
    EXPECT_EQ(image->RefCount(), 1);
    // Reaching zero destroys the object, so it must not be touched after this line.
    EXPECT_EQ(image->Release(), 0);  // destroyed; the sanitizers check the rest
}

TEST(CaptureImageLife, EachImageTakesTheNextTwoSourceIds)
{
    const std::vector<uint8_t> bytes = PlainXrq(false).Build().bytes;
    auto a = Owned(new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size())));
    auto b = Owned(new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size())));
    // Each image takes two consecutive ids, and the next image continues right after them. For
    // example, ids n and n+1, then n+2 and n+3.
    EXPECT_EQ(a->GetSourceIds()[1], a->GetSourceIds()[0] + 1);
    EXPECT_EQ(b->GetSourceIds()[0], a->GetSourceIds()[0] + 2);
    EXPECT_EQ(b->GetSourceIds()[1], a->GetSourceIds()[0] + 3);
    // Every construction advances the shared counter by two, so after these images it is even.
    EXPECT_EQ(globalUniqueId.load() % 2, 0u);
}

TEST(CaptureImageLife, AbortSetsTheFlag)
{
    const std::vector<uint8_t> bytes = PlainXrq(false).Build().bytes;
    auto image = Owned(new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size())));
    EXPECT_FALSE(image->IsAbortRequested());
    // A request returns 0 and only sets the flag, which stays set until ClearAbort resets it.
    EXPECT_EQ(image->AbortIceProcessing(), 0);
    EXPECT_TRUE(image->IsAbortRequested());
    image->ClearAbort();
    EXPECT_FALSE(image->IsAbortRequested());
}

class CaptureImageTags : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the bytes exist before the image reads
    // them, and the image is released before they are destroyed. The extra capture tag 1025 = 1234
    // gives a 4-byte scalar beside the 48-byte block.
    std::vector<uint8_t> bytes = TiffWithCapture(PlainXrq(false).Scalar(1025, 1234).Build().bytes, false);
    std::unique_ptr<CaptureImage, void (*)(CaptureImage*)> image =
        Owned(new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size())));
};

TEST_F(CaptureImageTags, CaptureTagPresentAndMissing)
{
    unsigned short type = 0;
    unsigned count = 0, value = 0, size = 0;
    EXPECT_EQ(image->GetCaptureTag(1025, &type, &count, &value, &size), 0);
    // The size output is in bytes: 4 for the scalar and 48 for tag 271's block of 24 samples.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(image->GetCaptureTag(271, &type, &count, &value, &size), 0);
    EXPECT_EQ(size, 48u);
    std::vector<uint8_t> data(48);
    EXPECT_EQ(image->GetCaptureTagData(271, data.data(), 48), 0);
    EXPECT_EQ(data, Samples16(Ramp(24), false));

    // A missing capture tag returns TagNotFound, zeroes the size and records a text giving the id
    // in decimal and hex.
    EXPECT_EQ(image->GetCaptureTag(9999, &type, &count, &value, &size), ErrorCode::TagNotFound);
    EXPECT_EQ(size, 0u);
    EXPECT_STREQ(LatestErrorDescription(), "Could not find Capture tag 9999 (0x270f)");

    // Block of 48 bytes into a 4-byte buffer.
    std::vector<uint8_t> small(4);
    // The message names the tag in hex, 0x10f being 271, and the caller's buffer size.
    EXPECT_EQ(image->GetCaptureTagData(271, small.data(), 4), ErrorCode::InvalidBufferSize);
    EXPECT_STREQ(LatestErrorDescription(),
                 "Failed reading Capture tag data for 0x10f: check the provided buffer size (4)");
    // A null buffer fails the same way even when the stated size matches.
    EXPECT_EQ(image->GetCaptureTagData(271, nullptr, 48), ErrorCode::InvalidBufferSize);

    const std::vector<uint32_t> ids = image->GetCaptureTagIds();
    // The ids come back in the order the writer added the entries.
    EXPECT_EQ(ids, (std::vector<uint32_t>{264, 265, 270, 271, 1025}));
}

TEST(CaptureImageTagsWithoutDirectory, CaptureQueriesOnFormsWithoutACaptureDirectory)
{
    // A DNG and headerless samples carry no capture directory: the queries
    // answer "not found" instead of reaching into a directory that is not there.
    for (const std::vector<uint8_t>& bytes : {PlainDng(), MakeHeaderless(5, 3, Ramp(15))}) {
        auto image = Owned(new CaptureImage(Pool(), bytes.data(), unsigned(bytes.size())));
        unsigned size = 99;
        // Null outputs are accepted, and the size is still set to zero.
        EXPECT_EQ(image->GetCaptureTag(264, nullptr, nullptr, nullptr, &size), ErrorCode::TagNotFound);
        EXPECT_EQ(size, 0u);
        uint32_t word = 0;
        // The data query reports InvalidBufferSize here, not TagNotFound.
        EXPECT_EQ(image->GetCaptureTagData(264, &word, 4), ErrorCode::InvalidBufferSize);
        EXPECT_TRUE(image->GetCaptureTagIds().empty());
        image->GetExifTagIds();  // must not crash
    }
    // And a bare XRQ has no TIFF directories: TIFF tags are simply absent.
    const std::vector<uint8_t> xrq = PlainXrq(false).Build().bytes;
    auto image = Owned(new CaptureImage(Pool(), xrq.data(), unsigned(xrq.size())));
    unsigned size = 99;
    // Unlike a capture tag, a missing TIFF tag returns success with size zero; only the data read
    // reports failure.
    EXPECT_EQ(image->GetTiffTag(256, nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    uint32_t word = 0;
    EXPECT_EQ(image->GetTiffTagData(256, &word, 4), ErrorCode::TagDataReadFailed);
    EXPECT_TRUE(image->GetExifTagIds().empty());
}

TEST_F(CaptureImageTags, TiffTagPresentMissingAndDataFailures)
{
    unsigned short type = 0;
    unsigned count = 0, value = 0, size = 99;
    EXPECT_EQ(image->GetTiffTag(256, &type, &count, &value, &size), 0);  // ImageWidth
    EXPECT_EQ(size, 4u);
    uint32_t width = 0;
    EXPECT_EQ(image->GetTiffTagData(256, &width, 4), 0);
    EXPECT_EQ(width, 4u);
    // The EXIF directory is searched too, so tag 36867 is found through the main lookup.
    EXPECT_EQ(image->GetTiffTag(36867, &type, &count, &value, &size), 0);  // in the EXIF directory
    EXPECT_EQ(size, 20u);

    size = 99;
    // A missing TIFF tag still returns 0, and only the size of zero shows it was not found.
    EXPECT_EQ(image->GetTiffTag(4242, &type, &count, &value, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(image->GetTiffTag(256, nullptr, nullptr, nullptr, nullptr), 0);  // null outputs are skipped

    char text[4];
    EXPECT_EQ(image->GetTiffTagData(36867, text, sizeof text), ErrorCode::TagDataReadFailed);
    const std::string message = LatestErrorDescription();
    // The text starts with the tag id in hex, 0x9003 being 36867, and the buffer size and pointer.
    // The reader's own error with required and provided sizes follows.
    EXPECT_EQ(message.rfind("Failed reading Tiff/Exif tag data for 0x9003 (4, ptr: 0x", 0), 0u) << message;
    EXPECT_NE(message.find("err: Provided buffer is not large enough! Req: 20, provided: 4"), std::string::npos)
        << message;

    const std::vector<uint32_t> exif = image->GetExifTagIds();
    // The EXIF id list also includes the main directory's tags, such as 256.
    EXPECT_NE(std::find(exif.begin(), exif.end(), 36867u), exif.end());
    EXPECT_NE(std::find(exif.begin(), exif.end(), 256u), exif.end());
}

std::vector<unsigned char> gPreviewMemory;
unsigned gRequested = 0;
// Records the requested size and returns memory filled with 0xEE, so any byte the copy skips would
// show.
unsigned char* Allocate(unsigned bytes)
{
    gRequested = bytes;
    gPreviewMemory.assign(bytes, 0xEE);
    return gPreviewMemory.data();
}
// Records the request but returns null, to make the preview fail after allocation.
unsigned char* AllocateNothing(unsigned bytes)
{
    gRequested = bytes;
    return nullptr;
}

TEST_F(CaptureImageTags, PreviewIsCopiedIntoCallerMemory)
{
    BitmapImageRep rep;
    rep.stride = 77;
    ASSERT_EQ(image->GetPreview(&Allocate, &rep), 0);
    // 4 x 2 pixels of 3 bytes each makes 24 bytes.
    EXPECT_EQ(gRequested, 24u);
    EXPECT_EQ(rep.data, gPreviewMemory.data());
    EXPECT_EQ(rep.width, 4u);
    EXPECT_EQ(rep.height, 2u);
    EXPECT_EQ(rep.bitsPerSample, 8);
    EXPECT_EQ(rep.samplesPerPixel, 3);
    EXPECT_EQ(rep.byteSize, 24u);
    EXPECT_EQ(rep.format, 1u);
    EXPECT_EQ(rep.colorSpace, 0u);
    EXPECT_EQ(rep.stride, 77u);  // left as the caller set it
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(gPreviewMemory[i], i);
}

TEST_F(CaptureImageTags, PreviewFailures)
{
    // A null description is refused before the allocator is called, with the thumbnail argument
    // text.
    EXPECT_EQ(image->GetPreview(&Allocate, nullptr), ErrorCode::InvalidArgument);
    EXPECT_STREQ(LatestErrorDescription(), ErrorText::kThumbnailArgNull);

    BitmapImageRep rep;
    // A null allocation gives PreviewUnavailable and leaves the description's data null.
    EXPECT_EQ(image->GetPreview(&AllocateNothing, &rep), ErrorCode::PreviewUnavailable);
    EXPECT_STREQ(LatestErrorDescription(), ErrorText::kPreviewUnreadable);
    EXPECT_EQ(rep.data, nullptr);
    EXPECT_EQ(image->GetPreview(nullptr, &rep), ErrorCode::InvalidArgument);

    // A plain XRQ has no preview: nothing is allocated.
    const std::vector<uint8_t> xrq = PlainXrq(false).Build().bytes;
    auto plain = Owned(new CaptureImage(Pool(), xrq.data(), unsigned(xrq.size())));
    // The sentinel proves the allocator was never called when there is no preview.
    gRequested = 12345;
    EXPECT_EQ(plain->GetPreview(&Allocate, &rep), ErrorCode::PreviewUnavailable);
    EXPECT_EQ(gRequested, 12345u);
}

TEST(CaptureImageData, StoredDataAndLineOffsetsOfOneAndTwoFrames)
{
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "two frames" : "one frame");
        const CompressedXrq xrq = Compressed(second);
        auto image = Owned(new CaptureImage(Pool(), xrq.bytes.data(), unsigned(xrq.bytes.size())));
        // Stored data are read only on request, not when the image opens.
        EXPECT_FALSE(image->HasCompressedData());
        ASSERT_EQ(image->ReadCompressedImageData(), 0);
        ASSERT_TRUE(image->HasCompressedData());
        const Nv::IC::CompressedLines& lines = image->GetCompressedLines();
        EXPECT_EQ(lines.m_CodingMode, 3u);
        ASSERT_EQ(lines.m_DataSize, xrq.imageDataSize);
        EXPECT_EQ(0, std::memcmp(lines.m_Data, xrq.bytes.data() + xrq.imageDataOffset, xrq.imageDataSize));
        ASSERT_EQ(lines.m_LineOffsets.size(), 6u);
        for (unsigned r = 0; r < 6; ++r) EXPECT_EQ(lines.m_LineOffsets[r], xrq.index[r]) << r;
        if (second) {
            ASSERT_EQ(lines.m_SecondLineOffsets.size(), 6u);
            // The second frame's offsets are index entries 6 to 11, after the six of the main
            // frame.
            for (unsigned r = 0; r < 6; ++r) EXPECT_EQ(lines.m_SecondLineOffsets[r], xrq.index[6 + r]) << r;
        } else {
            EXPECT_TRUE(lines.m_SecondLineOffsets.empty());
        }
        EXPECT_EQ(image->GetClampLayout(), 0u);
        // The stored block is held by the image, and the capture file's own pointer stays null.
        EXPECT_EQ(image->GetCaptureFile()->m_CompressedData, nullptr);
        // Kept: a second call reads nothing again.
        const unsigned char* data = lines.m_Data;
        // A second read returns 0 and keeps the same block instead of reading it again.
        EXPECT_EQ(image->ReadCompressedImageData(), 0);
        EXPECT_EQ(image->GetCompressedLines().m_Data, data);
    }
}

TEST(CaptureImageData, ProcessDecodesTheMainFrameEveryTime)
{
    const CompressedXrq xrq = Compressed(true);
    auto image = Owned(new CaptureImage(Pool(), xrq.bytes.data(), unsigned(xrq.bytes.size())));
    const unsigned pixels = 20 * 6;
    // One extra element past the frame acts as a sentinel for writes beyond the frame.
    std::vector<uint16_t> out(pixels + 1, 0xABCD);
    // A pixel count one short is refused before any decoding, with the size-mismatch text.
    EXPECT_EQ(image->Process(out.data(), pixels - 1, ProcessingFlags{}), ErrorCode::InvalidBufferSize);
    EXPECT_STREQ(LatestErrorDescription(), ErrorText::kBufferSizeMismatch);
    EXPECT_EQ(out[0], 0xABCD);  // nothing read

    // Two passes show that a second Process decodes again and gives the same main-frame samples,
    // even with a second frame present.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::fill(out.begin(), out.end(), 0xABCD);
        ASSERT_EQ(image->Process(out.data(), pixels, ProcessingFlags{2}), 0);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + pixels, xrq.samples.begin()));
        EXPECT_EQ(out[pixels], 0xABCD);  // nothing past the frame
    }
}

}  // namespace
