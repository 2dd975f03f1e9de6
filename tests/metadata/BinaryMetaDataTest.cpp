// Typed access to TIFF-field values: exact-type getters, element bounds,
// array copies, the UNDEFINED-adopts-first-setter rule and the flags that
// refuse setters.
#include "metadata/BinaryMetaData.h"

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace Nv::OstrelC;
using Bytes = std::vector<std::uint8_t>;

static_assert(std::endian::native == std::endian::little, "byte fixtures below are little-endian");

namespace {

CBinaryMetaData Value(std::uint16_t type, Bytes bytes, bool readOnly = false)
{
    const auto count = static_cast<std::uint32_t>(bytes.size());
    return CBinaryMetaData(type, count, std::move(bytes), readOnly);
}

// One scalar getter: reads the value and tells whether it failed and
// whether it then answered 0.
struct Getter {
    const char* name;
    std::uint16_t type;
    std::function<bool(const CBinaryMetaData&, bool& zero)> read; // returns error
};

template <class T>
bool IsZero(const T& v)
{
    T zero{};
    return std::memcmp(&v, &zero, sizeof v) == 0;
}

const std::vector<Getter>& Getters()
{
    static const std::vector<Getter> getters = {
        {"GetUByte", 1, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetUByte(e)); return e; }},
        {"GetUWord", 3, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetUWord(e)); return e; }},
        {"GetULong", 4, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetULong(e)); return e; }},
        {"GetSByte", 6, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetSByte(e)); return e; }},
        {"GetSWord", 8, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetSWord(e)); return e; }},
        {"GetSLong", 9, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetSLong(e)); return e; }},
        {"GetFloat", 11, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetFloat(e)); return e; }},
        {"GetDouble", 12, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetDouble(e)); return e; }},
        {"GetURational", 5, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetURational(e)); return e; }},
        {"GetSRational", 10, [](const CBinaryMetaData& v, bool& z) { bool e; z = IsZero(v.GetSRational(e)); return e; }},
    };
    return getters;
}

} // namespace

// Every getter against every stored type: only its own type answers, and a
// refusal is error true with 0.
TEST(BinaryMetaDataTest, GetterSucceedsOnlyOnItsOwnType)
{
    const Bytes eightOnes(8, 0x11);
    for (std::uint16_t type = 1; type <= 12; ++type) {
        const CBinaryMetaData value = Value(type, eightOnes);
        for (const Getter& g : Getters()) {
            bool zero = false;
            const bool error = g.read(value, zero);
            EXPECT_EQ(error, type != g.type) << g.name << " on type " << type;
            if (error)
                EXPECT_TRUE(zero) << g.name << " on type " << type;
            else
                EXPECT_FALSE(zero) << g.name << " on type " << type;
        }
    }
}

TEST(BinaryMetaDataTest, GettersReadTheFirstElementInHostOrder)
{
    bool e = true;
    const Bytes pattern = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
    EXPECT_EQ(Value(1, pattern).GetUByte(e), 0x78);
    EXPECT_EQ(Value(3, pattern).GetUWord(e), 0x5678);
    EXPECT_EQ(Value(4, pattern).GetULong(e), 0x12345678u);
    EXPECT_FALSE(e);

    const Bytes minusTwo = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Value(6, minusTwo).GetSByte(e), -2);
    EXPECT_EQ(Value(8, minusTwo).GetSWord(e), -2);
    EXPECT_EQ(Value(9, minusTwo).GetSLong(e), -2);
    EXPECT_FALSE(e);

    EXPECT_EQ(Value(11, {0x00, 0x00, 0xC0, 0x3F}).GetFloat(e), 1.5f);               // 0x3FC00000
    EXPECT_EQ(Value(12, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}).GetDouble(e), 1.5);          // 0x3FF8000000000000
    EXPECT_EQ(Value(5, {1, 0, 0, 0, 2, 0, 0, 0}).GetURational(e), (CURational{1, 2})); // numerator first
    EXPECT_EQ(Value(10, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}).GetSRational(e), (CSRational{-1, 3}));
    EXPECT_FALSE(e);
}

TEST(BinaryMetaDataTest, GetterNeedsTheBytesOfOneElement)
{
    struct Case {
        std::uint16_t type;
        std::size_t bytes;
        bool error;
    };
    const Case cases[] = {
        {12, 8, false}, {12, 7, true}, {12, 0, true}, {4, 4, false}, {4, 3, true}, {3, 1, true},
        {1, 0, true},   {1, 1, false}, {5, 7, true},  {5, 8, false}, {10, 4, true}, {11, 3, true},
    };
    const Getter* byType[13] = {};
    for (const Getter& g : Getters())
        byType[g.type] = &g;
    for (const Case& c : cases) {
        bool zero = false;
        EXPECT_EQ(byType[c.type]->read(Value(c.type, Bytes(c.bytes, 0x22)), zero), c.error)
            << "type " << c.type << " with " << c.bytes << " bytes";
    }
}

TEST(BinaryMetaDataTest, UndefinedValueAnswersNoGetter)
{
    const CBinaryMetaData value = Value(7, {1, 2, 3, 4, 5, 6, 7, 8});
    for (const Getter& g : Getters()) {
        bool zero = false;
        EXPECT_TRUE(g.read(value, zero)) << g.name;
    }
    bool error = false;
    EXPECT_EQ(value.GetString(error), "");
    EXPECT_TRUE(error);
}

TEST(BinaryMetaDataTest, ArrayGetterCopiesTheFirstNElements)
{
    // Three SHORTs 1, 2, 0xBEEF.
    const CBinaryMetaData shorts = Value(3, {1, 0, 2, 0, 0xEF, 0xBE});
    struct Case {
        int n;
        bool nullDestination;
        bool ok;
        std::vector<std::uint16_t> copied; // destination afterwards (pre-filled with 7)
    };
    const Case cases[] = {
        {2, false, true, {1, 2, 7, 7}},
        {3, false, true, {1, 2, 0xBEEF, 7}},
        {4, false, false, {7, 7, 7, 7}},
        {-1, false, false, {7, 7, 7, 7}},
        {0, false, true, {7, 7, 7, 7}},
        {0, true, true, {7, 7, 7, 7}},
        {1, true, false, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> out(4, 7);
        EXPECT_EQ(shorts.GetUWords(c.nullDestination ? nullptr : out.data(), c.n), c.ok) << c.n;
        EXPECT_EQ(out, c.copied) << c.n;
    }
    // Another array getter on the same value refuses: the type must match.
    std::uint32_t longs[1] = {7};
    EXPECT_FALSE(shorts.GetULongs(longs, 1));
    std::uint8_t bytes[1] = {7};
    EXPECT_FALSE(shorts.GetUBytes(bytes, 1));
    EXPECT_EQ(bytes[0], 7);
}

TEST(BinaryMetaDataTest, EveryArrayGetterReadsItsOwnType)
{
    bool ok = true;
    std::uint8_t ub[2];
    ok &= Value(1, {9, 8}).GetUBytes(ub, 2) && ub[0] == 9 && ub[1] == 8;
    std::int8_t sb[1];
    ok &= Value(6, {0xFF}).GetSBytes(sb, 1) && sb[0] == -1;
    std::int16_t sw[1];
    ok &= Value(8, {0xFE, 0xFF}).GetSWords(sw, 1) && sw[0] == -2;
    std::uint32_t ul[1];
    ok &= Value(4, {1, 1, 0, 0}).GetULongs(ul, 1) && ul[0] == 257;
    std::int32_t sl[1];
    ok &= Value(9, {0xFD, 0xFF, 0xFF, 0xFF}).GetSLongs(sl, 1) && sl[0] == -3;
    float f[2];
    ok &= Value(11, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}).GetFloats(f, 2) && f[0] == 1.0f && f[1] == 2.0f;
    double d[1];
    ok &= Value(12, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}).GetDoubles(d, 1) && d[0] == -1.0;
    EXPECT_TRUE(ok);
}

TEST(BinaryMetaDataTest, AsciiStringKeepsEveryStoredByte)
{
    bool error = true;
    const std::string text = Value(2, {'C', 'a', 'm', 0}).GetString(error);
    EXPECT_FALSE(error);
    EXPECT_EQ(text, std::string("Cam\0", 4));
    EXPECT_EQ(Value(2, {}).GetString(error), "");
    EXPECT_FALSE(error);
    EXPECT_EQ(Value(1, {'C'}).GetString(error), "");
    EXPECT_TRUE(error);
}

namespace {
struct Setter {
    const char* name;
    std::uint16_t type;
    std::size_t size;
    std::function<bool(CBinaryMetaData&)> set;
};

const std::vector<Setter>& Setters()
{
    static const std::vector<Setter> setters = {
        {"SetUByte", 1, 1, [](CBinaryMetaData& v) { return v.SetUByte(0xAB); }},
        {"SetUWord", 3, 2, [](CBinaryMetaData& v) { return v.SetUWord(0xABCD); }},
        {"SetULong", 4, 4, [](CBinaryMetaData& v) { return v.SetULong(0xDEADBEEF); }},
        {"SetSByte", 6, 1, [](CBinaryMetaData& v) { return v.SetSByte(static_cast<std::uint8_t>(-5)); }},
        {"SetSWord", 8, 2, [](CBinaryMetaData& v) { return v.SetSWord(static_cast<std::uint16_t>(-300)); }},
        {"SetSLong", 9, 4, [](CBinaryMetaData& v) { return v.SetSLong(static_cast<std::uint32_t>(-70000)); }},
        {"SetFloat", 11, 4, [](CBinaryMetaData& v) { return v.SetFloat(0.25f); }},
        {"SetDouble", 12, 8, [](CBinaryMetaData& v) { return v.SetDouble(-0.125); }},
        {"SetURational", 5, 8, [](CBinaryMetaData& v) { return v.SetURational({80, 1}); }},
        {"SetSRational", 10, 8, [](CBinaryMetaData& v) { return v.SetSRational({-1, 3}); }},
        {"SetString", 2, 5, [](CBinaryMetaData& v) { return v.SetString("Ostre"); }},
    };
    return setters;
}
} // namespace

// An UNDEFINED value takes the type of the first setter; afterwards only
// setters of that type succeed. Count and bytes describe the one element.
TEST(BinaryMetaDataTest, FirstSetterFixesTheTypeOfAnUndefinedValue)
{
    for (const Setter& first : Setters()) {
        std::unique_ptr<CMetaDataBaseClass> built = CBinaryMetaData().build();
        auto& value = static_cast<CBinaryMetaData&>(*built);
        ASSERT_EQ(value.GetType(), 7);
        ASSERT_EQ(value.GetCount(), 0u);
        ASSERT_TRUE(first.set(value)) << first.name;
        EXPECT_EQ(value.GetType(), first.type) << first.name;
        EXPECT_EQ(value.GetCount(), first.type == 2 ? 5u : 1u) << first.name;
        EXPECT_EQ(value.GetBytes().size(), first.size) << first.name;
        for (const Setter& second : Setters())
            EXPECT_EQ(second.set(value), second.type == first.type) << first.name << " then " << second.name;
        EXPECT_EQ(value.GetType(), first.type);
    }
}

TEST(BinaryMetaDataTest, SettersStoreWhatTheGettersRead)
{
    CBinaryMetaData v1, v2, v3, v4, v5, v6;
    bool e = true;
    ASSERT_TRUE(v1.SetSByte(static_cast<std::uint8_t>(-5)));
    EXPECT_EQ(v1.GetSByte(e), -5);
    ASSERT_TRUE(v2.SetSLong(static_cast<std::uint32_t>(-70000)));
    EXPECT_EQ(v2.GetSLong(e), -70000);
    ASSERT_TRUE(v3.SetURational({80, 1}));
    EXPECT_EQ(v3.GetBytes(), (Bytes{80, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_TRUE(v4.SetDouble(-0.125));
    EXPECT_EQ(v4.GetDouble(e), -0.125);
    ASSERT_TRUE(v5.SetString("Cam"));
    EXPECT_EQ(v5.GetBytes(), (Bytes{'C', 'a', 'm'})); // no NUL added
    EXPECT_FALSE(e);
    // A setter of the same type replaces several elements by one.
    CBinaryMetaData shorts = Value(3, {1, 0, 2, 0, 3, 0});
    ASSERT_TRUE(shorts.SetUWord(9));
    EXPECT_EQ(shorts.GetCount(), 1u);
    EXPECT_EQ(shorts.GetBytes(), (Bytes{9, 0}));
    // Bytes read from a file as UNDEFINED give way to a typed value.
    v6 = Value(7, {'0', '2', '3', '0'});
    ASSERT_TRUE(v6.SetULong(230));
    EXPECT_EQ(v6.GetType(), 4);
    EXPECT_EQ(v6.GetULong(e), 230u);
}

TEST(BinaryMetaDataTest, ReadOnlyOrDisabledValueRefusesEverySetter)
{
    for (const Setter& s : Setters()) {
        CBinaryMetaData readOnly(7, 0, {}, true);
        EXPECT_FALSE(s.set(readOnly)) << s.name;
        EXPECT_EQ(readOnly.GetType(), 7);

        CBinaryMetaData typedReadOnly(s.type, 0, {}, true);
        EXPECT_FALSE(s.set(typedReadOnly)) << s.name;

        CBinaryMetaData disabled;
        disabled.SetDisabled(true);
        EXPECT_FALSE(s.set(disabled)) << s.name;
        EXPECT_EQ(disabled.GetType(), 7);
        EXPECT_TRUE(disabled.GetBytes().empty());
        disabled.SetDisabled(false);
        EXPECT_TRUE(s.set(disabled)) << s.name;
    }
}

TEST(BinaryMetaDataTest, BuildMakesAFreshEmptyValue)
{
    CBinaryMetaData source(3, 2, {1, 0, 2, 0}, true);
    source.SetWritable(false);
    source.SetDisabled(true);
    std::unique_ptr<CMetaDataBaseClass> fresh = source.build();
    auto* binary = dynamic_cast<CBinaryMetaData*>(fresh.get());
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->GetType(), 7);
    EXPECT_EQ(binary->GetCount(), 0u);
    EXPECT_TRUE(binary->GetBytes().empty());
    EXPECT_FALSE(binary->IsReadOnly());
    EXPECT_TRUE(binary->IsWritable());
    EXPECT_FALSE(binary->IsDisabled());
    EXPECT_EQ(binary->GetDataType(), 0);
}

TEST(BinaryMetaDataTest, DumpShowsTypeAndCount)
{
    testing::internal::CaptureStdout();
    CBinaryMetaData(3, 2, {1, 0, 2, 0}, false).Dump(2);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "    format=3 count=2 <data>");
}
