// Wide paths as UTF-8, independent of the process locale: a file name
// reaches the file system as the bytes that name it, and no character can
// turn into another one (a narrowing that kept low bytes could make '/' or
// '.' out of other characters).
#include <cstdint>
#include <string>

#include "C/Source/ImageExportCommon.h"

namespace Nv::OstrelC {

std::string wchar_to_char(const wchar_t* path)
{
    if (!path)
        return std::string();
    std::string out;
    for (const wchar_t* p = path; *p; ++p) {
        std::uint32_t c = static_cast<std::uint32_t>(*p);
        if (c >= 0xD800 && c <= 0xDBFF) {
            // A high surrogate joins the low one that follows it.
            const std::uint32_t low = static_cast<std::uint32_t>(p[1]);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::string();
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++p;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c > 0x10FFFF) {
            return std::string();
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace Nv::OstrelC
