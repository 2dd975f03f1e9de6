// Typed reads of single TIFF directory entries: byte-order conversion of the
// value word and of the data, texts, and the failures for data that are not
// there.
#include "container/DirectoryEntry.h"
#include "container/TIFFRGBFile.h"

#include "runtime/MemoryAccessor.h"
#include "support/TiffWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

using namespace ostrel_test;

namespace {

// The generated files put the field under test under this tag, and Entry looks it up by it.
constexpr uint16_t kTag = 40000;

// Holds a generated file and the reader walking it. Fields are built in declaration order, so
// bytes is filled by the move before source takes bytes.data() and bytes.size(); swapping the two
// fields would build source over an empty vector. Tests pass source back into GetData and the
// other entry reads, which fetch out-of-line data through it.
struct Opened {
    explicit Opened(std::vector<uint8_t> b)
        : bytes(std::move(b)), source(bytes.data(), static_cast<uint32_t>(bytes.size())) {
        // The accessor must be bound before the walk, which reads through it; the true argument
        // also takes in the EXIF directory, and ok keeps the result for the tests to assert.
        tiff.SetAccessor(&source);
        ok = tiff.ReadTagDirectory(true);
    }
    CDirectoryEntry* Entry() { return tiff.FindTag(kTag); }
    std::vector<uint8_t> bytes;
    MemoryAccessor source;
    CTIFFRGBFile tiff;
    bool ok = false;
};

// Expected bytes are the values' own memory image in host byte order, which is what GetData must
// produce whatever the file's order; e.g. HostBytes<uint16_t>({0x0102}) is {0x02, 0x01} on a
// little-endian host.
template <typename T>
std::vector<uint8_t> HostBytes(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Both byte orders of a 16-bit value, for hand-made raw fields.
std::vector<uint8_t> Raw16(uint16_t v, bool big) {
    return big ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
}
std::vector<uint8_t> Raw32(uint32_t v, bool big) {
    std::vector<uint8_t> out(4);
    // Byte i takes bits 24 - 8i for big-endian and 8i for little-endian, so 0x11223344 becomes 11
    // 22 33 44 or 44 33 22 11.
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
    return out;
}

}  // namespace

// Every type, in place and out of line, reads as the same host values from a
// little-endian and from a big-endian file.
TEST(CDirectoryEntry, GetDataDeliversHostOrderInBothFiles) {
    // add gets the byte order only for raw fields (SSHORT, IFD), which must be laid out by hand in
    // that order. host is the exact GetData result, and its size is also the expected GetDataSize,
    // e.g. three RATIONALs give 3 x 8 = 24 bytes.
    struct Case {
        const char* name;
        std::function<void(TiffIfd&, bool big)> add;
        std::vector<uint8_t> host;
    } cases[] = {
        {"one SHORT", [](TiffIfd& i, bool) { i.Short(kTag, {0x0102}); }, HostBytes<uint16_t>({0x0102})},
        {"two SHORTs in place", [](TiffIfd& i, bool) { i.Short(kTag, {1, 0xABCD}); }, HostBytes<uint16_t>({1, 0xABCD})},
        {"three SHORTs", [](TiffIfd& i, bool) { i.Short(kTag, {1, 2, 0x0304}); }, HostBytes<uint16_t>({1, 2, 0x0304})},
        {"one LONG", [](TiffIfd& i, bool) { i.Long(kTag, {0x01020304}); }, HostBytes<uint32_t>({0x01020304})},
        {"two LONGs", [](TiffIfd& i, bool) { i.Long(kTag, {7, 0xDEADBEEF}); }, HostBytes<uint32_t>({7, 0xDEADBEEF})},
        {"one SSHORT", [](TiffIfd& i, bool big) { i.RawField(kTag, kTiffTypeSShort, 1, Raw16(0xFFFE, big)); },
         HostBytes<int16_t>({-2})},
        {"one SLONG", [](TiffIfd& i, bool) { i.SLong(kTag, {-5}); }, HostBytes<int32_t>({-5})},
        {"one FLOAT", [](TiffIfd& i, bool) { i.Float(kTag, {1.5f}); }, HostBytes<float>({1.5f})},
        {"one DOUBLE", [](TiffIfd& i, bool) { i.Double(kTag, {3.25}); }, HostBytes<double>({3.25})},
        {"three RATIONALs", [](TiffIfd& i, bool) { i.Rational(kTag, {{1, 2}, {3, 4}, {0x01020304, 5}}); },
         HostBytes<uint32_t>({1, 2, 3, 4, 0x01020304, 5})},
        {"one SRATIONAL", [](TiffIfd& i, bool) { i.SRational(kTag, {{-1, 3}}); }, HostBytes<int32_t>({-1, 3})},
        {"three BYTEs", [](TiffIfd& i, bool) { i.Byte(kTag, {1, 2, 3}); }, std::vector<uint8_t>{1, 2, 3}},
        {"six BYTEs", [](TiffIfd& i, bool) { i.Byte(kTag, {1, 2, 3, 4, 5, 6}); }, std::vector<uint8_t>{1, 2, 3, 4, 5, 6}},
        {"one IFD", [](TiffIfd& i, bool big) { i.RawField(kTag, kTiffTypeIfd, 1, Raw32(0x11223344, big)); },
         HostBytes<uint32_t>({0x11223344})},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            TiffIfd ifd;
            c.add(ifd, big);
            Opened f(TiffWriter(big).Write({ifd}));
            ASSERT_TRUE(f.ok) << c.name;
            CDirectoryEntry* e = f.Entry();
            ASSERT_NE(e, nullptr) << c.name;
            EXPECT_EQ(e->GetDataSize(), c.host.size()) << c.name;
            // Four spare bytes prefilled with 0xEE follow the expected data, so any write past the
            // size limit shows at out[size].
            std::vector<uint8_t> out(c.host.size() + 4, 0xEE);
            // The byte order comes from the reader, which took it from the header, not from the
            // loop variable.
            ASSERT_TRUE(e->GetData(f.source, out.data(), f.tiff.IsBigEndian(), c.host.size())) << c.name << " " << big;
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.host.size()), c.host) << c.name << " " << big;
            EXPECT_EQ(out[c.host.size()], 0xEE) << c.name << ": wrote past the data";
        }
    }
}

// Integer GetValue answers only for SHORT and LONG. The unsigned short overload truncates, so LONG
// 70000 gives 70000 - 65536 = 4464, while SHORT 0x0102 gives 258 in both overloads. For other
// types it returns false and the unsigned output keeps its 12345.
TEST(CDirectoryEntry, GetValueOnlyForShortAndLong) {
    struct Case {
        const char* name;
        std::function<void(TiffIfd&)> add;
        bool readable;
        unsigned value;
    } cases[] = {
        {"SHORT 0x0102", [](TiffIfd& i) { i.Short(kTag, {0x0102}); }, true, 258},
        {"LONG", [](TiffIfd& i) { i.Long(kTag, {70000}); }, true, 70000},
        {"ASCII", [](TiffIfd& i) { i.Ascii(kTag, "ab"); }, false, 0},
        {"RATIONAL", [](TiffIfd& i) { i.Rational(kTag, {{1, 2}}); }, false, 0},
        {"SLONG", [](TiffIfd& i) { i.SLong(kTag, {1}); }, false, 0},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            TiffIfd ifd;
            c.add(ifd);
            Opened f(TiffWriter(big).Write({ifd}));
            CDirectoryEntry* e = f.Entry();
            ASSERT_NE(e, nullptr);
            unsigned value = 12345;
            unsigned short shortValue = 123;
            EXPECT_EQ(e->GetValue(value), c.readable) << c.name;
            EXPECT_EQ(e->GetValue(shortValue), c.readable) << c.name;
            if (c.readable) {
                EXPECT_EQ(value, c.value) << c.name;
                EXPECT_EQ(shortValue, static_cast<unsigned short>(c.value)) << c.name;
            } else {
                EXPECT_EQ(value, 12345u) << c.name;
            }
        }
    }
}

// The conversion rules of the value word, on entries worked out by hand.
TEST(CDirectoryEntry, SwapBytesConvertsOnlyNumbers) {
    // Each case is a 12-byte entry with all fields stored big-endian, read by StreamIn and
    // converted by SwapBytes. Tag, type and count become plain numbers (01 0E is 270). The value
    // word is swapped whole for one LONG and for an offset (00 00 01 00 gives 0x100), and left as
    // stored for two in-place SHORTs and for a FLOAT.
    struct Case {
        const char* name;
        uint8_t bytes[12];
        uint16_t tag, type;
        uint32_t count, value;
    } cases[] = {
        // A single SHORT: its first two bytes become the low half; the other two stay.
        {"one SHORT", {0x01, 0x00, 0x00, 0x03, 0, 0, 0, 1, 0x01, 0x02, 0xAA, 0xBB}, 256, 3, 1, 0xBBAA0102},
        {"one LONG", {0x01, 0x01, 0x00, 0x04, 0, 0, 0, 1, 0x01, 0x02, 0x03, 0x04}, 257, 4, 1, 0x01020304},
        // Two SHORTs in place keep their bytes as stored.
        {"two SHORTs", {0x01, 0x02, 0x00, 0x03, 0, 0, 0, 2, 0x00, 0x01, 0x00, 0x02}, 258, 3, 2, 0x02000100},
        // Data longer than four bytes: the word is an offset.
        {"offset", {0x01, 0x0E, 0x00, 0x02, 0, 0, 0, 9, 0x00, 0x00, 0x01, 0x00}, 270, 2, 9, 0x100},
        {"one FLOAT", {0x00, 0x0B, 0x00, 0x0B, 0, 0, 0, 1, 0x3F, 0xC0, 0x00, 0x00}, 11, 11, 1, 0x0000C03F},
    };
    for (const auto& c : cases) {
        CDirectoryEntry e;
        // 100 is the file position recorded for the entry; SwapBytes must not change it.
        e.StreamIn(c.bytes, 100);
        e.SwapBytes();
        EXPECT_EQ(e.m_Position, 100u) << c.name;
        EXPECT_EQ(e.m_Tag, c.tag) << c.name;
        EXPECT_EQ(e.m_Type, c.type) << c.name;
        EXPECT_EQ(e.m_Count, c.count) << c.name;
        EXPECT_EQ(e.m_ValueOrOffset, c.value) << c.name;
    }
}

// One little-endian entry of two LONGs, 8 bytes and so out of line. entry skips the IFD's 2-byte
// entry count; the type lies at entry + 2, the count at entry + 4 and the value or offset at entry
// + 8.
TEST(CDirectoryEntry, GetDataFailures) {
    TiffIfd ifd;
    ifd.Long(kTag, {1, 2});
    TiffLayout layout;
    const auto good = TiffWriter(false).Write({ifd}, &layout);
    const size_t entry = layout.ifds[0].offset + 2;
    uint8_t buffer[16];

    {
        Opened f(good);
        // A null output throws instead of returning false; the catch checks the exact message and
        // rethrows so that EXPECT_THROW still sees the exception.
        EXPECT_THROW(
            try { f.Entry()->GetData(f.source, nullptr, false); } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Tiff:: GetData: data is null");
                throw;
            },
            std::runtime_error);
        // Room for one LONG only.
        std::memset(buffer, 0xEE, sizeof buffer);
        // Two LONGs need 8 bytes against a limit of 4, so GetData refuses without writing the
        // first byte.
        EXPECT_FALSE(f.Entry()->GetData(f.source, buffer, false, 4));
        EXPECT_EQ(buffer[0], 0xEE);
    }
    // Types 0 and 14 lie just outside the 1..13 known types; both throw, and the message ends with
    // the type number.
    for (uint16_t type : {uint16_t(0), uint16_t(14)}) {
        auto bytes = good;
        PatchU16(bytes, entry + 2, type, false);
        Opened f(bytes);
        EXPECT_THROW(
            try { f.Entry()->GetData(f.source, buffer, false); } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "Tiff::GetData: Unknown element type: " + std::to_string(type));
                throw;
            },
            std::runtime_error);
    }
    // Each patch must fail with and without a size limit and leave the buffer untouched. The last
    // count times 4 bytes per LONG is 0x100000008, which wraps to 8 in 32 bits and would seem to
    // fit.
    struct Patch {
        const char* name;
        uint32_t count;
        uint32_t offset;
    } patches[] = {
        {"count 0", 0, 0},
        {"offset past the end", 2, 0xFFFFFFF8u},
        {"offset at the last byte", 2, 0},  // patched below to size - 1
        {"count overflowing 32 bits", 0x40000002u, 8},
    };
    for (const auto& p : patches) {
        auto bytes = good;
        PatchU32(bytes, entry + 4, p.count, false);
        // When the table's offset is 0, the written offset is size - 1, so only one of the eight
        // needed bytes lies inside the file.
        PatchU32(bytes, entry + 8, p.offset ? p.offset : static_cast<uint32_t>(bytes.size()) - 1, false);
        Opened f(bytes);
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_FALSE(f.Entry()->GetData(f.source, buffer, false, sizeof buffer)) << p.name;
        EXPECT_FALSE(f.Entry()->GetData(f.source, buffer, false)) << p.name;
        EXPECT_EQ(buffer[0], 0xEE) << p.name;
    }
}

// GetString copies at most 255 characters and terminates them, so 300 x's come back as 255 in a
// 256-byte buffer, and four characters stored without a terminator still read as "abcd". The 'z'
// fill would expose a missing terminator. Count 0, an offset outside the file and a null buffer
// give false, whereas GetData throws on null.
TEST(CDirectoryEntry, GetString) {
    const std::string long300(300, 'x');
    struct Case {
        const char* name;
        std::function<void(TiffIfd&)> add;
        bool ok;
        std::string text;
    } cases[] = {
        {"300 characters give 255", [&](TiffIfd& i) { i.Ascii(kTag, long300); }, true, std::string(255, 'x')},
        {"in place", [](TiffIfd& i) { i.Ascii(kTag, "abc"); }, true, "abc"},
        {"four characters without a terminator", [](TiffIfd& i) { i.RawField(kTag, kTiffTypeAscii, 4, {'a', 'b', 'c', 'd'}); },
         true, "abcd"},
        {"count 0", [](TiffIfd& i) { i.RawField(kTag, kTiffTypeAscii, 0, {}); }, false, ""},
        {"offset outside", [](TiffIfd& i) { i.RawField(kTag, kTiffTypeAscii, 9, {}); }, false, ""},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            TiffIfd ifd;
            c.add(ifd);
            auto bytes = TiffWriter(big).Write({ifd});
            // The first IFD starts at 8, right after the header, so 8 + 2 + 8 is the value word of
            // its only entry, pointed here far outside the file.
            if (std::string(c.name) == "offset outside") PatchU32(bytes, 8 + 2 + 8, 0x7FFFFFF0u, big);
            Opened f(bytes);
            char buffer[256];
            std::memset(buffer, 'z', sizeof buffer);
            EXPECT_EQ(f.Entry()->GetString(f.source, buffer), c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(std::string(buffer), c.text) << c.name;
            }
            EXPECT_FALSE(f.Entry()->GetString(f.source, nullptr)) << c.name;
        }
    }
}

// This overload does not deliver a RATIONAL: it returns false for 3/4 in both byte orders and
// leaves 11/22 in place.
TEST(CDirectoryEntry, RationalValueIsNeverReported) {
    for (bool big : {false, true}) {
        TiffIfd ifd;
        ifd.Rational(kTag, {{3, 4}});
        Opened f(TiffWriter(big).Write({ifd}));
        RATIONAL r{11, 22};
        EXPECT_FALSE(f.Entry()->GetValue(f.source, r));
        EXPECT_EQ(r.numerator, 11u);
        EXPECT_EQ(r.denominator, 22u);
    }
}

// GetFirstElement returns the first SHORT or LONG whether it sits in the value word (one or two
// SHORTs) or at the offset (three SHORTs, two LONGs), converting with the byte order passed in.
// ASCII is refused.
TEST(CDirectoryEntry, FirstElementInPlaceOrAtTheOffset) {
    struct Case {
        const char* name;
        std::function<void(TiffIfd&)> add;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"one SHORT", [](TiffIfd& i) { i.Short(kTag, {16}); }, true, 16},
        {"two SHORTs in place", [](TiffIfd& i) { i.Short(kTag, {0x0102, 9}); }, true, 0x0102},
        {"three SHORTs", [](TiffIfd& i) { i.Short(kTag, {0x0A0B, 8, 8}); }, true, 0x0A0B},
        {"two LONGs", [](TiffIfd& i) { i.Long(kTag, {0x01020304, 5}); }, true, 0x01020304},
        {"ASCII", [](TiffIfd& i) { i.Ascii(kTag, "12"); }, false, 0},
    };
    for (const auto& c : cases) {
        for (bool big : {false, true}) {
            TiffIfd ifd;
            c.add(ifd);
            Opened f(TiffWriter(big).Write({ifd}));
            uint32_t v = 0;
            EXPECT_EQ(f.Entry()->GetFirstElement(f.source, big, v), c.ok) << c.name;
            if (c.ok) {
                EXPECT_EQ(v, c.value) << c.name << " " << big;
            }
        }
    }
}

// ElementSize and the reader's m_TagTypeSize table, indexed by type number, must agree for types
// 1..13. ElementSize gives 0 for the types outside that range tested here, up to 0xFFFF.
TEST(CDirectoryEntry, ElementSizesAreTheTiffSizes) {
    // BYTE ASCII SHORT LONG RATIONAL SBYTE UNDEFINED SSHORT SLONG SRATIONAL FLOAT DOUBLE IFD
    const unsigned sizes[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    for (unsigned type = 1; type <= 13; ++type) {
        EXPECT_EQ(CDirectoryEntry::ElementSize(type), sizes[type - 1]) << type;
        EXPECT_EQ(CTIFFRGBFile::m_TagTypeSize[type], sizes[type - 1]) << type;
    }
    for (unsigned type : {0u, 14u, 15u, 16u, 0xFFFFu}) EXPECT_EQ(CDirectoryEntry::ElementSize(type), 0u) << type;
}
