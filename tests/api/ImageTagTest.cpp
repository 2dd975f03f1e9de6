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
    // bytes is the tag's data block, and reads counts readData calls. Tests use the counter to
    // prove when, and how often, the data is fetched.
    std::vector<unsigned char> bytes;
    int reads = 0;

    // byteSize is taken from bytes when State is called, so bytes must be filled first. The read
    // lambda captures this, so the fixture must outlive every tag built from it.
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
            // A size of 0 skips memcpy, since the data pointer of an empty vector may be null.
            if (size > 0)
                std::memcpy(buffer, bytes.data(), size);
            return ErrorCode::Success;
        };
        return state;
    }
    // Tag wraps a fresh state. Each call makes a separate state and so a separate cache.
    ImageTag Tag(uint16_t type, uint32_t count, uint32_t value = 0, TagId id = TagId::Make)
    {
        return ImageTag(State(id, type, count, value));
    }
};

// Copies the values' object representation in host byte order, the order in which these tests have
// the image deliver data.
template <typename T>
std::vector<unsigned char> BytesOf(std::initializer_list<T> values)
{
    std::vector<unsigned char> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Reads the float's bits through memcpy, so a test can build a byte-swapped value word.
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

// A default ImageTag has no state. Every member, header accessors included, throws code 19 with
// the same text.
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
    // The first Data call reads and caches the block in the shared state. The copy shares that
    // state, so it gets the same pointer and reads stays at 1.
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
        // Data returns a shared_ptr that owns the block, so the block stays valid after the tag is
        // destroyed.
        data = tag.Data();
    }
    EXPECT_EQ(data.get()[2], 7);
}

TEST(ImageTagData, UnsupportedSourceIsRefusedWithoutReading)
{
    TagFixture f;
    f.bytes = {1, 2, 3, 4};
    // The refusal, code 4, comes before readData is called, so reads stays 0.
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
    // On failure the lambda records a core error through SdkError::Set and returns its code. The
    // tag's exception carries that formatted text, with 33434 printed as 0x829a and code 16.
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
    // Nothing is cached after a failed read, so a later call tries again.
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
        // ToString is compared only for ASCII tags; for those it equals StringValue.
        if (c.type == 2) {
            EXPECT_EQ(tag.ToString(), c.text);
        }
    }
}

// The value comes from the data, which the image delivers in host order: the
// value word of a single FLOAT in a big-endian file still holds the stored
// bytes, and that of several values only points at them.
TEST(ImageTagValues, DoubleFromTheFirstValueOfTheData)
{
    TagFixture single;
    single.bytes = BytesOf<float>({2.75f});
    // The value word holds the float's bytes swapped, as in a big-endian file. DoubleValue still
    // gives 2.75 because it reads the data, not the word.
    const uint32_t storedBigEndian = __builtin_bswap32(FloatBits(2.75f));
    EXPECT_EQ(single.Tag(11, 1, storedBigEndian).DoubleValue(), 2.75);

    TagFixture pair;
    pair.bytes = BytesOf<float>({1.5f, 2.5f});
    const ImageTag floats = pair.Tag(11, 2, 0x1000); // value word: an offset
    EXPECT_EQ(floats.DoubleValue(), 1.5);
    EXPECT_EQ(floats.ToString(), "1.5");

    TagFixture tenth;
    tenth.bytes = BytesOf<float>({0.1f});
    // The float is widened exactly, so the result equals double(0.1f), not 0.1.
    EXPECT_EQ(tenth.Tag(11, 1, 0).DoubleValue(), static_cast<double>(0.1f));

    TagFixture stored;
    stored.bytes = BytesOf<double>({1.0 / 3.0, 9.0});
    const ImageTag tag = stored.Tag(12, 2);
    EXPECT_EQ(tag.DoubleValue(), 1.0 / 3.0);
    // ToString prints doubles with six significant digits, so 1/3 gives 0.333333.
    EXPECT_EQ(tag.ToString(), "0.333333");
}

TEST(ImageTagValues, RationalFromTheFirstTwoWords)
{
    TagFixture f;
    // Numerator and denominator are the first two 32-bit words of the data; type 10 reads them
    // signed. The text form is "n / d", and later words are ignored.
    f.bytes = BytesOf<int32_t>({-28, 10, 5, 7});
    const ImageTag signedTag = f.Tag(10, 2);
    EXPECT_EQ(signedTag.RationalValue().numerator, -28);
    EXPECT_EQ(signedTag.RationalValue().denominator, 10);
    EXPECT_EQ(signedTag.ToString(), "-28 / 10");

    TagFixture u;
    u.bytes = BytesOf<uint32_t>({1, 250});
    EXPECT_EQ(u.Tag(5, 1).ToString(), "1 / 250");
}

// Only a single SHORT or LONG is read from the value word (the image hands
// it converted); every other number is the first value of the data.
TEST(ImageTagValues, NumbersByType)
{
    struct Case {
        uint16_t type;
        uint32_t count;
        uint32_t value;
        std::vector<unsigned char> bytes;
        std::string text;
    } cases[] = {
        {3, 1, 65535, {0, 0}, "65535"},
        {4, 1, 4294967295u, {0, 0, 0, 0}, "4294967295"},
        {3, 3, 0x1234, BytesOf<uint16_t>({7, 8, 9}), "7"},       // the word is an offset
        {4, 2, 0x1234, BytesOf<uint32_t>({70000, 1}), "70000"},  // the word is an offset
        {3, 2, 0x00090007, BytesOf<uint16_t>({7, 9}), "7"},      // two in the word
        {1, 1, 0xC8000000u, {200}, "200"},                     // stored bytes in the word
        {1, 3, 0, {5, 6, 7}, "5"},
        {6, 1, 0, {0xFF}, "-1"},
        {8, 1, 0, BytesOf<int16_t>({-123}), "-123"},
        {9, 1, 0, BytesOf<int32_t>({INT32_MIN}), "-2147483648"},
        {9, 2, 0x40, BytesOf<int32_t>({42, -1}), "42"},
        {11, 1, 0, BytesOf<float>({1234567.0f}), "1.23457e+06"},
    };
    for (const Case& c : cases) {
        TagFixture f;
        f.bytes = c.bytes;
        EXPECT_EQ(f.Tag(c.type, c.count, c.value).ToString(), c.text) << c.type << " x " << c.count;
    }
}

TEST(ImageTagValues, WrongTypesAreRefused)
{
    // All three refusals use code 15, and the texts must match exactly as written.
    const std::pair<int, std::string> notRational{15, "ImageTag is not a rational type"};
    const std::pair<int, std::string> notString{
        15, "Cannot not convert to string, for tags that are not string or byte types"};
    const std::pair<int, std::string> unsupported{15, "Unsupported tag type"};
    TagFixture f;
    f.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    // DoubleValue refuses types 4 and 5, and RationalValue refuses type 11; all three use the "not
    // a rational type" text.
    EXPECT_EQ(Refusal([&] { f.Tag(4, 1).DoubleValue(); }), notRational);
    EXPECT_EQ(Refusal([&] { f.Tag(5, 1).DoubleValue(); }), notRational);
    EXPECT_EQ(Refusal([&] { f.Tag(11, 2).RationalValue(); }), notRational);
    EXPECT_EQ(Refusal([&] { f.Tag(7, 8).StringValue(); }), notString);
    EXPECT_EQ(Refusal([&] { f.Tag(3, 1).StringValue(); }), notString);
    // Types 0, 7 and 13 have no text form and are refused as unsupported.
    for (uint16_t type : {0, 7, 13})
        EXPECT_EQ(Refusal([&] { f.Tag(type, 8).ToString(); }), unsupported) << type;
    // Every refusal here comes before any data read.
    EXPECT_EQ(f.reads, 0);
}

// A damaged header: data shorter than one value of the type is refused with
// the reader's own text and never read past its block.
TEST(ImageTagValues, DataShorterThanOneValueIsRefused)
{
    const std::pair<int, std::string> notRational{15, "ImageTag is not a rational type"};
    const std::pair<int, std::string> unsupported{15, "Unsupported tag type"};
    // rational and number choose which typed reader is also checked; ToString is checked in every
    // case.
    struct Case {
        uint16_t type;
        uint32_t count;
        std::size_t bytes;
        bool rational;
        bool number;
        std::pair<int, std::string> refusal;
    } cases[] = {
        {5, 1, 0, true, false, notRational},   {5, 1, 4, true, false, notRational},
        {10, 1, 7, true, false, notRational},  {12, 1, 7, false, true, notRational},
        {11, 1, 3, false, true, notRational},  {11, 0, 0, false, true, notRational},
        {3, 0, 0, false, false, unsupported},  {3, 2, 1, false, false, unsupported},
        {4, 2, 3, false, false, unsupported},  {1, 0, 0, false, false, unsupported},
        {8, 1, 1, false, false, unsupported},  {9, 1, 2, false, false, unsupported},
    };
    for (const Case& c : cases) {
        TagFixture f;
        // The block is filled with a non-zero byte, so a refused read cannot pass for a zero
        // value.
        f.bytes.assign(c.bytes, 0xAB);
        const ImageTag tag = f.Tag(c.type, c.count);
        SCOPED_TRACE(std::to_string(c.type) + " with " + std::to_string(c.bytes) + " bytes");
        if (c.rational) {
            EXPECT_EQ(Refusal([&] { tag.RationalValue(); }), c.refusal);
        }
        if (c.number) {
            EXPECT_EQ(Refusal([&] { tag.DoubleValue(); }), c.refusal);
        }
        EXPECT_EQ(Refusal([&] { tag.ToString(); }), c.refusal);
    }
}
