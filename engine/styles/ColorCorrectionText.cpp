// Parser of the colour-correction text (see the header for the format).
#include "engine/styles/ColorCorrectionText.h"

#include <cfloat>
#include <stdexcept>

namespace Nv::MC {

// Separator() reads this at every parse, so a change takes effect from the next call. Splitting
// uses the whole string, but trimming at the end of a correction uses only its first character.
const char* COLOR_CORRECTION_LIST_SEPARATOR = ";";
const char* COLOR_CORRECTION_SEPARATOR = ",";

namespace {

constexpr const char* kAlphanumerical = "Colorcorrection parsing: Alphanumerical String";
constexpr const char* kWrongNumberOfTokens = "ParseColorCorrection WrongNumberOfTokens";

// The configured separator, or the default when it was set to null or "".
std::string Separator(const char* configured, const char* fallback) {
    // The result is a std::string copy, so a split already under way keeps its separator even if
    // the configured pointer changes meanwhile.
    return configured != nullptr && configured[0] != '\0' ? std::string(configured) : std::string(fallback);
}

// Only blanks may follow the number: "12abc" is not a number.
void RequireBlankTail(const std::string& token, size_t end) {
    // Starts at the index where stoi/stod stopped. Those calls already throw for a token with no
    // leading number, so this loop only rejects leftovers: "12 " passes, while "12x" and "7.5"
    // (read as an int) throw.
    for (size_t i = end; i < token.size(); ++i) {
        if (token[i] != ' ' && token[i] != '\t') throw std::runtime_error(kAlphanumerical);
    }
}

int NonZeroToOne(int v) { return v != 0 ? 1 : 0; }

}  // namespace

// text is taken by value and consumed from the front. Each found separator moves the prefix into
// parts and erases it together with the separator, so find starts again at 0. Example: "a;b;" with
// ";" gives "a", then "b", then the empty remainder.
std::vector<std::string> SplitString(std::string text, const std::string& separator) {
    std::vector<std::string> parts;
    if (!separator.empty()) {
        for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator)) {
            parts.push_back(text.substr(0, at));
            text.erase(0, at + separator.size());
        }
    }
    parts.push_back(std::move(text));
    return parts;
}

int ParseInt(const std::string& token) {
    size_t end = 0;
    const int value = std::stoi(token, &end, 10);
    RequireBlankTail(token, end);
    return value;
}

float ParseFloat(const std::string& token) {
    size_t end = 0;
    // The token is read as a double, so values beyond the float range can be caught before the
    // narrowing cast.
    const double value = std::stod(token, &end);
    RequireBlankTail(token, end);
    if (value > double(FLT_MAX)) throw std::runtime_error("ParseFloat: overflow");
    if (value < -double(FLT_MAX)) throw std::runtime_error("ParseFloat: underflow");
    return static_cast<float>(value);
}

void ParseColorCorrection(ColorCorrection& out, std::string text, ColorCorrectionToolType& toolType) {
    // An empty text would otherwise split into one empty token; here it fails with the token-count
    // message instead.
    if (text.empty()) throw std::runtime_error(kWrongNumberOfTokens);
    // Trailing list separators are stripped so that "…,0;" still splits into the right number of
    // tokens rather than ending with an empty one.
    const char listSeparator = Separator(COLOR_CORRECTION_LIST_SEPARATOR, ";")[0];
    while (!text.empty() && text.back() == listSeparator) text.pop_back();

    const std::vector<std::string> tokens = SplitString(text, Separator(COLOR_CORRECTION_SEPARATOR, ","));
    const size_t n = tokens.size();
    // The count is checked before any token is read, so a correction of the wrong length changes
    // neither out nor toolType. With exactly 14 tokens, all four pulls and invert stay 0.
    if (n < 14 || n > 18) throw std::runtime_error(kWrongNumberOfTokens);

    int pieType = 0;
    switch (ParseInt(tokens[2])) {
        case 1:
            toolType = ColorCorrectionToolSelective;
            pieType = 0;
            break;
        case 2:
            toolType = ColorCorrectionToolPull;
            pieType = 3;
            break;
        case 0:
            toolType = ColorCorrectionToolAdd;
            pieType = 2;
            break;
        default:
            throw std::runtime_error("ParseColorCorrection InvalidEnum");
    }

    // The optional tail. Shorter forms gave the hue pull in units of 1/60 of
    // the later percent scale.
    float huePull = 0.0f, chromaPull = 0.0f, lightnessPull = 0.0f;
    int invert = 0;
    // Worked values: with 15 tokens, "…,0.5" gives huePull 30; with 17 tokens, "…,30,…" stays 30.
    if (n >= 15) huePull = ParseFloat(tokens[14]) * (n <= 16 ? 60.0f : 1.0f);
    // Any nonzero invert token, for example 5, is stored as 1.
    if (n >= 16) invert = NonZeroToOne(ParseInt(tokens[15]));
    if (n >= 17) chromaPull = ParseFloat(tokens[16]);
    if (n == 18) lightnessPull = ParseFloat(tokens[17]);

    // Fields are written in this order with the centre (tokens 6..8) last. A bad centre token
    // therefore leaves out partly updated.
    out.selective = NonZeroToOne(ParseInt(tokens[0]));
    out.enabled = NonZeroToOne(ParseInt(tokens[1]));
    out.hueShift = ParseFloat(tokens[3]);
    out.saturation = ParseFloat(tokens[4]);
    out.lightness = ParseFloat(tokens[5]);
    out.hueMin = ParseFloat(tokens[9]);
    out.hueMax = ParseFloat(tokens[10]);
    out.saturationMin = ParseFloat(tokens[11]);
    out.saturationMax = ParseFloat(tokens[12]);
    out.feather = ParseFloat(tokens[13]);
    out.huePull = huePull;
    out.invert = invert;
    out.chromaPull = chromaPull;
    out.lightnessPull = lightnessPull;
    out.pieType = pieType;
    out.centerRed = ParseFloat(tokens[6]);
    out.centerGreen = ParseFloat(tokens[7]);
    out.centerBlue = ParseFloat(tokens[8]);
}

void ParseSelectiveColorCorrections(std::vector<ColorCorrection>& toolType1, std::vector<ColorCorrection>& toolType0,
                                    std::vector<ColorCorrection>& toolType2, const std::string& text) {
    // One record is reused for every part; push_back copies it, so the lists never share it.
    ColorCorrection record;
    ColorCorrectionToolType toolType = ColorCorrectionToolSelective;
    for (const std::string& part : SplitString(text, Separator(COLOR_CORRECTION_LIST_SEPARATOR, ";"))) {
        // An empty part, from "a;;b" or a trailing ";", is skipped here because
        // ParseColorCorrection would reject it as having the wrong number of tokens.
        if (part.empty()) continue;
        ParseColorCorrection(record, part, toolType);
        switch (toolType) {
            case ColorCorrectionToolSelective:
                toolType1.push_back(record);
                break;
            case ColorCorrectionToolAdd:
                toolType0.push_back(record);
                break;
            case ColorCorrectionToolPull:
                toolType2.push_back(record);
                break;
            default:
                throw std::runtime_error("Colorcorrection parsing: InvalidEnum");
        }
    }
}

}  // namespace Nv::MC
