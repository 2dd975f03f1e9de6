#pragma once
// The IPTC block of a written TIFF file: 64 bytes of IPTC-IIM records
// (character set UTF-8, record version 4, DateCreated, TimeCreated,
// DigitalCreationDate, DigitalCreationTime, a padding byte).
#include <array>
#include <cstdint>
#include <string>

namespace Nv::OstrelC {

using IptcBlock = std::array<std::uint8_t, 64>;

// The block dated by an EXIF date text ("YYYY:MM:DD HH:MM:SS"): colons are
// removed, the part before the first blank gives the date, the part after it
// the time (a text without a blank serves whole for both), ending at a NUL.
// A date of fewer than eight characters, or a time of fewer than six, keeps
// the block's default for that part (20210714, 221248), as does an empty
// text.
IptcBlock MakeIptcBlock(const std::string& dateTime);

} // namespace Nv::OstrelC
