// ImageTag: the typed readers and the text form by field type.
#include "Ostrel/ImageTag.h"

#include <cstring>
#include <locale>
#include <sstream>

#include "C/Source/ErrorCodesMessages.h"
#include "api/ImageTagPimpl.h"

namespace Nv::Ostrel {
namespace {
namespace Text = Nv::OstrelC::ErrorText;

enum : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
};

// A header that promises fewer bytes than the value needs (a damaged file)
// must not make the reader run past the block it was given.
constexpr char kDataTooShort[] = "ImageTag data is too short for its type";

void RequireBytes(uint32_t have, std::size_t need)
{
    if (have < need)
        throw SdkException(ErrorCode::InvalidBufferSize, kDataTooShort, "", -1);
}

} // namespace

double ImageTag::DoubleValue() const
{
    const uint16_t type = Type();
    if (type != kFloat && type != kDouble)
        throw SdkException(ErrorCode::UnsupportedTagType, Text::kTagNotRational, "", -1);
    if (Bytes() <= 4) {
        float inlineValue;
        const uint32_t bits = Value();
        std::memcpy(&inlineValue, &bits, sizeof inlineValue);
        return inlineValue;
    }
    RequireBytes(Bytes(), sizeof(double));
    double value;
    std::memcpy(&value, Data().get(), sizeof value);
    return value;
}

std::string ImageTag::StringValue() const
{
    const uint16_t type = Type();
    if (type != kAscii && type != kByte)
        throw SdkException(ErrorCode::UnsupportedTagType, Text::kTagNotString, "", -1);
    const uint32_t bytes = Bytes();
    const char* text = reinterpret_cast<const char*>(Data().get());
    const void* zero = std::memchr(text, 0, bytes);
    return std::string(text, zero ? static_cast<const char*>(zero) - text : bytes);
}

Rational ImageTag::RationalValue() const
{
    const uint16_t type = Type();
    if (type != kRational && type != kSRational)
        throw SdkException(ErrorCode::UnsupportedTagType, Text::kTagNotRational, "", -1);
    RequireBytes(Bytes(), 2 * sizeof(int32_t));
    int32_t words[2];
    std::memcpy(words, Data().get(), sizeof words);
    return Rational{words[0], words[1]};
}

std::string ImageTag::ToString() const
{
    switch (Type()) {
    case kByte:
    case kShort:
    case kLong:
        return std::to_string(Value());
    case kAscii:
        return StringValue();
    case kRational:
    case kSRational:
        return RationalValue().ToString();
    case kSByte:
    case kSShort:
    case kSLong:
        return std::to_string(static_cast<int32_t>(Value()));
    case kFloat:
    case kDouble: {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << DoubleValue();
        return text.str();
    }
    default:
        throw SdkException(ErrorCode::UnsupportedTagType, Text::kUnsupportedTagType, "", -1);
    }
}

} // namespace Nv::Ostrel
