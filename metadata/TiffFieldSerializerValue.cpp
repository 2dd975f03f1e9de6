// One metadata value as a libtiff field, shaped by libtiff's definition of
// the field.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "metadata/BinaryMetaData.h"
#include "metadata/TiffFieldSerializer.h"
#include "metadata/TiffFieldSerializerTags.h"

namespace Nv::OstrelC {

namespace {

// Tags whose libtiff setter takes two separate values or one table per
// sample: no single value or array can be handed to it safely.
bool IsMultiArgumentTag(std::uint32_t tag)
{
    switch (tag) {
    case 297: // PageNumber
    case 301: // TransferFunction
    case 320: // ColorMap
    case 321: // HalftoneHints
    case 336: // DotRange
    case 530: // YCbCrSubsampling
        return true;
    default:
        return false;
    }
}

bool IsByteField(TIFFDataType type)
{
    return type == TIFF_BYTE || type == TIFF_UNDEFINED || type == TIFF_SBYTE;
}

bool IsRawByteValue(std::uint16_t type)
{
    return type == TiffType::kByte || type == TiffType::kUndefined || type == TiffType::kSByte;
}

template <class T>
void Put(std::vector<std::uint8_t>& out, T value)
{
    std::uint8_t raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    out.insert(out.end(), raw, raw + sizeof value);
}

bool Whole(double v, double min, double max)
{
    return v == std::trunc(v) && v >= min && v <= max;
}

// One element of the field's type, as libtiff stores it (size bytes).
bool PutElement(std::vector<std::uint8_t>& out, TIFFDataType type, int size, double v)
{
    switch (type) {
    case TIFF_BYTE:
    case TIFF_UNDEFINED:
        if (size != 1 || !Whole(v, 0, 255))
            return false;
        Put(out, static_cast<std::uint8_t>(v));
        return true;
    case TIFF_SBYTE:
        if (size != 1 || !Whole(v, -128, 127))
            return false;
        Put(out, static_cast<std::int8_t>(v));
        return true;
    case TIFF_SHORT:
        if (size != 2 || !Whole(v, 0, 65535))
            return false;
        Put(out, static_cast<std::uint16_t>(v));
        return true;
    case TIFF_SSHORT:
        if (size != 2 || !Whole(v, -32768, 32767))
            return false;
        Put(out, static_cast<std::int16_t>(v));
        return true;
    case TIFF_LONG:
    case TIFF_IFD:
        if (size != 4 || !Whole(v, 0, 4294967295.0))
            return false;
        Put(out, static_cast<std::uint32_t>(v));
        return true;
    case TIFF_SLONG:
        if (size != 4 || !Whole(v, -2147483648.0, 2147483647.0))
            return false;
        Put(out, static_cast<std::int32_t>(v));
        return true;
    case TIFF_LONG8:
    case TIFF_IFD8:
        // Every number a value can hold is below 2^53, exact in a double.
        if (size != 8 || !Whole(v, 0, 9007199254740992.0))
            return false;
        Put(out, static_cast<std::uint64_t>(v));
        return true;
    case TIFF_SLONG8:
        if (size != 8 || !Whole(v, -9007199254740992.0, 9007199254740992.0))
            return false;
        Put(out, static_cast<std::int64_t>(v));
        return true;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case TIFF_DOUBLE:
        if (type == TIFF_RATIONAL && v < 0)
            return false;
        if (size == 8) {
            Put(out, v);
            return true;
        }
        if (size != 4 || std::fabs(v) > FLT_MAX)
            return false;
        Put(out, static_cast<float>(v));
        return true;
    default:
        return false;
    }
}

// The first element as libtiff reads a single value from its arguments:
// 16-bit and smaller integers as int, 32-bit ones as such, 64-bit ones as
// such, everything else as double.
int SetSingle(TIFF* tiff, std::uint32_t tag, TIFFDataType type, const std::vector<std::uint8_t>& element)
{
    const auto read = [&element](auto sample) {
        std::memcpy(&sample, element.data(), sizeof sample);
        return sample;
    };
    switch (type) {
    case TIFF_BYTE:
    case TIFF_UNDEFINED: return TIFFSetField(tiff, tag, static_cast<int>(read(std::uint8_t{})));
    case TIFF_SBYTE: return TIFFSetField(tiff, tag, static_cast<int>(read(std::int8_t{})));
    case TIFF_SHORT: return TIFFSetField(tiff, tag, static_cast<int>(read(std::uint16_t{})));
    case TIFF_SSHORT: return TIFFSetField(tiff, tag, static_cast<int>(read(std::int16_t{})));
    case TIFF_LONG:
    case TIFF_IFD: return TIFFSetField(tiff, tag, read(std::uint32_t{}));
    case TIFF_SLONG: return TIFFSetField(tiff, tag, read(std::int32_t{}));
    case TIFF_LONG8:
    case TIFF_IFD8: return TIFFSetField(tiff, tag, read(std::uint64_t{}));
    case TIFF_SLONG8: return TIFFSetField(tiff, tag, read(std::int64_t{}));
    default:
        // Floating and rational singles are passed as double; the element
        // was stored at the field's size, float or double.
        if (element.size() == 8)
            return TIFFSetField(tiff, tag, read(double{}));
        return TIFFSetField(tiff, tag, static_cast<double>(read(float{})));
    }
}

int SetCounted(TIFF* tiff, std::uint32_t tag, int countSize, std::uint32_t count, const void* data)
{
    if (countSize == 4)
        return TIFFSetField(tiff, tag, count, data);
    return TIFFSetField(tiff, tag, static_cast<int>(count), data);
}

} // namespace

bool SetTiffFieldFromValue(TIFF* tiff, std::uint32_t tag, const CBinaryMetaData& value)
{
    if (!tiff || IsMultiArgumentTag(tag))
        return false;
    const TIFFField* field = TIFFFindField(tiff, tag, TIFF_ANY);
    if (!field)
        return false;
    const TIFFDataType fieldType = TIFFFieldDataType(field);
    const bool passCount = TIFFFieldPassCount(field) != 0;
    const int writeCount = TIFFFieldWriteCount(field);
    const int countSize = TIFFFieldSetGetCountSize(field);
    const std::uint32_t held = TiffTags::HeldElements(value);
    if (held == 0)
        return false;

    if (fieldType == TIFF_ASCII || value.GetType() == TiffType::kAscii) {
        if (fieldType != TIFF_ASCII || value.GetType() != TiffType::kAscii)
            return false;
        // The text up to its first NUL; libtiff adds the terminating one.
        std::string text(value.GetBytes().begin(), value.GetBytes().begin() + held);
        text.resize(std::strlen(text.c_str()));
        if (passCount)
            return SetCounted(tiff, tag, countSize, static_cast<std::uint32_t>(text.size() + 1), text.c_str()) == 1;
        return TIFFSetField(tiff, tag, text.c_str()) == 1;
    }

    // How many elements libtiff takes: the count passed with them, the
    // field's fixed count, or one value (also for the standard tags of
    // variable count that libtiff sets from a single value).
    std::uint32_t n = 1;
    if (passCount) {
        n = held;
        if (countSize != 4 && n > 0xFFFF)
            return false;
    } else if (writeCount > 1) {
        if (held < static_cast<std::uint32_t>(writeCount))
            return false;
        n = static_cast<std::uint32_t>(writeCount);
    }

    const int size = TIFFFieldSetGetSize(field);
    std::vector<std::uint8_t> elements;
    elements.reserve(std::size_t{n} * static_cast<std::size_t>(size > 0 ? size : 0));
    const bool rawBytes = IsByteField(fieldType) && IsRawByteValue(value.GetType());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (rawBytes) {
            if (size != 1)
                return false;
            elements.push_back(value.GetBytes()[i]);
            continue;
        }
        double v = 0;
        if (!TiffTags::ReadNumber(value, i, v) || !PutElement(elements, fieldType, size, v))
            return false;
    }
    if (passCount)
        return SetCounted(tiff, tag, countSize, n, elements.data()) == 1;
    if (writeCount > 1)
        return TIFFSetField(tiff, tag, elements.data()) == 1;
    return SetSingle(tiff, tag, fieldType, elements) == 1;
}

} // namespace Nv::OstrelC
