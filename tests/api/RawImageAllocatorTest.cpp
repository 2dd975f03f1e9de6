// What the public calls give back to the caller's allocator. The global
// operator new is replaced here so that the test sees every block that a
// std::allocator takes and gives back (with the size it gives back), and can
// make one block size fail: the preview's and the packet's blocks are sized
// so that nothing else in the call asks for the same number of bytes.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Ostrel/RawImage.h"
#include "api/AllocatorMaps.h"
#include "api/RawImageFixture.h"

namespace probe {

struct Record {
    void* block;
    std::size_t bytes;
};
constexpr int kRecords = 256;
// Thread-local and plain: the hooks must not allocate themselves.
thread_local bool tracking = false;
thread_local std::size_t failingSize = 0;
thread_local Record taken[kRecords];
thread_local int takenCount = 0;
thread_local Record given[kRecords];
thread_local int givenCount = 0;

void Start(std::size_t fail = 0)
{
    takenCount = givenCount = 0;
    failingSize = fail;
    tracking = true;
}

void Stop()
{
    tracking = false;
    failingSize = 0;
}

// Blocks of exactly bytes bytes that were taken, and those given back with
// that size.
int Taken(std::size_t bytes)
{
    int n = 0;
    for (int i = 0; i < takenCount && i < kRecords; ++i)
        n += taken[i].bytes == bytes;
    return n;
}

// Blocks given back with exactly bytes bytes.
int GivenBack(std::size_t bytes)
{
    int n = 0;
    for (int i = 0; i < givenCount && i < kRecords; ++i)
        n += given[i].bytes == bytes;
    return n;
}

// Whether the blocks of bytes bytes went back as they were taken: as many
// given back with that size as were taken, each one a block that was taken.
// (Blocks are reused, so one address may come and go more than once.)
bool AllGivenBack(std::size_t bytes)
{
    for (int j = 0; j < givenCount && j < kRecords; ++j) {
        if (given[j].bytes != bytes)
            continue;
        bool known = false;
        for (int i = 0; i < takenCount && i < kRecords; ++i)
            known = known || (taken[i].block == given[j].block && taken[i].bytes == bytes);
        if (!known)
            return false;
    }
    return takenCount < kRecords && givenCount < kRecords && Taken(bytes) == GivenBack(bytes);
}

} // namespace probe

void* operator new(std::size_t bytes)
{
    if (probe::tracking && bytes == probe::failingSize)
        throw std::bad_alloc();
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    if (probe::tracking && probe::takenCount < probe::kRecords)
        probe::taken[probe::takenCount++] = {block, bytes};
    return block;
}

// Every other form takes and gives back through the same malloc and free,
// so that no pair mixes this program's forms with the runtime's.
void* operator new[](std::size_t bytes)
{
    return ::operator new(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept
{
    return ::operator new(bytes, tag);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t bytes) noexcept
{
    if (probe::tracking && block != nullptr && probe::givenCount < probe::kRecords)
        probe::given[probe::givenCount++] = {block, bytes};
    std::free(block);
}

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
