#pragma once
// Reading a style text: a sequence of tags ("<...>", anything between tags is
// skipped). The first tag (the XML declaration) is ignored, the second names
// the engine ("SL Engine=\"1100\""), and every tag up to "/SL" is one entry
// whose key lies between its first and second double quote and whose value
// between its third and fourth ("E K=\"key\" V=\"value\" /"). Styles for an
// engine up to 1099 are not understood and yield no entries.
//
// Also the value readers of the multi-number forms. They print "Parse error "
// (with a line break) on standard output when a number is missing and keep
// their defaults for the numbers they could not read.
//
// Every reader stops at the end of its text: a style text cut off inside a
// tag keeps the entries before that tag.
#include "engine/foundation/Spline.h"

#include <array>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace Nv::IC {

using StylePairs = std::vector<std::pair<std::string, std::string>>;

// The next tag's text without its angle brackets. When the stream ends
// before the closing ">" the stream is left failed and the partial text is
// returned; the caller must test the stream.
std::string readTag(std::istream& in);

// Appends the entries of the text, in text order, without the "UUID" entry.
// Prints "HLStyle : Unsupported engine (N) " when the engine is not above
// 1099 (0 when the engine tag is missing or unreadable).
void ParseStyle(std::string text, StylePairs& entries);

std::array<float, 3> atofRGB(const char* text);   // "%f;%f;%f", defaults 1, 1, 1
std::array<float, 4> atofRGBX(const char* text);  // "%f;%f;%f;%f", defaults 0
// Each zeroes its output first (atoi2 leaves it) and returns the count of
// numbers read: 4 or 2 when all were read.
int atod4(const char* text, double values[4]);  // "%lf;%lf;%lf;%lf"
int atod2(const char* text, double values[2]);  // "%lf;%lf"
int atoi2(const char* text, int values[2]);     // "%d;%d"

// Curve points "x,y;x,y;..."; parts that are not two numbers (an empty part,
// a trailing ";") are skipped silently.
std::vector<Point2D> atofGCurve(const char* text);

}  // namespace Nv::IC
