// White-space collapsing, tag scanning, names and references of XMP text.
#include "metadata/XmpParserText.h"

namespace Nv::OstrelC::XmpText {

bool IsSpace(char c)
{
    // The set is fixed rather than locale-dependent, so the same packet always collapses the same
    // way.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string CollapseWhiteSpace(std::string_view text)
{
    // A plain loop rather than a regular expression: the packet is untrusted
    // and may hold runs of white space far longer than a backtracking
    // matcher's stack allows.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!IsSpace(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = i;
        while (run < text.size() && IsSpace(text[run]))
            ++run;
        // For "a\n b" the run of two becomes "a b"; for "a\nb" the single line feed stays.
        out.push_back(run - i >= 2 ? ' ' : text[i]);
        i = run;
    }
    return out;
}

std::string_view TrimLeft(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return text.substr(i);
}

std::string_view TrimRight(std::string_view text)
{
    std::size_t n = text.size();
    while (n > 0 && IsSpace(text[n - 1]))
        --n;
    return text.substr(0, n);
}

std::string_view Trim(std::string_view text)
{
    return TrimRight(TrimLeft(text));
}

bool StartsWithTag(std::string_view text, std::string_view tag)
{
    // The size test comes before text[tag.size()] is read, so a text that is exactly the tag is
    // not read past its end.
    if (text.substr(0, tag.size()) != tag || text.size() == tag.size())
        return false;
    const char next = text[tag.size()];
    return IsSpace(next) || next == '>' || next == '/';
}

std::size_t FindTagEnd(std::string_view text, std::size_t start)
{
    char quote = 0;
    // A quote opened inside the markup hides every '>' until it closes; an unclosed quote runs to
    // the end and gives npos.
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool IsNameStartChar(unsigned char c)
{
    // Bytes from 0x80 up pass without any UTF-8 check. ':' is not a name character, so a qualified
    // name fails IsNcName.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsNameChar(unsigned char c)
{
    return IsNameStartChar(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsNcName(std::string_view text)
{
    if (text.empty() || !IsNameStartChar(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
        if (!IsNameChar(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool IsPropertyPrefix(std::string_view text)
{
    return IsNcName(text) && text != "rdf" && text != "xml" && text != "xmlns";
}

bool IsXmlChar(char32_t cp)
{
    // The surrogates D800 to DFFF and FFFE and FFFF are left out, so references to them stay
    // undecoded.
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // For U+00E9: 0xE9 >> 6 is 3, giving 0xC3; 0xE9 & 0x3F is 0x29, giving 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::size_t ReadReference(std::string_view text, std::string& decoded)
{
    static constexpr struct {
        std::string_view name;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& entity : kEntities) {
        // Entity names include the ';', so "&amp" without one is not decoded.
        if (text.substr(0, entity.name.size()) == entity.name) {
            decoded.assign(1, entity.c);
            return entity.name.size();
        }
    }
    // "&#N;" is the shortest numeric reference at 4 characters, so text[1] and text[2] are in
    // range.
    if (text.size() < 4 || text[1] != '#')
        return 0;
    const bool hex = text[2] == 'x';
    std::size_t i = hex ? 3 : 2;
    const std::size_t first = i;
    char32_t cp = 0;
    // Seven decimal or six hexadecimal digits cover every code point; more
    // digits cannot name a valid one and would only risk overflow.
    const std::size_t maxDigits = hex ? 6 : 7;
    // The cap stops long digit runs. "&#x0000041;" stops after six digits at a '1' rather than ';'
    // and stays undecoded.
    while (i < text.size() && i - first < maxDigits) {
        const int d = DigitValue(text[i], hex);
        if (d < 0)
            break;
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
        ++i;
    }
    // The size test comes before text[i] is read.
    if (i == first || i >= text.size() || text[i] != ';' || !IsXmlChar(cp))
        return 0;
    decoded.clear();
    AppendUtf8(decoded, cp);
    // For "&#65;" the digits end at 4, so 5 characters are consumed and decoded is "A".
    return i + 1;
}

std::string DecodeReferences(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::string decoded;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        const std::size_t length = ReadReference(text.substr(amp), decoded);
        // Only the '&' is copied and scanning resumes after it, so "&foo;" stays as written.
        if (length == 0) {
            out.push_back('&');
            i = amp + 1;
        } else {
            out.append(decoded);
            // Skipping the whole reference keeps "&amp;lt;" as "&lt;" rather than decoding it
            // twice.
            i = amp + length;
        }
    }
    return out;
}

} // namespace Nv::OstrelC::XmpText
