// The TIFF test writer against files worked out by hand, so that the reader's
// tests stand on a writer that is known to produce the format.
#include "support/TiffWriter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace ostrel_test;

namespace {

// Only hex digits are kept, so the spaces and line splits in the golden strings are ignored; an
// odd final digit is dropped.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

// In both orders the description is 6 characters plus a terminator, too long for the entry, so it
// sits at 0x26 = 38, which is 8 + 2 + 2 * 12 + 4. Big-endian reverses each number but not the text
// bytes.
TEST(TiffWriter, OneIfdWithInPlaceAndOutOfLineValuesBothByteOrders) {
    struct Case {
        bool big;
        const char* golden;
    } cases[] = {
        {false,
         "49 49 2A 00 08 00 00 00  02 00"
         "00 01 03 00 01 00 00 00 07 00 00 00"
         "0E 01 02 00 07 00 00 00 26 00 00 00"
         "00 00 00 00  61 62 63 64 65 66 00"},
        {true,
         "4D 4D 00 2A 00 00 00 08  00 02"
         "01 00 00 03 00 00 00 01 00 07 00 00"
         "01 0E 00 02 00 00 00 07 00 00 00 26"
         "00 00 00 00  61 62 63 64 65 66 00"},
    };
    for (const auto& c : cases) {
        TiffIfd ifd;
        // The fields are added description first, but the golden bytes have the width entry first
        // because entries are sorted by tag on writing.
        ifd.Ascii(kTagImageDescription, "abcdef").Short(kTagImageWidth, {7});  // sorted on writing
        EXPECT_EQ(TiffWriter(c.big).Write({ifd}), Hex(c.golden)) << (c.big ? "big" : "little");
    }
}

// The first IFD's SubIFD and EXIF directories are written right after it and before the chained
// second IFD. Three entries give 2 + 36 + 4 = 42 bytes, so the SubIFD is at 50; each one-entry IFD
// is 18 bytes, putting EXIF at 68 and the second IFD at 86.
TEST(TiffWriter, ChainWithSubIfdAndExifIsLaidOutDepthFirst) {
    TiffIfd sub, exif, second, first;
    sub.Short(kTagSamplesPerPixel, {1});
    exif.Short(34855, {100});
    second.Short(kTagSamplesPerPixel, {3});
    first.Long(kTagNewSubfileType, {0}).Exif(exif).SubIfds({sub});
    TiffLayout layout;
    const auto bytes = TiffWriter(false).Write({first, second}, &layout);
    const auto golden = Hex(
        "49 49 2A 00 08 00 00 00"
        "03 00"
        "FE 00 04 00 01 00 00 00 00 00 00 00"
        "4A 01 04 00 01 00 00 00 32 00 00 00"
        "69 87 04 00 01 00 00 00 44 00 00 00"
        "56 00 00 00"
        "01 00 15 01 03 00 01 00 00 00 01 00 00 00 00 00 00 00"
        "01 00 27 88 03 00 01 00 00 00 64 00 00 00 00 00 00 00"
        "01 00 15 01 03 00 01 00 00 00 03 00 00 00 00 00 00 00");
    EXPECT_EQ(bytes, golden);
    ASSERT_EQ(layout.ifds.size(), 4u);
    const uint32_t offsets[] = {8, 50, 68, 86};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(layout.ifds[i].offset, offsets[i]);
    // The next-IFD field follows the count and three entries: 8 + 2 + 36 = 46, and it holds 0x56 =
    // 86.
    EXPECT_EQ(layout.ifds[0].nextField, 46u);
}

// Two LONG byte counts take 8 bytes and go out of line, and one LONG stays in its entry; the
// offset array comes after the strips because it holds their positions.
TEST(TiffWriter, SeveralStripsGoThroughAnOffsetArray) {
    TiffIfd ifd;
    ifd.Strips({{1, 2, 3}, {4, 5}}, 1);
    const auto bytes = TiffWriter(true).Write({ifd});
    // IFD at 8: 3 entries (273, 278, 279) = 42 bytes -> 50; StripByteCounts
    // (2 LONGs) out of line at 50; strips at 58 and 62 (aligned); the offset
    // array at 64.
    const auto golden = Hex(
        "4D 4D 00 2A 00 00 00 08  00 03"
        "01 11 00 04 00 00 00 02 00 00 00 40"
        "01 16 00 04 00 00 00 01 00 00 00 01"
        "01 17 00 04 00 00 00 02 00 00 00 32"
        "00 00 00 00"
        "00 00 00 03 00 00 00 02"
        "01 02 03 00 04 05"
        "00 00 00 3A 00 00 00 3E");
    EXPECT_EQ(bytes, golden);
}

// The maker note's bytes, including its own byte order mark, must appear unchanged in both file
// orders.
TEST(TiffWriter, MakerNoteCarriesTheCaptureHeaderUnchanged) {
    const std::vector<uint8_t> header = {'I', 'I', 'I', 'I', 0x54, 0x77, 0x61, 0x52, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (bool big : {false, true}) {
        TiffIfd exif, main;
        exif.MakerNote(header);
        main.Image(0, 4, 2, 16, 1, 32803).Exif(exif);
        TiffLayout layout;
        const auto bytes = TiffWriter(big).Write({main}, &layout);
        ASSERT_EQ(layout.ifds.size(), 2u);
        // The EXIF IFD's single entry: tag, type 7, count = header size, offset.
        const size_t entry = layout.ifds[1].offset + 2;
        // Reads a 32-bit word in the file's byte order, so the entry's count at +4 and offset at
        // +8 can be checked in both orders.
        auto u32 = [&](size_t at) {
            return big ? (uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3])
                       : (uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24);
        };
        EXPECT_EQ(u32(entry + 4), header.size());
        const uint32_t at = u32(entry + 8);
        ASSERT_LE(at + header.size(), bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + header.size()), header);
        // The maker note starts on an even offset.
        EXPECT_EQ(at % 2, 0u);
    }
}

// Four BYTEs fit in place; three RATIONALs take 24 bytes at 0x32 = 50, and the four SHORTs follow
// at 50 + 24 = 74 = 0x4A, where 0x0BC2 is 3010 and 0x0FB4 is 4020.
TEST(TiffWriter, DngFieldsHaveTheirTypesAndCounts) {
    TiffIfd ifd;
    ifd.DngVersion().ActiveArea(10, 20, 3010, 4020, true).AsShotNeutral({{1, 2}, {1, 1}, {2, 3}});
    const auto bytes = TiffWriter(false).Write({ifd});
    // Sorted: 50706 BYTE x4 in place, 50728 RATIONAL x3 out of line, 50829 SHORT x4 out of line.
    const auto golden = Hex(
        "49 49 2A 00 08 00 00 00  03 00"
        "12 C6 01 00 04 00 00 00 01 04 00 00"
        "28 C6 05 00 03 00 00 00 32 00 00 00"
        "8D C6 03 00 04 00 00 00 4A 00 00 00"
        "00 00 00 00"
        "01 00 00 00 02 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00"
        "0A 00 14 00 C2 0B B4 0F");
    EXPECT_EQ(bytes, golden);
}

// libtiff reads what the writer makes (run only where its tools are installed).
TEST(TiffWriter, LibtiffReadsAStripedAndATiledImage) {
    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "tiffinfo not installed";
    TempDir dir;
    for (bool big : {false, true}) {
        for (bool tiled : {false, true}) {
            TiffIfd ifd;
            ifd.Image(0, 32, 32, 16, 1, 1).Short(kTagCompression, {1});
            // 16 * 32 samples fill one strip, and two strips make the 32 x 32 image; in the tiled
            // case four 16 x 16 tiles of one value each cover it.
            std::vector<uint16_t> samples(16 * 32, 0x1234);
            if (tiled)
                ifd.Tiles(16, 16, {Samples16(std::vector<uint16_t>(256, 1), big), Samples16(std::vector<uint16_t>(256, 2), big),
                                   Samples16(std::vector<uint16_t>(256, 3), big), Samples16(std::vector<uint16_t>(256, 4), big)});
            else
                ifd.Strips({Samples16(samples, big), Samples16(samples, big)}, 16);
            const auto bytes = TiffWriter(big).Write({ifd});
            // The same path is written again on each pass, so each run checks only the file just
            // made.
            const std::string path = dir.File("t.tif");
            ostrel_test::WriteFile(path, bytes);
            const std::string cmd = "tiffinfo -D " + path + " >/dev/null 2>" + dir.File("err.txt");
            EXPECT_EQ(std::system(cmd.c_str()), 0) << "big " << big << " tiled " << tiled;
            const std::string errors = ostrel_test::ReadTextFile(dir.File("err.txt"));
            EXPECT_EQ(errors, "") << "big " << big << " tiled " << tiled;
        }
    }
}
