#pragma once
// Text primitives of the XMP packet reader.
//
// The packet comes from the raw file and is untrusted: every helper here is a
// single bounded pass over its input (no recursion, no search that restarts
// from the beginning), and positions are size_t, so any text the process can
// hold is handled.
#include <cstddef>
#include <string>
#include <string_view>

namespace Nv::OstrelC::XmpText {

// The white-space characters the reader collapses: space, tab, line feed,
// carriage return, form feed and vertical tab.
bool IsSpace(char c);

// Every run of two or more white-space characters becomes one space; a single
// white-space character (a lone line break included) stays as it is.
std::string CollapseWhiteSpace(std::string_view text);

std::string_view TrimLeft(std::string_view text);
std::string_view TrimRight(std::string_view text);
std::string_view Trim(std::string_view text);

// True when text starts with the element name `tag` (e.g. "<rdf:RDF") and the
// name ends there: white space, '>' or '/' follows (so "<rdf:RDFx" is not a
// "<rdf:RDF").
bool StartsWithTag(std::string_view text, std::string_view tag);

// Position of the '>' that ends the markup starting at text[start] == '<',
// skipping '>' inside quoted attribute values; npos when it is not closed.
std::size_t FindTagEnd(std::string_view text, std::size_t start);

// XML name characters, counting every byte above 0x7F as a name character
// (UTF-8 sequences of non-ASCII letters).
bool IsNameStartChar(unsigned char c);
bool IsNameChar(unsigned char c);

// A name without a colon: a namespace prefix or a property's local name.
bool IsNcName(std::string_view text);

// A prefix that can name a property namespace: an NCName other than the ones
// the syntax itself uses ("rdf", bound to the RDF namespace around every
// description) or that XML reserves ("xml", "xmlns").
bool IsPropertyPrefix(std::string_view text);

// Replaces the five predefined entities (&amp; &lt; &gt; &quot; &apos;) and
// numeric character references (&#N; and &#xH; of characters XML allows) by
// the characters they stand for, in UTF-8. Anything else, unknown entities and
// malformed references included, stays as written.
std::string DecodeReferences(std::string_view text);

// The reference at the front of text (text[0] == '&') that DecodeReferences
// decodes: its length up to and including the ';', and its characters in
// decoded. 0 when it is none of those.
std::size_t ReadReference(std::string_view text, std::string& decoded);

// Appends the UTF-8 form of a code point (no validation).
void AppendUtf8(std::string& out, char32_t codePoint);

// True for the code points XML 1.0 allows in a document.
bool IsXmlChar(char32_t codePoint);

} // namespace Nv::OstrelC::XmpText
