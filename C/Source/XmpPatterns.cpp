// XmpPatterns: the expressions and the bounded matcher (see XmpPatterns.h).

// GCC 12 reports -Wmaybe-uninitialized inside the standard <regex> templates
// when they are inlined at -O1; the warning is about library internals, not
// this file, so it is silenced for the header only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "C/Source/XmpPatterns.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace Nv::OstrelC {
namespace {

// One element expression: "<tag>" body "<\/tag>", and the literal tags that
// the matcher searches for before it runs the expression.
struct XmpPattern {
    XmpPattern(const std::string& tag, const std::string& body)
        : text("<" + tag + ">" + body + "<\\/" + tag + ">"),
          opener("<" + tag + ">"),
          closer("</" + tag + ">"),
          expression(text, std::regex::ECMAScript)
    {
    }

    std::string text;
    std::string opener;
    std::string closer;
    std::regex expression;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
const std::vector<XmpPattern>& FieldPatterns()
{
    // Order of XmpField.
    static const std::vector<XmpPattern> patterns = [] {
        std::vector<XmpPattern> p;
        p.reserve(11);
        p.emplace_back("exif:GPSDateStamp", R"((\d{4})-(\d{2})-(\d{2}))");
        p.emplace_back("exif:GPSTimeStamp", R"((\d+):(\d+):([\d.]+)([+-]\d\d:\d\d)?)");
        p.emplace_back("exif:GPSLatitude", R"((\d+),(\d+\.\d+)([NS]))");
        p.emplace_back("exif:GPSLongitude", R"((\d+),(\d+\.\d+)([EW]))");
        p.emplace_back("exif:GPSAltitude", R"((-?\d+)\/(\d+))");
        p.emplace_back("exif:GPSAltitudeRef", R"((\d))");
        p.emplace_back("aerialgps:GPSEventID", R"((\d+))");
        p.emplace_back("aerialgps:GPSIMUPitch", R"((-?\d+)\/(\d+))");
        p.emplace_back("aerialgps:GPSIMURoll", R"((-?\d+)\/(\d+))");
        p.emplace_back("aerialgps:GPSIMUYaw", R"((-?\d+)\/(\d+))");
        p.emplace_back("aerialgps:GPSIMUYawRef", R"((.*))");
        return p;
    }();
    return patterns;
}

const std::vector<XmpPattern>& CalibrationPatterns()
{
    // Order of MetricCalibrationKey; built on first use (thread-safe static).
    static const std::vector<XmpPattern> patterns = [] {
        static constexpr std::array<const char*, kMetricCalibrationKeyCount> keys = {
            "XP", "YP", "K1", "K2", "K3", "P1", "P2", "B1", "B2", "C", "H"};
        std::vector<XmpPattern> p;
        p.reserve(keys.size());
        for (const char* key : keys)
            p.emplace_back(std::string("metriccalibration:") + key, "(.*)");
        return p;
    }();
    return patterns;
}

// The field expressions exist before the first call, as every other
// start-up table of the core; building them through the accessor keeps them
// safe from the order in which static initialisers of other files run.
[[maybe_unused]] const bool gFieldPatternsBuilt = !FieldPatterns().empty();

std::vector<std::string> Match(const XmpPattern& pattern, std::string_view text)
{
    using Iterator = std::string_view::const_iterator;
    const std::size_t openerSize = pattern.opener.size();
    std::size_t lineEnd = 0;     // first '\n' or '\r' at or after the candidate
    std::size_t nextCloser = 0;  // first closing tag after the candidate's opener
    bool lineKnown = false, closerKnown = false;

    for (std::size_t pos = text.find(pattern.opener); pos != std::string_view::npos;
         pos = text.find(pattern.opener, pos + 1)) {
        // Both searches only move forward, so the scan stays linear.
        if (!lineKnown || lineEnd < pos) {
            lineEnd = text.find_first_of("\r\n", pos);
            if (lineEnd == std::string_view::npos)
                lineEnd = text.size();
            lineKnown = true;
        }
        if (!closerKnown || (nextCloser != std::string_view::npos && nextCloser < pos + openerSize)) {
            nextCloser = text.find(pattern.closer, pos + openerSize);
            closerKnown = true;
        }
        if (nextCloser == std::string_view::npos)
            break; // no closing tag anywhere ahead: nothing can match
        const std::size_t windowEnd = std::min(lineEnd, pos + kMaxElementSpan);
        if (nextCloser + pattern.closer.size() > windowEnd)
            continue; // this candidate cannot be closed inside its window

        std::match_results<Iterator> match;
        const Iterator first = text.begin() + static_cast<std::ptrdiff_t>(pos);
        const Iterator last = text.begin() + static_cast<std::ptrdiff_t>(windowEnd);
        if (!std::regex_search(first, last, match, pattern.expression, std::regex_constants::match_continuous))
            continue;
        std::vector<std::string> groups;
        groups.reserve(match.size() - 1);
        for (std::size_t i = 1; i < match.size(); ++i)
            groups.push_back(match[i].matched ? match[i].str() : std::string());
        return groups;
    }
    return {};
}
#pragma GCC diagnostic pop

} // namespace

std::vector<std::string> MatchToVector(XmpField field, std::string_view text)
{
    return Match(FieldPatterns()[static_cast<std::size_t>(field)], text);
}

std::vector<std::string> MatchToVector(MetricCalibrationKey key, std::string_view text)
{
    return Match(CalibrationPatterns()[static_cast<std::size_t>(key)], text);
}

const std::string& XmpPatternText(XmpField field)
{
    return FieldPatterns()[static_cast<std::size_t>(field)].text;
}

const std::string& XmpPatternText(MetricCalibrationKey key)
{
    return CalibrationPatterns()[static_cast<std::size_t>(key)].text;
}

} // namespace Nv::OstrelC
