#pragma once
// The colour-correction text of a style: one line holding the selective
// colour corrections, corrections separated by ";" and, inside a correction,
// 14 to 18 numeric tokens separated by ",". For example
//   "1,1,1,0,0,0,127,63,119,-28.82,28.82,-50,50,12,0,0,0,0"
// Token order: selective, enabled, tool type, hue shift, saturation,
// lightness, centre red, green, blue, hue start, hue end, saturation start,
// saturation end, feather, then the optional hue pull, invert, chroma pull
// and lightness pull.
//
// Every failure throws and leaves the function at once: std::runtime_error
// with the texts below, std::invalid_argument ("stoi"/"stod") for a token
// without a number and std::out_of_range ("stoi"/"stod") for one outside the
// conversion's range. Records appended before the failing correction stay in
// the caller's lists. The parser keeps no state; it is reentrant.
#include "Ostrel/Export.h"

#include <string>
#include <vector>

namespace Nv::MC {

// Read at every call. A null or empty separator falls back to the default
// (";" and ","), so a misconfigured value can never stall the split.
extern OSTREL_EXPORT const char* COLOR_CORRECTION_LIST_SEPARATOR;  // ";"
extern OSTREL_EXPORT const char* COLOR_CORRECTION_SEPARATOR;       // ","

// Token 2 of a correction; it also chooses how the correction combines with
// the others (see pieType).
enum ColorCorrectionToolType : int {
    ColorCorrectionToolAdd = 0,        // plain addition (pie type 2)
    ColorCorrectionToolSelective = 1,  // weighted average of selections (pie type 0)
    ColorCorrectionToolPull = 2,       // addition with pulls toward the centre (pie type 3)
};

// One parsed correction; every field 32 bits. The range starts come before
// the range ends (the text gives hue start, hue end, saturation start,
// saturation end).
struct ColorCorrection {
    int selective = 0;        // token 0, 0 or 1: limited to its colour range
    float hueShift = 0.0f;    // token 3, degrees of LCh hue
    float saturation = 0.0f;  // token 4, chroma change
    float lightness = 0.0f;   // token 5
    float centerRed = 0.0f;   // tokens 6..8: centre colour, Adobe RGB (1998) 0..255
    float centerGreen = 0.0f;
    float centerBlue = 0.0f;
    float hueMin = 0.0f;         // token 9, degrees relative to the centre's HSV hue
    float saturationMin = 0.0f;  // token 11, percent relative to the centre's HSV saturation
    float hueMax = 0.0f;         // token 10
    float saturationMax = 0.0f;  // token 12
    float feather = 0.0f;        // token 13, soft-edge width
    float huePull = 0.0f;        // token 14 (x 60 with 15 or 16 tokens), percent
    float chromaPull = 0.0f;     // token 16, percent
    float lightnessPull = 0.0f;  // token 17, percent
    int pieType = 0;             // from token 2: 0, 3 or 2
    int invert = 0;              // token 15, 0 or 1
    int enabled = 0;             // token 1, 0 or 1
};

// Appends every correction of the text, in text order, to the list of its
// tool type: toolType1 (tool type 1), toolType0 (0), toolType2 (2). The lists
// are not cleared; passing one list three times collects all in text order.
// Empty parts (between two separators or after the last) are skipped.
void ParseSelectiveColorCorrections(std::vector<ColorCorrection>& toolType1, std::vector<ColorCorrection>& toolType0,
                                    std::vector<ColorCorrection>& toolType2, const std::string& text);

// Parses one correction. The tool type is written as soon as it is known, the
// record's fields after it; a failure leaves what was already written.
void ParseColorCorrection(ColorCorrection& out, std::string text, ColorCorrectionToolType& toolType);

// std::stoi / std::stod, accepting only spaces and tabs after the number
// (else "Colorcorrection parsing: Alphanumerical String"); ParseFloat refuses
// values beyond the float range ("ParseFloat: overflow" / "underflow").
int ParseInt(const std::string& token);
float ParseFloat(const std::string& token);

// Splits at every occurrence of the separator; the remainder is always the
// last part, so "" gives {""} and "a;" gives {"a", ""}. An empty separator
// does not split.
std::vector<std::string> SplitString(std::string text, const std::string& separator);

}  // namespace Nv::MC
