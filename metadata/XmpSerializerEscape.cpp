// Escaping of plain texts and recognition of markup content for the packet.
#include "metadata/XmpSerializerEscape.h"

#include <vector>

#include "metadata/XmpParserText.h"

namespace Nv::OstrelC::XmpEscape {

namespace {

// Length of the UTF-8 sequence at text[pos] and its code point; 0 for a byte
// that does not start a valid sequence (overlong forms, surrogates and values
// above U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t& cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A lead byte whose sequence would run past the end is invalid, so a lone C3 as the last byte
    // becomes one replacement character.
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds its low six bits: for C3 A9 the lead gives 3 and the result
        // is (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // min rejects overlong forms, e.g. C0 80 decodes to 0, below 0x80; UTF-16 surrogate values and
    // anything above the last code point are rejected too.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Walks the text one code point at a time, so a multibyte character is copied whole and only the
// ASCII specials are rewritten.
std::string Escape(std::string_view text, bool attribute)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text, pos, cp);
        // An undecodable byte becomes U+FFFD (EF BF BD in UTF-8) and only that one byte is
        // consumed, so decoding resumes right after it; two stray bytes give two replacement
        // characters.
        if (length == 0) {
            out.append("\xEF\xBF\xBD");
            ++pos;
            continue;
        }
        // Characters XML cannot carry are dropped rather than replaced, since even a character
        // reference to them would not be well-formed.
        if (!XmpText::IsXmlChar(cp)) {
            pos += length;
            continue;
        }
        switch (cp) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        // A carriage return is always written as a reference because an XML parser turns a literal
        // one into a line feed.
        case '\r': out.append("&#13;"); break;
        // In attributes both quote kinds are escaped, so the result fits either quoting style;
        // element content needs neither.
        case '\'': out.append(attribute ? "&apos;" : "'"); break;
        case '"': out.append(attribute ? "&quot;" : "\""); break;
        // Attribute-value normalisation would turn a literal tab or line feed into a space, so
        // only attributes need these references.
        case '\t': out.append(attribute ? "&#9;" : "\t"); break;
        case '\n': out.append(attribute ? "&#10;" : "\n"); break;
        default: out.append(text.substr(pos, length)); break;
        }
        pos += length;
    }
    return out;
}

// Unlike Escape, which repairs the text, this rejects it at the first undecodable byte or non-XML
// character, so such a text is never copied unchanged.
bool IsValidDocumentText(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        const std::size_t length = DecodeUtf8(text, pos, cp);
        if (length == 0 || !XmpText::IsXmlChar(cp))
            return false;
        pos += length;
    }
    return true;
}

// A qualified name at text[pos]; advances pos past it. Empty when none.
std::string_view ReadQName(std::string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    if (pos >= text.size() || !XmpText::IsNameStartChar(static_cast<unsigned char>(text[pos])))
        return {};
    // ':' is accepted after the first character, so "rdf:li" reads as one qualified name.
    while (pos < text.size() && (XmpText::IsNameChar(static_cast<unsigned char>(text[pos])) || text[pos] == ':'))
        ++pos;
    return text.substr(start, pos - start);
}

// Returns how many spaces were skipped so ReadStartTag can demand a separator before each
// attribute.
std::size_t SkipSpace(std::string_view text, std::size_t& pos)
{
    const std::size_t start = pos;
    while (pos < text.size() && XmpText::IsSpace(text[pos]))
        ++pos;
    return pos - start;
}

// Character data or an attribute value: every '&' starts a valid reference.
bool HasValidReferences(std::string_view text)
{
    std::string decoded;
    // decoded is only scratch for ReadReference; each '&' is checked from its own position, and 0
    // means no valid reference starts there, as for the lone '&' in "a&b".
    for (std::size_t pos = text.find('&'); pos != std::string_view::npos; pos = text.find('&', pos + 1))
        if (XmpText::ReadReference(text.substr(pos), decoded) == 0)
            return false;
    return true;
}

// The start tag at text[pos] == '<' up to its '>' (pushed onto open) or '/>'.
bool ReadStartTag(std::string_view text, std::size_t& pos, std::vector<std::string_view>& open)
{
    // Steps past '<'; the name must follow at once or the tag is rejected.
    ++pos;
    const std::string_view name = ReadQName(text, pos);
    if (name.empty())
        return false;
    for (;;) {
        const std::size_t spaces = SkipSpace(text, pos);
        if (pos >= text.size())
            return false;
        // Only a tag closed by '>' is pushed; an empty-element tag "/>" needs no end tag and
        // leaves open unchanged.
        if (text[pos] == '>') {
            open.push_back(name);
            ++pos;
            return true;
        }
        if (text[pos] == '/') {
            if (pos + 1 >= text.size() || text[pos + 1] != '>')
                return false;
            pos += 2;
            return true;
        }
        // An attribute must be separated from what precedes it by whitespace, so "<a b='1'c='2'>"
        // fails at c.
        if (spaces == 0 || ReadQName(text, pos).empty())
            return false;
        SkipSpace(text, pos);
        if (pos >= text.size() || text[pos] != '=')
            return false;
        ++pos;
        SkipSpace(text, pos);
        if (pos >= text.size() || (text[pos] != '\'' && text[pos] != '"'))
            return false;
        // The value ends at the next quote of the same kind, so a double quote inside a
        // single-quoted value is allowed.
        const std::size_t end = text.find(text[pos], pos + 1);
        if (end == std::string_view::npos)
            return false;
        const std::string_view value = text.substr(pos + 1, end - pos - 1);
        // A literal '<' may not appear in an attribute value, and its references must be as valid
        // as in character data.
        if (value.find('<') != std::string_view::npos || !HasValidReferences(value))
            return false;
        pos = end + 1;
    }
}

bool ReadEndTag(std::string_view text, std::size_t& pos, std::vector<std::string_view>& open)
{
    // The caller has seen "</"; the name must match the innermost open tag, so "<a><b></a>" fails
    // at "</a>" while b is still open, and an end tag with nothing open fails too.
    pos += 2;
    const std::string_view name = ReadQName(text, pos);
    SkipSpace(text, pos);
    if (name.empty() || pos >= text.size() || text[pos] != '>' || open.empty() || open.back() != name)
        return false;
    open.pop_back();
    ++pos;
    return true;
}

// Skips a section from its opening to the end of its closing marker.
bool SkipSection(std::string_view text, std::size_t& pos, std::string_view opening, std::string_view closing)
{
    // The close is searched only after the opening, so in "<!-->" the opening's own dashes cannot
    // close it and the comment stays unterminated.
    const std::size_t end = text.find(closing, pos + opening.size());
    if (end == std::string_view::npos)
        return false;
    pos = end + closing.size();
    return true;
}

} // namespace

std::string EscapeText(std::string_view text)
{
    return Escape(text, false);
}

std::string EscapeAttribute(std::string_view text)
{
    return Escape(text, true);
}

bool IsMarkupContent(std::string_view text)
{
    // Text without '<' holds no element and is answered at once; invalid UTF-8 or a non-XML
    // character also rules out copying the text unchanged.
    if (text.find('<') == std::string_view::npos || !IsValidDocumentText(text))
        return false;
    std::vector<std::string_view> open;
    bool anyElement = false;
    std::size_t pos = 0;
    // dataStart marks where the current run of character data began, just after the previous
    // markup.
    std::size_t dataStart = 0;
    while (pos < text.size()) {
        if (text[pos] != '<') {
            ++pos;
            continue;
        }
        // The character data before this markup.
        const std::string_view data = text.substr(dataStart, pos - dataStart);
        // Character data may not contain "]]>" and every '&' must start a valid reference; the
        // same check runs once more on the trailing data after the loop.
        if (data.find("]]>") != std::string_view::npos || !HasValidReferences(data))
            return false;
        const std::string_view here = text.substr(pos);
        bool ok = false;
        // Comment and CDATA openings are tested first because they also begin with '<' and would
        // otherwise reach ReadStartTag; "</" must be tested before the start-tag fallback.
        if (here.substr(0, 4) == "<!--") {
            ok = SkipSection(text, pos, "<!--", "-->");
        } else if (here.substr(0, 9) == "<![CDATA[") {
            ok = SkipSection(text, pos, "<![CDATA[", "]]>");
        } else if (here.substr(0, 2) == "</") {
            ok = ReadEndTag(text, pos, open);
        } else {
            ok = ReadStartTag(text, pos, open);
            // Only a start tag read successfully, "<x/>" included, makes the text count as markup;
            // comments or CDATA alone do not.
            anyElement = anyElement || ok;
        }
        if (!ok)
            return false;
        dataStart = pos;
    }
    const std::string_view data = text.substr(dataStart);
    if (data.find("]]>") != std::string_view::npos || !HasValidReferences(data))
        return false;
    // An unclosed tag leaves open non-empty, so "<a>" on its own is escaped rather than copied.
    return open.empty() && anyElement;
}

std::string PropertyContent(std::string_view text)
{
    // "<rdf:Seq><rdf:li>1</rdf:li></rdf:Seq>" is copied as is, while "x < y" fails the tag read
    // and comes out as "x &lt; y".
    return IsMarkupContent(text) ? std::string(text) : EscapeText(text);
}

} // namespace Nv::OstrelC::XmpEscape
