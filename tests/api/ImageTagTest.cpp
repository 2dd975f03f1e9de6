// ImageTag over a hand-made tag state (the image's read of the tag data is a
// test function): header accessors, data read once and shared by copies,
// typed readers by field type, text forms and every refusal.
#include "Ostrel/ImageTag.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/SdkError.h"
#include "api/ImageTagPimpl.h"

using namespace Nv::Ostrel;

namespace {

// A tag whose data read copies bytes and counts the reads.
struct TagFixture {
    std::vector<unsigned char> bytes;
    int reads = 0;

    std::shared_ptr<ImageTagPimpl> State(TagId id, uint16_t type, uint32_t count, uint32_t value)
    {
        auto state = std::make_shared<ImageTagPimpl>();
        state->id = id;
        state->type = type;
        state->count = count;
        state->value = value;
        state->byteSize = static_cast<uint32_t>(bytes.size());
        state->readData = [this](const TagId&, unsigned char* buffer, uint32_t size) {
            ++reads;
            if (size > 0)
                std::memcpy(buffer, bytes.data(), size);
            return ErrorCode::Success;
        };
        return state;
    }
    ImageTag Tag(uint16_t type, uint32_t count, uint32_t value = 0, TagId id = TagId::Make)
    {
        return ImageTag(State(id, type, count, value));
    }
};

template <typename T>
std::vector<unsigned char> BytesOf(std::initializer_list<T> values)
{
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Runs f and returns the SdkException's code and text ({-1, ""} when none).
template <typename F>
std::pair<int, std::string> Refusal(F f)
{
    try {
        f();
    } catch (const SdkException& e) {
        return {static_cast<int>(e.GetErrorCode()), e.what()};
    }
    return {-1, ""};
}

} // namespace

TEST(ImageTagState, DefaultTagRefusesEveryMember)
{
    const ImageTag tag;
    const std::pair<int, std::string> expected{19, "ImageTag not initialized correctly"};
    EXPECT_EQ(Refusal([&] { tag.Id(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.Type(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.Count(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.Bytes(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.Value(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.Data(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.DoubleValue(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.StringValue(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.RationalValue(); }), expected);
    EXPECT_EQ(Refusal([&] { tag.ToString(); }), expected);
}

TEST(ImageTagState, HeaderAccessors)
{
    TagFixture f;
    f.bytes = {1, 2, 3, 4, 5, 6};
    const ImageTag tag = f.Tag(3, 3, 0x00020001u, TagId::Orientation);
    EXPECT_TRUE(tag.Id() == TagId::Orientation);
    EXPECT_EQ(tag.Type(), 3);
    EXPECT_EQ(tag.Count(), 3u);
    EXPECT_EQ(tag.Bytes(), 6u);
    EXPECT_EQ(tag.Value(), 0x00020001u);
    EXPECT_EQ(f.reads, 0); // the header needs no read
}

TEST(ImageTagData, ReadOnceAndSharedByCopies)
{
    TagFixture f;
    f.bytes = {'A', 'B', 'C', 0};
    const ImageTag tag = f.Tag(2, 4);
    const ImageTag copy = tag;
    const std::shared_ptr<unsigned char> first = tag.Data();
    const std::shared_ptr<unsigned char> second = copy.Data();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(f.reads, 1);
    EXPECT_EQ(std::memcmp(first.get(), "ABC", 4), 0);
}

TEST(ImageTagData, BlockOutlivesTheTag)
{
    TagFixture f;
    f.bytes = {9, 8, 7};
    std::shared_ptr<unsigned char> data;
    {
        const ImageTag tag = f.Tag(1, 3);
        data = tag.Data();
    }
    EXPECT_EQ(data.get()[2], 7);
}

TEST(ImageTagData, UnsupportedSourceIsRefusedWithoutReading)
{
    TagFixture f;
    f.bytes = {1, 2, 3, 4};
    const ImageTag tag = f.Tag(4, 1, 0, TagId{3, 271, 0});
    EXPECT_EQ(Refusal([&] { tag.Data(); }),
              (std::pair<int, std::string>{4, "Cannot get tag data! The TagType is not supported!"}));
    EXPECT_EQ(f.reads, 0);
}

TEST(ImageTagData, FailingReadThrowsTheCoreErrorAndKeepsNothing)
{
    TagFixture f;
    f.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    auto state = f.State(TagId::ExposureTime, 5, 1, 0);
    bool fail = true;
    state->readData = [&](const TagId&, unsigned char* buffer, uint32_t size) {
        ++f.reads;
        if (fail)
            return Nv::OstrelC::SdkError::Set(ErrorCode::TagDataReadFailed, Nv::OstrelC::ErrorUnit::kCCaptureImage,
                                              1, "Failed reading Tiff/Exif tag data for 0x%x", 33434);
        std::memcpy(buffer, f.bytes.data(), size);
        return ErrorCode::Success;
    };
    const ImageTag tag(state);
    EXPECT_EQ(Refusal([&] { tag.Data(); }),
              (std::pair<int, std::string>{16, "Failed reading Tiff/Exif tag data for 0x829a"}));
    EXPECT_FALSE(state->data);
    fail = false; // a later call reads again
    EXPECT_NE(tag.Data(), nullptr);
    EXPECT_EQ(f.reads, 2);
}

TEST(ImageTagValues, StringFromAsciiAndByte)
{
    struct Case {
        uint16_t type;
        std::vector<unsigned char> bytes;
        std::string text;
    } cases[] = {
        {2, {'A', 'B', 'C', 0}, "ABC"},
        {1, {'x', 'y', 'z'}, "xyz"}, // no zero byte: every byte
        {2, {'P', 0, 'Q', 0}, "P"},
        {2, {}, ""},
    };
    for (const Case& c : cases) {
        TagFixture f;
        f.bytes = c.bytes;
        const ImageTag tag = f.Tag(c.type, static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(tag.StringValue(), c.text);
        if (c.type == 2) {
            EXPECT_EQ(tag.ToString(), c.text);
        }
    }
}

TEST(ImageTagValues, DoubleInlineFloatAndStoredDouble)
{
    TagFixture inlineFloat;
    inlineFloat.bytes = BytesOf<float>({2.75f});
    EXPECT_EQ(inlineFloat.Tag(11, 1, FloatBits(2.75f)).DoubleValue(), 2.75);
    EXPECT_EQ(inlineFloat.Tag(11, 1, FloatBits(0.1f)).DoubleValue(), static_cast<double>(0.1f));
    EXPECT_EQ(inlineFloat.reads, 0); // inline: no read

    TagFixture stored;
    stored.bytes = BytesOf<double>({1.0 / 3.0, 9.0});
    const ImageTag tag = stored.Tag(12, 2);
    EXPECT_EQ(tag.DoubleValue(), 1.0 / 3.0);
    EXPECT_EQ(tag.ToString(), "0.333333");
}

TEST(ImageTagValues, RationalFromTheFirstTwoWords)
{
    TagFixture f;
    f.bytes = BytesOf<int32_t>({-28, 10, 5, 7});
    const ImageTag signedTag = f.Tag(10, 2);
    EXPECT_EQ(signedTag.RationalValue().numerator, -28);
    EXPECT_EQ(signedTag.RationalValue().denominator, 10);
    EXPECT_EQ(signedTag.ToString(), "-28 / 10");

    TagFixture u;
    u.bytes = BytesOf<uint32_t>({1, 250});
    EXPECT_EQ(u.Tag(5, 1).ToString(), "1 / 250");
}

TEST(ImageTagValues, InlineNumbersByType)
{
    struct Case {
        uint16_t type;
        uint32_t value;
        std::string text;
    } cases[] = {
        {1, 200, "200"},
        {3, 65535, "65535"},
        {4, 4294967295u, "4294967295"},
        {6, 0xFFFFFFFFu, "-1"},
        {8, 0xFFFFFF85u, "-123"},
        {9, 0x80000000u, "-2147483648"},
        {9, 42, "42"},
    };
    for (const Case& c : cases) {
        TagFixture f;
        f.bytes = {0, 0, 0, 0};
        EXPECT_EQ(f.Tag(c.type, 1, c.value).ToString(), c.text) << c.type;
    }
    TagFixture f;
    f.bytes = {0, 0, 0, 0};
    EXPECT_EQ(f.Tag(11, 1, FloatBits(1234567.0f)).ToString(), "1.23457e+06");
}

TEST(ImageTagValues, WrongTypesAreRefused)
{
    const std::pair<int, std::string> notRational{15, "ImageTag is not a rational type"};
    const std::pair<int, std::string> notString{
        15, "Cannot not convert to string, for tags that are not string or byte types"};
    const std::pair<int, std::string> unsupported{15, "Unsupported tag type"};
    TagFixture f;
    f.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Refusal([&] { f.Tag(4, 1).DoubleValue(); }), notRational);
    EXPECT_EQ(Refusal([&] { f.Tag(5, 1).DoubleValue(); }), notRational);
    EXPECT_EQ(Refusal([&] { f.Tag(11, 2).RationalValue(); }), notRational);
    EXPECT_EQ(Refusal([&] { f.Tag(7, 8).StringValue(); }), notString);
    EXPECT_EQ(Refusal([&] { f.Tag(3, 1).StringValue(); }), notString);
    for (uint16_t type : {0, 7, 13})
        EXPECT_EQ(Refusal([&] { f.Tag(type, 8).ToString(); }), unsupported) << type;
    EXPECT_EQ(f.reads, 0);
}

TEST(ImageTagValues, DataShorterThanTheValueIsRefused)
{
    // A damaged header: a rational or double with fewer than 8 data bytes
    // must not be read past its block.
    const std::pair<int, std::string> tooShort{8, "ImageTag data is too short for its type"};
    for (std::size_t size : {0u, 4u, 7u}) {
        TagFixture f;
        f.bytes.assign(size, 0xAB);
        EXPECT_EQ(Refusal([&] { f.Tag(5, 1).RationalValue(); }), tooShort) << size;
        if (size > 4) {
            EXPECT_EQ(Refusal([&] { f.Tag(12, 1).DoubleValue(); }), tooShort) << size;
        }
    }
}
