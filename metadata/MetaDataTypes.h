#pragma once
// Small shared vocabulary of the metadata model: the TIFF 6.0 field types a
// value can hold, the record kinds that tie records to the lists accepting
// them; the two rational element types come from the public header.
#include <cstdint>

#include "Ostrel/MetaRational.h"

namespace Nv::OstrelC {

// Field types of TIFF 6.0, as held in a value's 16-bit type code.
namespace TiffType {
inline constexpr std::uint16_t kByte = 1;
inline constexpr std::uint16_t kAscii = 2;
inline constexpr std::uint16_t kShort = 3;
inline constexpr std::uint16_t kLong = 4;
inline constexpr std::uint16_t kRational = 5;
inline constexpr std::uint16_t kSByte = 6;
inline constexpr std::uint16_t kUndefined = 7;
inline constexpr std::uint16_t kSShort = 8;
inline constexpr std::uint16_t kSLong = 9;
inline constexpr std::uint16_t kSRational = 10;
inline constexpr std::uint16_t kFloat = 11;
inline constexpr std::uint16_t kDouble = 12;
} // namespace TiffType

// Record families; a list accepts only records of its own kind.
namespace MetaKind {
inline constexpr std::uint32_t kRoot = 0;    // the database's root list (holds lists only)
inline constexpr std::uint32_t kExif = 1;    // "exif"
inline constexpr std::uint32_t kNorvale = 2; // "norvale", the maker's capture tags
inline constexpr std::uint32_t kGps = 3;     // "gps"
inline constexpr std::uint32_t kXmp = 4;     // the XMP file and its namespaces
inline constexpr std::uint32_t kTiff = 5;    // "tiff"
inline constexpr std::uint32_t kGeoTiff = 7; // "geotiff"
} // namespace MetaKind

} // namespace Nv::OstrelC
