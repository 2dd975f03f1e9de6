// What the public calls give back to the caller's allocator, seen through
// the replaced operator new of AllocationProbe.h: the preview's and the
// packet's blocks are sized so that nothing else in the call asks for the
// same number of bytes.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ostrel/RawImage.h"
#include "api/AllocationProbe.h"
#include "api/AllocatorMaps.h"
#include "api/RawImageFixture.h"

using namespace Nv::Ostrel;
using namespace raw_image_test;

namespace {

constexpr unsigned kWidth = 37, kHeight = 7;
constexpr std::size_t kPreviewBytes = kWidth * kHeight * 3; // 777
const std::size_t kPacketBytes = kPacket.size() + 1;

RawImage Open(Spec spec)
{
    spec.previewWidth = kWidth;
    spec.previewHeight = kHeight;
    static std::vector<std::vector<uint8_t>> kept; // outlives every image of the test
    kept.push_back(Capture(spec));
    const std::vector<uint8_t>& bytes = kept.back();
    return RawImage(std::shared_ptr<const unsigned char>(bytes.data(), [](const unsigned char*) {}),
                    unsigned(bytes.size()));
}

ErrorCode CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const SdkException& e) {
        return e.GetErrorCode();
    }
    return ErrorCode::Success;
}

bool NoEntry()
{
    return !gThumbnailAllocatorMap.HasEntry() && !gXmpAllocatorMap.HasEntry();
}

TEST(RawImageAllocator, PreviewBlockGoesBackWithItsSize)
{
    RawImage image = Open({});
    probe::Start();
    {
        const BitmapImage preview = image.GetPreview();
        EXPECT_EQ(preview.ByteSize(), kPreviewBytes);
        EXPECT_EQ(probe::Taken(kPreviewBytes), 1);
    }
    probe::Stop();
    EXPECT_TRUE(probe::AllGivenBack(kPreviewBytes));
    EXPECT_TRUE(NoEntry());
}

TEST(RawImageAllocator, PreviewThatCannotBeReadGivesItsBlockBack)
{
    // A 16-bit stored preview: the block for the 8-bit copy is obtained, the
    // read then refuses the depth.
    Spec spec;
    spec.previewBits = 16;
    RawImage image = Open(spec);
    probe::Start();
    const ErrorCode code = CodeOf([&] { image.GetPreview(); });
    probe::Stop();
    EXPECT_EQ(code, ErrorCode::PreviewUnavailable);
    EXPECT_EQ(probe::Taken(kPreviewBytes), 1);
    EXPECT_TRUE(probe::AllGivenBack(kPreviewBytes));
    EXPECT_TRUE(NoEntry());
}

TEST(RawImageAllocator, AllocatorThatThrowsFailsTheCallCleanly)
{
    const struct {
        const char* name;
        std::size_t failing;
        std::function<void(RawImage&)> call;
    } cases[] = {
        {"preview", kPreviewBytes, [](RawImage& image) { image.GetPreview(); }},
        // The first block of the packet's length may also be a text inside
        // the core: the call fails with the same code either way.
        {"packet", kPacketBytes, [](RawImage& image) { image.GetXmpPacket(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawImage image = Open({});
        probe::Start(c.failing);
        const ErrorCode code = CodeOf([&] { c.call(image); });
        probe::Stop();
        EXPECT_EQ(code, ErrorCode::ProcessingFailed);
        EXPECT_EQ(probe::Taken(c.failing), 0);
        EXPECT_TRUE(NoEntry());
        // The same call succeeds once memory is there again.
        EXPECT_EQ(CodeOf([&] { c.call(image); }), ErrorCode::Success);
    }
}

TEST(RawImageAllocator, PacketBlockGoesBackWithItsSize)
{
    // Texts of the packet's length are taken inside the core as well; every
    // block of that size must be back, with its size, once the result is gone.
    RawImage image = Open({});
    probe::Start();
    {
        const std::string packet = image.GetXmpPacket();
        EXPECT_EQ(packet, kPacket);
    }
    probe::Stop();
    EXPECT_GE(probe::Taken(kPacketBytes), 1);
    EXPECT_TRUE(probe::AllGivenBack(kPacketBytes));
    EXPECT_TRUE(NoEntry());
}

TEST(RawImageAllocator, UnclaimedBlocksOfARegistrationGoBack)
{
    constexpr std::size_t kFirst = 1001, kSecond = 1003;
    unsigned char* claimed = nullptr;
    probe::Start();
    {
        LentAllocator<unsigned char> lent(gDecodeAllocatorMap, {});
        EXPECT_TRUE(gDecodeAllocatorMap.HasEntry());
        globalDecodeAllocator(kFirst);
        claimed = globalDecodeAllocator(kSecond);
        EXPECT_EQ(lent.Claim(claimed), kSecond);
        EXPECT_FALSE(gDecodeAllocatorMap.HasEntry());
        EXPECT_EQ(lent.Claim(claimed), 0u); // claimed once only
    }
    EXPECT_EQ(probe::GivenBack(kFirst), 1);
    EXPECT_EQ(probe::GivenBack(kSecond), 0);
    std::allocator<unsigned char>().deallocate(claimed, kSecond);
    probe::Stop();
    EXPECT_EQ(probe::Taken(kFirst), 1);
    EXPECT_TRUE(probe::AllGivenBack(kFirst));
    EXPECT_TRUE(probe::AllGivenBack(kSecond));
}

TEST(RawImageAllocator, CallbackOfAThreadWithoutEntryUsesADefaultAllocator)
{
    // The entry a callback makes stays until a public call of that thread
    // ends; such a call takes over and gives back what was noted.
    unsigned char* block = globalThumbAllocator(16);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(gThumbnailAllocatorMap.HasEntry());
    {
        LentAllocator<unsigned char> lent(gThumbnailAllocatorMap, {});
    }
    EXPECT_FALSE(gThumbnailAllocatorMap.HasEntry());
}

} // namespace
