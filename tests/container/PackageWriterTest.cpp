// The package and headerless test writers against bytes worked out by hand.
#include "support/PackageWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace ostrel_test;

TEST(PackageWriter, Crc32MatchesTheStandardCheckValue) {
    const std::string check = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", so one comparison pins down
    // the polynomial, bit order and final inversion together.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    // A null pointer with zero length must be accepted and give 0, the CRC of no bytes.
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(PackageWriter, OneStoredEntryGolden) {
    PackageWriter p;
    p.Add("a", {'x', 'y'});
    std::vector<size_t> offsets;
    // Write fills one offset per entry: the position of that entry's data in the returned bytes.
    const auto bytes = p.Write(&offsets);
    const std::vector<uint8_t> golden = {
        // local header: signature, version 20, flags, method 0, time, date
        0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x58,
        // CRC-32 of "xy", sizes 2 and 2, name length 1, extra length 0, name, data
        0x99, 0x28, 0xE6, 0x8F, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'a', 'x', 'y',
        // central directory header at 33
        0x50, 0x4B, 0x01, 0x02, 0x14, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x58,
        0x99, 0x28, 0xE6, 0x8F, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'a',
        // end record: one entry, directory of 47 bytes at 33
        0x50, 0x4B, 0x05, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x2F, 0x00, 0x00, 0x00,
        0x21, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, golden);
    ASSERT_EQ(offsets.size(), 1u);
    // 30 local-header bytes plus the 1-byte name put the data at 31. The 2 data bytes then place
    // the central directory at 33, and its 46 fixed bytes plus the name give the 47 in the end
    // record.
    EXPECT_EQ(offsets[0], 31u);
}

TEST(PackageWriter, MethodExtraAndDeclaredSizeAreWrittenAsGiven) {
    ZipEntry e;
    e.name = "0.xrq";
    e.data = {1, 2, 3};
    e.method = 8;
    e.extra = {0xAA, 0xBB};
    // A declared size unlike the 3 real bytes shows that the header takes the given value instead
    // of measuring the data.
    e.declaredSize = 0xFFFFFFF0u;
    std::vector<size_t> offsets;
    const auto bytes = PackageWriter().Add(e).Write(&offsets);
    // Offsets 8, 22, 26 and 28 are the method, uncompressed size, name length and extra length
    // fields of the 30-byte local header.
    EXPECT_EQ(bytes[8], 8);                                  // method
    EXPECT_EQ(bytes[22], 0xF0);                              // uncompressed size, low byte
    EXPECT_EQ(bytes[26], 5);                                 // name length
    EXPECT_EQ(bytes[28], 2);                                 // extra length
    EXPECT_EQ(offsets[0], 30u + 5u + 2u);                    // data behind name and extra
    EXPECT_EQ(bytes[offsets[0]], 1);
}

TEST(PackageWriter, PackagePutsTheContainerSecondAndUnzipAgrees) {
    const std::vector<uint8_t> container = {'I', 'I', 'I', 'I', 1, 2, 3, 4};
    size_t at = 0;
    const auto bytes = MakePackage(container, &at);
    // The range starting at `at` must lie inside the package before it is sliced and compared.
    ASSERT_LE(at + container.size(), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + container.size()), container);
    // The unzip check needs the external tool, so the test skips where it is absent; the byte
    // check above has already run.
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip not installed";
    TempDir dir;
    const std::string path = dir.File("p.zip");
    ostrel_test::WriteFile(path, bytes);
    // The -tqq options test the archive quietly, and exit status 0 means unzip accepted it.
    EXPECT_EQ(std::system(("unzip -tqq " + path + " >/dev/null 2>&1").c_str()), 0);
}

TEST(PackageWriter, HeaderlessGolden) {
    // Each argument, the first two included, comes out in order as a little-endian 16-bit word: 3
    // becomes 03 00 and 0x0102 becomes 02 01.
    EXPECT_EQ(MakeHeaderless(3, 1, {0x0102, 0x0304, 0xFFFF}),
              (std::vector<uint8_t>{0x03, 0x00, 0x01, 0x00, 0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF}));
}
