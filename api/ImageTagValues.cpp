// ImageTag: the typed readers and the text form by field type.
#include "Ostrel/ImageTag.h"

#include <array>
#include <cstring>
#include <locale>
#include <sstream>

#include "C/Source/ErrorCodesMessages.h"
#include "api/ImageTagPimpl.h"
#include "api/PublicCallGuard.h"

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

// The first element of the tag's data as T. Data of less than one element
// (a damaged header) is refused with the reader's own text rather than read
// past its block.
template <typename T>
T FirstElement(const ImageTag& tag, const char* refusal)
{
    if (tag.Bytes() < sizeof(T))
        throw SdkException(ErrorCode::UnsupportedTagType, refusal, "", -1);
    T value;
    std::memcpy(&value, tag.Data().get(), sizeof value);
    return value;
}

// The value word holds the number itself, in host order, only for a single
// SHORT or LONG; every other value (a FLOAT of a big-endian file, the first
// of several values, which the word only points at) comes from the data.
bool ValueWordHoldsTheNumber(const ImageTag& tag)
{
    return tag.Count() == 1 && (tag.Type() == kShort || tag.Type() == kLong);
}

} // namespace

double ImageTag::DoubleValue() const
{
    return GuardPublicCall([&]() -> double {
        const uint16_t type = Type();
        if (type != kFloat && type != kDouble)
            throw SdkException(ErrorCode::UnsupportedTagType, Text::kTagNotRational, "", -1);
        if (type == kFloat)
            return FirstElement<float>(*this, Text::kTagNotRational);
        return FirstElement<double>(*this, Text::kTagNotRational);
    });
}

std::string ImageTag::StringValue() const
{
    return GuardPublicCall([&] {
        const uint16_t type = Type();
        if (type != kAscii && type != kByte)
            throw SdkException(ErrorCode::UnsupportedTagType, Text::kTagNotString, "", -1);
        const uint32_t bytes = Bytes();
        const char* text = reinterpret_cast<const char*>(Data().get());
        const void* zero = std::memchr(text, 0, bytes);
        return std::string(text, zero ? static_cast<const char*>(zero) - text : bytes);
    });
}

Rational ImageTag::RationalValue() const
{
    return GuardPublicCall([&] {
        const uint16_t type = Type();
        if (type != kRational && type != kSRational)
            throw SdkException(ErrorCode::UnsupportedTagType, Text::kTagNotRational, "", -1);
        const auto words = FirstElement<std::array<int32_t, 2>>(*this, Text::kTagNotRational);
        return Rational{words[0], words[1]};
    });
}

std::string ImageTag::ToString() const
{
    return GuardPublicCall([&] {
        if (ValueWordHoldsTheNumber(*this))
            return std::to_string(Value());
        switch (Type()) {
        case kByte:
            return std::to_string(FirstElement<uint8_t>(*this, Text::kUnsupportedTagType));
        case kShort:
            return std::to_string(FirstElement<uint16_t>(*this, Text::kUnsupportedTagType));
        case kLong:
            return std::to_string(FirstElement<uint32_t>(*this, Text::kUnsupportedTagType));
        case kAscii:
            return StringValue();
        case kRational:
        case kSRational:
            return RationalValue().ToString();
        case kSByte:
            return std::to_string(FirstElement<int8_t>(*this, Text::kUnsupportedTagType));
        case kSShort:
            return std::to_string(FirstElement<int16_t>(*this, Text::kUnsupportedTagType));
        case kSLong:
            return std::to_string(FirstElement<int32_t>(*this, Text::kUnsupportedTagType));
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
    });
}

} // namespace Nv::Ostrel
