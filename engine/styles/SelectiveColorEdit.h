#pragma once
// ColorEdits: applies a style's selective colour corrections to one CIELAB
// (D50) colour, working in LCh. A correction selects colours by a hue and
// saturation range around a centre colour - measured as HSV of the colour's
// Adobe RGB (1998) rendering - with soft edges, and changes hue, chroma and
// lightness. How corrections combine depends on their pie type:
//   0  weighted average of the selective corrections, plus the non-selective
//   1  override layer (blends the result of the others toward its own)
//   2  plain addition
//   3  addition with pulls of hue, chroma and lightness toward the centre
// Units: L 0..100, C >= 0, LCh hue degrees [0, 360); HSV hue degrees, HSV
// saturation and value percent; Adobe RGB 0..255.
//
// init prepares the list once (dropping corrections that change nothing and
// precomputing ranges, feathers and the centre's LCh); apply is const and may
// run on several threads at once, but never concurrently with init.
#include "Ostrel/Export.h"
#include "engine/foundation/NumUtil.h"

#include <memory>
#include <vector>

namespace Nv::IC {

// One correction as the edits take it: the parsed text record without its
// enabled flag, same fields, same order, each four bytes.
struct ColorCorrection {
    int selective = 0;
    float hueShift = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    float centerRed = 0.0f;
    float centerGreen = 0.0f;
    float centerBlue = 0.0f;
    float hueMin = 0.0f;
    float saturationMin = 0.0f;
    float hueMax = 0.0f;
    float saturationMax = 0.0f;
    float feather = 0.0f;
    float huePull = 0.0f;
    float chromaPull = 0.0f;
    float lightnessPull = 0.0f;
    int pieType = 0;
    int invert = 0;
};

// A correction prepared for apply.
struct HCL_Correction {
    ColorCorrection c;  // copied; selective forced to 1 for pie type 3
    float centerL = 0.0f, centerC = 0.0f, centerH = 0.0f;  // LCh (D50) of the centre colour
    float hueLow = 0.0f, hueHigh = 0.0f;  // HSV hue range; -500 / 500 for the whole circle
    float saturationLow = 0.0f, saturationHigh = 0.0f;  // HSV saturation range, each in [0, 100]
    float saturationFeatherHigh = 0.0f, saturationFeatherLow = 0.0f;
    float hueFeatherHigh = 0.0f, hueFeatherLow = 0.0f;
    bool saturationUp = false;  // saturation > 0
    int pieType = 0;            // the pie type apply switches on
};

// The saturation (chroma) that a positive saturation change s gives to
// chroma C, a soft curve that saturates strong colours less.
float SmartWeight(float C, float s);

class OSTREL_EXPORT ColorEdits {
public:
    class ColorEditsImpl {
    public:
        int init(const std::vector<ColorCorrection>& corrections);
        SLAB apply(const SLAB& lab) const;

        static std::vector<HCL_Correction> InitializeCorrections(const std::vector<ColorCorrection>& corrections);
        static HCL_Correction LCHCorrectCorrection2017(ColorCorrection c);
        static SLAB ApplyColorCorrectionToPoint_v2017(const SLAB& lab, const std::vector<HCL_Correction>& list);

        // Hue helpers, degrees. A range with low > high crosses 0.
        static bool InHue(float h, float low, float high);
        static float HueDist(float a, float b);  // shortest distance around the circle
        // Distance going up from b to a (forward false; equal hues give
        // 360), or down (forward true).
        static float HueDist(float a, float b, bool forward);
        // 1 inside the range, a smoothstep over the feather outside, else 0.
        // A feather of 0 or below gives 0 outside the range.
        static float GetSmoothHueDist(float h, float low, float high, float featherLow, float featherHigh);
        static float GetSmoothSatDist(float s, float low, float high, float featherLow, float featherHigh);

        const std::vector<HCL_Correction>& corrections() const { return mCorrections; }

    private:
        std::vector<HCL_Correction> mCorrections;
    };

    ColorEdits();
    ~ColorEdits();
    ColorEdits(const ColorEdits&) = delete;
    ColorEdits& operator=(const ColorEdits&) = delete;

    // Replaces the prepared list; returns the status (always 0, success).
    int init(const std::vector<ColorCorrection>& corrections);
    // The edited colour; unchanged without a prior init.
    SLAB apply(const SLAB& lab) const;

    // A correction is small when it changes hue and saturation by at most
    // eps and, when selective, also lightness and the pulls. A list is small
    // when every element is.
    static bool isSmall(const ColorCorrection& c, float eps);
    static bool isSmall(const std::vector<ColorCorrection>& list, float eps);
    // Equal changes within eps (centres and ranges are not compared); small
    // elements of the lists are skipped.
    static bool isEqual(const ColorCorrection& a, const ColorCorrection& b, float eps);
    static bool isEqual(const std::vector<ColorCorrection>& a, const std::vector<ColorCorrection>& b, float eps);

private:
    std::unique_ptr<ColorEditsImpl> mImpl;
    int mStatus = 0;
};

}  // namespace Nv::IC
