#pragma once
// What both TIFF serialisers (the libtiff fields and the binary block) need to
// know about a record before they write it as a directory entry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Nv::OstrelC {

class CBinaryMetaData;

namespace TiffTags {

// The tag number a record's key text names: decimal digits only, 0 to 65535
// (a directory entry holds 16 bits). nullopt for anything else, so that a
// name key or a larger number is never written as some other tag.
std::optional<std::uint16_t> ParseTagKey(const std::string& key);

// Bytes of one element of TIFF field type 1 to 12; 0 for any other type.
std::size_t TypeSize(std::uint16_t type);

// The whole elements a value holds: its count, or fewer when its bytes end
// earlier. An entry written with this count never claims bytes that are not
// there. 0 for a type without an element size.
std::uint32_t HeldElements(const CBinaryMetaData& value);

// Element index of a numeric value (BYTE, SHORT, LONG, their signed forms,
// RATIONAL, SRATIONAL, FLOAT, DOUBLE) as a double, exactly for every integer
// type; a rational as numerator / denominator. False for a text, opaque
// bytes, an index beyond the held elements, a zero denominator and a value
// that is not finite.
bool ReadNumber(const CBinaryMetaData& value, std::uint32_t index, double& out);

// Tags whose values locate data inside the file they were read from (image
// strips and tiles, the thumbnail, sub-directories): copied into another file
// they would point at nothing. The writers lay out these parts themselves.
bool IsFileOffsetTag(std::uint32_t tag);

} // namespace TiffTags
} // namespace Nv::OstrelC
