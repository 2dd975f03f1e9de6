// Pyramid items and the pyramid cache: level sizes and layout (byte counts
// worked by hand), content of flat sources, the log dither, the memory
// checks (block and temporary memory allocated to the exact byte, so any
// overrun fails under AddressSanitizer), failed builds that leave nothing
// to reuse, and the cache's add / replace / remove rules.
#include "engine/foundation/PyramidCache.h"

#include "engine/foundation/icpp/ICPPLogExp.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Nv::IC;
using ostrel_test::StdoutCapture;

namespace {

// Memory of exactly `bytes` bytes (no slack for an overrun to hide in).
struct ExactBlock {
    std::unique_ptr<unsigned char[]> mem;
    uint64_t size;
    explicit ExactBlock(uint64_t bytes, unsigned char fill = 0xEE)
        : mem(new unsigned char[bytes > 0 ? bytes : 1]), size(bytes) {
        std::memset(mem.get(), fill, bytes);
    }
    unsigned char* get() { return mem.get(); }
};

// An RGB 16-bit source with every sample v.
struct FlatSource {
    CImageBuffer image;
    FlatSource(int32_t w, int32_t h, uint16_t v) {
        image.SetFormatEx(w, h, 0, ePixelFormat_RGB16, 32);
        for (int32_t y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(image.GetInnerTopLeft(0, y));
            for (int32_t i = 0; i < 3 * w; ++i) row[i] = v;
        }
    }
};

struct Dim {
    int32_t w, h;
};

void ExpectSize(const CImageBuffer* img, Dim d, EPixelFormat format, const char* what) {
    ASSERT_NE(img, nullptr) << what;
    EXPECT_EQ(img->GetInnerWidth(), d.w) << what;
    EXPECT_EQ(img->GetInnerHeight(), d.h) << what;
    EXPECT_EQ(img->GetPixelFormat(), format) << what;
    EXPECT_TRUE(img->IsReference()) << what;
}

TEST(PyramidCacheItem, LevelSizes) {
    const struct {
        Dim source;
        bool full;
        Dim levels[3];
    } cases[] = {
        {{1001, 667}, true, {{1001, 667}, {501, 334}, {251, 167}}},
        {{1001, 667}, false, {{501, 334}, {251, 167}, {126, 84}}},
        {{1, 1}, true, {{1, 1}, {1, 1}, {1, 1}}},
        {{1, 1}, false, {{1, 1}, {1, 1}, {1, 1}}},
        {{2, 3}, false, {{1, 2}, {1, 1}, {1, 1}}},
        {{16, 9}, true, {{16, 9}, {8, 5}, {4, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.source.w << " x " << c.source.h << (c.full ? " full" : " half"));
        FlatSource src(c.source.w, c.source.h, 1000);
        ExactBlock block(8 << 20), temp(16 << 20);
        CPyramidCacheItem item(block.get(), block.size);
        ASSERT_TRUE(item.Build(&src.image, c.full, temp.get(), temp.size));
        ExpectSize(item.GetLevel(0), c.levels[0], ePixelFormat_Gray8, "level 0");
        ExpectSize(item.GetLevel(1), c.levels[1], ePixelFormat_Gray8, "level 1");
        ExpectSize(item.GetLevel(2), c.levels[2], ePixelFormat_Gray8, "level 2");
        ExpectSize(item.GetProxy(), c.levels[2], ePixelFormat_RGB16, "proxy");
    }
}

// 1001 x 667 at full size: rows of 1024, 512, 256 bytes and proxy rows of
// 1536 (251 x 6 rounded up to 32), each image rounded up to 256 bytes:
// 683008 + 171008 + 42752 + 256512.
TEST(PyramidCacheItem, ImagesLieOneAfterAnotherInTheBlock) {
    FlatSource src(1001, 667, 1000);
    ExactBlock block(1153280), temp(16 << 20);
    CPyramidCacheItem item(block.get(), block.size);
    ASSERT_TRUE(item.Build(&src.image, true, temp.get(), temp.size));
    EXPECT_EQ(item.GetUsedDataSize(), 1153280u);
    EXPECT_EQ(item.GetLevel(0)->GetDataPtr(), block.get());
    EXPECT_EQ(item.GetLevel(1)->GetDataPtr(), block.get() + 683008);
    EXPECT_EQ(item.GetLevel(2)->GetDataPtr(), block.get() + 683008 + 171008);
    EXPECT_EQ(item.GetProxy()->GetDataPtr(), block.get() + 683008 + 171008 + 42752);
    EXPECT_EQ(item.GetLevel(0)->GetStride(), 1024);
    EXPECT_EQ(item.GetProxy()->GetStride(), 1536);
}

// A flat grey 4095: robust luma (4095 + 2 x 4095 + 4095 + 4) / 4 = 4096,
// whose log is exactly 12 x 4096; every dither threshold (2 .. 254) stays
// below the next step, so every level pixel is 12 x 16 = 192. Halving keeps
// a flat image flat; the bilinear resize weighs in float and truncates, so
// the proxy is 4095 or, where the weights sum just below 1, 4094.
TEST(PyramidCacheItem, FlatSourceGivesFlatLevelsAndProxy) {
    for (bool full : {true, false}) {
        FlatSource src(37, 21, 4095);
        ExactBlock block(1 << 16), temp(1 << 16);
        CPyramidCacheItem item(block.get(), block.size);
        ASSERT_TRUE(item.Build(&src.image, full, temp.get(), temp.size));
        for (int k = 0; k < 3; ++k) {
            const CImageBuffer* level = item.GetLevel(k);
            for (int y = 0; y < level->GetInnerHeight(); ++y)
                for (int x = 0; x < level->GetInnerWidth(); ++x)
                    ASSERT_EQ(level->GetInnerTopLeft(x, y)[0], 192) << "level " << k << " at " << x << ", " << y;
        }
        const CImageBuffer* proxy = item.GetProxy();
        for (int y = 0; y < proxy->GetInnerHeight(); ++y) {
            const auto* row = reinterpret_cast<const uint16_t*>(proxy->GetInnerTopLeft(0, y));
            for (int i = 0; i < 3 * proxy->GetInnerWidth(); ++i)
                ASSERT_TRUE(row[i] == 4095 || row[i] == 4094) << row[i] << " in row " << y;
        }
    }
}

// A source whose left half is black and right half white: every level is
// dark on the left and bright on the right, so the build reaches the whole
// width of each level and keeps the image's orientation.
TEST(PyramidCacheItem, LevelsFollowTheSource) {
    CImageBuffer src;
    src.SetFormatEx(64, 32, 0, ePixelFormat_RGB16, 32);
    for (int y = 0; y < 32; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(src.GetInnerTopLeft(0, y));
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) row[3 * x + c] = x < 32 ? 0 : 65535;
    }
    ExactBlock block(1 << 16), temp(1 << 16);
    CPyramidCacheItem item(block.get(), block.size);
    ASSERT_TRUE(item.Build(&src, true, temp.get(), temp.size));
    for (int k = 0; k < 3; ++k) {
        const CImageBuffer* level = item.GetLevel(k);
        const int w = level->GetInnerWidth();
        for (int y = 0; y < level->GetInnerHeight(); ++y) {
            EXPECT_LT(level->GetInnerTopLeft(0, y)[0], 16) << "level " << k;       // luma 1: log 0
            EXPECT_EQ(level->GetInnerTopLeft(w - 1, y)[0], 255) << "level " << k;  // luma 65535
        }
    }
}

// --- the dither ----------------------------------------------------------------

// The ordered-dither thresholds, row r % 8, column c % 8.
constexpr uint16_t kD[8][8] = {
    {2, 194, 50, 242, 14, 206, 62, 254},  {130, 66, 178, 114, 142, 78, 190, 126},
    {34, 226, 18, 210, 46, 238, 30, 222}, {162, 98, 146, 82, 174, 110, 158, 94},
    {10, 202, 58, 250, 6, 198, 54, 246},  {138, 74, 186, 122, 134, 70, 182, 118},
    {42, 234, 26, 218, 38, 230, 22, 214}, {170, 106, 154, 90, 166, 102, 150, 86},
};

struct DitherImages {
    CImageBuffer src, dst;
    DitherImages(int w, int h, uint16_t v) {
        src.SetFormatEx(w, h, 0, ePixelFormat_Gray16, 32);
        dst.SetFormatEx(w, h, 2, ePixelFormat_Gray8, 32);
        std::memset(dst.GetDataPtr(), 0x77, size_t(dst.GetTotalByteSize()));
        Fill(v);
    }
    void Fill(uint16_t v) {
        for (int y = 0; y < src.GetInnerHeight(); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(src.GetInnerTopLeft(0, y));
            for (int x = 0; x < src.GetInnerWidth(); ++x) row[x] = v;
        }
    }
    uint8_t At(int x, int y) const { return dst.GetInnerTopLeft(x, y)[0]; }
};

TEST(PyramidCacheItem, DitherOfExactLogs) {
    const struct {
        uint16_t sample;
        uint8_t expected;  // at every position of the 8 x 8 pattern
        const char* why;
    } cases[] = {
        {0, 0, "0 is taken as 1: log 0 plus at most 254"},
        {1, 0, "log 0 plus at most 254"},
        {2, 16, "log 4096"},
        {256, 128, "log 8 x 4096"},
        {32768, 240, "log 15 x 4096"},
        {65535, 255, "log 65535 plus at least 2 passes 65534: clamped, not wrapped to 0"},
    };
    for (const auto& c : cases) {
        DitherImages im(19, 17, c.sample);
        CPyramidCacheItem::Dither_log16u_8u(&im.src, &im.dst);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 19; ++x) ASSERT_EQ(im.At(x, y), c.expected) << c.why << " at " << x << ", " << y;
    }
}

// A flat log value 256 a + b comes out as a + 1 exactly where the threshold
// reaches 256 - b: with b = 128 that is the 32 positions whose threshold is
// 130 or more; over any 8 x 8 tile the outputs add up to 64 a + the number of
// thresholds (4 i + 2) at or above 256 - b, whatever b is.
TEST(PyramidCacheItem, DitherSpreadsTheFractionOverEachTile) {
    int tested = 0;
    for (uint32_t v = 3; v < 65535 && tested < 40; v += 997) {
        const uint32_t l = Nv::IC::ICPP::log2_16u(uint16_t(v));
        const uint32_t a = l >> 8, b = l & 255;
        if (l + 254 > 65534) continue;
        DitherImages im(16, 16, uint16_t(v));
        CPyramidCacheItem::Dither_log16u_8u(&im.src, &im.dst);
        uint32_t above = 0;
        for (uint32_t i = 0; i < 64; ++i) above += (4 * i + 2 + b >= 256) ? 1 : 0;
        for (int ty = 0; ty < 16; ty += 8)
            for (int tx = 0; tx < 16; tx += 8) {
                uint32_t sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const uint32_t out = im.At(tx + x, ty + y);
                        ASSERT_TRUE(out == a || out == a + 1) << "v " << v;
                        // Each position rounds up exactly when its threshold lifts l past the step.
                        ASSERT_EQ(out == a + 1, kD[y][x] + b >= 256) << "v " << v << " at " << x << ", " << y;
                        sum += out;
                    }
                EXPECT_EQ(sum, 64 * a + above) << "v " << v;
            }
        ++tested;
    }
    EXPECT_GT(tested, 30);
}

// Rows are counted up to the destination's inner height, columns up to the
// source's inner width; the destination's padding is not written.
TEST(PyramidCacheItem, DitherCoversDestinationRowsAndSourceColumns) {
    DitherImages im(12, 10, 2);
    im.src.SetInnerDim(9, 10);
    im.dst.SetInnerDim(12, 6);
    CPyramidCacheItem::Dither_log16u_8u(&im.src, &im.dst);
    im.dst.SetInnerDim(14, 10);  // look two columns and four rows further
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 14; ++x) EXPECT_EQ(im.At(x, y), (x < 9 && y < 6) ? 16 : 0x77) << x << ", " << y;
    for (int x = -2; x < 14; ++x) EXPECT_EQ(im.At(x, -1), 0x77);
}

// --- memory checks -----------------------------------------------------------

// Exact sizes for a 20 x 10 source (rows rounded up to 32 bytes, images to
// 256):
//   full:  block  20x10 gray8 512 + 10x5 256 + 5x3 256 + proxy 5x3 RGB16 256 = 1280
//          work   20x10 gray16 768 + 10x5 256 + 5x3 256 = 1280
//   half:  block  10x5 256 + 5x3 256 + 3x2 256 + proxy 3x2 256 = 1024
//          work   10x5 256 + 5x3 256 + 3x2 256 = 768, then the 10x5 RGB16 half 512 = 1280
TEST(PyramidCacheItem, MemoryChecks) {
    const struct {
        bool full;
        uint64_t block, temp;
        bool ok;
        const char* message;
    } cases[] = {
        {true, 1280, 1280, true, ""},
        {false, 1024, 1280, true, ""},
        {true, 1279, 1280, false, "Not enough memory for pyramid item"},
        {false, 1023, 1 << 20, false, "Not enough memory for pyramid item"},
        {true, 1 << 20, 1279, false, "Not enough memory for pyramid item tmp buffers"},
        {false, 1 << 20, 767, false, "Not enough memory for pyramid item tmp buffers"},
        {false, 1 << 20, 768, false, "Not enough memory for pyramid item tmp buffer"},
        {false, 1 << 20, 1279, false, "Not enough memory for pyramid item tmp buffer"},
        {true, 0, 0, false, "Not enough memory for pyramid item"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.full ? "full" : "half") << " block " << c.block << " temp " << c.temp);
        FlatSource src(20, 10, 300);
        ExactBlock block(c.block), temp(c.temp);
        CPyramidCacheItem item(block.get(), block.size);
        StdoutCapture out;
        const bool ok = item.Build(&src.image, c.full, temp.get(), temp.size);
        EXPECT_EQ(out.Finish(), c.message);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(item.IsBuilt(), c.ok);
        EXPECT_EQ(item.GetUsedDataSize(), c.ok ? c.block : 0u);
        if (!c.ok) {
            // Nothing to mistake for a pyramid, and nothing written.
            EXPECT_EQ(item.GetLevel(0), nullptr);
            EXPECT_EQ(item.GetProxy(), nullptr);
            for (uint64_t i = 0; i < block.size; ++i) ASSERT_EQ(block.get()[i], 0xEE);
            for (uint64_t i = 0; i < temp.size; ++i) ASSERT_EQ(temp.get()[i], 0xEE);
        }
    }
}

TEST(PyramidCacheItem, UnusableSourcesFailWithoutImages) {
    ExactBlock block(1 << 16), temp(1 << 16);
    CImageBuffer gray;
    gray.SetFormatEx(8, 8, 0, ePixelFormat_Gray16, 32);
    CImageBuffer empty;
    empty.SetFormatEx(0, 5, 0, ePixelFormat_RGB16, 32);
    const CImageBuffer* sources[] = {nullptr, &gray, &empty};
    for (const CImageBuffer* source : sources) {
        CPyramidCacheItem item(block.get(), block.size);
        EXPECT_FALSE(item.Build(source, true, temp.get(), temp.size));
        EXPECT_FALSE(item.IsBuilt());
        EXPECT_EQ(item.GetLevel(0), nullptr);
    }
}

// A rebuild that fails drops the pyramid built before: its pixels may
// already be overwritten, so it must not be handed on.
TEST(PyramidCacheItem, FailedRebuildLeavesNothingBuilt) {
    FlatSource src(20, 10, 300);
    ExactBlock block(1280), temp(1280);
    CPyramidCacheItem item(block.get(), block.size);
    ASSERT_TRUE(item.Build(&src.image, true, temp.get(), temp.size));
    StdoutCapture out;
    EXPECT_FALSE(item.Build(&src.image, false, temp.get(), 1000));
    EXPECT_EQ(out.Finish(), "Not enough memory for pyramid item tmp buffer");
    EXPECT_FALSE(item.IsBuilt());
    EXPECT_EQ(item.GetUsedDataSize(), 0u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(item.GetLevel(k), nullptr);
    EXPECT_EQ(item.GetProxy(), nullptr);
    // And a later build with enough memory works again.
    EXPECT_TRUE(item.Build(&src.image, false, temp.get(), temp.size));
    EXPECT_EQ(item.GetUsedDataSize(), 1024u);
}

TEST(PyramidCacheItem, DumpWritesLevelsThenProxy) {
    FlatSource src(20, 10, 300);
    ExactBlock block(1280), temp(1280);
    CPyramidCacheItem item(block.get(), block.size);
    ASSERT_TRUE(item.Build(&src.image, true, temp.get(), temp.size));
    std::vector<std::pair<const CImageBuffer*, std::string>> calls;
    item.Dump([&](const CImageBuffer* image, const char* name) {
        calls.emplace_back(image, name);
        return -1;
    });
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], std::make_pair(static_cast<const CImageBuffer*>(item.GetLevel(0)), std::string("Luma0.tif")));
    EXPECT_EQ(calls[1], std::make_pair(static_cast<const CImageBuffer*>(item.GetLevel(1)), std::string("Luma1.tif")));
    EXPECT_EQ(calls[2], std::make_pair(static_cast<const CImageBuffer*>(item.GetLevel(2)), std::string("Luma2.tif")));
    EXPECT_EQ(calls[3], std::make_pair(static_cast<const CImageBuffer*>(item.GetProxy()), std::string("RGB.tif")));
    EXPECT_THROW(item.Dump(CPyramidCacheItem::Writer()), std::bad_function_call);
}

// --- the cache -------------------------------------------------------------

TEST(PyramidCache, StartsEmptyWithRoomForOneItem) {
    CPyramidCache cache;
    EXPECT_EQ(cache.GetItemCount(), 0u);
    EXPECT_EQ(cache.GetCapacity(), 0u);
    EXPECT_EQ(cache.GetMaximumItems(), 1u);
    EXPECT_EQ(cache.GetUsedDataSize(), 0u);
    EXPECT_EQ(cache.Get(7), nullptr);
}

TEST(PyramidCache, AddKeepsACachedIdAndReplacesAnother) {
    ExactBlock block(4096);
    CPyramidCache cache;
    cache.SetBlock(block.get(), block.size);
    CPyramidCacheItem* first = cache.Add(7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetBlock(), block.get());
    EXPECT_EQ(first->GetBlockSize(), 4096u);
    EXPECT_EQ(cache.Get(7), first);

    EXPECT_EQ(cache.Add(7), nullptr);  // already cached: the item stays
    EXPECT_EQ(cache.Get(7), first);
    EXPECT_EQ(cache.GetItemCount(), 1u);

    CPyramidCacheItem* second = cache.Add(9);  // the one item is dropped first
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cache.Get(7), nullptr);
    EXPECT_EQ(cache.Get(9), second);
    EXPECT_EQ(second->GetBlock(), block.get());
    EXPECT_EQ(second->GetBlockSize(), 4096u);

    cache.Remove(9);
    EXPECT_EQ(cache.GetItemCount(), 0u);
    EXPECT_EQ(cache.Get(9), nullptr);
    cache.Remove(9);  // nothing left to remove
}

TEST(PyramidCache, BuildReusesTheItemAndRemovesItOnFailure) {
    FlatSource src(20, 10, 300);
    ExactBlock block(1280), temp(1280);
    CPyramidCache cache;
    cache.SetBlock(block.get(), block.size);

    CPyramidCacheItem* item = cache.Build(3, &src.image, true, temp.get(), temp.size);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsBuilt());
    EXPECT_EQ(cache.GetUsedDataSize(), 1280u);
    // A rebuild (say for another scale) keeps the same item.
    EXPECT_EQ(cache.Build(3, &src.image, false, temp.get(), temp.size), item);
    EXPECT_EQ(cache.GetUsedDataSize(), 1024u);

    StdoutCapture out;
    EXPECT_EQ(cache.Build(3, &src.image, true, temp.get(), 100), nullptr);
    EXPECT_EQ(out.Finish(), "Not enough memory for pyramid item tmp buffers");
    EXPECT_EQ(cache.Get(3), nullptr);  // the caller sees no pyramid, not a stale one
    EXPECT_EQ(cache.GetUsedDataSize(), 0u);

    // A failed first build of a new id leaves the cache empty as well.
    StdoutCapture out2;
    EXPECT_EQ(cache.Build(4, &src.image, true, temp.get(), 0), nullptr);
    out2.Finish();
    EXPECT_EQ(cache.GetItemCount(), 0u);
}

TEST(PyramidCache, NewBlockDropsTheItems) {
    ExactBlock a(1024), b(2048);
    CPyramidCache cache;
    cache.SetBlock(a.get(), a.size);
    cache.Add(1);
    cache.SetBlock(b.get(), b.size);
    EXPECT_EQ(cache.GetItemCount(), 0u);
    EXPECT_EQ(cache.GetCapacity(), 2048u);
    CPyramidCacheItem* item = cache.Add(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetBlock(), b.get());
}

}  // namespace
