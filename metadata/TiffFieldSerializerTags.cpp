// Tag keys, element sizes and file-offset tags of the TIFF serialisers.
#include "metadata/TiffFieldSerializerTags.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "metadata/BinaryMetaData.h"

namespace Nv::OstrelC::TiffTags {

std::optional<std::uint16_t> ParseTagKey(const std::string& key)
{
    // Six or more digits always exceed 65535; the limit also keeps the 32-bit sum below 99999, so
    // it cannot overflow.
    if (key.empty() || key.size() > 5)
        return std::nullopt;
    std::uint32_t tag = 0;
    for (char c : key) {
        // Signs, spaces and hex are refused: "+12", " 12" and "0x10" all give nullopt.
        if (c < '0' || c > '9')
            return std::nullopt;
        tag = tag * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // "70000" reads as 70000, above 0xFFFF, so it is refused rather than cut to 16 bits.
    if (tag > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(tag);
}

std::size_t TypeSize(std::uint16_t type)
{
    // Rational types take 8 bytes: a 32-bit numerator followed by a 32-bit denominator.
    switch (type) {
    case TiffType::kByte:
    case TiffType::kAscii:
    case TiffType::kSByte:
    case TiffType::kUndefined: return 1;
    case TiffType::kShort:
    case TiffType::kSShort: return 2;
    case TiffType::kLong:
    case TiffType::kSLong:
    case TiffType::kFloat: return 4;
    case TiffType::kRational:
    case TiffType::kSRational:
    case TiffType::kDouble: return 8;
    default: return 0;
    }
}

std::uint32_t HeldElements(const CBinaryMetaData& value)
{
    const std::size_t size = TypeSize(value.GetType());
    // Returning 0 here keeps the division below from dividing by zero.
    if (size == 0)
        return 0;
    const std::size_t held = value.GetBytes().size() / size;
    // A SHORT value with count 5 but 7 bytes holds 7 / 2 = 3 whole elements, and min(3, 5) gives
    // 3.
    return static_cast<std::uint32_t>(std::min<std::size_t>(held, value.GetCount()));
}

namespace {
template <class T>
T Element(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T value;
    // memcpy reads the bytes at any alignment, in host byte order.
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}
} // namespace

bool ReadNumber(const CBinaryMetaData& value, std::uint32_t index, double& out)
{
    // This check keeps every read below inside the bytes, because held elements never pass the
    // byte size.
    if (index >= HeldElements(value))
        return false;
    const std::vector<std::uint8_t>& bytes = value.GetBytes();
    // For a RATIONAL at index 2, at is 16: numerator in bytes 16 to 19, denominator in bytes 20 to
    // 23.
    const std::size_t at = index * TypeSize(value.GetType());
    switch (value.GetType()) {
    case TiffType::kByte: out = Element<std::uint8_t>(bytes, at); break;
    case TiffType::kSByte: out = Element<std::int8_t>(bytes, at); break;
    case TiffType::kShort: out = Element<std::uint16_t>(bytes, at); break;
    case TiffType::kSShort: out = Element<std::int16_t>(bytes, at); break;
    case TiffType::kLong: out = Element<std::uint32_t>(bytes, at); break;
    case TiffType::kSLong: out = Element<std::int32_t>(bytes, at); break;
    case TiffType::kFloat: out = Element<float>(bytes, at); break;
    case TiffType::kDouble: out = Element<double>(bytes, at); break;
    case TiffType::kRational: {
        const auto denominator = Element<std::uint32_t>(bytes, at + 4);
        if (denominator == 0)
            return false;
        // Division in double: 1 / 3 gives 0.333..., not the integer 0.
        out = static_cast<double>(Element<std::uint32_t>(bytes, at)) / denominator;
        break;
    }
    case TiffType::kSRational: {
        const auto denominator = Element<std::int32_t>(bytes, at + 4);
        if (denominator == 0)
            return false;
        out = static_cast<double>(Element<std::int32_t>(bytes, at)) / denominator;
        break;
    }
    default: return false;
    }
    // NaN or infinite FLOAT and DOUBLE elements fail here, even though their bytes were read.
    return std::isfinite(out);
}

bool IsFileOffsetTag(std::uint32_t tag)
{
    // Each listed tag holds offsets, byte counts or tables tied to the source file's layout.
    switch (tag) {
    case 273:   // StripOffsets
    case 279:   // StripByteCounts
    case 288:   // FreeOffsets
    case 289:   // FreeByteCounts
    case 324:   // TileOffsets
    case 325:   // TileByteCounts
    case 330:   // SubIFDs
    case 513:   // JPEGInterchangeFormat
    case 514:   // JPEGInterchangeFormatLength
    case 519:   // JPEGQTables
    case 520:   // JPEGDCTables
    case 521:   // JPEGACTables
    case 34665: // ExifIFD
    case 34853: // GPSInfo
    case 40965: // InteroperabilityIFD
        return true;
    default:
        return false;
    }
}

} // namespace Nv::OstrelC::TiffTags
