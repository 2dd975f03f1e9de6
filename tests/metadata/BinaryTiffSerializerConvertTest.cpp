// Value conversions of the TIFF serialisers: which types count as numbers,
// which conversion each target type gets, and conversions worked by hand,
// including those that cannot be made faithfully.
#include "metadata/BinaryTiffSerializerConvert.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/BinaryMetaData.h"

using namespace Nv::OstrelC;
using Bytes = std::vector<std::uint8_t>;

namespace {

template <class T>
Bytes Raw(std::initializer_list<T> values)
{
    Bytes bytes;
    for (T v : values) {
        std::uint8_t raw[sizeof v];
        std::memcpy(raw, &v, sizeof v);
        bytes.insert(bytes.end(), raw, raw + sizeof v);
    }
    return bytes;
}

struct ConvertCase {
    const char* name;
    MetaConverter convert;
    CBinaryMetaData source;
    bool ok;
    std::uint16_t type;
    std::uint32_t count;
    Bytes bytes;
};

} // namespace

TEST(BinaryTiffSerializerConvertTest, CastableTypesAreTheNumericOnesOfSixteenBitsAndMore)
{
    for (int type : {3, 4, 8, 9, 11, 12})
        EXPECT_TRUE(IsCastableType(type)) << type;
    for (int type : {-1, 0, 1, 2, 5, 6, 7, 10, 13})
        EXPECT_FALSE(IsCastableType(type)) << type;
}

TEST(BinaryTiffSerializerConvertTest, EachTargetTypeGetsItsConversion)
{
    EXPECT_EQ(GetConvertMeta(TiffType::kShort), &ConvertToShort);
    EXPECT_EQ(GetConvertMeta(TiffType::kRational), &ConvertToRational);
    EXPECT_EQ(GetConvertMeta(TiffType::kUndefined), &ConvertToUndefined);
    EXPECT_EQ(GetConvertMeta(TiffType::kLong), &CopyMetaValue);
    EXPECT_EQ(GetConvertMeta(99), &CopyMetaValue);
}

TEST(BinaryTiffSerializerConvertTest, CopyKeepsFlagsAndUndefinedResetsThem)
{
    CBinaryMetaData source(TiffType::kShort, 2, Raw<std::uint16_t>({1, 2}), true);
    source.SetWritable(false);
    source.SetDisabled(true);
    CBinaryMetaData copy;
    ASSERT_TRUE(CopyMetaValue(&source, &copy));
    EXPECT_TRUE(copy.IsReadOnly());
    EXPECT_FALSE(copy.IsWritable());
    EXPECT_TRUE(copy.IsDisabled());
    EXPECT_EQ(copy.GetType(), TiffType::kShort);
    EXPECT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(copy.GetBytes(), source.GetBytes());

    CBinaryMetaData opaque;
    ASSERT_TRUE(ConvertToUndefined(&source, &opaque));
    EXPECT_FALSE(opaque.IsReadOnly());
    EXPECT_TRUE(opaque.IsWritable());
    EXPECT_FALSE(opaque.IsDisabled());
    EXPECT_EQ(opaque.GetType(), TiffType::kUndefined);
    EXPECT_EQ(opaque.GetCount(), 4u);
    EXPECT_EQ(opaque.GetBytes(), (Bytes{1, 0, 2, 0}));

    EXPECT_FALSE(CopyMetaValue(nullptr, &copy));
    EXPECT_FALSE(ConvertToUndefined(&source, nullptr));
}

class BinaryTiffSerializerConvertCaseTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(BinaryTiffSerializerConvertCaseTest, Converts)
{
    const ConvertCase& c = GetParam();
    CBinaryMetaData target;
    ASSERT_EQ(c.convert(&c.source, &target), c.ok);
    if (!c.ok)
        return;
    EXPECT_EQ(target.GetType(), c.type);
    EXPECT_EQ(target.GetCount(), c.count);
    EXPECT_EQ(target.GetBytes(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, BinaryTiffSerializerConvertCaseTest,
    ::testing::Values(
        ConvertCase{"LongToShort", ConvertToShort, CBinaryMetaData(TiffType::kLong, 2, Raw<std::uint32_t>({1, 65535}), false),
                    true, TiffType::kShort, 2, Raw<std::uint16_t>({1, 65535})},
        ConvertCase{"DoubleToShortCutsTowardZero", ConvertToShort,
                    CBinaryMetaData(TiffType::kDouble, 1, Raw<double>({2.7}), false), true, TiffType::kShort, 1,
                    Raw<std::uint16_t>({2})},
        ConvertCase{"ShortRangeExceeded", ConvertToShort,
                    CBinaryMetaData(TiffType::kLong, 1, Raw<std::uint32_t>({70000}), false), false, 0, 0, {}},
        ConvertCase{"NegativeToShort", ConvertToShort,
                    CBinaryMetaData(TiffType::kSLong, 1, Raw<std::int32_t>({-3}), false), false, 0, 0, {}},
        ConvertCase{"TextToShortIsCopied", ConvertToShort,
                    CBinaryMetaData(TiffType::kAscii, 2, {'a', 0}, false), true, TiffType::kAscii, 2, {'a', 0}},
        ConvertCase{"DoubleToRational", ConvertToRational,
                    CBinaryMetaData(TiffType::kDouble, 1, Raw<double>({0.008}), false), true, TiffType::kRational, 1,
                    Raw<std::uint32_t>({8000, 1000000})},
        ConvertCase{"LargeDoubleTakesASmallerDenominator", ConvertToRational,
                    CBinaryMetaData(TiffType::kDouble, 1, Raw<double>({5000.5}), false), true, TiffType::kRational, 1,
                    Raw<std::uint32_t>({500050000, 100000})},
        ConvertCase{"FloatsToRationals", ConvertToRational,
                    CBinaryMetaData(TiffType::kFloat, 2, Raw<float>({0.5f, 80.0f}), false), true, TiffType::kRational,
                    2, Raw<std::uint32_t>({500000, 1000000, 80000000, 1000000})},
        ConvertCase{"ShortToRational", ConvertToRational,
                    CBinaryMetaData(TiffType::kShort, 1, Raw<std::uint16_t>({3}), false), true, TiffType::kRational, 1,
                    Raw<std::uint32_t>({3, 1})},
        ConvertCase{"RationalIsCopied", ConvertToRational,
                    CBinaryMetaData(TiffType::kRational, 1, Raw<std::uint32_t>({1, 3}), false), true,
                    TiffType::kRational, 1, Raw<std::uint32_t>({1, 3})},
        ConvertCase{"PositiveSignedRational", ConvertToRational,
                    CBinaryMetaData(TiffType::kSRational, 1, Raw<std::int32_t>({1, 2}), false), true,
                    TiffType::kRational, 1, Raw<std::uint32_t>({1, 2})},
        ConvertCase{"NegativeSignedRational", ConvertToRational,
                    CBinaryMetaData(TiffType::kSRational, 1, Raw<std::int32_t>({-1, 2}), false), false, 0, 0, {}},
        ConvertCase{"NegativeDouble", ConvertToRational,
                    CBinaryMetaData(TiffType::kDouble, 1, Raw<double>({-1.0}), false), false, 0, 0, {}},
        ConvertCase{"DoubleBeyond32Bits", ConvertToRational,
                    CBinaryMetaData(TiffType::kDouble, 1, Raw<double>({5e9}), false), false, 0, 0, {}},
        ConvertCase{"TextIsNoRational", ConvertToRational,
                    CBinaryMetaData(TiffType::kAscii, 2, {'1', 0}, false), false, 0, 0, {}}),
    [](const ::testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });
