// What each record constructor builds: kind, key, type, count, bytes and
// flags; defensive handling of null or negative inputs.
#include "metadata/MetaDataRecord.h"

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Nv::OstrelC;
using Bytes = std::vector<std::uint8_t>;

// The expected bytes of the float, long and short cases are the values' little-endian memory
// images, so on any other machine the build stops here instead of those cases failing.
static_assert(std::endian::native == std::endian::little, "byte fixtures below are little-endian");

namespace {
// Every record holds its value behind a base-class pointer; the reference dynamic_cast throws
// std::bad_cast when the value is not binary, which fails the calling test instead of reading
// through a wrong type.
const CBinaryMetaData& Binary(const CMetaDataRecord& r)
{
    return dynamic_cast<const CBinaryMetaData&>(*r.GetValue());
}
} // namespace

TEST(MetaDataRecordTest, BinaryRecordConstructors)
{
    const float floats[2] = {1.0f, -2.0f};
    const std::uint32_t longs[2] = {1, 0x01020304};
    const std::uint8_t raw[5] = {9, 8, 7, 6, 5};
    struct Case {
        const char* what;
        std::function<CMetaDataRecord()> make;
        std::uint32_t kind;
        std::string key;
        std::uint16_t type;
        std::uint32_t count;
        Bytes bytes;
    };
    // Worked bytes: 0x01020304 in longs gives 4, 3, 2, 1, and the floats 1.0 and -2.0 give 00 00
    // 80 3F and 00 00 00 C0. Count and size are separate inputs: the GPS pointer case copies 3
    // bytes of raw but keeps count 1. A binary text keeps its NUL as a byte, so "M\0" has count 2.
    const Case cases[] = {
        {"argument-less", [] { return CExifData(false); }, 1, "4294967295", 7, 0, {}},
        {"bytes", [] { return CNorvaleData(1328, Bytes{1, 2, 3}, true); }, 2, "1328", 7, 3, {1, 2, 3}},
        {"type count bytes", [] { return CExifData(37386, 5, 1, Bytes{80, 0, 0, 0, 1, 0, 0, 0}, false); }, 1, "37386", 5, 1,
         {80, 0, 0, 0, 1, 0, 0, 0}},
        {"type count pointer", [&] { return CGpsData(6, 5, 1, raw, 3, false); }, 3, "6", 5, 1, {9, 8, 7}},
        {"geotiff pointer", [&] { return CGeoTiffData(34735, 3, 2, raw, 4, false); }, 7, "34735", 3, 2, {9, 8, 7, 6}},
        {"text", [] { return CTiffData(271, std::string("Cam"), true); }, 5, "271", 2, 3, {'C', 'a', 'm'}},
        {"text with NUL", [] { return CExifData(272, std::string("M\0", 2), false); }, 1, "272", 2, 2, {'M', 0}},
        {"floats", [&] { return CExifData(42034, floats, 2, false); }, 1, "42034", 11, 2,
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        {"longs", [&] { return CExifData(36868, longs, 2, false); }, 1, "36868", 4, 2, {1, 0, 0, 0, 4, 3, 2, 1}},
        {"short", [] { return CTiffData(296, std::uint16_t(0x0203), false); }, 5, "296", 3, 1, {3, 2}},
        {"byte", [] { return CGpsData(5, std::uint8_t(1), false); }, 3, "5", 1, 1, {1}},
    };
    // Every case checks kind, key text, type, count, bytes and both flags; the streamed name tells
    // which case of the shared loop failed.
    for (const Case& c : cases) {
        const CMetaDataRecord r = c.make();
        EXPECT_EQ(r.GetKind(), c.kind) << c.what;
        // ASSERT leaves the test before a null key would be dereferenced on the next line.
        ASSERT_NE(r.GetKey(), nullptr);
        EXPECT_EQ(r.GetKey()->id(), c.key) << c.what;
        EXPECT_EQ(Binary(r).GetType(), c.type) << c.what;
        EXPECT_EQ(Binary(r).GetCount(), c.count) << c.what;
        EXPECT_EQ(Binary(r).GetBytes(), c.bytes) << c.what;
        // Writable and enabled hold for every case, including those built with true as the last
        // argument, such as the Norvale bytes and the TIFF text.
        EXPECT_TRUE(r.GetValue()->IsWritable()) << c.what;
        EXPECT_FALSE(r.GetValue()->IsDisabled()) << c.what;
    }
    // The argument-less constructor's key is 4294967295, the integer key that MetaKeyTest expects
    // to be invalid.
    EXPECT_FALSE(CExifData(false).GetKey()->isValid());
}

TEST(MetaDataRecordTest, ReadOnlyComesFromTheLastArgument)
{
    EXPECT_TRUE(CTiffData(271, std::string("Cam"), true).GetValue()->IsReadOnly());
    EXPECT_FALSE(CExifData(271, std::string("Cam"), false).GetValue()->IsReadOnly());
    // The argument-less constructor takes the read-only flag as its only argument.
    EXPECT_TRUE(CNorvaleData(true).GetValue()->IsReadOnly());
    // A read-only record refuses a setter of its own type.
    EXPECT_FALSE(CTiffData(296, std::uint16_t(2), true).GetValue()->SetUWord(3));
    EXPECT_TRUE(CExifData(296, std::uint16_t(2), false).GetValue()->SetUWord(3));
}

// Missing or negative inputs give an empty value of count 0 instead of a
// count that promises bytes that are not there.
TEST(MetaDataRecordTest, NullOrNegativeInputsGiveNoBytesAndNoCount)
{
    const float floats[1] = {1.0f};
    const std::uint8_t raw[2] = {1, 2};
    struct Case {
        const char* what;
        std::function<CMetaDataRecord()> make;
        std::uint16_t type;
    };
    const Case cases[] = {
        {"null floats", [] { return CExifData(42034, static_cast<const float*>(nullptr), 4, false); }, 11},
        {"negative float count", [&] { return CExifData(42034, floats, -1, false); }, 11},
        {"null longs", [] { return CExifData(36868, static_cast<const std::uint32_t*>(nullptr), 2, false); }, 4},
        {"null buffer", [] { return CExifData(1, 5, 3, static_cast<const std::uint8_t*>(nullptr), 24, false); }, 5},
        {"negative size", [&] { return CGpsData(1, 2, 2, raw, -2, false); }, 2},
    };
    // The requested type survives while count and bytes are emptied: the null buffer with count 3
    // and size 24 still reports type 5, with count 0.
    for (const Case& c : cases) {
        const CMetaDataRecord r = c.make();
        EXPECT_EQ(Binary(r).GetType(), c.type) << c.what;
        EXPECT_EQ(Binary(r).GetCount(), 0u) << c.what;
        EXPECT_TRUE(Binary(r).GetBytes().empty()) << c.what;
    }
}

TEST(MetaDataRecordTest, XmpPropertyRecord)
{
    // The seven-character input has a NUL in the middle; the text value drops it and returns
    // "Ostrel".
    const CXmpData r("CreatorTool", std::string("Ost\0rel", 7), false);
    EXPECT_EQ(r.GetKind(), 4u);
    EXPECT_EQ(r.GetKey()->id(), "CreatorTool");
    auto* text = dynamic_cast<CTextualMetaData*>(r.GetValue().get());
    ASSERT_NE(text, nullptr);
    bool error = true;
    EXPECT_EQ(text->GetString(error), "Ostrel");
    EXPECT_FALSE(text->IsReadOnly());
    EXPECT_TRUE(CXmpData("Make", "x", true).GetValue()->IsReadOnly());
    // An empty property name gives an invalid key, like an empty CMetaKeyString in MetaKeyTest.
    EXPECT_FALSE(CXmpData("", "x", false).GetKey()->isValid());
}
