// Walking TIFF directories: header checks, entry limits, SubIFDs, EXIF, the
// image roles, lookups, and files that loop or end early. Inputs come from
// the independent test writer.
#include "container/TIFFRGBFile.h"

#include "runtime/FileAccessor.h"
#include "runtime/MemoryAccessor.h"
#include "support/TempDir.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ostrel_test;

namespace {

// A file in memory with a reader bound to it.
struct Opened {
    explicit Opened(std::vector<uint8_t> b)
        : bytes(std::move(b)), source(bytes.data(), static_cast<uint32_t>(bytes.size())) {
        tiff.SetAccessor(&source);
    }
    bool Read(bool withExif = true) { return tiff.ReadTagDirectory(withExif); }
    // IFD numbers of the entries with this tag, from the last read to the first.
    std::vector<unsigned> IfdsOf(unsigned short tag) {
        std::vector<unsigned> out;
        for (auto* e = tiff.FindTag(tag); e; e = tiff.FindNextTag()) out.push_back(e->m_IFDNumber);
        return out;
    }
    std::vector<uint8_t> bytes;
    MemoryAccessor source;
    CTIFFRGBFile tiff;
};

// An IFD with NewSubfileType and SamplesPerPixel only (roles need no more).
TiffIfd Role(uint32_t kind, uint16_t samples) {
    TiffIfd ifd;
    ifd.Long(kTagNewSubfileType, {kind}).Short(kTagSamplesPerPixel, {samples});
    return ifd;
}

// An IFD marked by a private tag holding `id`, to see which IFDs were read.
TiffIfd Marked(uint16_t id) {
    TiffIfd ifd;
    ifd.Short(40000, {id});
    return ifd;
}

}  // namespace

TEST(TIFFRGBFile, RefusesBadHeaders) {
    struct Case {
        const char* name;
        uint16_t magic;
        uint32_t firstOffset;  // patched in; 1 keeps the written one
        size_t keep;           // bytes kept; 0 keeps all
    } cases[] = {
        {"first offset 0", 42, 0, 0},
        {"first offset 0x0bad0bad", 42, 0x0bad0bad, 0},
        {"magic 43", 43, 1, 0},
        {"first offset past the end", 42, 0xFFFFFFF0u, 0},
        {"first offset negative as a signed position", 42, 0x80000008u, 0},
        {"header cut after 3 bytes", 42, 1, 3},
        {"header cut after 7 bytes", 42, 1, 7},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            auto bytes = TiffWriter(big).Write({Role(0, 1)}, nullptr, c.magic);
            if (c.firstOffset != 1) PatchU32(bytes, 4, c.firstOffset, big);
            if (c.keep) bytes.resize(c.keep);
            Opened f(bytes);
            EXPECT_FALSE(f.Read()) << c.name << (big ? " (big-endian)" : "");
        }
    }
}

TEST(TIFFRGBFile, ReadsEntriesInEitherByteOrder) {
    for (bool big : {false, true}) {
        TiffIfd ifd = Role(0, 1);
        ifd.Long(kTagImageWidth, {4020}).Short(kTagImageLength, {3010});
        Opened f(TiffWriter(big).Write({ifd}));
        ASSERT_TRUE(f.Read());
        EXPECT_EQ(f.tiff.IsBigEndian(), big);
        ASSERT_EQ(f.tiff.GetEntryCount(), 4u);
        const CDirectoryEntry& width = f.tiff.GetEntry(1);  // sorted: 254, 256, 257, 277
        EXPECT_EQ(width.m_Tag, kTagImageWidth);
        EXPECT_EQ(width.m_Type, kTiffTypeLong);
        EXPECT_EQ(width.m_Count, 1u);
        EXPECT_EQ(width.m_ValueOrOffset, 4020u);
        EXPECT_EQ(width.m_IFDNumber, 1u);
        EXPECT_EQ(width.m_Position, 8u + 2u + 12u);
        unsigned short h = 0;
        EXPECT_TRUE(f.tiff.GetHeight(h));
        EXPECT_EQ(h, 3010);
    }
}

TEST(TIFFRGBFile, EntryLimits) {
    auto ifdWith = [](unsigned entries) {
        TiffIfd ifd;
        for (unsigned i = 0; i < entries; ++i) ifd.Short(static_cast<uint16_t>(1000 + i), {static_cast<uint16_t>(i)});
        return ifd;
    };
    {
        Opened f(TiffWriter(false).Write({ifdWith(256)}));
        EXPECT_TRUE(f.Read());
        EXPECT_EQ(f.tiff.GetEntryCount(), 256u);
    }
    {
        Opened f(TiffWriter(true).Write({ifdWith(257)}));
        EXPECT_FALSE(f.Read());
    }
    {
        // 300 entries over three IFDs and a fourth IFD behind them: the first
        // 256 are kept, and the walk still finds its way along the chain.
        TiffIfd last;
        last.Short(kTagSamplesPerPixel, {1});
        Opened f(TiffWriter(false).Write({ifdWith(100), ifdWith(100), ifdWith(100), last}));
        ASSERT_TRUE(f.Read());
        EXPECT_EQ(f.tiff.GetEntryCount(), 256u);
        EXPECT_EQ(f.tiff.GetEntry(255).m_Tag, 1055);
        EXPECT_EQ(f.tiff.GetEntry(255).m_IFDNumber, 3u);
    }
}

TEST(TIFFRGBFile, AssignsImageRoles) {
    struct Case {
        const char* name;
        std::vector<TiffIfd> chain;
        unsigned full, preview, thumbnail;
    } cases[] = {
        {"main preview with a raw SubIFD", {Role(0, 3).SubIfds({Role(0, 1)})}, 2, 1, 0},
        {"a lone thumbnail becomes the preview", {Role(1, 3)}, 0, 1, 0},
        {"full image then two reduced images", {Role(0, 1), Role(1, 3), Role(1, 3)}, 1, 2, 3},
        {"65537 thumbnail", {Role(0, 3), Role(65537, 3)}, 0, 1, 2},
        {"first full image in file order wins", {Role(0, 1), Role(0, 1)}, 1, 0, 0},
        {"no samples per pixel: fall-back", {TiffIfd().Long(kTagNewSubfileType, {0})}, 1, 0, 0},
        // Thumbnail IFD with the raw image and a preview as SubIFDs: the list
        // is taken from its end, so the preview is IFD 2 and the raw IFD 3.
        {"DNG layout", {Role(1, 3).SubIfds({Role(0, 1), Role(1, 3)})}, 3, 1, 2},
        {"no NewSubfileType at all", {TiffIfd().Short(kTagSamplesPerPixel, {1})}, 0, 0, 0},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            Opened f(TiffWriter(big).Write(c.chain));
            ASSERT_TRUE(f.Read()) << c.name;
            EXPECT_EQ(f.tiff.GetFullImageIFD(), c.full) << c.name;
            EXPECT_EQ(f.tiff.GetPreviewIFD(), c.preview) << c.name;
            EXPECT_EQ(f.tiff.GetThumbnailIFD(), c.thumbnail) << c.name;
        }
    }
}

TEST(TIFFRGBFile, SubIfdArraysAreFollowedUpToTen) {
    for (bool big : {false, true}) {
        std::vector<TiffIfd> children;
        for (uint16_t i = 0; i < 12; ++i) children.push_back(Marked(i));
        TiffIfd main = Marked(100);
        main.SubIfds(children);
        Opened f(TiffWriter(big).Write({main}));
        ASSERT_TRUE(f.Read());
        // The main IFD and the first ten children, the last of them first.
        std::vector<uint16_t> seen;
        for (unsigned i = 0; i < f.tiff.GetEntryCount(); ++i)
            if (f.tiff.GetEntry(i).m_Tag == 40000) seen.push_back(static_cast<uint16_t>(f.tiff.GetEntry(i).m_ValueOrOffset));
        EXPECT_EQ(seen, (std::vector<uint16_t>{100, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    }
}

TEST(TIFFRGBFile, SubIfdArrayOutsideTheFileIsRefused) {
    TiffIfd main = Marked(1);
    main.SubIfds({Marked(2), Marked(3)});
    TiffLayout layout;
    auto bytes = TiffWriter(false).Write({main}, &layout);
    // The SubIFDs entry is the first (330 < 40000): point its array past the end.
    PatchU32(bytes, layout.ifds[0].offset + 2 + 8, static_cast<uint32_t>(bytes.size()) - 4, false);
    Opened f(bytes);
    EXPECT_FALSE(f.Read());
}

TEST(TIFFRGBFile, ReadsTheExifDirectoryAsNumberTen) {
    for (bool big : {false, true}) {
        TiffIfd exif;
        exif.Short(34855, {400}).Ascii(36867, "2024:01:02 03:04:05");
        TiffIfd main = Role(0, 1);
        main.Exif(exif);
        {
            Opened f(TiffWriter(big).Write({main}));
            ASSERT_TRUE(f.Read(true));
            EXPECT_EQ(f.IfdsOf(34855), (std::vector<unsigned>{10}));
            EXPECT_EQ(f.tiff.FindTag(34855, 10)->m_ValueOrOffset, 400u);
        }
        {
            Opened f(TiffWriter(big).Write({main}));
            ASSERT_TRUE(f.Read(false));
            EXPECT_EQ(f.tiff.FindTag(34855), nullptr);
        }
    }
}

TEST(TIFFRGBFile, ExifPointerFaults) {
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t offset;  // 0: the real EXIF IFD
        bool readable;
    } cases[] = {
        {"LONG pointer", kTiffTypeLong, 0, true},
        {"IFD-typed pointer", kTiffTypeIfd, 0, true},
        {"ASCII pointer", kTiffTypeAscii, 0, false},
        {"pointer past the end", kTiffTypeLong, 0x7FFFFFF0u, false},
        {"pointer to the last byte", kTiffTypeLong, 1, false},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            TiffIfd exif;
            exif.Short(34855, {400});
            TiffIfd main = Role(0, 1);
            main.Exif(exif);
            TiffLayout layout;
            auto bytes = TiffWriter(big).Write({main}, &layout);
            const size_t entry = layout.ifds[0].offset + 2 + 12 * 2;  // 254, 277, 34665
            PatchU16(bytes, entry + 2, c.type, big);
            if (c.offset) PatchU32(bytes, entry + 8, c.offset == 1 ? static_cast<uint32_t>(bytes.size()) - 1 : c.offset, big);
            Opened f(bytes);
            EXPECT_EQ(f.Read(true), c.readable) << c.name;
            if (c.readable) {
                EXPECT_NE(f.tiff.FindTag(34855, 10), nullptr) << c.name;
            }
        }
    }
}

TEST(TIFFRGBFile, FindTagSearchesFromTheLastEntry) {
    TiffIfd a = Marked(1), b = Marked(2), c = Marked(3);
    Opened f(TiffWriter(false).Write({a, b, c}));
    ASSERT_TRUE(f.Read());
    EXPECT_EQ(f.IfdsOf(40000), (std::vector<unsigned>{3, 2, 1}));
    EXPECT_EQ(f.tiff.FindNextTag(), nullptr);  // stays at the end
    ASSERT_NE(f.tiff.FindTag(40000, 2), nullptr);
    EXPECT_EQ(f.tiff.FindTag(40000, 2)->m_ValueOrOffset, 2u);
    EXPECT_EQ(f.tiff.FindTag(40000, 4), nullptr);
    EXPECT_EQ(f.tiff.FindTag(40001), nullptr);
    EXPECT_EQ(f.tiff.FindNextTag(), nullptr);
}

// Chains and SubIFD lists that point back to a directory already read end
// there; every directory is read once and the file stays readable.
TEST(TIFFRGBFile, LoopsEnd) {
    struct Case {
        const char* name;
        int from;  // layout IFD whose next field is patched
        int to;    // layout IFD it is pointed at
        bool subIfd;  // patch the first IFD's SubIFDs entry instead
    } cases[] = {
        {"IFD pointing at itself", 0, 0, false},
        {"second IFD back to the first", 2, 0, false},
        {"SubIFD's next back to its parent", 1, 0, false},
        {"SubIFD's next to itself", 1, 1, false},
        {"SubIFDs entry naming the parent", 0, 0, true},
    };
    for (bool big : {false, true}) {
        for (const auto& c : cases) {
            TiffIfd first = Marked(1);
            first.SubIfds({Marked(2)});
            TiffLayout layout;
            auto bytes = TiffWriter(big).Write({first, Marked(3)}, &layout);
            ASSERT_EQ(layout.ifds.size(), 3u);  // first, its SubIFD, second
            if (c.subIfd)
                PatchU32(bytes, layout.ifds[0].offset + 2 + 8, layout.ifds[c.to].offset, big);
            else
                PatchU32(bytes, layout.ifds[c.from].nextField, layout.ifds[c.to].offset, big);
            Opened f(bytes);
            ASSERT_TRUE(f.Read()) << c.name;
            const auto ifds = f.IfdsOf(40000);
            std::vector<unsigned> sorted(ifds.rbegin(), ifds.rend());
            for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i + 1) << c.name;  // each read once
            EXPECT_LE(ifds.size(), 3u) << c.name;
        }
    }
}

TEST(TIFFRGBFile, ChainLengthIsBounded) {
    for (unsigned length : {CTIFFRGBFile::kMaxDirectories, CTIFFRGBFile::kMaxDirectories + 1}) {
        std::vector<TiffIfd> chain(length);  // empty IFDs: they use no table room
        Opened f(TiffWriter(false).Write(chain));
        EXPECT_EQ(f.Read(), length <= CTIFFRGBFile::kMaxDirectories) << length;
    }
}

// Every prefix of a file: the walk fails exactly when a directory it needs is
// cut, and never reads outside the data.
TEST(TIFFRGBFile, TruncatedFiles) {
    for (bool big : {false, true}) {
        TiffIfd exif;
        exif.Short(34855, {400}).Short(34850, {2});
        TiffIfd main = Role(0, 1);
        main.Ascii(kTagImageDescription, "a description").Exif(exif);
        TiffLayout layout;
        const auto bytes = TiffWriter(big).Write({main, Role(1, 3)}, &layout);
        // Chain IFDs are needed up to their next field, the EXIF IFD up to its
        // last entry.
        size_t needed = 0;
        for (size_t i = 0; i < layout.ifds.size(); ++i)
            needed = std::max<size_t>(needed, layout.ifds[i].nextField + (i == 1 ? 0 : 4));
        for (size_t len = 0; len <= bytes.size(); ++len) {
            Opened f(std::vector<uint8_t>(bytes.begin(), bytes.begin() + len));
            EXPECT_EQ(f.Read(), len >= needed) << "length " << len << (big ? " big" : " little");
        }
    }
}

TEST(TIFFRGBFile, TruncatedFileSourceGivesFalseNotAnException) {
    TiffIfd main = Role(0, 1);
    main.Short(kTagImageLength, {10});
    auto bytes = TiffWriter(true).Write({main, Role(1, 3)});
    bytes.resize(bytes.size() - 6);  // into the second IFD
    TempDir dir;
    const std::string path = dir.File("cut.tif");
    ostrel_test::WriteFile(path, bytes);
    FileAccessor source(path, false);
    CTIFFRGBFile tiff;
    tiff.SetAccessor(&source);
    bool ok = true;
    EXPECT_NO_THROW(ok = tiff.ReadTagDirectory(true));
    EXPECT_FALSE(ok);
    // The first IFD's three entries and the one whole entry of the second are kept.
    EXPECT_EQ(tiff.GetEntryCount(), 4u);
}

TEST(TIFFRGBFile, OpenFileFillsTheImageDescription) {
    TiffIfd main;
    main.Image(0, 640, 480, 8, 3, 2);
    Opened f(TiffWriter(true).Write({main}));
    TIFFImageInfo info;
    ASSERT_TRUE(f.tiff.OpenFile(&f.source, &info));
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.samplesPerPixel, 3);
    EXPECT_EQ(info.xResolutionNumerator, 300u);
    EXPECT_EQ(info.xResolutionDenominator, 1u);
    EXPECT_EQ(info.resolutionUnit, 2);
    EXPECT_EQ(info.bigEndian, 1);
    EXPECT_EQ(f.tiff.m_TiffFormatOffset, 0u);
}
