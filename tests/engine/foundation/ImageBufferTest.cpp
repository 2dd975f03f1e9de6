/*
 * Checks the image buffer's layout arithmetic, its two modes (owning storage or viewing caller
 * memory), the inner region that sits inside padding, and its pixel copies and debug output, then
 * the raw bitmap descriptor's row and margin layout. Refusals are thrown as const char* texts,
 * which ThrownText catches so each test can compare the exact message and then check that nothing
 * changed. StdoutCapture records what the buffer prints. The two sanitizer hooks make an
 * impossible allocation return null, so the allocation-failure test sees a failed allocation and
 * not an aborted process.
 */
#include "engine/foundation/BitmapImageRep.h"
#include "engine/foundation/ImageBuffer.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The allocation-failure test asks for an impossible amount of memory; the
// sanitizer builds must hand back null for it like the plain allocator does.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    // The sanitizer runtime reads this hook's string as its default options.
    return "allocator_may_return_null=1";
}
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

using namespace Nv::IC;

namespace {

// The text a call throws as const char*, or "" when it does not throw.
std::string ThrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const char* text) {
        // Only const char* is caught; any other exception leaves the call and fails the test.
        return text;
    }
    return "";
}

// One input size and format with the stride and total size expected for it.
struct Layout {
    int32_t width, height, alignment;
    EPixelFormat format;
    int64_t stride;  // alignToSize(width x bytes per pixel, alignment)
    // The total size: rows times stride, rounded up to a multiple of 256.
    int64_t required;
};

}  // namespace

TEST(ImageBuffer, RequiredSizeRoundsStrideToAlignmentAndTotalTo256) {
    // Values worked by hand from width x bytes per pixel.
    const Layout cases[] = {
        {10, 3, 32, ePixelFormat_RGB16, 64, 256},        // 60 -> 64; 192 -> 256
        {116, 66, 32, ePixelFormat_Gray16, 256, 16896},  // 232 -> 256; 66 x 256
        {10, 3, 0, ePixelFormat_RGB16, 60, 256},         // no alignment: 180 -> 256
        {300, 1, 0, ePixelFormat_Bayer16, 600, 768},
        {7, 5, 16, ePixelFormat_RGB32F, 96, 512},        // 84 -> 96; 480 -> 512
        {64, 4, 32, ePixelFormat_RGBA8, 256, 1024},      // already aligned
        {5, 5, 32, ePixelFormat_None, 0, 0},             // no bytes per pixel
        {0, 10, 32, ePixelFormat_Gray8, 0, 0},
    };
    for (const Layout& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fmt " << c.format);
        EXPECT_EQ(CImageBuffer::alignToSize(int64_t(c.width) * CImageBuffer::GetPixelByteSize(c.format), c.alignment),
                  c.stride);
        // 116 × 66 Gray16: 232 bytes per row round to 256, and 66 × 256 = 16896 is already a
        // multiple of 256.
        EXPECT_EQ(CImageBuffer::RequiredSize(c.width, c.height, c.format, c.alignment), c.required);
    }
    // 64-bit arithmetic: 40000 rows of 60000 float RGB pixels exceed 2^32.
    EXPECT_EQ(CImageBuffer::RequiredSize(60000, 40000, ePixelFormat_RGB32F, 32), int64_t(720000) * 40000);
}

TEST(ImageBuffer, PixelFormatTables) {
    // Bytes and channels per format value 0 to 21, one entry per value.
    const int32_t bytes[22] = {0, 2, 3, 6, 12, 4, 0, 0, 0, 0, 0, 12, 1, 2, 4, 0, 0, 0, 0, 4, 8, 0};
    const int32_t channels[22] = {0, 4, 3, 3, 3, 4, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 4, 0, 0};
    for (int f = 0; f <= 21; ++f) {
        EXPECT_EQ(CImageBuffer::GetPixelByteSize(EPixelFormat(f)), bytes[f]) << f;
        EXPECT_EQ(CImageBuffer::GetPixelChannels(EPixelFormat(f)), channels[f]) << f;
    }
    // A value outside the table gives 0 bytes.
    EXPECT_EQ(CImageBuffer::GetPixelByteSize(EPixelFormat(-3)), 0);
}

TEST(ImageBuffer, NewBufferIsEmpty) {
    CImageBuffer b;
    EXPECT_FALSE(b.IsReference());
    EXPECT_EQ(b.GetDataPtr(), nullptr);
    EXPECT_EQ(b.GetTotalByteSize(), 0);
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetStride(), 0);
    EXPECT_EQ(b.GetPixelFormat(), ePixelFormat_None);
    EXPECT_EQ(b.GetInnerRegion(), (SRegion{0, 0, 0, 0}));
    // A new buffer has no storage, no format and the name "N/A".
    EXPECT_EQ(b.GetName(), "N/A");
}

TEST(ImageBuffer, SetFormatExLaysOutPaddingAndNeverShrinks) {
    CImageBuffer b;
    // Padding 8 on every side makes the whole image 116 × 66; 232 bytes per row align to a
    // 256-byte stride, which the call returns.
    EXPECT_EQ(b.SetFormatEx(100, 50, 8, ePixelFormat_Gray16, 32), 256);
    EXPECT_EQ(b.GetWidth(), 116);
    EXPECT_EQ(b.GetHeight(), 66);
    // The first two SRegion values here are the top and left offsets, both 8, followed by width
    // and height.
    EXPECT_EQ(b.GetInnerRegion(), (SRegion{8, 8, 100, 50}));
    EXPECT_EQ(b.GetTotalByteSize(), 16896);
    EXPECT_FALSE(b.IsReference());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.GetDataPtr()) % 256, 0u);
    b.Fill(0xA5);  // the whole capacity is writable (sanitizer build checks it)

    unsigned char* storage = b.GetDataPtr();
    // The smaller layout fits the existing storage, so the pointer and the recorded capacity stay;
    // alignment 0 gives a stride of exactly 10 bytes.
    EXPECT_EQ(b.SetFormatEx(10, 4, 0, ePixelFormat_Gray8, 0), 10);
    EXPECT_EQ(b.GetDataPtr(), storage);
    EXPECT_EQ(b.GetTotalByteSize(), 16896);
    EXPECT_EQ(b.GetInnerRegion(), (SRegion{0, 0, 10, 4}));

    // Growing replaces the storage with a larger one.
    b.SetFormatEx(200, 100, 0, ePixelFormat_RGB32F, 32);
    EXPECT_EQ(b.GetTotalByteSize(), CImageBuffer::RequiredSize(200, 100, ePixelFormat_RGB32F, 32));
    // 200 × 12 = 2400 bytes per row is already a multiple of 32.
    EXPECT_EQ(b.GetStride(), 2400);
}

TEST(ImageBuffer, SetReferenceExDescribesCallerMemory) {
    std::vector<unsigned char> block(4096);
    CImageBuffer v;
    // Padding 1 makes the whole image 12 × 5; a 72-byte row aligns to 96, and the returned value
    // is that stride.
    EXPECT_EQ(v.SetReferenceEx(10, 3, 1, ePixelFormat_RGB16, 32, block.data()), 96);  // 12 x 6 = 72 -> 96
    EXPECT_TRUE(v.IsReference());
    EXPECT_EQ(v.GetWidth(), 12);
    EXPECT_EQ(v.GetHeight(), 5);
    EXPECT_EQ(v.GetTotalByteSize(), 512);  // 5 x 96 = 480 -> 512
    // The inner region begins one row (96 bytes) and one RGB16 pixel (6 bytes) into the block.
    EXPECT_EQ(v.GetInnerTopLeft(), block.data() + 96 + 6);
    v.Fill(7);
    // Fill covers exactly the recorded 512 bytes.
    EXPECT_EQ(block[511], 7);
    EXPECT_EQ(block[512], 0);
    v.Reset();
    EXPECT_EQ(block[0], 7);  // a view never frees or touches its memory
}

TEST(ImageBuffer, InnerRegionCallsTakeColumnFirst) {
    std::vector<unsigned char> block(64 * 40 * 2);
    CImageBuffer v;
    // With false the inner region covers the whole 64 × 40 image.
    v.SetReference(64, 40, ePixelFormat_Bayer16, 128, block.data(), false);
    EXPECT_EQ(v.GetInnerRegion(), (SRegion{0, 0, 64, 40}));

    // Arguments are left, top, width, height, while SRegion lists top first.
    v.SetInnerRegion(5, 7, 20, 30);
    EXPECT_EQ(v.GetInnerOffsetTop(), 7);
    EXPECT_EQ(v.GetInnerOffsetLeft(), 5);
    // Inner (1, 2) is whole row 7 + 2 and column 5 + 1, with 2 bytes per Bayer16 sample.
    EXPECT_EQ(v.GetInnerTopLeft(1, 2), block.data() + 9 * 128 + 6 * 2);  // row 9, column 6
    EXPECT_EQ(v.GetInnerTopLeft(-5, -7), block.data());                  // into the padding

    // Shifts left by 3 and top by -1: left 5 to 8, top 7 to 6.
    v.ShiftInnerRegion(3, -1);
    EXPECT_EQ(v.GetInnerRegion(), (SRegion{6, 8, 20, 30}));
    // Shrinks by 2 on the left and right and by 4 at top and bottom: width 20 - 4 = 16, height 30
    // - 8 = 22.
    v.ShrinkInnerRegion(2, 4);
    EXPECT_EQ(v.GetInnerRegion(), (SRegion{10, 10, 16, 22}));
    // A negative amount grows the region by 1 on every side.
    v.ShrinkInnerRegion(-1);
    EXPECT_EQ(v.GetInnerRegion(), (SRegion{9, 9, 18, 24}));
    v.SetInnerDim(4, 5);
    EXPECT_EQ(v.GetInnerRegion(), (SRegion{9, 9, 4, 5}));
    SRegion r;
    v.GetInnerRegion(r);
    EXPECT_EQ(r, (SRegion{9, 9, 4, 5}));
    // Resetting returns the region to the whole image.
    v.ResetInnerRegion();
    EXPECT_EQ(v.GetInnerRegion(), (SRegion{0, 0, 64, 40}));
}

TEST(ImageBuffer, OwnerAndViewRulesThrowTheirTexts) {
    std::vector<unsigned char> block(8192);
    const auto makeView = [&](CImageBuffer& b) { b.SetReferenceEx(8, 8, 0, ePixelFormat_Gray8, 32, block.data()); };
    const auto makeOwner = [](CImageBuffer& b) { b.SetFormatEx(8, 8, 0, ePixelFormat_Gray8, 32); };
    CImageBuffer other;
    // other views memory 4096 bytes in, away from the 8 rows of 32 bytes makeView uses at the
    // block start.
    other.SetReferenceEx(4, 4, 1, ePixelFormat_Gray8, 0, block.data() + 4096);

    struct Case {
        const char* name;
        std::function<void(CImageBuffer&)> setup;
        std::function<void(CImageBuffer&)> action;
        const char* text;
    };
    // Views refuse calls that allocate or set capacity; owners refuse calls that would make them
    // views and an over-large SetFormat or size change.
    const Case cases[] = {
        {"view SetFormatEx", makeView, [](CImageBuffer& b) { b.SetFormatEx(4, 4, 0, ePixelFormat_Gray8, 0); },
         "CImageBuffer::SetFormatEx: mIsReference is true. This instance is already being used as a reference"},
        {"view SetFormat", makeView, [](CImageBuffer& b) { b.SetFormat(4, 4, ePixelFormat_Gray8, 0); },
         "CImageBuffer::SetFormat: mIsReference is true. This instance is already being used as a reference"},
        {"view SetMinimumCapacity", makeView,
         [](CImageBuffer& b) { b.SetMinimumCapacity(64, 64, ePixelFormat_Gray8, 0); },
         "CImageBuffer::SetMinimumCapacity: This buffer is a reference, not allowed to set minimum capacity on "
         "those."},
        {"view SetMinimumCapacity bytes", makeView, [](CImageBuffer& b) { b.SetMinimumCapacity(int64_t(1024)); },
         "CImageBuffer::SetMinimumCapacity: This buffer is a reference, not allowed to set minimum capacity on "
         "those."},
        {"owner SetReference2", makeOwner, [&](CImageBuffer& b) { b.SetReference(&other, true); },
         "CImageBuffer::SetReference2: This instance already has an allocated buffer"},
        {"owner SetReference", makeOwner,
         [&](CImageBuffer& b) { b.SetReference(4, 4, ePixelFormat_Gray8, 4, block.data(), false); },
         "CImageBuffer::SetReference: This instance already has an allocated buffer"},
        {"owner SetReferenceEx", makeOwner,
         [&](CImageBuffer& b) { b.SetReferenceEx(4, 4, 0, ePixelFormat_Gray8, 0, block.data()); },
         "CImageBuffer::SetReferenceEx: This instance already has an allocated buffer"},
        {"owner CloneFrom", makeOwner, [&](CImageBuffer& b) { b.CloneFrom(other, block.data()); },
         "CImageBuffer::CloneFrom: This instance already has an allocated buffer"},
        {"owner SetFormat too small", makeOwner, [](CImageBuffer& b) { b.SetFormat(64, 64, ePixelFormat_RGB16, 32); },
         "CImageBuffer::SetFormat: the storage is too small for this size and format"},
        {"owner SetTotalByteSize", makeOwner, [](CImageBuffer& b) { b.SetTotalByteSize(1); },
         "CImageBuffer::SetTotalByteSize: the size of owned storage is its capacity and cannot be set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh buffer per case, so one refusal cannot affect the next.
        CImageBuffer b;
        c.setup(b);
        // A region set beforehand shows that a refused call keeps it too.
        b.SetInnerRegion(1, 2, 3, 4);
        const bool wasRef = b.IsReference();
        unsigned char* const data = b.GetDataPtr();
        const int64_t size = b.GetTotalByteSize();
        EXPECT_EQ(ThrownText([&] { c.action(b); }), c.text);
        // A refused call changes nothing.
        EXPECT_EQ(b.IsReference(), wasRef);
        EXPECT_EQ(b.GetDataPtr(), data);
        EXPECT_EQ(b.GetTotalByteSize(), size);
        // Both setups give a whole width of 8 with padding 0.
        EXPECT_EQ(b.GetWidth(), 8);
        EXPECT_EQ(b.GetPixelFormat(), ePixelFormat_Gray8);
        EXPECT_EQ(b.GetInnerRegion(), (SRegion{2, 1, 3, 4}));
    }
}

TEST(ImageBuffer, DetachedOwnerMayBecomeAView) {
    std::vector<unsigned char> block(1024);
    CImageBuffer other;
    other.SetReferenceEx(6, 4, 1, ePixelFormat_RGB8, 32, block.data());

    CImageBuffer b;
    b.SetFormatEx(8, 8, 0, ePixelFormat_Gray8, 32);
    // Detaching drops the storage pointer but keeps width and height.
    b.DetachBuffer();
    EXPECT_EQ(b.GetWidth(), 8);  // geometry stays after detaching
    EXPECT_EQ(b.GetDataPtr(), nullptr);
    // This overload takes other's pointer, stride and its inner region {1, 1, 6, 4}.
    b.SetReference(&other, true);
    EXPECT_TRUE(b.IsReference());
    EXPECT_EQ(b.GetDataPtr(), block.data());
    EXPECT_EQ(b.GetStride(), 32);
    EXPECT_EQ(b.GetInnerRegion(), (SRegion{1, 1, 6, 4}));
    EXPECT_EQ(b.GetTotalByteSize(), 0);  // a plain view records no size

    // With false the region becomes the whole 8 × 6 image.
    b.SetReference(other, false);  // a view may be re-pointed
    EXPECT_EQ(b.GetInnerRegion(), (SRegion{0, 0, 8, 6}));
    b.SetReference(&b, true);  // onto itself: the region stays
    EXPECT_EQ(b.GetInnerRegion(), (SRegion{0, 0, 8, 6}));
}

TEST(ImageBuffer, FreshViewRecordsNoSizeAndDetachKeepsMemory) {
    std::vector<unsigned char> block(100, 3);
    CImageBuffer v;
    v.SetInnerRegion(1, 1, 2, 2);
    // With true this overload keeps the region set before the call.
    v.SetReference(10, 10, ePixelFormat_Gray8, 10, block.data(), true);
    EXPECT_EQ(v.GetTotalByteSize(), 0);
    EXPECT_EQ(v.GetInnerRegion(), (SRegion{1, 1, 2, 2}));  // kept
    // A view's size may be set, unlike an owner's.
    v.SetTotalByteSize(100);
    EXPECT_EQ(v.GetTotalByteSize(), 100);
    v.DetachBuffer();
    EXPECT_FALSE(v.IsReference());
    EXPECT_EQ(v.GetDataPtr(), nullptr);
    // Detaching a view leaves the caller's memory as it was.
    EXPECT_EQ(block[99], 3);
}

TEST(ImageBuffer, CopiesAreViewsOnlyAndMovesTransferOwnership) {
    std::vector<unsigned char> block(512);
    CImageBuffer view;
    view.SetReferenceEx(4, 4, 2, ePixelFormat_Gray8, 16, block.data());

    // Copying a view makes another view of the same memory, region and recorded size.
    CImageBuffer copy(view);
    EXPECT_TRUE(copy.IsReference());
    EXPECT_EQ(copy.GetDataPtr(), block.data());
    EXPECT_EQ(copy.GetInnerRegion(), view.GetInnerRegion());
    EXPECT_EQ(copy.GetTotalByteSize(), view.GetTotalByteSize());

    CImageBuffer empty, emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetDataPtr(), nullptr);

    CImageBuffer owner;
    owner.SetFormatEx(16, 16, 0, ePixelFormat_Gray8, 0);
    // A copy of an owner would share its storage, so the constructor and assignment throw instead.
    EXPECT_EQ(ThrownText([&] { CImageBuffer twoOwners(owner); }),
              "CImageBuffer::CImageBuffer: copying a buffer that owns its storage is not allowed");
    EXPECT_EQ(ThrownText([&] { copy = owner; }),
              "CImageBuffer::operator=: copying a buffer that owns its storage is not allowed");
    EXPECT_EQ(copy.GetDataPtr(), block.data());  // the refused assignment changed nothing

    // Assigning a view over an owner releases the owner's storage (checked
    // by the sanitizer build's leak check).
    CImageBuffer target;
    target.SetFormatEx(8, 8, 0, ePixelFormat_Gray8, 0);
    // target drops its own storage and becomes a view of view's memory.
    target = view;
    EXPECT_TRUE(target.IsReference());

    unsigned char* storage = owner.GetDataPtr();
    // The move passes the storage pointer on and leaves the source empty with width 0.
    CImageBuffer moved(std::move(owner));
    EXPECT_EQ(moved.GetDataPtr(), storage);
    EXPECT_FALSE(moved.IsReference());
    EXPECT_EQ(owner.GetDataPtr(), nullptr);
    EXPECT_EQ(owner.GetWidth(), 0);

    CImageBuffer movedAgain;
    movedAgain.SetFormatEx(2, 2, 0, ePixelFormat_Gray8, 0);
    // Move assignment works on a target that already owns storage.
    movedAgain = std::move(moved);
    EXPECT_EQ(movedAgain.GetDataPtr(), storage);
    EXPECT_EQ(moved.GetDataPtr(), nullptr);
}

TEST(ImageBuffer, SetPixelFormatChangesOnlyWhatFits) {
    std::vector<unsigned char> block(1 << 16);
    struct Case {
        const char* name;
        EPixelFormat from, to;
        int32_t width, height, stride;
        bool fits;
        int64_t required;
    };
    // The buffer is a 20 x 10 view with padding 2, alignment 32:
    // 24 x 14 whole; RGB32F: stride 288, 14 x 288 = 4032 -> 4096 bytes.
    const Case cases[] = {
        {"float to 16-bit RGB", ePixelFormat_RGB32F, ePixelFormat_RGB16, -1, -1, -1, true, 2304},
        {"same format, new stride", ePixelFormat_RGB32F, ePixelFormat_RGB32F, 0, 0, 400, true, 4096},
        {"smaller width", ePixelFormat_RGB32F, ePixelFormat_RGB16, 10, -1, -1, true, 14 * 64 + 128},
        {"mask to float", ePixelFormat_Gray8, ePixelFormat_RGB32F, -1, -1, -1, false, 4096},
        {"wider than storage", ePixelFormat_RGB16, ePixelFormat_RGB16, 100, -1, -1, false, 8704},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageBuffer v;
        const int32_t stride = v.SetReferenceEx(20, 10, 2, c.from, 32, block.data());
        if (c.fits) {
            EXPECT_EQ(v.SetPixelFormat(c.to, c.width, c.height, c.stride), c.required);
            EXPECT_EQ(v.GetPixelFormat(), c.to);
            // A width of 0 keeps the current width of 24.
            EXPECT_EQ(v.GetWidth(), c.width > 0 ? c.width : 24);
            EXPECT_EQ(v.GetStride(), c.stride > 0 ? c.stride : stride);  // never recomputed
        } else {
            EXPECT_EQ(ThrownText([&] { v.SetPixelFormat(c.to, c.width, c.height, c.stride); }),
                      "CImageBuffer::SetPixelFormat: the storage is too small for this size and format");
            EXPECT_EQ(v.GetPixelFormat(), c.from);
            EXPECT_EQ(v.GetWidth(), 24);
            EXPECT_EQ(v.GetHeight(), 14);
            EXPECT_EQ(v.GetStride(), stride);
        }
        // No case, whether it fits or is refused, moves the inner region.
        EXPECT_EQ(v.GetInnerRegion(), (SRegion{2, 2, 20, 10}));
    }

    // A plain view records no size; retyping it to its own format is no change.
    CImageBuffer plain;
    plain.SetReference(8, 8, ePixelFormat_RGB16, 48, block.data(), false);
    // 8 × 48 = 384 bytes round to 512, which is returned even though the view recorded no size.
    EXPECT_EQ(plain.SetPixelFormat(ePixelFormat_RGB16, -1, -1, -1), 512);
    EXPECT_EQ(plain.GetPixelFormat(), ePixelFormat_RGB16);
}

TEST(ImageBuffer, AllocationFailureLeavesTheBufferEmpty) {
    CImageBuffer b;
    // A buffer that already owns storage, so the test also shows that the old storage is released.
    b.SetFormatEx(16, 16, 4, ePixelFormat_RGB16, 32);
    ostrel_test::StdoutCapture capture;
    const std::string text =
        ThrownText([&] { b.SetFormatEx(2000000000, 2000000000, 0, ePixelFormat_Gray8, 0); });
    const std::string printed = capture.Finish();
    EXPECT_EQ(text, "CImageBuffer::SetMinimumCapacity: could not resize unmanaged buffer.");
    // The printed message gives the byte count and the buffer name, still "N/A".
    EXPECT_EQ(printed, "CImageBuffer::SetMinimumCapacity: failed to resize buffer [4000000000000000000 bytes; N/A]");
    EXPECT_EQ(b.GetDataPtr(), nullptr);
    EXPECT_EQ(b.GetTotalByteSize(), 0);
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.GetHeight(), 0);
    EXPECT_EQ(b.GetStride(), 0);
    EXPECT_EQ(b.GetPixelFormat(), ePixelFormat_None);
    EXPECT_EQ(b.GetInnerRegion(), (SRegion{}));
    // The buffer is usable again.
    EXPECT_EQ(b.SetFormatEx(4, 4, 0, ePixelFormat_Gray8, 0), 4);
    EXPECT_NE(b.GetDataPtr(), nullptr);
}

TEST(ImageBuffer, SizesThatCannotBeLaidOutAreRefused) {
    CImageBuffer b;
    // A negative width makes the whole width 2 + 2 - 10 = -6.
    EXPECT_EQ(ThrownText([&] { b.SetFormatEx(-10, 4, 2, ePixelFormat_Gray8, 0); }),
              "CImageBuffer::SetFormatEx: the requested size cannot be laid out");
    // A row of 400000000 × 12 = 4.8e9 bytes is beyond the int32_t range.
    EXPECT_EQ(ThrownText([&] { b.SetFormatEx(400000000, 1, 0, ePixelFormat_RGB32F, 32); }),
              "CImageBuffer::SetFormatEx: the requested size cannot be laid out");
    EXPECT_EQ(b.GetDataPtr(), nullptr);
    EXPECT_EQ(b.GetWidth(), 0);
}

// A 6 x 4 Gray16 image with padding 1 whose pixel (x, y) of the whole
// rectangle holds 100 y + x.
class ImageBufferPixels : public testing::Test {
protected:
    void SetUp() override {
        // Padding 1 makes the whole image 8 × 6; 16 bytes per row align to a 32-byte stride.
        src.SetFormatEx(6, 4, 1, ePixelFormat_Gray16, 32);
        for (int y = 0; y < src.GetHeight(); ++y)
            for (int x = 0; x < src.GetWidth(); ++x)
                reinterpret_cast<uint16_t*>(src.GetDataPtr() + y * src.GetStride())[x] = uint16_t(100 * y + x);
    }
    // Reads inner pixel (x, y); negative or out-of-region coordinates reach the padding.
    static uint16_t At(const CImageBuffer& b, int x, int y) {
        return reinterpret_cast<const uint16_t*>(b.GetInnerTopLeft(x, y))[0];
    }
    CImageBuffer src;
};

TEST_F(ImageBufferPixels, FillInnerLeavesThePadding) {
    // Only the 6 × 4 inner pixels become 0; the padding keeps its values.
    src.FillInner(0);
    for (int y = -1; y <= 4; ++y)
        for (int x = -1; x <= 6; ++x) {
            const bool inner = x >= 0 && x < 6 && y >= 0 && y < 4;
            EXPECT_EQ(At(src, x, y), inner ? 0 : 100 * (y + 1) + (x + 1)) << x << "," << y;
        }
}

TEST_F(ImageBufferPixels, CopyRectTakesTheRegionRelativeToTheSourceInner) {
    CImageBuffer dst;
    dst.SetFormatEx(3, 2, 2, ePixelFormat_Gray16, 0);
    dst.Fill(0);
    // The region's first values are top 1 and left 2 within the source inner region, so dst (x, y)
    // gets source inner (x + 2, y + 1), whose value is 100 (y + 2) + (x + 3).
    dst.CopyRect(&src, SRegion{1, 2, 3, 2});  // inner rows 1..2, columns 2..4
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(dst, x, y), 100 * (y + 2) + (x + 3)) << x << "," << y;
    EXPECT_EQ(At(dst, -1, 0), 0);  // padding untouched
    EXPECT_EQ(At(dst, 3, 1), 0);

    CImageBuffer whole;
    whole.SetFormatEx(6, 4, 0, ePixelFormat_Gray16, 0);
    // Without a region the whole source inner region is copied into dst's inner region: inner (0,
    // 0) holds 101.
    whole.CopyRect(src);
    EXPECT_EQ(At(whole, 0, 0), 101);
    EXPECT_EQ(At(whole, 5, 3), 406);
}

TEST_F(ImageBufferPixels, QueriesAndDebugPrint) {
    // Landscape and aspect ratio use the whole 8 × 6 size, padding included.
    EXPECT_TRUE(src.IsLandscape());
    EXPECT_NEAR(src.GetAspectRatio(), 8.0 / 6.0, 1e-5);
    EXPECT_EQ(src.GetPixelChannels(), 1);
    ostrel_test::StdoutCapture capture;
    src.Debug();
    // DebugMean prints nothing here: the captured text holds only Debug's three lines.
    src.DebugMean("ignored");
    // DataSize 256 is 6 rows × 32 bytes = 192 rounded to 256.
    EXPECT_EQ(capture.Finish(),
              "*** Image buffer:\n"
              "*** - W: 8 H: 6 isRef: 0 Format: 13 Align: 32 Stride: 32 DataSize: 256\n"
              "*** - { 1 1 - 6 4 }\n");
}

TEST_F(ImageBufferPixels, CloneFromCopiesPixelsIntoCallerMemory) {
    // The caller's memory must hold the source's whole recorded size.
    std::vector<unsigned char> memory(size_t(src.GetTotalByteSize()));
    CImageBuffer clone;
    // CloneFrom copies the pixels into the given memory and makes clone a view of it with the
    // source's layout.
    clone.CloneFrom(src, memory.data());
    EXPECT_TRUE(clone.IsReference());
    EXPECT_EQ(clone.GetTotalByteSize(), src.GetTotalByteSize());
    EXPECT_EQ(clone.GetInnerRegion(), src.GetInnerRegion());
    // Inner (2, 3) is whole (3, 4), so it holds 403.
    EXPECT_EQ(At(clone, 2, 3), 100 * 4 + 3);
}

// --- raw bitmap descriptor ---------------------------------------------------

namespace {

struct BitmapCase {
    const char* name;
    // The frame size, the active rectangle within it (top before left), then the sample layout.
    uint32_t frameWidth, frameHeight, activeTop, activeLeft, activeWidth, activeHeight;
    uint32_t bitsPerSample, samplesPerPixel;
    bool planar;
    // 0 lets init derive bits per pixel from the sample layout: 16 × 3 = 48 for RGB16.
    uint32_t bitsPerPixelIn;
    // Margins needed around the active rectangle, horizontal then vertical.
    int32_t marginH, marginV;
    // expected
    uint32_t pixelsWide, pixelsHigh, frameOffsetLeft, frameOffsetTop, bytesPerRow, bitsPerPixel;
};

}  // namespace

TEST(NvBitmapImageRep, InitLaysOutRowsAndMargins) {
    const BitmapCase cases[] = {
        // 8 x 2 = 16 bytes -> 32: 16 pixels wide.
        {"16-bit frame of width 8", 8, 4, 0, 0, 8, 4, 16, 1, false, 16, 0, 0, 16, 4, 0, 0, 32, 16},
        // 6 bytes per pixel, width 10: 60 -> 64 / 6 = 10 pixels, 64-byte rows.
        {"RGB16 width 10", 10, 3, 0, 0, 10, 3, 16, 3, false, 0, 0, 0, 10, 3, 0, 0, 64, 48},
        // Planar: bits per pixel are one sample's.
        {"planar RGB8", 40, 2, 0, 0, 40, 2, 8, 3, true, 0, 0, 0, 64, 2, 0, 0, 64, 8},
        // Active left 2 < margin 4: frame moves right by 2 (width 102, active
        // column 4); the right side needs 4 too: 104; 208 bytes -> 224 = 112 px.
        {"margins", 100, 50, 1, 2, 96, 48, 16, 1, false, 16, 4, 3, 112, 54, 2, 2, 224, 16},
        // The frame decoder's call: 5000 wide, rows rounded to 32 bytes.
        {"decoder frame", 5001, 3, 0, 0, 5000, 3, 16, 1, false, 16, 0, 0, 5008, 3, 0, 0, 10016, 16},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> pixels(4096);
        NvBitmapImageRep rep;
        // The arguments after the active rectangle repeat its width and height at offset 0 for the
        // second rectangle.
        rep.init(pixels.data(), c.frameWidth, c.frameHeight, c.activeTop, c.activeLeft, c.activeWidth,
                 c.activeHeight, 0, 0, c.activeWidth, c.activeHeight, c.bitsPerSample, c.samplesPerPixel, false,
                 c.planar, 0, c.bitsPerPixelIn, c.marginH, c.marginV);
        EXPECT_EQ(rep.GetBitmapData(), pixels.data());
        EXPECT_EQ(rep.GetPixelsWide(), c.pixelsWide);
        EXPECT_EQ(rep.GetPixelsHigh(), c.pixelsHigh);
        EXPECT_EQ(rep.GetFrameOffsetLeft(), c.frameOffsetLeft);
        EXPECT_EQ(rep.GetFrameOffsetTop(), c.frameOffsetTop);
        EXPECT_EQ(rep.GetBytesPerRow(), c.bytesPerRow);
        EXPECT_EQ(rep.GetBitsPerPixel(), c.bitsPerPixel);
        // The byte size is always bytes per row times pixels high.
        EXPECT_EQ(rep.GetBitmapByteSize(), c.bytesPerRow * c.pixelsHigh);
        // Stored as given, relative to the frame.
        EXPECT_EQ(rep.GetFrameWidth(), c.frameWidth);
        EXPECT_EQ(rep.GetActiveOffsetLeft(), c.activeLeft);
        EXPECT_EQ(rep.GetActiveOffsetTop(), c.activeTop);
        EXPECT_EQ(rep.GetMaxCropWidth(), c.activeWidth);
        EXPECT_EQ(rep.GetIsPlanar(), c.planar);
    }
}

TEST(NvBitmapImageRep, RejectedDescriptionLeavesTheRecordUnchanged) {
    std::vector<unsigned char> pixels(64);
    struct Bad {
        const char* name;
        uint32_t bitsPerSample, samplesPerPixel, activeWidth, activeHeight;
    };
    const Bad cases[] = {
        {"no samples", 16, 0, 4, 4}, {"six samples", 16, 6, 4, 4}, {"12 bits", 12, 1, 4, 4},
        {"active wider", 16, 1, 9, 4}, {"active higher", 16, 1, 4, 9},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // A constructor given a rejected description keeps no pixel pointer and no frame.
        NvBitmapImageRep fresh(pixels.data(), 8, 8, 0, 0, c.activeWidth, c.activeHeight, 0, 0, 4, 4,
                               c.bitsPerSample, c.samplesPerPixel, false, false, 0, 0);
        EXPECT_EQ(fresh.GetBitmapData(), nullptr);
        EXPECT_EQ(fresh.GetFrameWidth(), 0u);

        // A valid record: 8 pixels of 16 bits are 16 bytes, rounded to 32 per row, and the alpha
        // flag is set.
        NvBitmapImageRep rep(pixels.data(), 8, 2, 0, 0, 8, 2, 0, 0, 8, 2, 16, 1, true, false, 0, 16);
        // init with a rejected description keeps every earlier value, including the pixel pointer,
        // even though it passes null.
        rep.init(nullptr, 8, 8, 0, 0, c.activeWidth, c.activeHeight, 0, 0, 4, 4, c.bitsPerSample,
                 c.samplesPerPixel, false, false, 0, 0, 0, 0);
        EXPECT_EQ(rep.GetBitmapData(), pixels.data());
        EXPECT_EQ(rep.GetFrameHeight(), 2u);
        EXPECT_EQ(rep.GetBytesPerRow(), 32u);
        EXPECT_TRUE(rep.GetHasAlphaChannel());
    }
}

TEST(NvBitmapImageRep, RegionSettersTakeRowFirstAndSetToZeroClearsTheBitmap) {
    std::vector<unsigned char> pixels(64 * 3, 0xFF);
    pixels.push_back(0xEE);  // one byte behind the bitmap
    // 30 pixels of 16 bits are 60 bytes, rounded to 64 per row, so 3 rows make 192 bytes.
    NvBitmapImageRep rep(pixels.data(), 30, 3, 0, 0, 30, 3, 0, 0, 30, 3, 16, 1, false, false, 0, 16);
    ASSERT_EQ(rep.GetBitmapByteSize(), 192u);
    // SetToZero clears exactly the 192 bitmap bytes, leaving the marker byte after them untouched.
    rep.SetToZero();
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[191], 0);
    EXPECT_EQ(pixels[192], 0xEE);

    // Arguments are top, left, width, height; the max crop setter takes the same order.
    rep.SetActiveRegion(1, 2, 3, 4);
    EXPECT_EQ(rep.GetActiveOffsetTop(), 1u);
    EXPECT_EQ(rep.GetActiveOffsetLeft(), 2u);
    EXPECT_EQ(rep.GetActiveWidth(), 3u);
    EXPECT_EQ(rep.GetActiveHeight(), 4u);
    rep.SetMaxCropRegion(5, 6, 7, 8);
    EXPECT_EQ(rep.GetMaxCropOffsetTop(), 5u);
    EXPECT_EQ(rep.GetMaxCropOffsetLeft(), 6u);
    EXPECT_EQ(rep.GetMaxCropWidth(), 7u);
    EXPECT_EQ(rep.GetMaxCropHeight(), 8u);
}
