// Decoding of the XMP GPS texts (coordinates, rationals, times) into the
// rationals of the EXIF GPS fields.
//
// Every number is read digit by digit with its range checked before it is
// stored, so no text, however long or large, can overflow a field; fractions
// are read as digits too (cut after the sixth), which gives the exact
// millionths of the written decimal rather than a rounded binary product.
#include <string_view>

#include "metadata/XmpParserText.h"
#include "metadata/XmpReader.h"

namespace Nv::OstrelC {

namespace {

constexpr std::uint32_t kMillion = 1000000;

struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool AtEnd() const { return pos >= text.size(); }
    bool Take(char c)
    {
        if (AtEnd() || text[pos] != c)
            return false;
        ++pos;
        return true;
    }
    bool IsDigit() const { return !AtEnd() && text[pos] >= '0' && text[pos] <= '9'; }

    // One or more digits forming a number of at most max.
    bool Unsigned(std::uint64_t max, std::uint64_t& value)
    {
        if (!IsDigit())
            return false;
        value = 0;
        while (IsDigit()) {
            value = value * 10 + static_cast<std::uint64_t>(text[pos++] - '0');
            if (value > max)
                return false;
        }
        return true;
    }

    // One or more fraction digits as millionths (digits after the sixth are
    // read and dropped).
    bool Millionths(std::uint64_t& micro)
    {
        if (!IsDigit())
            return false;
        micro = 0;
        std::uint64_t scale = 100000;
        while (IsDigit()) {
            micro += scale * static_cast<std::uint64_t>(text[pos++] - '0');
            scale /= 10;
        }
        return true;
    }

    // A whole number below limit with an optional fraction, in millionths.
    bool DecimalMillionths(std::uint64_t limit, std::uint64_t& micro)
    {
        std::uint64_t whole = 0, fraction = 0;
        if (!Unsigned(limit - 1, whole))
            return false;
        if (Take('.') && !Millionths(fraction))
            return false;
        micro = whole * kMillion + fraction;
        return true;
    }
};

std::uint32_t U32(std::uint64_t value)
{
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::string InternalReadFromXRQFile::DecodeLatLongGpsTag(const std::string& text, std::array<std::uint32_t, 6>& out,
                                                         char positive, char negative)
{
    out.fill(0);
    Cursor in{XmpText::Trim(text)};
    const std::uint64_t maxDegrees = (positive == 'N' || negative == 'S') ? 90 : 180;
    std::uint64_t degrees = 0, minutes = 0, seconds = 0;
    if (!in.Unsigned(maxDegrees, degrees) || !in.Take(','))
        return {};
    if (!in.DecimalMillionths(60, minutes))
        return {};
    const bool hasSeconds = in.Take(',');
    if (hasSeconds) {
        // "DDD,MM,SSk": the minutes are whole.
        if (minutes % kMillion != 0 || !in.DecimalMillionths(60, seconds))
            return {};
    }
    if (in.AtEnd())
        return {};
    const char letter = in.text[in.pos++];
    if ((letter != positive && letter != negative) || !in.AtEnd())
        return {};
    out = {U32(degrees), 1, U32(minutes), kMillion, hasSeconds ? U32(seconds) : 0, hasSeconds ? kMillion : 1};
    return std::string{letter, '\0'};
}

std::string InternalReadFromXRQFile::DecodeRationalGpsTag(const std::string& text, std::array<std::uint32_t, 2>& out)
{
    constexpr std::uint64_t kMax = 0xFFFFFFFFu;
    Cursor in{XmpText::Trim(text)};
    std::uint64_t numerator = 0, denominator = 1;
    if (!in.Unsigned(kMax, numerator))
        return {};
    if (in.Take('/')) {
        if (!in.Unsigned(kMax, denominator) || denominator == 0)
            return {};
    } else if (in.Take('.')) {
        // A decimal: the fraction digits join the numerator over a power of
        // ten, as long as both stay 32-bit.
        if (!in.IsDigit())
            return {};
        while (in.IsDigit()) {
            numerator = numerator * 10 + static_cast<std::uint64_t>(in.text[in.pos++] - '0');
            denominator *= 10;
            if (numerator > kMax || denominator > kMax)
                return {};
        }
    }
    if (!in.AtEnd())
        return {};
    out = {U32(numerator), U32(denominator)};
    return "0";
}

std::string InternalReadFromXRQFile::DecodeTimeGpsTag(const std::string& text, std::array<std::uint32_t, 6>& out)
{
    Cursor in{XmpText::Trim(text)};
    std::uint64_t hours = 0, minutes = 0, seconds = 0;
    // Seconds up to 60.999999 allow for a leap second.
    if (!in.Unsigned(23, hours) || !in.Take(':') || !in.Unsigned(59, minutes) || !in.Take(':') ||
        !in.DecimalMillionths(61, seconds) || !in.AtEnd())
        return {};
    out = {U32(hours), 1, U32(minutes), 1, U32(seconds), kMillion};
    return "0";
}

} // namespace Nv::OstrelC
