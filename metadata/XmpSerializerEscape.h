#pragma once
// Making stored texts safe to put into an XMP packet.
//
// The values of the XMP namespaces come from two sources: the raw file's
// packet, where a value with nested markup (rdf:Seq, rdf:Alt, structures) is
// kept as written, and plain texts (values derived from the capture, texts set
// by clients). The packet must stay well-formed XML whatever a text holds, so
// the writer puts a text in as markup only when it is well-formed element
// content with at least one element, and escapes everything else.
#include <string>
#include <string_view>

namespace Nv::OstrelC::XmpEscape {

// Element content for a plain text: '&', '<' and '>' as references,
// characters XML cannot carry (control characters other than tab, line feed
// and carriage return) dropped, and bytes that are not UTF-8 replaced by
// U+FFFD.
std::string EscapeText(std::string_view text);

// A single-quoted attribute value for a plain text: as EscapeText, and quotes,
// tab, line feed and carriage return as references too, so that they survive
// attribute-value normalisation.
std::string EscapeAttribute(std::string_view text);

// True when text is valid UTF-8 and well-formed XML element content holding at
// least one element: balanced start and end tags, quoted attributes, valid
// entity and character references, comments and CDATA sections, and nothing
// else (no processing instructions or declarations).
bool IsMarkupContent(std::string_view text);

// The text as it goes between a property's start and end tags: unchanged when
// it is markup content, else escaped.
std::string PropertyContent(std::string_view text);

} // namespace Nv::OstrelC::XmpEscape
