#pragma once
// XmpPatterns: the fixed regular expressions (ECMAScript, case-sensitive)
// that pick single values out of a raw file's XMP packet text, and the
// bounded matcher that runs them.
//
// The packet is outside input, so no expression ever sees more than one
// element's worth of text:
// - every expression starts with a literal opening tag and ends with a
//   literal closing tag, and none of its parts matches a line feed or a
//   carriage return; a match therefore lies inside one line;
// - MatchToVector finds candidate starts with a plain text search for the
//   opening tag, skips candidates with no closing tag ahead on their line,
//   and runs the expression anchored at the candidate over a window that
//   ends at the line's end and at most kMaxElementSpan bytes on.
// The backtracking matcher of the standard library recurses once per
// character that a repetition consumes, so an unbounded window would let a
// long hostile line overflow the stack; bounded windows also keep the total
// work linear in the packet length. For any element shorter than the window
// the result is the one a plain search over the whole text gives.
//
// The field expressions are built while the library loads and the eleven
// metric-calibration expressions on first use; all are read-only afterwards,
// so any number of threads may match at once.
#include <string>
#include <string_view>
#include <vector>

namespace Nv::OstrelC {

enum class XmpField {
    GpsDate,     // (year)(month)(day)
    GpsTime,     // (hour)(minute)(seconds)(optional zone offset)
    Latitude,    // (degrees)(minutes)(N|S)
    Longitude,   // (degrees)(minutes)(E|W)
    Altitude,    // (numerator)(denominator)
    AltitudeRef, // (0 above | 1 below sea level)
    EventId,     // (number)
    ImuPitch,    // (numerator)(denominator)
    ImuRoll,     // (numerator)(denominator)
    ImuYaw,      // (numerator)(denominator)
    ImuYawRef,   // (reference text)
};

// The metric-calibration keys, in the order they are read.
enum class MetricCalibrationKey { XP, YP, K1, K2, K3, P1, P2, B1, B2, C, H };
inline constexpr int kMetricCalibrationKeyCount = 11;

// The longest stretch of text, from the opening tag on, that one match may
// cover. Far beyond any real element; small enough for the matcher's
// recursion to stay shallow on any thread's stack.
inline constexpr std::size_t kMaxElementSpan = 1024;

// The capture groups of the first match in text, one string per group (an
// optional group that took no part gives ""); empty when nothing matched.
std::vector<std::string> MatchToVector(XmpField field, std::string_view text);
std::vector<std::string> MatchToVector(MetricCalibrationKey key, std::string_view text);

// The expression text of a field or key, exactly as it is matched.
const std::string& XmpPatternText(XmpField field);
const std::string& XmpPatternText(MetricCalibrationKey key);

} // namespace Nv::OstrelC
