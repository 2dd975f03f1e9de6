// The steps of the XMP packet reader: the wrapper parts, the description
// start and end tags and the property elements.
#include <string>
#include <string_view>

#include "metadata/XmpParserText.h"
#include "metadata/XmpReader.h"

namespace Nv::OstrelC {

using namespace XmpText;

namespace {

constexpr std::string_view kPacket = "<?xpacket";
constexpr std::string_view kXmpMeta = "<x:xmpmeta";
constexpr std::string_view kXmpMetaEnd = "</x:xmpmeta>";
constexpr std::string_view kRdf = "<rdf:RDF";
constexpr std::string_view kRdfEnd = "</rdf:RDF>";
constexpr std::string_view kDescription = "<rdf:Description";
// The end-tag constant stops before '>' so that ParsePostDescription can accept white space
// between the name and the '>' and ParseVariable can stop at the tag either way.
constexpr std::string_view kDescriptionEnd = "</rdf:Description";

// The start tag named `tag` at the front of text (after white space).
std::optional<std::string_view> ReadStartTag(std::string_view text, std::string_view tag, std::string& piece)
{
    text = TrimLeft(text);
    if (!StartsWithTag(text, tag))
        return std::nullopt;
    // FindTagEnd starts scanning after the '<', so end is at least 1 and text[end - 1] is always
    // in range.
    const std::size_t end = FindTagEnd(text, 0);
    // An empty element here would have nothing inside it to read.
    if (end == std::string_view::npos || text[end - 1] == '/')
        return std::nullopt;
    // The piece is the whole start tag with its attributes, as they stand after white-space
    // collapsing, so the head written back keeps them.
    piece.assign(text.substr(0, end + 1));
    return text.substr(end + 1);
}

// The literal end tag at the back of text (before white space).
std::optional<std::string_view> ReadEndTag(std::string_view text, std::string_view tag, std::string& piece)
{
    text = TrimRight(text);
    // The end tag must match the literal exactly at the back: "</x:xmpmeta >" with a space before
    // '>' is not accepted.
    if (text.size() < tag.size() || text.substr(text.size() - tag.size()) != tag)
        return std::nullopt;
    piece.assign(tag);
    return text.substr(0, text.size() - tag.size());
}

// A processing instruction "<?xpacket ...?>" spanning text[start, end].
bool IsPacketInstruction(std::string_view text, std::size_t start, std::size_t end)
{
    // The length test keeps the '?' of the opening "<?" from counting as the closing one: for
    // "<?>" end is 2, below 9, so it fails. It also keeps end - 1 in range.
    return end != std::string_view::npos && end >= start + kPacket.size() && text[end - 1] == '?' &&
           text.substr(start, kPacket.size()) == kPacket;
}

// Reads the attributes of a start tag's inside (the text between the element
// name and the closing '>' or '/>') and finds the first xmlns:prefix='uri'
// declaration of a property namespace (a declaration of the rdf prefix, which
// some writers repeat on each description, names no properties). False when
// an attribute is malformed or no such declaration is there.
bool FindFirstNamespace(std::string_view attributes, std::string& prefix, std::string& uri)
{
    constexpr std::string_view kXmlns = "xmlns:";
    std::size_t i = 0;
    for (;;) {
        // The loop reads attributes left to right: white space, then a name, optional white space,
        // '=', optional white space and a quoted value.
        while (i < attributes.size() && IsSpace(attributes[i]))
            ++i;
        if (i >= attributes.size())
            return false;
        const std::size_t nameStart = i;
        while (i < attributes.size() && !IsSpace(attributes[i]) && attributes[i] != '=')
            ++i;
        const std::string_view name = attributes.substr(nameStart, i - nameStart);
        while (i < attributes.size() && IsSpace(attributes[i]))
            ++i;
        // A bare attribute without '=' or a leading '=' with no name makes the whole description
        // malformed.
        if (name.empty() || i >= attributes.size() || attributes[i] != '=')
            return false;
        ++i;
        while (i < attributes.size() && IsSpace(attributes[i]))
            ++i;
        if (i >= attributes.size() || (attributes[i] != '\'' && attributes[i] != '"'))
            return false;
        const char quote = attributes[i++];
        // The value runs to the next matching quote; a '>' or the other quote character inside it
        // is part of the value.
        const std::size_t valueEnd = attributes.find(quote, i);
        if (valueEnd == std::string_view::npos)
            return false;
        const std::string_view value = attributes.substr(i, valueEnd - i);
        i = valueEnd + 1;
        // Attributes that are not declarations, such as rdf:about, are skipped, but only after
        // they have been checked as well formed. A default "xmlns=" has no colon and is skipped
        // too.
        if (name.substr(0, kXmlns.size()) != kXmlns)
            continue;
        const std::string_view declared = name.substr(kXmlns.size());
        if (declared == "rdf")
            continue;
        prefix.assign(declared);
        uri = DecodeReferences(value);
        // The first declaration other than rdf decides the result. A prefix that is no property
        // prefix, such as "xml" or the empty one from "xmlns:", fails the description, and later
        // declarations are not tried.
        return IsPropertyPrefix(prefix);
    }
}

} // namespace

std::optional<std::string_view> InternalReadFromXRQFile::ParsePreXmpPacket(std::string_view text, std::string& piece)
{
    text = TrimLeft(text);
    // The plain prefix test rejects text that does not open with the instruction before any scan
    // for its end.
    if (text.substr(0, kPacket.size()) != kPacket)
        return std::nullopt;
    const std::size_t end = FindTagEnd(text, 0);
    if (!IsPacketInstruction(text, 0, end))
        return std::nullopt;
    piece.assign(text.substr(0, end + 1));
    return text.substr(end + 1);
}

std::optional<std::string_view> InternalReadFromXRQFile::ParsePostXmpPacket(std::string_view text, std::string& piece)
{
    text = TrimRight(text);
    // The header has already been removed, so a packet with a single xpacket instruction finds
    // none here and is rejected.
    const std::size_t start = text.rfind(kPacket);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = FindTagEnd(text, start);
    // The trailer must end the trimmed text: anything after its '?>' rejects the packet.
    if (!IsPacketInstruction(text, start, end) || end + 1 != text.size())
        return std::nullopt;
    piece.assign(text.substr(start));
    return text.substr(0, start);
}

std::optional<std::string_view> InternalReadFromXRQFile::ParsePreXmpMeta(std::string_view text, std::string& piece)
{
    return ReadStartTag(text, kXmpMeta, piece);
}

std::optional<std::string_view> InternalReadFromXRQFile::ParsePostXmpMeta(std::string_view text, std::string& piece)
{
    return ReadEndTag(text, kXmpMetaEnd, piece);
}

std::optional<std::string_view> InternalReadFromXRQFile::ParsePreXmpMainRdf(std::string_view text, std::string& piece)
{
    return ReadStartTag(text, kRdf, piece);
}

std::optional<std::string_view> InternalReadFromXRQFile::ParsePostXmpMainRdf(std::string_view text,
                                                                             std::string& piece)
{
    return ReadEndTag(text, kRdfEnd, piece);
}

std::optional<std::string_view> InternalReadFromXRQFile::ParsePreDescription(std::string_view text,
                                                                             std::string& prefix, std::string& uri,
                                                                             bool& hasBody)
{
    prefix.clear();
    uri.clear();
    hasBody = false;
    text = TrimLeft(text);
    if (!StartsWithTag(text, kDescription))
        return std::nullopt;
    const std::size_t end = FindTagEnd(text, 0);
    if (end == std::string_view::npos)
        return std::nullopt;
    // For "<rdf:Description/>" end is 17, hasBody is false, and the attributes span 16 to 16 is
    // empty. FindFirstNamespace then fails, so a description without a declaration is rejected.
    hasBody = text[end - 1] != '/';
    // The '/' of "/>" is left out of the attributes so that it is not read as an attribute name.
    const std::size_t attributesEnd = hasBody ? end : end - 1;
    const std::string_view attributes = text.substr(kDescription.size(), attributesEnd - kDescription.size());
    if (!FindFirstNamespace(attributes, prefix, uri)) {
        // Both outputs are cleared on failure so that a prefix assigned before the
        // IsPropertyPrefix check does not leak out.
        prefix.clear();
        uri.clear();
        return std::nullopt;
    }
    return text.substr(end + 1);
}

std::optional<std::string_view> InternalReadFromXRQFile::ParseVariable(std::string_view text,
                                                                       const std::string& prefix, std::string& name,
                                                                       std::string& value)
{
    name.clear();
    value.clear();
    // The colon is part of the pattern, so for prefix "ex" an element "<exif:x>" does not match.
    const std::string open = "<" + prefix + ":";
    // Walk from markup to markup: each step moves forward, so the whole
    // description is scanned once however many properties it holds.
    std::size_t pos = 0;
    for (;;) {
        // Markup of other prefixes, such as comments and other elements, is stepped over one '<'
        // at a time. The content of a skipped element is passed over the same way.
        pos = text.find('<', pos);
        if (pos == std::string_view::npos)
            return text;
        const std::string_view here = text.substr(pos);
        // The description end tag is returned unconsumed, with an empty name, so that
        // ParsePostDescription reads it.
        if (here.substr(0, kDescriptionEnd.size()) == kDescriptionEnd)
            return here;
        if (here.substr(0, open.size()) == open)
            break;
        ++pos;
    }
    const std::size_t end = FindTagEnd(text, pos);
    if (end == std::string_view::npos)
        return std::nullopt;
    const std::size_t nameStart = pos + open.size();
    std::size_t nameEnd = nameStart;
    // The local name ends at white space, '/' or '>': "<exif:GPSTrack ref='x'>" gives "GPSTrack",
    // and its attributes are ignored.
    while (nameEnd < end && !IsSpace(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>')
        ++nameEnd;
    const std::string_view localName = text.substr(nameStart, nameEnd - nameStart);
    if (!IsNcName(localName))
        return std::nullopt;
    // For "<p:n/>" the property is stored with an empty value and no end tag is searched for.
    if (text[end - 1] == '/') {
        name.assign(localName);
        return text.substr(end + 1);
    }
    // The end tag is matched literally, with no white space before its '>'.
    const std::string close = "</" + prefix + ":" + std::string(localName) + ">";
    const std::size_t closePos = text.find(close, end + 1);
    if (closePos == std::string_view::npos)
        return std::nullopt;
    const std::string_view content = text.substr(end + 1, closePos - end - 1);
    name.assign(localName);
    // Content without markup is decoded. Content with markup, such as rdf:Seq, is kept byte for
    // byte so it can be written back unchanged.
    if (content.find('<') == std::string_view::npos)
        value = DecodeReferences(content);
    else
        value.assign(content);
    return text.substr(closePos + close.size());
}

std::optional<std::string_view> InternalReadFromXRQFile::ParsePostDescription(std::string_view text)
{
    text = TrimLeft(text);
    if (text.substr(0, kDescriptionEnd.size()) != kDescriptionEnd)
        return std::nullopt;
    // Any white space may sit between the name and '>', which is why the constant has no '>'.
    const std::string_view rest = TrimLeft(text.substr(kDescriptionEnd.size()));
    if (rest.empty() || rest[0] != '>')
        return std::nullopt;
    return rest.substr(1);
}

} // namespace Nv::OstrelC
