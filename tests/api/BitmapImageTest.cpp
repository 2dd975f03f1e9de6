// Public bitmaps: layouts of client-made bitmaps, the shared pixel block and
// its return to the allocator, the flat record for the file writers (packed
// rows), and the Bayer corrections against a plain reference of their
// arithmetic.
#include "Ostrel/BitmapImage.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/BitmapImageRep.h"
#include "Ostrel/SdkException.h"
#include "api/BitmapImagePimpl.h"
#include "tests/support/StdoutCapture.h"

// Allocation seam of this test program: a request of exactly gFailSize bytes
// fails, and the sized release of gWatched is noted with its size. A block
// handed out at the watched address means the watched one is gone and its
// memory reused (allocators that keep small blocks of one size class
// together do so at once): the watch ends there, so that the new block's
// release is not taken for another release of the watched one.
namespace {
// A request of exactly this many bytes throws std::bad_alloc. Zero turns the failure off, because
// operator new never fails a zero-byte request.
std::atomic<std::size_t> gFailSize{0};
// Address of the one block whose release is noted. operator new clears it when malloc hands the
// same address out again.
std::atomic<void*> gWatched{nullptr};
std::atomic<std::size_t> gWatchedReleasedSize{0};
// Counts releases of gWatched. Tests reset it after setting gWatched and expect 0 or 1.
std::atomic<int> gWatchedReleases{0};

// Notes only releases of the watched address. The unsized delete passes 0, so a noted size of 0
// means the block went back without its size.
void NoteRelease(void* p, std::size_t n)
{
    if (p != nullptr && p == gWatched.load()) {
        gWatchedReleasedSize = n;
        ++gWatchedReleases;
    }
}
} // namespace

void* operator new(std::size_t n)
{
    // Checking n != 0 keeps the default gFailSize of 0 from failing zero-byte requests.
    if (n != 0 && n == gFailSize.load())
        throw std::bad_alloc();
    // A zero-byte request still takes one byte, so each call gets its own non-null block.
    if (void* p = std::malloc(n == 0 ? 1 : n)) {
        void* watched = p;
        // Clears gWatched only if it equals p. On a mismatch compare_exchange_strong overwrites
        // the local copy with the current value, which is ignored.
        gWatched.compare_exchange_strong(watched, nullptr);
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    // Array requests go through the scalar form, so gFailSize and the watch apply to them too.
    return ::operator new(n);
}
// Forwarding to the scalar deletes lets NoteRelease see array releases as well.
void operator delete[](void* p) noexcept
{
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t n) noexcept
{
    ::operator delete(p, n);
}
void operator delete(void* p) noexcept
{
    // Records size 0, so a test expecting a sized release fails if the block comes back through
    // this form.
    NoteRelease(p, 0);
    std::free(p);
}
void operator delete(void* p, std::size_t n) noexcept
{
    NoteRelease(p, n);
    std::free(p);
}

using namespace Nv::Ostrel;
using Nv::OstrelC::BitmapImageRep;

namespace {

// Runs f and returns the SdkException's error code and message. A call that does not throw gives
// {-1, ""}, which no expected pair matches. Exceptions of other types pass through to the test
// framework.
template <typename F>
std::pair<int, std::string> Refusal(F f)
{
    try {
        f();
    } catch (const SdkException& e) {
        return {static_cast<int>(e.GetErrorCode()), e.what()};
    }
    return {-1, ""};
}

// Expected code and message pairs for the refusals. Comparing whole pairs makes a mismatch print
// both parts.
const std::pair<int, std::string> kNotReal{19, "Bitmap image is not a real image object"};
const std::pair<int, std::string> kNoFormat{31, "Image format not supported"};
const std::pair<int, std::string> kNoMemory{13, "Failed to allocate memory"};
const std::pair<int, std::string> kNullArgument{35, "argument cannot be a null pointer"};

// A Bayer image of the given size with padded rows, every sample set by f.
template <typename F>
SensorBayerOutput BayerImage(int width, int height, int alignment, F f)
{
    // The alignment pads each row. The returned SensorBayerOutput is built from the state
    // BitmapAccess::Pimpl exposes for the filled image.
    MutableBitmapImage<uint16_t> image(width, height, BitmapFormat::Bayer16, alignment);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image(x, y) = f(x, y);
    return SensorBayerOutput(BitmapAccess::Pimpl(image));
}

uint16_t SampleAt(const BitmapBase& image, int x, int y)
{
    uint16_t value;
    // Reads the two bytes at y * stride + x * 2 in native byte order. memcpy avoids an unaligned
    // or aliased uint16_t access. Example: stride 16, x 3, y 2 gives offset 38.
    std::memcpy(&value, image.Data().get() + std::size_t(y) * image.Stride() + std::size_t(x) * 2, 2);
    return value;
}

// The result rule of the corrections: not above 0 (NaN included) gives 0,
// 65535 or more gives 65535, anything else is cut toward zero.
uint16_t Clamped(double r)
{
    // Any comparison with NaN is false, so the negated test sends NaN here along with zero and
    // negatives.
    if (!(r > 0.0))
        return 0;
    if (r >= 65535.0)
        return 65535;
    // The cast truncates, so 1.9 becomes 1 and 65534.99 becomes 65534.
    return static_cast<uint16_t>(r);
}

uint16_t Pattern(int x, int y)
{
    // The values include 0, 65535 and 32768, so the clamp edges get exercised. The index needs
    // non-negative x and y. Example: x 1, y 1 gives (3 + 5) % 11 = 8, which selects 12345.
    static const uint16_t values[] = {0, 1, 3, 977, 20000, 40000, 65535, 32768, 12345, 54321, 7};
    return values[(x * 3 + y * 5) % 11];
}

} // namespace

// Stride is width × samples × bits / 8, rounded up to the alignment. An alignment of 0 behaves
// like 1 (RGB16 at width 10 gives 60). Bayer16 and Float32 bitmaps can be made, but Format()
// reports Invalid for them.
TEST(BitmapLayout, KindsSizesAndStrides)
{
    struct Case {
        BitmapFormat format;
        int width;
        int alignment;
        int bits;
        int samples;
        std::size_t stride;
        BitmapFormat reported;
    } cases[] = {
        {BitmapFormat::RGB8, 101, 4, 8, 3, 304, BitmapFormat::RGB8}, // 303 bytes padded to 304
        {BitmapFormat::RGB8, 101, 1, 8, 3, 303, BitmapFormat::RGB8},
        {BitmapFormat::RGB16, 10, 0, 16, 3, 60, BitmapFormat::RGB16},
        {BitmapFormat::RGBA8, 3, 8, 8, 4, 16, BitmapFormat::RGBA8},
        {BitmapFormat::Gray8, 5, 2, 8, 1, 6, BitmapFormat::Gray8},
        {BitmapFormat::Gray16, 7, 16, 16, 1, 16, BitmapFormat::Gray16},
        {BitmapFormat::RGBA16, 3, 16, 16, 4, 32, BitmapFormat::RGBA16},
        {BitmapFormat::Bayer16, 1000, 1, 16, 1, 2000, BitmapFormat::Invalid},
        {BitmapFormat::Float32, 10, 4, 32, 1, 40, BitmapFormat::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // The element type stays unsigned char for every format, so the template argument does not
        // constrain the format here.
        const MutableBitmapImage<unsigned char> image(c.width, 3, c.format, c.alignment);
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), 3);
        EXPECT_EQ(image.BitsPerSample(), c.bits);
        EXPECT_EQ(image.SamplesPerPixel(), c.samples);
        EXPECT_EQ(image.Stride(), c.stride);
        EXPECT_EQ(image.ByteSize(), c.stride * 3);
        EXPECT_NE(image.Data(), nullptr);
        EXPECT_EQ(image.Format(), c.reported);
        // A new bitmap carries the default-constructed Rect as its source crop.
        EXPECT_EQ(image.SourceCrop().ToString(), Rect().ToString());
    }
    EXPECT_EQ(MutableBitmapImage<unsigned char>(2, 2, BitmapFormat::RGB8, 1).GetColorSpace(), ColorSpace::sRGB);
}

TEST(BitmapLayout, FormatsWithoutAnImageKindAreRefused)
{
    // Each of these numbers is refused with code 31 at construction.
    for (int number : {0, 9, 10, -1})
        EXPECT_EQ(Refusal([&] { MutableBitmapImage<float>(4, 4, static_cast<BitmapFormat>(number), 1); }), kNoFormat)
            << number;
}

TEST(BitmapLayout, UnallocatableBitmapsFailWithCode13)
{
    // The allocator itself fails.
    gFailSize = 4 * 6 * 3;
    // 4 pixels × 3 samples × 2 bytes makes a 24-byte row. With alignment 1 and 3 rows the block is
    // exactly 72 bytes, so only the pixel block's request fails. gFailSize is reset right after,
    // so later allocations succeed.
    EXPECT_EQ(Refusal([] { MutableBitmapImage<uint16_t>(4, 3, BitmapFormat::RGB16, 1); }), kNoMemory);
    gFailSize = 0;
    // More bytes than any allocator gives, and sizes that are no sizes.
    EXPECT_EQ(Refusal([] { MutableBitmapImage<uint16_t>(1 << 30, 1 << 30, BitmapFormat::RGBA16, 1); }), kNoMemory);
    EXPECT_EQ(Refusal([] { MutableBitmapImage<uint16_t>(-1, 3, BitmapFormat::RGB8, 1); }), kNoMemory);
    EXPECT_EQ(Refusal([] { MutableBitmapImage<uint16_t>(3, -1, BitmapFormat::RGB8, 1); }), kNoMemory);
}

TEST(BitmapLayout, EmptyBitmapHoldsNoBlock)
{
    // A zero width gives a zero byte size, and Data() is null instead of pointing at a one-byte
    // block.
    const MutableBitmapImage<unsigned char> image(0, 5, BitmapFormat::RGB8, 4);
    EXPECT_EQ(image.ByteSize(), 0u);
    EXPECT_EQ(image.Data(), nullptr);
}

TEST(BitmapAccessors, BitmapWithoutStateRefusesEveryMember)
{
    // A default-constructed BitmapImage has no state. Every accessor throws code 19 instead of
    // returning a default.
    const BitmapImage image;
    EXPECT_EQ(Refusal([&] { image.Width(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.Height(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.Format(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.SourceCrop(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.GetColorSpace(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.Data(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.ByteSize(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.Stride(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.BitsPerSample(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { image.SamplesPerPixel(); }), kNotReal);

    SensorBayerOutput bayer;
    EXPECT_EQ(Refusal([&] { bayer.Format(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { bayer.FullWidth(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { bayer.ActiveArea(); }), kNotReal);
    EXPECT_EQ(Refusal([&] { bayer.Transform(0, 0, 1, 0); }), kNotReal);
    EXPECT_EQ(Refusal([&] { bayer.Transform(0, 0, 1, 0, 0, 1); }), kNotReal);
    // The reference is a valid Bayer16 bitmap, so the refusal comes from bayer lacking state.
    MutableBitmapImage<uint16_t> reference(2, 2, BitmapFormat::Bayer16, 1);
    EXPECT_EQ(Refusal([&] { bayer.OverwriteData(&reference); }), kNotReal);
}

// x counts samples: in an 8-bit RGB bitmap the red sample of pixel 1 is
// x = 3; y steps by the stride.
TEST(BitmapAccessors, SampleAddressing)
{
    MutableBitmapImage<unsigned char> rgb(10, 2, BitmapFormat::RGB8, 4);
    unsigned char* pixels = rgb.Data().get();
    EXPECT_EQ(&rgb(3, 0), pixels + 3);
    // 10 pixels × 3 bytes = 30, rounded up to 32 by the alignment of 4.
    EXPECT_EQ(&rgb(0, 1), pixels + 32); // 30 bytes padded to 32

    MutableBitmapImage<uint16_t> gray(5, 3, BitmapFormat::Gray16, 4);
    gray(4, 2) = 0xBEEF;
    uint16_t stored;
    // Gray16 at width 5 has a 10-byte row padded to 12, so sample (4, 2) sits at 2 × 12 + 4 × 2
    // bytes.
    std::memcpy(&stored, gray.Data().get() + 2 * 12 + 8, 2);
    EXPECT_EQ(stored, 0xBEEF);

    MutableBitmapImage<float> plane(3, 2, BitmapFormat::Float32, 1);
    plane(2, 1) = 1.5f;
    // The copy is made after the write yet sees it, so the block is not duplicated.
    const MutableBitmapImage<float> copy = plane; // copies share the pixels
    EXPECT_EQ(copy(2, 1), 1.5f);
}

// The block goes back to the allocator with its size, once, after the last
// copy and the last Data pointer.
TEST(BitmapBlock, ReturnedOnceWithItsSizeAfterTheLastHolder)
{
    std::shared_ptr<unsigned char> data;
    {
        MutableBitmapImage<unsigned char> image(101, 7, BitmapFormat::RGB8, 4);
        data = image.Data();
        // The watch starts only after the block exists. A later allocation at the same address
        // ends it.
        gWatched = data.get();
        gWatchedReleases = 0;
        const BitmapImage copy = image;
        EXPECT_EQ(copy.Data(), data);
    }
    // Image and copy are gone, but data still holds the block, so nothing has been released yet.
    EXPECT_EQ(gWatchedReleases.load(), 0);
    data.reset();
    EXPECT_EQ(gWatchedReleases.load(), 1);
    // 101 × 3 = 303 bytes per row, padded to 304, times 7 rows gives 2128 bytes. The release must
    // be sized and carry the block's full size.
    EXPECT_EQ(gWatchedReleasedSize.load(), 304u * 7u);
    gWatched = nullptr;
}

// An output image of the core: its record as filled, its block given back
// with the size the allocation callback handed out.
TEST(BitmapBlock, OutputRecordIsAdoptedWithTheAllocatedSize)
{
    // Builds a record as the core fills one for an output image. Its block comes from
    // std::allocator, as the allocation callback's blocks do.
    std::allocator<unsigned char> allocator;
    BitmapImageRep rep{};
    rep.width = 4;
    rep.height = 2;
    rep.bitsPerSample = 8;
    rep.samplesPerPixel = 3;
    rep.byteSize = 24;
    rep.format = Nv::OstrelC::BitmapImageRepFormat_RGB8;
    // Colour space number 2 is expected back as AdobeRGB1998.
    rep.colorSpace = 2;
    rep.sourceCrop = {10, 20, 300, 400};
    rep.stride = 0; // a packed record
    rep.data = allocator.allocate(24);
    gWatched = rep.data;
    gWatchedReleases = 0;
    {
        // WrapOutput adopts the block, so releasing it is the wrapper's job once the last holder
        // is gone.
        const BitmapImage image(WrapOutput(rep, 24, allocator));
        // A stride of 0 in the record is read as 4 pixels × 3 samples × 1 byte = 12.
        EXPECT_EQ(image.Stride(), 12u); // packed row size for a record's 0
        EXPECT_EQ(image.GetColorSpace(), ColorSpace::AdobeRGB1998);
        EXPECT_EQ(image.SourceCrop().ToString(), Rect(10, 20, 300, 400).ToString());
        EXPECT_EQ(image.Data().get(), rep.data);
    }
    EXPECT_EQ(gWatchedReleases.load(), 1);
    EXPECT_EQ(gWatchedReleasedSize.load(), 24u);
    gWatched = nullptr;

    // When the state cannot be made the block still goes back.
    rep.data = allocator.allocate(24);
    gWatched = rep.data;
    gWatchedReleases = 0;
    // make_shared asks for the state and its 16-byte count block in one piece.
    gFailSize = sizeof(BitmapImagePimpl) + 16;
    // WrapOutput throws code 13, but the adopted 24-byte block must still go back exactly once
    // with its size.
    EXPECT_EQ(Refusal([&] { WrapOutput(rep, 24, allocator); }), kNoMemory);
    gFailSize = 0;
    EXPECT_EQ(gWatchedReleases.load(), 1);
    EXPECT_EQ(gWatchedReleasedSize.load(), 24u);
    gWatched = nullptr;
}

TEST(BitmapRecord, FileFormsFillTheRecord)
{
    struct Case {
        BitmapFormat format;
        uint32_t core;
        int bits;
        int samples;
    } cases[] = {
        {BitmapFormat::RGB8, 1, 8, 3},   {BitmapFormat::RGB16, 2, 16, 3}, {BitmapFormat::RGBA8, 4, 8, 4},
        {BitmapFormat::Gray8, 5, 8, 1},  {BitmapFormat::Gray16, 6, 16, 1}, {BitmapFormat::RGBA16, 7, 16, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Alignment 1 at width 6 leaves no padding. For these formats the record must report
        // stride 0 and point at the bitmap's own block, not a copy.
        MutableBitmapImage<unsigned char> image(6, 2, c.format, 1);
        BitmapImageRep record{};
        ASSERT_TRUE(BitmapImage_2_BitmapImageRep(image, record));
        EXPECT_EQ(record.width, 6u);
        EXPECT_EQ(record.height, 2u);
        // The record's format numbering differs from BitmapFormat's, so each case names the core
        // number separately.
        EXPECT_EQ(record.format, c.core);
        EXPECT_EQ(record.bitsPerSample, c.bits);
        EXPECT_EQ(record.samplesPerPixel, c.samples);
        EXPECT_EQ(record.byteSize, image.ByteSize());
        EXPECT_EQ(record.data, image.Data().get());
        EXPECT_EQ(record.stride, 0u); // packed rows
    }
    // Padded rows keep their stride, so that a reader of the record does not
    // shear them.
    MutableBitmapImage<unsigned char> padded(5, 2, BitmapFormat::RGB8, 16);
    BitmapImageRep record{};
    ASSERT_TRUE(BitmapImage_2_BitmapImageRep(padded, record));
    EXPECT_EQ(record.stride, 16u);
    // 5 × 3 = 15 bytes padded to 16, over 2 rows.
    EXPECT_EQ(record.byteSize, 32u);
}

TEST(BitmapRecord, KindsWithoutFileFormAreRefusedWithTheirNumber)
{
    // Bayer16 and Float32 have no file form. The call returns false and prints the number shown,
    // rather than throwing.
    for (const auto& [format, number] : {std::pair{BitmapFormat::Bayer16, 7}, std::pair{BitmapFormat::Float32, 8}}) {
        MutableBitmapImage<unsigned char> image(4, 2, format, 1);
        BitmapImageRep record{};
        record.width = 99;
        ostrel_test::StdoutCapture out;
        EXPECT_FALSE(BitmapImage_2_BitmapImageRep(image, record));
        EXPECT_EQ(out.Finish(), "Error in image format: " + std::to_string(number) + "\n");
        // A refused conversion leaves the record untouched: width keeps 99 and data stays null.
        EXPECT_EQ(record.width, 99u);
        EXPECT_EQ(record.data, nullptr);
    }
    BitmapImage none;
    BitmapImageRep record{};
    // A bitmap without state throws code 19, unlike the formats above, which return false.
    EXPECT_EQ(Refusal([&] { BitmapImage_2_BitmapImageRep(none, record); }), kNotReal);
}

// The writers read rows back to back: padded rows reach them as a packed
// copy, packed ones in place.
TEST(BitmapRecord, FileRecordIsPacked)
{
    MutableBitmapImage<unsigned char> padded(5, 3, BitmapFormat::RGB8, 16);
    // Padding is filled with 0xEE first, so a copy that kept the padding would put 0xEE into the
    // 45 bytes compared below.
    std::memset(padded.Data().get(), 0xEE, padded.ByteSize()); // padding bytes
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x)
            padded(x, y) = static_cast<unsigned char>(16 * y + x);
    const PackedFileRecord file(padded);
    EXPECT_TRUE(file.IsCopy());
    EXPECT_EQ(file.Record().stride, 0u);
    EXPECT_EQ(file.Record().byteSize, 45u);
    EXPECT_EQ(file.Record().width, 5u);
    EXPECT_EQ(file.Record().format, 1u);
    std::vector<unsigned char> expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x)
            expected.push_back(static_cast<unsigned char>(16 * y + x));
    EXPECT_EQ(std::vector<unsigned char>(file.Record().data, file.Record().data + 45), expected);

    // With no padding the record points at the bitmap's block and no copy is made.
    MutableBitmapImage<unsigned char> packed(5, 3, BitmapFormat::RGB8, 1);
    const PackedFileRecord inPlace(packed);
    EXPECT_FALSE(inPlace.IsCopy());
    EXPECT_EQ(inPlace.Record().data, packed.Data().get());
    EXPECT_EQ(inPlace.Record().byteSize, 45u);

    const MutableBitmapImage<unsigned char> bayer(4, 2, BitmapFormat::Bayer16, 1);
    // Here a Bayer bitmap throws code 31, whereas BitmapImage_2_BitmapImageRep returns false for
    // it.
    EXPECT_EQ(Refusal([&] { PackedFileRecord{bayer}; }), kNoFormat);
    EXPECT_EQ(Refusal([&] { PackedFileRecord{BitmapImage()}; }), kNotReal);

    // Only the packed copy needs a 45-byte block, so making that allocation fail shows the copy's
    // failure surfaces as code 13.
    gFailSize = 45;
    EXPECT_EQ(Refusal([&] { PackedFileRecord{padded}; }), kNoMemory);
    gFailSize = 0;
}

TEST(SensorBayer, AccessorsOfADecodedFrame)
{
    SensorBayerOutput bayer = BayerImage(7, 5, 16, Pattern);
    // The active area is set through the state directly. ActiveArea() is expected to return it
    // unchanged.
    BitmapAccess::Pimpl(bayer)->activeArea = Rect(2, 1, 5, 4);
    EXPECT_EQ(bayer.Format(), SensorBayerFormat::Bayer16);
    EXPECT_EQ(bayer.FullWidth(), 7);
    EXPECT_EQ(bayer.FullHeight(), 5);
    EXPECT_EQ(bayer.ActiveArea().ToString(), Rect(2, 1, 5, 4).ToString());
    // 7 samples × 2 bytes = 14, padded to 16.
    EXPECT_EQ(bayer.Stride(), 16u);
}

// Both polynomial forms against the plain arithmetic: factors in single
// precision, the product with the sample in double, then the result rule.
// 11 rows do not divide evenly into the worker bands.
TEST(SensorBayer, TransformsMatchThePlainArithmetic)
{
    // The cases are identity, doubling along y, and a factor of −x that sends every sample to 0.
    // The small polynomials exercise rounding on both axes.
    struct OneAxis {
        float a, b, c;
        int axis;
    } oneAxis[] = {
        {0.0f, 0.0f, 1.0f, 0}, {0.0f, 0.0f, 2.0f, 1}, {0.0f, -1.0f, 0.0f, 0},
        {1e-3f, -0.013f, 0.97f, 0}, {-2e-3f, 0.031f, 1.1f, 1},
    };
    for (const OneAxis& t : oneAxis) {
        SCOPED_TRACE(t.axis);
        SensorBayerOutput bayer = BayerImage(9, 11, 8, Pattern);
        bayer.Transform(t.a, t.b, t.c, t.axis);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 9; ++x) {
                const float p = static_cast<float>(t.axis == 0 ? x : y);
                // The evaluation order and float precision follow the reference arithmetic. A
                // different order could round differently and fail the exact ASSERT_EQ.
                const float factor = ((t.a * p) * p + t.b * p) + t.c;
                ASSERT_EQ(SampleAt(bayer, x, y), Clamped(double(factor) * double(Pattern(x, y)))) << x << "," << y;
            }
    }

    const float ax = 1e-3f, bx = -0.02f, cx = 1.05f, ay = -5e-4f, by = 0.01f, cy = 0.9f;
    // Alignment 1 here, against 8 in the one-axis cases, so both padded and packed rows are
    // covered.
    SensorBayerOutput bayer = BayerImage(9, 11, 1, Pattern);
    bayer.Transform(ax, bx, cx, ay, by, cy);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 9; ++x) {
            const float fx = float(x), fy = float(y);
            const float px = ((fx * ax) * fx + fx * bx) + cx;
            const float py = ((ay * fy) * fy + fy * by) + cy;
            // The two factors are multiplied in float. Only their product is widened to double
            // before scaling the sample.
            ASSERT_EQ(SampleAt(bayer, x, y), Clamped(double(px * py) * double(Pattern(x, y)))) << x << "," << y;
        }
}

TEST(SensorBayer, DoublingSaturates)
{
    SensorBayerOutput bayer = BayerImage(2, 2, 1, [](int, int) { return uint16_t(40000); });
    bayer.Transform(0.0f, 0.0f, 2.0f, 1);
    // 40000 × 2 = 80000 is above 65535, so the result saturates instead of wrapping.
    EXPECT_EQ(SampleAt(bayer, 1, 1), 65535);
}

TEST(SensorBayer, RefusedTransformLeavesTheDataAlone)
{
    SensorBayerOutput bayer = BayerImage(4, 3, 1, Pattern);
    EXPECT_EQ(Refusal([&] { bayer.Transform(0.0f, 0.0f, 2.0f, 2); }),
              (std::pair<int, std::string>{31, "BayerTransform:: axis must be 0 (x) or 1 (y)"}));
    EXPECT_EQ(Refusal([&] { bayer.Transform(0.0f, 0.0f, 2.0f, -1); }).first, 31);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(SampleAt(bayer, x, y), Pattern(x, y));
}

TEST(SensorBayer, GainAndOffsetMatchThePlainArithmetic)
{
    const int w = 6, h = 5;
    SensorBayerOutput bayer = BayerImage(w, h, 16, Pattern);
    MutableBitmapImage<float> gain(w, h, BitmapFormat::Float32, 1);
    // The gain plane is packed (24-byte rows) and the offset padded to 32, so planes with strides
    // different from each other and from the Bayer image are read correctly. The offset turns
    // negative from row 1, driving those samples through the clamp.
    MutableBitmapImage<float> offset(w, h, BitmapFormat::Float32, 32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            gain(x, y) = 0.5f + 0.25f * float(x) - 0.1f * float(y);
            offset(x, y) = 0.4f - 3.0f * float(y);
        }
    bayer.GainAndOffset(&gain, &offset);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(SampleAt(bayer, x, y),
                      Clamped(double(Pattern(x, y)) * double(gain(x, y)) + double(offset(x, y))))
                << x << "," << y;

    // 3 * 0.5 + 0.4 = 1.9 is cut to 1.
    SensorBayerOutput three = BayerImage(1, 1, 1, [](int, int) { return uint16_t(3); });
    MutableBitmapImage<float> half(1, 1, BitmapFormat::Float32, 1);
    MutableBitmapImage<float> bias(1, 1, BitmapFormat::Float32, 1);
    half(0, 0) = 0.5f;
    bias(0, 0) = 0.4f;
    three.GainAndOffset(&half, &bias);
    EXPECT_EQ(SampleAt(three, 0, 0), 1);
}

TEST(SensorBayer, GainAndOffsetRefusals)
{
    SensorBayerOutput bayer = BayerImage(2, 2, 1, Pattern);
    MutableBitmapImage<float> plane(2, 2, BitmapFormat::Float32, 1);
    MutableBitmapImage<uint16_t> notFloat(2, 2, BitmapFormat::Bayer16, 1);
    // The width is 1 instead of 2, so this plane fails the dimension check.
    MutableBitmapImage<float> small(1, 2, BitmapFormat::Float32, 1);
    BitmapImage none;
    EXPECT_EQ(Refusal([&] { bayer.GainAndOffset(nullptr, &plane); }), kNullArgument);
    EXPECT_EQ(Refusal([&] { bayer.GainAndOffset(&plane, nullptr); }), kNullArgument);
    // A stateless gain plane is refused with code 19, like any stateless bitmap.
    EXPECT_EQ(Refusal([&] { bayer.GainAndOffset(&none, &plane); }), kNotReal);
    EXPECT_EQ(Refusal([&] { bayer.GainAndOffset(&notFloat, &plane); }),
              (std::pair<int, std::string>{31, "BayerGainAndOffset:: gain bitmap must be float"}));
    EXPECT_EQ(Refusal([&] { bayer.GainAndOffset(&plane, &small); }),
              (std::pair<int, std::string>{31, "BayerGainAndOffset:: Input images' dimension do not match"}));
    // No refusal may leave partial changes: every sample must still hold its pattern value.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(SampleAt(bayer, x, y), Pattern(x, y));
}

// A reference with another stride is copied row by row; the Bayer image's
// padding bytes stay as they were.
TEST(SensorBayer, OverwriteCopiesSamplesRowByRow)
{
    SensorBayerOutput bayer = BayerImage(3, 4, 16, [](int, int) { return uint16_t(1); });
    unsigned char* pixels = bayer.Data().get();
    for (int y = 0; y < 4; ++y)
        std::memset(pixels + y * 16 + 6, 0xAB, 10);
    // The reference's rows are 6 bytes padded to 8, so a single block copy would misplace rows 1
    // to 3.
    MutableBitmapImage<uint16_t> reference(3, 4, BitmapFormat::Bayer16, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            reference(x, y) = Pattern(x, y);
    bayer.OverwriteData(&reference);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(SampleAt(bayer, x, y), Pattern(x, y));
        for (int i = 6; i < 16; ++i)
            EXPECT_EQ(pixels[y * 16 + i], 0xAB);
    }
    EXPECT_EQ(Refusal([&] { bayer.OverwriteData(nullptr); }), kNullArgument);
    MutableBitmapImage<float> plane(3, 4, BitmapFormat::Float32, 1);
    // A Float32 reference is refused with code 31: only 16-bit unsigned data may be copied in.
    EXPECT_EQ(Refusal([&] { bayer.OverwriteData(&plane); }),
              (std::pair<int, std::string>{31, "BayerOverwriteData:: reference bitmap must be 16 bits unsigned"}));
}
