// The flat image functions on written captures: opening and its failures,
// reference counting, sizes, tags, the preview, plain image records and the
// user calibration.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "C/Source/FlatCaptureFixture.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;
using namespace flat_test;

namespace {

// Non-null marker stored in a handle output before a call that should fail; comparing against it
// afterwards shows the failure wrote nothing there. It is never dereferenced.
void* const kSentinel = reinterpret_cast<void*>(0x5a5a5a5a);

// The description is converted to std::string so its contents, not its pointer, are compared with
// the expected text.
void ExpectLatest(ErrorCode code, const std::string& text)
{
    EXPECT_EQ(LatestErrorCode(), code);
    EXPECT_EQ(std::string(LatestErrorDescription()), text);
}

// Handles from the flat functions point at a CaptureImage; tests cast back to read the reference
// count and abort flag directly.
CaptureImage& ImageOf(void* handle) { return *static_cast<CaptureImage*>(handle); }

// --- opening ---

TEST(FlatCreate, OpensByPathAndFromMemory)
{
    // The same bytes are opened from a file and from memory, so every query below must give
    // identical values for both handles.
    const std::vector<uint8_t> bytes = Capture();
    TempDir dir;
    const std::string path = dir.File("capture.tif");
    WriteFile(path, bytes);

    void* fromFile = nullptr;
    ASSERT_EQ(RawImage_CreateImageFromFile(path.c_str(), &fromFile), 0);
    void* fromMemory = nullptr;
    ASSERT_EQ(RawImage_CreateImageFromBuffer(bytes.data(), unsigned(bytes.size()), &fromMemory), 0);
    for (void* handle : {fromFile, fromMemory}) {
        unsigned width = 0, height = 0;
        EXPECT_EQ(RawImage_GetRawSensorWidth(handle, &width), 0);
        EXPECT_EQ(RawImage_GetRawSensorHeight(handle, &height), 0);
        EXPECT_EQ(width, kFrameWidth);
        EXPECT_EQ(height, kFrameHeight);
        int w = 0, h = 0, x = -1, y = -1;
        // Dimensions and offsets report the active area (4 x 2 at left 1, top 2), while the sensor
        // sizes above are the whole 6 x 4 frame.
        EXPECT_EQ(RawImage_GetDimensions(handle, &w, &h), 0);
        EXPECT_EQ(RawImage_GetExposedOffsets(handle, &x, &y), 0);
        EXPECT_EQ(w, int(kActiveWidth));
        EXPECT_EQ(h, int(kActiveHeight));
        EXPECT_EQ(x, int(kActiveLeft));
        EXPECT_EQ(y, int(kActiveTop));
        // Each handle starts with one reference, so this single release frees it.
        EXPECT_EQ(RawImage_Release(handle), 0);
    }
}

TEST(FlatCreate, MissingFileGivesTheByteSourceTextAndKeepsTheHandle)
{
    TempDir dir;
    // A path with conversions must appear as it is, never be formatted.
    for (const std::string name : {"missing.tif", "%s%n.tif"}) {
        const std::string path = dir.File(name);
        void* handle = kSentinel;
        EXPECT_EQ(RawImage_CreateImageFromFile(path.c_str(), &handle), ErrorCode::FileOpenFailed);
        // A failed open leaves the caller's handle variable as it was.
        EXPECT_EQ(handle, kSentinel);
        const std::string text = LatestErrorDescription();
        // rfind with position 0 returning 0 checks a prefix only; anything after the errno is
        // allowed.
        EXPECT_EQ(text.rfind("Failed to open file (" + path + "), errno: 2", 0), 0u) << text;
    }
}

TEST(FlatCreate, WidePathIsRefusedByThePlatformEvenWhenTheFileExists)
{
    TempDir dir;
    const std::string path = dir.File("capture.tif");
    WriteFile(path, Capture());
    // Widening each char yields a wchar_t path to the file just written; the wide overload still
    // fails with FileOpenFailed and a text saying the wide open is Windows-only.
    const std::wstring wide(path.begin(), path.end());
    void* handle = kSentinel;
    EXPECT_EQ(RawImage_CreateImageFromFile(wide.c_str(), &handle), ErrorCode::FileOpenFailed);
    EXPECT_EQ(handle, kSentinel);
    const std::string text = LatestErrorDescription();
    EXPECT_EQ(text.rfind("wchar_t fopen() call is a Windows-only extension to C", 0), 0u) << text;
}

TEST(FlatCreate, GarbageBlockIsTheImageObjectsOwnText)
{
    // Sixty-four bytes of one repeated value form no known file kind; from memory this is
    // UnhandledException with the memory accessor text.
    const std::vector<uint8_t> garbage(64, 0x41);
    void* handle = kSentinel;
    EXPECT_EQ(RawImage_CreateImageFromBuffer(garbage.data(), unsigned(garbage.size()), &handle),
              ErrorCode::UnhandledException);
    EXPECT_EQ(handle, kSentinel);
    ExpectLatest(ErrorCode::UnhandledException, ErrorText::kAttachMemoryAccessorFailed);

    TempDir dir;
    const std::string path = dir.File("garbage.raw");
    WriteFile(path, garbage);
    // The same bytes read from a file fail with the same code but the file accessor's text, so the
    // two sources are told apart.
    EXPECT_EQ(RawImage_CreateImageFromFile(path.c_str(), &handle), ErrorCode::UnhandledException);
    EXPECT_EQ(handle, kSentinel);
    ExpectLatest(ErrorCode::UnhandledException, ErrorText::kAttachFileAccessorFailed);
}

TEST(FlatCreate, FileTooShortForTheFirstWordReportsItsShortRead)
{
    // The byte source's own short-read text, as a file that cannot be read
    // (6); the same bytes from memory are a block of no known kind (1).
    struct Case {
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // An empty file and a three-byte file both fall short of the four-byte first word; the "got"
    // count in each text is the bytes actually present.
    const Case cases[] = {
        {{}, "Read: FileAccessor could not read: 4 bytes, got: 0"},
        {{'I', 'I', 'I'}, "Read: FileAccessor could not read: 4 bytes, got: 3"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("short" + std::to_string(c.bytes.size()) + ".raw");
        WriteFile(path, c.bytes);
        void* handle = kSentinel;
        EXPECT_EQ(RawImage_CreateImageFromFile(path.c_str(), &handle), ErrorCode::FileOpenFailed);
        EXPECT_EQ(handle, kSentinel);
        ExpectLatest(ErrorCode::FileOpenFailed, c.text);
        // An empty vector's data() may be null, which would reach the null-buffer check instead of
        // the unknown-kind path, so the memory half is skipped for it.
        if (c.bytes.empty()) continue;
        EXPECT_EQ(RawImage_CreateImageFromBuffer(c.bytes.data(), unsigned(c.bytes.size()), &handle),
                  ErrorCode::UnhandledException);
        ExpectLatest(ErrorCode::UnhandledException, ErrorText::kAttachMemoryAccessorFailed);
    }
}

TEST(FlatCreate, NullArgumentsInOrder)
{
    // Argument checks run path first: a null path is reported as an unhandled exception whose text
    // shows the path as "(null)", even though the output pointer is valid.
    void* handle = kSentinel;
    const wchar_t* noWidePath = nullptr;
    EXPECT_EQ(RawImage_CreateImageFromFile(static_cast<const char*>(nullptr), &handle),
              ErrorCode::UnhandledException);
    ExpectLatest(ErrorCode::UnhandledException, "Unhandled exception ocurred while opening image file: (null)");
    // A null wide path with a null output also gives UnhandledException, so the path is checked
    // before the output on the wide overload too.
    EXPECT_EQ(RawImage_CreateImageFromFile(noWidePath, nullptr), ErrorCode::UnhandledException);
    // With a real path, a null output pointer is InvalidArgument with the generic null-argument
    // text, for both narrow and wide paths.
    EXPECT_EQ(RawImage_CreateImageFromFile("whatever.tif", nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);
    EXPECT_EQ(RawImage_CreateImageFromFile(L"whatever.tif", nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);

    const std::vector<uint8_t> bytes = Capture();
    // For memory the buffer is checked first (its own text), then the output pointer (generic
    // text).
    EXPECT_EQ(RawImage_CreateImageFromBuffer(nullptr, 10, nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kBufferArgNull);
    EXPECT_EQ(RawImage_CreateImageFromBuffer(bytes.data(), unsigned(bytes.size()), nullptr),
              ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);
    // None of the calls above wrote through the handle pointer.
    EXPECT_EQ(handle, kSentinel);
}

// --- references ---

TEST(FlatReferences, RetainTwiceReleaseThriceDestroysAtTheThird)
{
    const std::vector<uint8_t> bytes = Capture();
    void* handle = nullptr;
    ASSERT_EQ(RawImage_CreateImageFromBuffer(bytes.data(), unsigned(bytes.size()), &handle), 0);
    // RefCount is read through the image object itself, not through a flat call.
    EXPECT_EQ(ImageOf(handle).RefCount(), 1);
    EXPECT_EQ(RawImage_Retain(handle), 0);
    EXPECT_EQ(RawImage_Retain(handle), 0);
    // Two retains take 1 to 3; two releases bring it back to 1 and the image must still answer
    // queries.
    EXPECT_EQ(ImageOf(handle).RefCount(), 3);
    EXPECT_EQ(RawImage_Release(handle), 0);
    EXPECT_EQ(RawImage_Release(handle), 0);
    // Still alive and usable (the address sanitizer would see a freed image).
    EXPECT_EQ(ImageOf(handle).RefCount(), 1);
    unsigned width = 0;
    EXPECT_EQ(RawImage_GetRawSensorWidth(handle, &width), 0);
    EXPECT_EQ(width, kFrameWidth);
    // The third frees it (the leak sanitizer would see it kept).
    EXPECT_EQ(RawImage_Release(handle), 0);
}

TEST(FlatReferences, CountingIsAtomicAcrossThreads)
{
    const std::vector<uint8_t> bytes = Capture();
    void* handle = nullptr;
    ASSERT_EQ(RawImage_CreateImageFromBuffer(bytes.data(), unsigned(bytes.size()), &handle), 0);
    // Eight threads each run 10000 retain/release pairs; every call must succeed and the count
    // must end at 1, which a lost increment or decrement would change.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([handle, &failures] {
            for (int i = 0; i < 10000; ++i) {
                if (RawImage_Retain(handle) != 0 || RawImage_Release(handle) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ImageOf(handle).RefCount(), 1);
    // The last release takes the count from 1 and frees the image.
    EXPECT_EQ(RawImage_Release(handle), 0);  // destroyed exactly once
}

TEST(FlatReferences, AbortRaisesTheImagesFlag)
{
    // OpenImage keeps the bytes alive and releases the handle when the test ends.
    OpenImage image(Capture());
    ASSERT_EQ(image.Status(), 0);
    EXPECT_FALSE(ImageOf(image.Handle()).IsAbortRequested());
    // The call only raises the image's flag, which IsAbortRequested reads back.
    EXPECT_EQ(RawImage_AbortIceProcessing(image.Handle()), 0);
    EXPECT_TRUE(ImageOf(image.Handle()).IsAbortRequested());
}

// --- queries ---

TEST(FlatQueries, OutputsAreRequiredHandleFirst)
{
    OpenImage image(Capture());
    int i = 0;
    unsigned u = 0;
    // Checks follow argument order, handle, then x, then y, and the first null found decides the
    // text.
    EXPECT_EQ(RawImage_GetExposedOffsets(nullptr, nullptr, nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kImageArgNull);
    EXPECT_EQ(RawImage_GetExposedOffsets(image.Handle(), nullptr, nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kXOffsetArgNull);
    EXPECT_EQ(RawImage_GetExposedOffsets(image.Handle(), &i, nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kYOffsetArgNull);
    // GetDimensions reports a null output with the generic text rather than a per-output one.
    EXPECT_EQ(RawImage_GetDimensions(image.Handle(), &i, nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);
    // Only the code is checked here; the record is not compared.
    EXPECT_EQ(RawImage_GetRawSensorWidth(image.Handle(), nullptr), ErrorCode::InvalidArgument);
    EXPECT_EQ(RawImage_GetRawSensorHeight(nullptr, &u), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kImageArgNull);
}

TEST(FlatQueries, TagsWithOptionalOutputs)
{
    CaptureSpec spec;
    // The xmp hook is used to add tag 305 (Software) as ASCII rather than an XMP packet.
    spec.xmp = [](TiffIfd& ifd) { ifd.Ascii(305, "flat test"); };  // Software
    OpenImage image(Capture(spec));

    unsigned short type = 0;
    unsigned count = 0, size = 0;
    EXPECT_EQ(RawImage_GetTiffTag(image.Handle(), 305, &type, &count, nullptr, &size), 0);
    // Type 2 is the TIFF ASCII type; count and size are 10, the nine characters plus the
    // terminator.
    EXPECT_EQ(type, 2);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(size, 10u);
    // Every output is optional; passing none still succeeds.
    EXPECT_EQ(RawImage_GetTiffTag(image.Handle(), 305, nullptr, nullptr, nullptr, nullptr), 0);
    char text[10] = {};
    // The buffer is exactly the tag's 10 bytes, terminator included.
    EXPECT_EQ(RawImage_GetTiffTagData(image.Handle(), 305, text, sizeof text), 0);
    EXPECT_STREQ(text, "flat test");

    // A TIFF tag the file lacks is no failure; a capture tag is.
    size = 99;
    // A missing TIFF tag succeeds and sets size to 0, overwriting the 99; a missing capture tag
    // fails with TagNotFound and a text giving decimal and hex.
    EXPECT_EQ(RawImage_GetTiffTag(image.Handle(), 315, nullptr, nullptr, nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RawImage_GetCaptureTag(image.Handle(), 999, nullptr, nullptr, nullptr, nullptr), ErrorCode::TagNotFound);
    ExpectLatest(ErrorCode::TagNotFound, "Could not find Capture tag 999 (0x3e7)");

    unsigned value = 0;
    // For scalar capture tag 264 the value output gets the frame width (6) and size is 4 bytes.
    EXPECT_EQ(RawImage_GetCaptureTag(image.Handle(), 264, nullptr, nullptr, &value, &size), 0);
    EXPECT_EQ(value, kFrameWidth);
    EXPECT_EQ(size, 4u);
    uint16_t samples[2] = {};  // the frame's first two samples, 100 and 107
    // Tag 271 holds 6 x 4 = 24 sixteen-bit samples, 48 bytes, so a 4-byte buffer is refused with
    // InvalidBufferSize.
    EXPECT_EQ(RawImage_GetCaptureTagData(image.Handle(), 271, samples, 4), ErrorCode::InvalidBufferSize);
    std::vector<uint16_t> frame(kFrameWidth * kFrameHeight);
    // A buffer of exactly 48 bytes succeeds; samples were written as 100 + 7 * i, so the first two
    // are 100 and 107.
    EXPECT_EQ(RawImage_GetCaptureTagData(image.Handle(), 271, frame.data(), unsigned(frame.size() * 2)), 0);
    EXPECT_EQ(frame[0], 100);
    EXPECT_EQ(frame[1], 107);

    // A null data buffer is refused with the buffer text for both TIFF and capture tags, even with
    // a nonzero size.
    EXPECT_EQ(RawImage_GetTiffTagData(image.Handle(), 305, nullptr, 10), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kBufferArgNull);
    EXPECT_EQ(RawImage_GetCaptureTagData(image.Handle(), 265, nullptr, 4), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kBufferArgNull);
}

// --- preview ---

std::vector<unsigned char> gBlock;
// Allocator handed to the preview call; it fills the block with 0xEE and keeps it in gBlock so
// tests can compare rep.data with it and see which bytes were written.
unsigned char* Allocate(unsigned bytes)
{
    gBlock.assign(bytes, 0xEE);
    return gBlock.data();
}
// Allocator that never provides memory, to drive the preview's failure path.
unsigned char* AllocateNothing(unsigned) { return nullptr; }

TEST(FlatPreview, CopiedIntoCallerMemory)
{
    OpenImage image(Capture());
    BitmapImageRep rep;
    // The stored preview is 4 x 2 RGB24, so byteSize is 4 * 2 * 3 = 24, and each copied byte
    // equals its index, as the fixture wrote it.
    ASSERT_EQ(RawImage_GetPreview(image.Handle(), &Allocate, &rep), 0);
    EXPECT_EQ(rep.data, gBlock.data());
    EXPECT_EQ(rep.width, kPreviewWidth);
    EXPECT_EQ(rep.height, kPreviewHeight);
    EXPECT_EQ(rep.byteSize, 24u);
    EXPECT_EQ(rep.format, 1u);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(gBlock[i], i);
}

TEST(FlatPreview, ArgumentsAndFailures)
{
    OpenImage image(Capture());
    BitmapImageRep rep;
    // Checks run handle, then bitmap record, then allocator; with all present but the allocator
    // returning null, the call gives PreviewUnavailable.
    EXPECT_EQ(RawImage_GetPreview(nullptr, nullptr, nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kImageArgNull);
    EXPECT_EQ(RawImage_GetPreview(image.Handle(), nullptr, nullptr), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kThumbnailBitmapArgNull);
    EXPECT_EQ(RawImage_GetPreview(image.Handle(), nullptr, &rep), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);
    EXPECT_EQ(RawImage_GetPreview(image.Handle(), &AllocateNothing, &rep), ErrorCode::PreviewUnavailable);
    ExpectLatest(ErrorCode::PreviewUnavailable, ErrorText::kPreviewUnreadable);
}

TEST(FlatPreview, UnfilledBlockKeepsItsSizeSoItCanBeGivenBack)
{
    // A 16-bit stored preview: the block for the 8-bit copy is obtained, then
    // the read refuses the depth.
    TiffIfd exif;
    // The capture directory is the same as the fixture's, but the stored preview is 16-bit, 48
    // bytes of strip data.
    exif.MakerNote(CaptureDirectory({}));
    TiffIfd ifd;
    ifd.Image(0, kPreviewWidth, kPreviewHeight, 16, 3, 2)
        .Strips({std::vector<uint8_t>(kPreviewWidth * kPreviewHeight * 6, 1)}, kPreviewHeight)
        .Exif(exif);
    const std::vector<uint8_t> bytes = TiffWriter(false).Write({ifd});
    OpenImage image(bytes);
    ASSERT_EQ(image.Status(), 0);
    BitmapImageRep rep;
    // The allocator was called before the depth was refused: rep.data is gBlock and byteSize stays
    // 24, the 8-bit size, so the caller can still give the block back.
    EXPECT_EQ(RawImage_GetPreview(image.Handle(), &Allocate, &rep), ErrorCode::PreviewUnavailable);
    EXPECT_EQ(rep.data, gBlock.data());
    EXPECT_EQ(rep.byteSize, 24u);
}

// --- plain image records ---

TEST(FlatBitmapRep, StrideAndLayoutPerFormat)
{
    // Stride is width times samples times bytes per sample, rounded up to a multiple of the
    // alignment when it exceeds 1; 0, 1 and negative keep the row bytes. byteSize is stride times
    // height, e.g. 101 RGB8 pixels give 303 row bytes, 304 at alignment 4, 608 for two rows.
    const struct {
        int width, height;
        BitmapImageRepFormat format;
        int alignment;
        uint32_t stride;
        uint16_t bits, samples;
        uint32_t colorSpace;
        uint64_t byteSize;
    } cases[] = {
        {101, 2, BitmapImageRepFormat_RGB8, 4, 304, 8, 3, 1, 608},  // 303 row bytes raised to 304
        {1000, 3, BitmapImageRepFormat_Bayer16, 1, 2000, 16, 1, 0, 6000},
        {10, 1, BitmapImageRepFormat_Float32, 0, 40, 32, 1, 0, 40},
        {101, 1, BitmapImageRepFormat_RGB8, 16, 304, 8, 3, 1, 304},  // 303 -> 304
        {101, 1, BitmapImageRepFormat_RGB8, 0, 303, 8, 3, 1, 303},   // 0 and 1 keep the row bytes
        {101, 1, BitmapImageRepFormat_RGB8, 1, 303, 8, 3, 1, 303},
        {101, 1, BitmapImageRepFormat_RGB8, -4, 303, 8, 3, 1, 303},
        {1, 1, BitmapImageRepFormat_RGBX8, 4, 4, 8, 4, 0, 4},        // 4 stays 4
        {5, 1, BitmapImageRepFormat_Gray8, 2, 6, 8, 1, 0, 6},        // 5 -> 6
        {7, 2, BitmapImageRepFormat_RGB16, 1, 42, 16, 3, 0, 84},
        {7, 2, BitmapImageRepFormat_BGR8, 1, 21, 8, 3, 1, 42},
        {7, 2, BitmapImageRepFormat_Gray16, 1, 14, 16, 1, 0, 28},
        {7, 2, BitmapImageRepFormat_RGBX16, 1, 56, 16, 4, 0, 112},
        {0, 0, BitmapImageRepFormat_RGB8, 4, 0, 8, 3, 1, 0},
        // 4 x 16 bits x 2^28 pixels: a stride of 2^31, 8 GiB in all.
        {268435456, 4, BitmapImageRepFormat_RGBX16, 1, 2147483648u, 16, 4, 0, 8589934592ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width << " align " << c.alignment);
        BitmapImageRep rep;
        // crop and data start nonzero so the test shows the call resets them to zero and null.
        rep.sourceCrop = {1, 2, 3, 4};
        unsigned char byte = 0;
        rep.data = &byte;
        // The last table case has a stride of 2^31, which fits a uint32_t, and a byteSize of 2^33,
        // which needs the 64-bit field.
        ASSERT_EQ(RawImage_CreateBitmapRep(&rep, c.width, c.height, c.format, c.alignment), 0);
        EXPECT_EQ(rep.width, uint32_t(c.width));
        EXPECT_EQ(rep.height, uint32_t(c.height));
        EXPECT_EQ(rep.stride, c.stride);
        EXPECT_EQ(rep.bitsPerSample, c.bits);
        EXPECT_EQ(rep.samplesPerPixel, c.samples);
        EXPECT_EQ(rep.colorSpace, c.colorSpace);
        EXPECT_EQ(rep.format, uint32_t(c.format));
        EXPECT_EQ(rep.byteSize, c.byteSize);
        EXPECT_EQ(rep.data, nullptr);
        EXPECT_EQ(rep.sourceCrop.x, 0);
        EXPECT_EQ(rep.sourceCrop.height, 0);
    }
}

TEST(FlatBitmapRep, RefusalsLeaveTheRecordUntouched)
{
    // Formats 0, 8, 9 and 12 count as unset; negative sizes are reported with both numbers; the
    // last case is a row of 2^32 bytes, one more than a 32-bit stride can hold.
    const struct {
        int width, height, format;
        ErrorCode code;
        std::string text;
    } cases[] = {
        {10, 10, 0, ErrorCode::UnsupportedImageFormat, ErrorText::kBitmapFormatNotSet},
        {10, 10, 8, ErrorCode::UnsupportedImageFormat, ErrorText::kBitmapFormatNotSet},
        {10, 10, 9, ErrorCode::UnsupportedImageFormat, ErrorText::kBitmapFormatNotSet},
        {10, 10, 12, ErrorCode::UnsupportedImageFormat, ErrorText::kBitmapFormatNotSet},
        {-1, 10, 1, ErrorCode::InvalidArgument, "Bitmap size cannot be negative: -1 x 10"},
        {10, -1, 1, ErrorCode::InvalidArgument, "Bitmap size cannot be negative: 10 x -1"},
        // 8 bytes x 2^29 pixels = 2^32 bytes: beyond a 32-bit stride.
        {536870912, 1, 7, ErrorCode::InvalidArgument, "Bitmap row of 4294967296 bytes does not fit a 32-bit stride"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " width " << c.width);
        BitmapImageRep rep;
        // Filling the record with 0x77 and keeping a copy lets memcmp show that a refused call
        // writes nothing into it.
        std::memset(static_cast<void*>(&rep), 0x77, sizeof rep);
        BitmapImageRep before;
        std::memcpy(&before, &rep, sizeof rep);
        EXPECT_EQ(RawImage_CreateBitmapRep(&rep, c.width, c.height, BitmapImageRepFormat(c.format), 4), c.code);
        ExpectLatest(c.code, c.text);
        EXPECT_EQ(std::memcmp(&rep, &before, sizeof rep), 0);
    }
    // A null record gives the generic null-argument text.
    EXPECT_EQ(RawImage_CreateBitmapRep(nullptr, 1, 1, BitmapImageRepFormat_RGB8, 1), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);
}

// --- user calibration ---

constexpr char kCalibrationFile[] =
    "bench camera\n{\nxp = 0.5\nyp = -0.25\nk1 = 1e-5\nc = 82.5\nh = 0.0053\n}\n"
    "sensorTemp\n{\nc : 0.001, 0.0002\n}\n"
    "lensTemp\n{\n}\n"
    "pressure\n{\n}\n"
    "nominalFocalLength = 80\n"
    "calibrationTemperature = 20\n"
    "calibrationPressure = 1013\n";

TEST(FlatUserCalibration, DefaultsThenLoadedFile)
{
    OpenImage image(Capture());
    GeometricCorrection correction;
    correction.h = 7.0;
    correction.k0 = 7.0;
    // Before any load the correction's h becomes -1 and k0 becomes 1, replacing the 7s, and the
    // nominal focal length is 0.
    ASSERT_EQ(RawImage_GetUserGeometricCorrection(image.Handle(), correction), 0);
    EXPECT_EQ(correction.h, -1.0);  // none given
    EXPECT_EQ(correction.k0, 1.0);
    double focal = 9.0;
    ASSERT_EQ(RawImage_GetNominalFocalLength(image.Handle(), focal), 0);
    EXPECT_EQ(focal, 0.0);

    TempDir dir;
    const std::string path = dir.File("calibration.txt");
    ostrel_test::WriteTextFile(path, kCalibrationFile);
    // Output is captured because the load prints "Load Compset from external file:" followed by
    // the path.
    ostrel_test::StdoutCapture out;
    // The file's first block sets xp, yp, k1, c and h, which read back exactly, and its
    // nominalFocalLength line gives 80.
    ASSERT_EQ(RawImage_LoadUserCalibrationAndCompensationFromExternalFile(image.Handle(), path.c_str()), 0);
    EXPECT_NE(out.Finish().find("Load Compset from external file: " + path), std::string::npos);
    ASSERT_EQ(RawImage_GetUserGeometricCorrection(image.Handle(), correction), 0);
    EXPECT_EQ(correction.xp, 0.5);
    EXPECT_EQ(correction.yp, -0.25);
    EXPECT_EQ(correction.k1, 1e-5);
    EXPECT_EQ(correction.c, 82.5);
    EXPECT_EQ(correction.h, 0.0053);
    ASSERT_EQ(RawImage_GetNominalFocalLength(image.Handle(), focal), 0);
    EXPECT_EQ(focal, 80.0);
}

TEST(FlatUserCalibration, SetRecordsAreWhatTheImageHandsOut)
{
    OpenImage image(Capture());
    // Reference to the image behind the handle, used to set records directly and show the flat
    // getters return them.
    CaptureImage& captured = ImageOf(image.Handle());
    GeometricCorrection set;
    set.xp = 0.125;
    set.c = 35.0;
    set.h = 0.006;
    set.k0 = 0.5;
    set.orientation = 90;
    // Values set here come back unchanged through the flat getter and through GetUserCalibration.
    ASSERT_EQ(captured.SetUserCalibration(set), ErrorCode::Success);
    GeometricCorrection got;
    ASSERT_EQ(RawImage_GetUserGeometricCorrection(image.Handle(), got), 0);
    EXPECT_EQ(got.xp, 0.125);
    EXPECT_EQ(got.c, 35.0);
    EXPECT_EQ(got.h, 0.006);
    EXPECT_EQ(got.k0, 0.5);
    EXPECT_EQ(got.orientation, 90);
    GeometricCorrection direct;
    ASSERT_EQ(captured.GetUserCalibration(direct), ErrorCode::Success);
    EXPECT_EQ(direct.c, 35.0);

    CompensationSet compensation;
    compensation.nominalFocalLength = 42.0;
    compensation.lensTemperature.k2 = Quadratic{1.0, 2.0, 3.0};
    compensation.valid = true;
    // The set's nominalFocalLength of 42 is what RawImage_GetNominalFocalLength then returns; k2
    // reads back with c 3.0 and valid still true.
    ASSERT_EQ(captured.SetCompensationSet(compensation), ErrorCode::Success);
    double focal = 0.0;
    ASSERT_EQ(RawImage_GetNominalFocalLength(image.Handle(), focal), 0);
    EXPECT_EQ(focal, 42.0);
    CompensationSet back;
    ASSERT_EQ(captured.GetCompensationSet(back), ErrorCode::Success);
    EXPECT_EQ(back.lensTemperature.k2.c, 3.0);
    EXPECT_TRUE(back.valid);
}

TEST(FlatUserCalibration, FailuresAndNullArguments)
{
    OpenImage image(Capture());
    TempDir dir;
    {
        // Output printed during the failing load is captured here and dropped at the end of this
        // block.
        ostrel_test::StdoutCapture out;
        EXPECT_EQ(RawImage_LoadUserCalibrationAndCompensationFromExternalFile(image.Handle(),
                                                                             dir.File("none.txt").c_str()),
                  ErrorCode::ReadFailed);
    }
    // A missing file gives ReadFailed with the unreadable-calibration text.
    ExpectLatest(ErrorCode::ReadFailed, ErrorText::kCalibrationSetUnreadable);
    // The handle is checked before the path.
    EXPECT_EQ(RawImage_LoadUserCalibrationAndCompensationFromExternalFile(nullptr, "x"), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kImageArgNull);
    EXPECT_EQ(RawImage_LoadUserCalibrationAndCompensationFromExternalFile(image.Handle(), nullptr),
              ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kArgNull);

    GeometricCorrection correction;
    double focal = 0;
    // The getters take references, and a null handle is reported with the cannot-cast text rather
    // than the null-image text.
    EXPECT_EQ(RawImage_GetUserGeometricCorrection(nullptr, correction), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kCannotCastImage);
    EXPECT_EQ(RawImage_GetNominalFocalLength(nullptr, focal), ErrorCode::InvalidArgument);
    ExpectLatest(ErrorCode::InvalidArgument, ErrorText::kCannotCastImage);
}

} // namespace
