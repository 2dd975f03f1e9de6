// Value conversions for the TIFF serialisers.
#include "metadata/BinaryTiffSerializerConvert.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "metadata/BinaryMetaData.h"
#include "metadata/TiffFieldSerializerTags.h"

namespace Nv::OstrelC {

namespace {

// Copies the value's bytes as they lie in memory, in host byte order, the same packing that
// CBinaryMetaData keeps its elements in; a uint32_t 1 adds 01 00 00 00 on the little-endian hosts
// the serialiser requires.
template <class T>
void Append(std::vector<std::uint8_t>& bytes, T value)
{
    std::uint8_t raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

// Unlike IsCastableType, this includes BYTE and SBYTE, so ConvertToRational accepts them while
// ConvertToShort copies them unchanged.
bool IsWholeNumberType(std::uint16_t type)
{
    return type == TiffType::kByte || type == TiffType::kSByte || type == TiffType::kShort ||
           type == TiffType::kSShort || type == TiffType::kLong || type == TiffType::kSLong;
}

// v >= 0 and below 2^32 as the rational trunc(v x d) / d with the largest
// power of ten d up to 1000000 that keeps the numerator 32-bit.
bool ToRational(double v, std::vector<std::uint8_t>& bytes)
{
    constexpr double kLimit = 4294967296.0;
    // The negated comparison refuses NaN as well as negatives; infinity fails the upper bound.
    if (!(v >= 0.0) || v >= kLimit)
        return false;
    // Example: 5000.5 × 1000000 is about 5.0e9, which is at least 2^32, so the denominator drops
    // to 100000, giving 500050000/100000. Since v is below 2^32, denominator 1 always fits.
    std::uint32_t denominator = 1000000;
    while (denominator > 1 && std::trunc(v * denominator) >= kLimit)
        denominator /= 10;
    Append(bytes, static_cast<std::uint32_t>(std::trunc(v * denominator)));
    Append(bytes, denominator);
    return true;
}

} // namespace

bool IsCastableType(int type)
{
    return type == TiffType::kShort || type == TiffType::kLong || type == TiffType::kSShort ||
           type == TiffType::kSLong || type == TiffType::kFloat || type == TiffType::kDouble;
}

// Any required type other than SHORT, RATIONAL or UNDEFINED gets a plain copy, so the value keeps
// its source type.
MetaConverter GetConvertMeta(int requiredType)
{
    switch (requiredType) {
    case TiffType::kShort: return ConvertToShort;
    case TiffType::kRational: return ConvertToRational;
    case TiffType::kUndefined: return ConvertToUndefined;
    default: return CopyMetaValue;
    }
}

bool CopyMetaValue(const CBinaryMetaData* source, CBinaryMetaData* target)
{
    if (!source || !target)
        return false;
    *target = *source;
    return true;
}

// The count is the byte count, whatever the source's element size: two SHORTs become UNDEFINED
// with count 4.
bool ConvertToUndefined(const CBinaryMetaData* source, CBinaryMetaData* target)
{
    if (!source || !target)
        return false;
    const std::vector<std::uint8_t>& bytes = source->GetBytes();
    *target = CBinaryMetaData(TiffType::kUndefined, static_cast<std::uint32_t>(bytes.size()), bytes, false);
    return true;
}

bool ConvertToShort(const CBinaryMetaData* source, CBinaryMetaData* target)
{
    if (!source || !target)
        return false;
    // A non-castable source, such as ASCII, BYTE or RATIONAL, is copied, so the target need not be
    // SHORT.
    if (!IsCastableType(source->GetType()))
        return CopyMetaValue(source, target);
    const std::uint32_t n = TiffTags::HeldElements(*source);
    // Elements are collected in a local buffer and target is assigned only after all of them
    // convert, so a refusal leaves target untouched.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < n; ++i) {
        double v = 0;
        if (!TiffTags::ReadNumber(*source, i, v))
            return false;
        // Truncation comes before the range check: 3.9 becomes 3, 65535.7 becomes 65535 and -0.5
        // becomes 0, all accepted.
        v = std::trunc(v);
        if (v < 0.0 || v > 65535.0)
            return false;
        Append(bytes, static_cast<std::uint16_t>(v));
    }
    *target = CBinaryMetaData(TiffType::kShort, n, std::move(bytes), false);
    return true;
}

bool ConvertToRational(const CBinaryMetaData* source, CBinaryMetaData* target)
{
    if (!source || !target)
        return false;
    const std::uint16_t type = source->GetType();
    if (type == TiffType::kRational)
        return CopyMetaValue(source, target);
    const std::uint32_t n = TiffTags::HeldElements(*source);
    std::vector<std::uint8_t> bytes;
    if (type == TiffType::kSRational) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t parts[2];
            // Element i lies at byte offset 8·i as two int32 values, numerator then denominator.
            std::memcpy(parts, source->GetBytes().data() + 8 * std::size_t{i}, sizeof parts);
            // RATIONAL parts are unsigned, so -1/2 and 3/0 are refused while 3/4 is kept
            // unchanged.
            if (parts[0] < 0 || parts[1] <= 0)
                return false;
            Append(bytes, static_cast<std::uint32_t>(parts[0]));
            Append(bytes, static_cast<std::uint32_t>(parts[1]));
        }
    } else if (IsWholeNumberType(type) || type == TiffType::kFloat || type == TiffType::kDouble) {
        for (std::uint32_t i = 0; i < n; ++i) {
            double v = 0;
            if (!TiffTags::ReadNumber(*source, i, v))
                return false;
            // Whole numbers are exact in a double, so each becomes v/1; a negative SSHORT such as
            // -5 is refused.
            if (IsWholeNumberType(type)) {
                if (v < 0.0)
                    return false;
                Append(bytes, static_cast<std::uint32_t>(v));
                Append(bytes, std::uint32_t{1});
            } else if (!ToRational(v, bytes)) {
                return false;
            }
        }
    } else {
        // ASCII, UNDEFINED and any other type are refused.
        return false;
    }
    *target = CBinaryMetaData(TiffType::kRational, n, std::move(bytes), false);
    return true;
}

} // namespace Nv::OstrelC
