// The IPTC block of a written TIFF file.
#include "C/Source/TiffWriterIptc.h"

#include <algorithm>
#include <cstring>

namespace Nv::OstrelC {

namespace {

// The 64 bytes of an IptcBlock; the digit runs hold the default date and time that MakeIptcBlock
// overwrites in place.
constexpr IptcBlock kDefaultBlock = {
    0x1C, 0x01, 0x5A, 0x00, 0x03, 0x1B, 0x25, 0x47,             // 1:90 coded character set, ESC % G (UTF-8)
    0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04,                   // 2:0 record version 4
    0x1C, 0x02, 0x37, 0x00, 0x08,                               // 2:55 DateCreated
    '2',  '0',  '2',  '1',  '0',  '7',  '1',  '4',              //
    0x1C, 0x02, 0x3C, 0x00, 0x06,                               // 2:60 TimeCreated
    '2',  '2',  '1',  '2',  '4',  '8',                          //
    0x1C, 0x02, 0x3E, 0x00, 0x08,                               // 2:62 DigitalCreationDate
    '2',  '0',  '2',  '1',  '0',  '7',  '1',  '4',              //
    0x1C, 0x02, 0x3F, 0x00, 0x06,                               // 2:63 DigitalCreationTime
    '2',  '2',  '1',  '2',  '4',  '8',                          //
    0x00,                                                       // padding
};

// Offsets of the digit runs inside kDefaultBlock: the 8-byte and 7-byte records plus the 5-byte
// DateCreated header put the first digit at 20, and each later run follows its own 5-byte header.
constexpr std::size_t kDateCreated = 20;
constexpr std::size_t kTimeCreated = 33;
constexpr std::size_t kDigitalDate = 44;
constexpr std::size_t kDigitalTime = 57;

} // namespace

IptcBlock MakeIptcBlock(const std::string& dateTime)
{
    IptcBlock block = kDefaultBlock;
    // Anything from the first NUL onwards is dropped.
    std::string text = dateTime.substr(0, dateTime.find('\0'));
    // "YYYY:MM:DD HH:MM:SS" becomes "YYYYMMDD HHMMSS".
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    if (text.empty())
        return block;
    const std::size_t blank = text.find(' ');
    const std::string date = blank == std::string::npos ? text : text.substr(0, blank);
    // Without a blank the whole text serves as the time too, and its first six characters are
    // copied.
    const std::string time = blank == std::string::npos ? text : text.substr(blank + 1);
    // Only the first eight characters are copied, so a longer date part is cut.
    if (date.size() >= 8) {
        std::memcpy(&block[kDateCreated], date.data(), 8);
        std::memcpy(&block[kDigitalDate], date.data(), 8);
    }
    if (time.size() >= 6) {
        std::memcpy(&block[kTimeCreated], time.data(), 6);
        std::memcpy(&block[kDigitalTime], time.data(), 6);
    }
    return block;
}

} // namespace Nv::OstrelC
