// What the TIFF reader answers about the images of a file: geometry, image
// kinds, the DNG active area, where image data start, texts.
#include "container/TIFFRGBFile.h"

#include "runtime/MemoryAccessor.h"
#include "support/TiffWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace ostrel_test;

namespace {

// Fields are built in declaration order, so source wraps bytes only after the move has filled
// them; ok keeps the result of the directory walk, EXIF included.
struct Opened {
    explicit Opened(std::vector<uint8_t> b)
        : bytes(std::move(b)), source(bytes.data(), static_cast<uint32_t>(bytes.size())) {
        tiff.SetAccessor(&source);
        ok = tiff.ReadTagDirectory(true);
    }
    std::vector<uint8_t> bytes;
    MemoryAccessor source;
    CTIFFRGBFile tiff;
    bool ok = false;
};

// The photometric value the CFA cases write. ImageKinds shows that it makes a CFA image only with
// 16 bits and one sample.
constexpr uint16_t kCFA = 32803;

// A 4020 x 3010 CFA raw image (NewSubfileType 0, one 16-bit sample).
TiffIfd RawImage() {
    TiffIfd ifd;
    ifd.Image(0, 4020, 3010, 16, 1, kCFA);
    return ifd;
}

}  // namespace

// ActiveArea takes top, left, bottom, right, so 10, 20, 3010, 4020 gives left 20, top 10, width
// 4020 - 20 = 4000 and height 3010 - 10 = 3000. SHORT and LONG both work. These give false: a
// count other than four, a right edge past 4020, a bottom edge past 3010, an empty or reversed
// span, a RATIONAL, or no entry.
TEST(TIFFRGBFileImage, ActiveArea) {
    struct Case {
        const char* name;
        std::function<void(TiffIfd&)> add;
        bool ok;
        unsigned left, top, width, height;
    } cases[] = {
        {"SHORT", [](TiffIfd& i) { i.ActiveArea(10, 20, 3010, 4020, true); }, true, 20, 10, 4000, 3000},
        {"LONG", [](TiffIfd& i) { i.ActiveArea(10, 20, 3010, 4020); }, true, 20, 10, 4000, 3000},
        {"whole image", [](TiffIfd& i) { i.ActiveArea(0, 0, 3010, 4020); }, true, 0, 0, 4020, 3010},
        {"three values", [](TiffIfd& i) { i.Short(kTagActiveArea, {10, 20, 3010}); }, false, 0, 0, 0, 0},
        {"five values", [](TiffIfd& i) { i.Long(kTagActiveArea, {10, 20, 3010, 4020, 1}); }, false, 0, 0, 0, 0},
        {"right beyond the width", [](TiffIfd& i) { i.ActiveArea(10, 20, 3010, 4021); }, false, 0, 0, 0, 0},
        {"bottom beyond the height", [](TiffIfd& i) { i.ActiveArea(10, 20, 3011, 4020); }, false, 0, 0, 0, 0},
        {"empty width", [](TiffIfd& i) { i.ActiveArea(10, 20, 3010, 20); }, false, 0, 0, 0, 0},
        {"right left of left", [](TiffIfd& i) { i.ActiveArea(10, 30, 3010, 20); }, false, 0, 0, 0, 0},
        {"bottom above top", [](TiffIfd& i) { i.ActiveArea(3000, 20, 10, 4020); }, false, 0, 0, 0, 0},
        {"RATIONAL", [](TiffIfd& i) { i.Rational(kTagActiveArea, {{1, 1}, {1, 1}, {2, 1}, {2, 1}}); }, false, 0, 0, 0, 0},
        {"absent", [](TiffIfd&) {}, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            TiffIfd raw = RawImage();
            c.add(raw);
            Opened f(TiffWriter(big).Write({raw}));
            ASSERT_TRUE(f.ok);
            // Each output starts at 7, so a sum of 28 after a failure shows that none was written.
            unsigned left = 7, top = 7, width = 7, height = 7;
            EXPECT_EQ(f.tiff.GetActiveArea(left, top, width, height), c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(left, c.left) << c.name;
                EXPECT_EQ(top, c.top) << c.name;
                EXPECT_EQ(width, c.width) << c.name;
                EXPECT_EQ(height, c.height) << c.name;
            } else {
                EXPECT_EQ(left + top + width + height, 28u) << c.name << ": outputs changed";
            }
        }
    }
}

// GetActiveArea looks only at the full image, here the raw SubIFD numbered 2, so the area in the
// preview's IFD is not used.
TEST(TIFFRGBFileImage, ActiveAreaOfTheFullImageOnly) {
    // The area sits in the preview IFD; the raw image in the SubIFD has none.
    TiffIfd preview;
    preview.Image(0, 640, 480, 8, 3, 2).ActiveArea(0, 0, 480, 640).SubIfds({RawImage()});
    Opened f(TiffWriter(false).Write({preview}));
    ASSERT_EQ(f.tiff.GetFullImageIFD(), 2u);
    unsigned l, t, w, h;
    EXPECT_FALSE(f.tiff.GetActiveArea(l, t, w, h));
}

// Kinds follow photometric, bits and samples. The CFA value and 34892 count as CFA only with 16
// bits and one sample, grey needs 8 or 16 bits, and IsRGBImage is asked of IFD 1. With no
// photometric entry, nothing matches.
TEST(TIFFRGBFileImage, ImageKinds) {
    struct Case {
        const char* name;
        std::function<TiffIfd()> make;
        bool grey, cfa, rgb;
    } cases[] = {
        {"CFA", [] { return RawImage(); }, false, true, false},
        {"LinearRaw", [] { TiffIfd i; i.Image(0, 8, 8, 16, 1, 34892); return i; }, false, true, false},
        {"CFA of 12 bits", [] { TiffIfd i; i.Image(0, 8, 8, 12, 1, kCFA); return i; }, false, false, false},
        {"CFA with two samples", [] { TiffIfd i; i.Image(0, 8, 8, 16, 2, kCFA); return i; }, false, false, false},
        {"grey 8 bits", [] { TiffIfd i; i.Image(0, 8, 8, 8, 1, 1); return i; }, true, false, false},
        {"grey 16 bits", [] { TiffIfd i; i.Image(0, 8, 8, 16, 1, 1); return i; }, true, false, false},
        {"grey 12 bits", [] { TiffIfd i; i.Image(0, 8, 8, 12, 1, 1); return i; }, false, false, false},
        {"RGB", [] { TiffIfd i; i.Image(0, 8, 8, 8, 3, 2); return i; }, false, false, true},
        {"no photometric",
         [] { TiffIfd i; i.Long(kTagNewSubfileType, {0}).Short(kTagBitsPerSample, {8}).Short(kTagSamplesPerPixel, {3}); return i; },
         false, false, false},
        // A photometric value that cannot be read counts as grey (and RGB).
        {"unreadable photometric",
         [] { TiffIfd i; i.Long(kTagNewSubfileType, {0}).Short(kTagBitsPerSample, {8}).Short(kTagSamplesPerPixel, {3}).Ascii(kTagPhotometric, "x"); return i; },
         true, false, true},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            Opened f(TiffWriter(big).Write({c.make()}));
            ASSERT_TRUE(f.ok) << c.name;
            EXPECT_EQ(f.tiff.IsGrayscaleImage(), c.grey) << c.name;
            EXPECT_EQ(f.tiff.IsCFAImage(), c.cfa) << c.name;
            EXPECT_EQ(f.tiff.IsRGBImage(1), c.rgb) << c.name;
        }
    }
}

// The raw SubIFD is the full image (4020 x 3010), IFD 1 the preview (640 x 480), and the
// NewSubfileType 65537 IFD the thumbnail (160 x 120); each size getter answers from its own IFD.
TEST(TIFFRGBFileImage, SizesOfTheThreeImages) {
    for (bool big : {false, true}) {
        TiffIfd thumbnail, preview;
        thumbnail.Image(65537, 160, 120, 8, 3, 2);
        preview.Image(0, 640, 480, 8, 3, 2).SubIfds({RawImage()});
        Opened f(TiffWriter(big).Write({preview, thumbnail}));
        ASSERT_TRUE(f.ok);
        unsigned short w = 0, h = 0;
        EXPECT_TRUE(f.tiff.GetWidth(w) && f.tiff.GetHeight(h));
        EXPECT_EQ(w, 4020);
        EXPECT_EQ(h, 3010);
        EXPECT_TRUE(f.tiff.GetPreviewWidth(w) && f.tiff.GetPreviewHeight(h));
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        EXPECT_TRUE(f.tiff.GetThumbnailWidth(w) && f.tiff.GetThumbnailHeight(h));
        EXPECT_EQ(w, 160);
        EXPECT_EQ(h, 120);
        unsigned short bits = 0;
        EXPECT_TRUE(f.tiff.GetBitsPerSample(bits));  // the preview's, three SHORTs
        EXPECT_EQ(bits, 8);
    }
    {
        // No preview or thumbnail: their sizes are not there; sizes and bits
        // come from IFD 1 when there is no full image either.
        TiffIfd only;
        only.Long(kTagImageWidth, {50}).Long(kTagImageLength, {40}).Short(kTagBitsPerSample, {12});
        Opened f(TiffWriter(false).Write({only}));
        unsigned short w = 0, bits = 0;
        EXPECT_FALSE(f.tiff.GetPreviewWidth(w));
        EXPECT_FALSE(f.tiff.GetThumbnailWidth(w));
        EXPECT_TRUE(f.tiff.GetWidth(w));
        EXPECT_EQ(w, 50);
        EXPECT_TRUE(f.tiff.GetBitsPerSample(bits));
        EXPECT_EQ(bits, 12);
    }
}

// With one strip, three strips or tiles, both calls give the offset of the first image data the
// writer placed. With no strips or tiles, they give 8 for this file.
TEST(TIFFRGBFileImage, FirstStripOffsets) {
    TiffIfd one = RawImage(), several = RawImage(), tiled = RawImage(), none = RawImage();
    one.Strips({{1, 2, 3, 4}}, 3010);
    several.Strips({{1, 2}, {3, 4}, {5, 6}}, 1000);
    tiled.Tiles(256, 256, {{9, 9}, {8, 8}});
    for (bool big : {false, true}) {
        struct Case {
            const char* name;
            TiffIfd ifd;
            bool hasData;
        } cases[] = {{"one strip", one, true}, {"three strips", several, true}, {"tiles", tiled, true}, {"none", none, false}};
        for (const auto& c : cases) {
            TiffLayout layout;
            Opened f(TiffWriter(big).Write({c.ifd}, &layout));
            const unsigned expected = c.hasData ? layout.ifds[0].stripData : 8;
            EXPECT_EQ(f.tiff.GetOffsetToFirstStrip(1), expected) << c.name;
            EXPECT_EQ(f.tiff.GetOffsetToFullImage(), expected) << c.name;
        }
    }
}

// Samples16 stores the samples in the file's byte order, and ReadImageData must hand them back as
// host uint16_t values. The image info is fetched and set back before GotoFrameStart places the
// source at the strip data, and only then is data read.
TEST(TIFFRGBFileImage, ReadsImageDataInHostOrder) {
    const std::vector<uint16_t> samples = {0x0102, 0x0304, 0xA0B0};
    for (bool big : {false, true}) {
        TiffIfd raw;
        raw.Image(0, 3, 1, 16, 1, kCFA).Strips({Samples16(samples, big)}, 1);
        Opened f(TiffWriter(big).Write({raw}));
        TIFFImageInfo info;
        ASSERT_TRUE(f.tiff.GetImageInfo(&info));
        EXPECT_EQ(info.bitsPerSample, 16);
        f.tiff.SetImageInfo(&info);
        ASSERT_TRUE(f.tiff.GotoFrameStart());
        uint16_t out[3] = {};
        ASSERT_TRUE(f.tiff.ReadImageData(reinterpret_cast<unsigned char*>(out), sizeof out));
        EXPECT_EQ(std::vector<uint16_t>(out, out + 3), samples) << big;
        // Nothing more to read.
        EXPECT_FALSE(f.tiff.ReadImageData(reinterpret_cast<unsigned char*>(out), 2));
    }
}

TEST(TIFFRGBFileImage, PositioningFailures) {
    TiffIfd raw = RawImage();
    raw.Strips({{1, 2}}, 3010);
    TiffLayout layout;
    const auto good = TiffWriter(false).Write({raw}, &layout);
    // StripOffsets is the 7th entry (254 256 257 258 262 273 ...).
    const size_t stripValue = layout.ifds[0].offset + 2 + 12 * 5 + 8;
    // Zero, exactly the file size, 0x7FFFFFFF and a value that is negative as a signed 32-bit
    // position all leave the directory readable, yet GotoFrameStart must fail.
    for (uint32_t bad : {0u, static_cast<uint32_t>(good.size()), 0x7FFFFFFFu, 0x80000010u}) {
        auto bytes = good;
        PatchU32(bytes, stripValue, bad, false);
        Opened f(bytes);
        ASSERT_TRUE(f.ok);
        EXPECT_FALSE(f.tiff.GotoFrameStart()) << bad;
    }
    Opened f(good);
    EXPECT_TRUE(f.tiff.GotoFrameStart());
    // On success the source sits at the strip data. With no preview or thumbnail their Goto calls
    // fail, and so does a reader with no accessor bound.
    EXPECT_EQ(f.source.GetPosition(), layout.ifds[0].stripData);
    EXPECT_FALSE(f.tiff.GotoPreviewStart());
    EXPECT_FALSE(f.tiff.GotoThumbnailStart());
    CTIFFRGBFile unbound;
    EXPECT_FALSE(unbound.GotoFrameStart());
}

// The preview's 48 bytes are 4 x 4 x 3 samples and the thumbnail's 12 are 2 x 2 x 3. With separate
// data the thumbnail is unique, and each Goto call lands on its own strip.
TEST(TIFFRGBFileImage, ThumbnailIsUniqueOnlyWithItsOwnData) {
    TiffIfd preview, thumbnail;
    preview.Image(0, 4, 4, 8, 3, 2).Strips({std::vector<uint8_t>(48, 1)}, 4);
    thumbnail.Image(65537, 2, 2, 8, 3, 2).Strips({std::vector<uint8_t>(12, 2)}, 2);
    {
        TiffLayout layout;
        Opened f(TiffWriter(false).Write({preview, thumbnail}, &layout));
        EXPECT_TRUE(f.tiff.ThumbnailIsUnique());
        ASSERT_TRUE(f.tiff.GotoThumbnailStart());
        EXPECT_EQ(f.source.GetPosition(), layout.ifds[1].stripData);
        ASSERT_TRUE(f.tiff.GotoPreviewStart());
        EXPECT_EQ(f.source.GetPosition(), layout.ifds[0].stripData);
    }
    {
        // The thumbnail's strip offset patched onto the preview's data.
        TiffLayout layout;
        auto bytes = TiffWriter(false).Write({preview, thumbnail}, &layout);
        // The same arithmetic on the thumbnail IFD: the entry count, five entries, then the
        // StripOffsets value word.
        const size_t stripValue = layout.ifds[1].offset + 2 + 12 * 5 + 8;  // 254 256 257 258 262 273
        PatchU32(bytes, stripValue, layout.ifds[0].stripData, false);
        Opened f(bytes);
        EXPECT_FALSE(f.tiff.ThumbnailIsUnique());
    }
}

// Each getter copies its ASCII entry into the caller's buffer; a file without a Make entry gives
// false.
TEST(TIFFRGBFileImage, Texts) {
    for (bool big : {false, true}) {
        TiffIfd ifd;
        ifd.Ascii(kTagMake, "Maker").Ascii(kTagModel, "Model 9").Ascii(kTagImageDescription, "abc");
        Opened f(TiffWriter(big).Write({ifd}));
        char text[256];
        EXPECT_TRUE(f.tiff.GetMaker(text));
        EXPECT_STREQ(text, "Maker");
        EXPECT_TRUE(f.tiff.GetModel(text));
        EXPECT_STREQ(text, "Model 9");
        EXPECT_TRUE(f.tiff.GetImageDescription(text));
        EXPECT_STREQ(text, "abc");
    }
    Opened f(TiffWriter(false).Write({RawImage()}));
    char text[256];
    EXPECT_FALSE(f.tiff.GetMaker(text));
}

TEST(TIFFRGBFileImage, ReadValueAndSwaps) {
    // EndianSwap reverses the byte order of a 32-bit or a 16-bit value.
    EXPECT_EQ(CTIFFRGBFile::EndianSwap(0x01020304u), 0x04030201u);
    EXPECT_EQ(CTIFFRGBFile::EndianSwap(static_cast<unsigned short>(0x0102)), 0x0201);
    for (bool big : {false, true}) {
        Opened f(TiffWriter(big).Write({RawImage()}));
        // Offset 4 is the header's first-IFD field and offset 2 the magic number. ReadValue
        // converts from the file's byte order, giving 8 and 42 in both files. After SetOffset(-2),
        // a 4-byte read with two bytes left fails and leaves value untouched.
        ASSERT_TRUE(f.source.SetOffset(4));
        unsigned value = 0;
        EXPECT_TRUE(f.tiff.ReadValue(value));
        EXPECT_EQ(value, 8u);  // the first IFD offset
        ASSERT_TRUE(f.source.SetOffset(2));
        unsigned short magic = 0;
        EXPECT_TRUE(f.tiff.ReadValue(magic));
        EXPECT_EQ(magic, 42);
        ASSERT_TRUE(f.source.SetOffset(-2));
        value = 77;
        EXPECT_FALSE(f.tiff.ReadValue(value));  // two bytes left
        EXPECT_EQ(value, 77u);
    }
}
