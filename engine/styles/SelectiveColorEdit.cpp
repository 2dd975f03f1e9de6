// Selective colour edits in LCh: preparing the corrections and applying them
// to one colour. Single precision throughout, as the style tables are baked.
#include "engine/styles/SelectiveColorEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Nv::IC {

namespace {

// Hue sums land at most one turn outside [0, 360).
float WrapOnce(float h) {
    // Only one turn is added or removed: -10 gives 350 and 370 gives 10, but 725 would come back
    // as 365.
    if (h < 0.0f) return h + 360.0f;
    if (h >= 360.0f) return h - 360.0f;
    return h;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// 0 at t = 0, 1 at t = 1, with zero slope at both ends, so weights fade in without a kink.
float Smoothstep(float t) { return t * t * (3.0f - 2.0f * t); }

// Weight over a soft edge of the given width, d away from the range. A
// feather of 0 or below has no soft edge: without the guard a negative width
// would push t beyond 1, where the smoothstep turns negative.
float FeatherWeight(float feather, float d) {
    if (!(feather > 0.0f)) return 0.0f;
    // Example: feather 10, d 3 gives t 0.7 and a weight of 0.784. When d is at or beyond the
    // feather, t is 0 or less and the weight is 0.
    const float t = (feather - d) / feather;
    return t > 0.0f ? Smoothstep(t) : 0.0f;
}

// Order of the combination passes: pie type 0 first, the override layer last.
int PieWeight(int pieType) {
    // Sort key together with the selective bit (+1) added in InitializeCorrections. The gaps of 2
    // keep non-selective corrections before selective ones within each pie type, and unknown types
    // sort after type 1.
    switch (pieType) {
        case 0:
            return 0;
        case 2:
            return 2;
        case 3:
            return 4;
        case 1:
            return 6;
        default:
            return 10;
    }
}

bool Changes(const ColorCorrection& c) {
    // Only the change fields count; centre, ranges and feather never make a correction worth
    // keeping.
    constexpr float kNegligible = 0.001f;
    return std::fabs(c.hueShift) > kNegligible || std::fabs(c.saturation) > kNegligible ||
           std::fabs(c.lightness) > kNegligible || std::fabs(c.huePull) > kNegligible ||
           std::fabs(c.chromaPull) > kNegligible || std::fabs(c.lightnessPull) > kNegligible;
}

}  // namespace

// u is chroma in hundredths, and k is a cubic in s that mixes an exponential curve of u with u
// itself. With s = 0, k is 0 and the result is C (no change). With C = 0, both terms vanish and
// the result is 0.
float SmartWeight(float C, float s) {
    const float u = 0.01f * C;
    const float k = 0.0092299f * s - 3.1379e-05f * (s * s) + 5.3746e-08f * (s * s * s);
    const float e = std::exp(-3.8215f * u);
    return 100.0f * (k * -1.022385f * (e - 1.0f) + (1.0f - k) * u);
}

// --- hue and saturation weights ---------------------------------------------------

bool ColorEdits::ColorEditsImpl::InHue(float h, float low, float high) {
    // Example: low 350, high 10 selects 355 and 5 but not 180.
    if (low > high) return h >= low || h <= high;
    return low <= h && h <= high;
}

// Example: a 350, b 10 gives d 340, which becomes 20.
float ColorEdits::ColorEditsImpl::HueDist(float a, float b) {
    const float d = std::fabs(a - b);
    return d > 180.0f ? 360.0f - d : d;
}

float ColorEdits::ColorEditsImpl::HueDist(float a, float b, bool forward) {
    // Examples: HueDist(20, 10, false) is 10, and HueDist(5, 355, false) is 5 - 355 + 360 = 10.
    if (forward) return a < b ? a - b : a - b - 360.0f;
    return a > b ? a - b : a - b + 360.0f;
}

float ColorEdits::ColorEditsImpl::GetSmoothHueDist(float h, float low, float high, float featherLow,
                                                   float featherHigh) {
    // Outside the range, the nearer boundary by circular distance decides which feather applies; a
    // tie uses the low feather.
    if (InHue(h, low, high)) return 1.0f;
    const float dHigh = HueDist(h, high);
    const float dLow = HueDist(h, low);
    return dLow > dHigh ? FeatherWeight(featherHigh, dHigh) : FeatherWeight(featherLow, dLow);
}

float ColorEdits::ColorEditsImpl::GetSmoothSatDist(float s, float low, float high, float featherLow,
                                                   float featherHigh) {
    // The range test runs on the unclamped values, so an in-range s beyond 0..100 still weighs 1.
    // Clamping only affects the distances, and unlike the hue version a tie uses the high feather.
    if (low <= s && s <= high) return 1.0f;
    s = Clamp(s, 0.0f, 100.0f);
    low = Clamp(low, 0.0f, 100.0f);
    high = Clamp(high, 0.0f, 100.0f);
    featherLow = Clamp(featherLow, 0.0f, 100.0f);
    featherHigh = Clamp(featherHigh, 0.0f, 100.0f);
    const float dHigh = std::fabs(s - high);
    const float dLow = std::fabs(s - low);
    return dLow >= dHigh ? FeatherWeight(featherHigh, dHigh) : FeatherWeight(featherLow, dLow);
}

// --- preparation ----------------------------------------------------------------------

HCL_Correction ColorEdits::ColorEditsImpl::LCHCorrectCorrection2017(ColorCorrection c) {
    HCL_Correction p;
    p.c = c;
    p.pieType = c.pieType;
    p.saturationUp = c.saturation > 0.0f;

    float H = 0.0f, S = 0.0f, V = 0.0f;
    // The centre's HSV hue H and saturation S anchor both ranges. hueMin/hueMax and
    // saturationMin/saturationMax are offsets from them.
    CNumUtil::ColorConversion_RGBtoHSVF(c.centerRed, c.centerGreen, c.centerBlue, H, S, V);
    const SLCh centre = CNumUtil::Adobe98HSV_to_LCh_D50(H, S, V);
    p.centerL = centre.L;
    p.centerC = centre.C;
    p.centerH = centre.h;

    // Hue range around the centre's HSV hue, with soft edges of feather + 2
    // degrees; a feather that wraps a whole turn means no soft edge.
    p.hueLow = WrapOnce(H + c.hueMin);
    p.hueHigh = WrapOnce(H + c.hueMax);
    const float f = c.feather + 2.0f;
    // Upward distance from the range end to the feathered end, normally f. Example: high 38.82, f
    // 14 gives 52.82 and a distance of 14. A feather of -2 makes f 0, the distance comes out as
    // 360, and the next lines turn that into no soft edge.
    p.hueFeatherHigh = HueDist(WrapOnce(H + c.hueMax + f), p.hueHigh, false);
    p.hueFeatherLow = HueDist(p.hueLow, WrapOnce(H + c.hueMin - f), false);
    if (p.hueFeatherHigh > 359.99f) p.hueFeatherHigh = 0.0f;
    if (p.hueFeatherLow > 359.99f) p.hueFeatherLow = 0.0f;
    // Example: hueMin -180 and hueMax 180 give an upward distance of 360, so any f ≥ 0 selects the
    // whole circle. The ±500 bounds make InHue true for every hue in [0, 360).
    if (HueDist(c.hueMax, c.hueMin, false) >= 360.0f - 0.25f * f) {
        p.hueLow = -500.0f;  // every hue
        p.hueHigh = 500.0f;
        p.hueFeatherLow = 1.0f;
        p.hueFeatherHigh = 1.0f;
    }

    const float low = S + c.saturationMin;
    const float high = S + c.saturationMax;
    p.saturationLow = Clamp(low, 0.0f, 100.0f);
    p.saturationHigh = Clamp(high, 0.0f, 100.0f);
    // Pie type 3 is forced selective, and each of its feathers is the clamped extension by f, at
    // least 1. Example: high 95, f 14 clamps 109 to 100, giving a feather of 5.
    if (c.pieType != 3) {
        p.saturationFeatherHigh = c.feather;
        p.saturationFeatherLow = c.feather;
    } else {
        p.c.selective = 1;
        p.saturationFeatherHigh = std::max(1.0f, std::fabs(Clamp(high + f, 0.0f, 100.0f) - p.saturationHigh));
        p.saturationFeatherLow = std::max(1.0f, std::fabs(p.saturationLow - Clamp(low - f, 0.0f, 100.0f)));
    }
    return p;
}

std::vector<HCL_Correction> ColorEdits::ColorEditsImpl::InitializeCorrections(
    const std::vector<ColorCorrection>& corrections) {
    std::vector<HCL_Correction> prepared;
    for (const ColorCorrection& c : corrections) {
        // Corrections that change nothing are dropped here, so apply never evaluates their ranges.
        if (Changes(c)) prepared.push_back(LCHCorrectCorrection2017(c));
    }
    // stable_sort keeps the input order among equal keys, so the float sums in apply run in the
    // same order for the same list.
    std::stable_sort(prepared.begin(), prepared.end(), [](const HCL_Correction& a, const HCL_Correction& b) {
        const int ka = (a.c.selective != 0 ? 1 : 0) + PieWeight(a.c.pieType);
        const int kb = (b.c.selective != 0 ? 1 : 0) + PieWeight(b.c.pieType);
        return ka < kb;
    });
    return prepared;
}

int ColorEdits::ColorEditsImpl::init(const std::vector<ColorCorrection>& corrections) {
    mCorrections = InitializeCorrections(corrections);
    return 0;
}

// --- application --------------------------------------------------------------------

SLAB ColorEdits::ColorEditsImpl::ApplyColorCorrectionToPoint_v2017(const SLAB& lab,
                                                                  const std::vector<HCL_Correction>& list) {
    // The edit works in LCh from the Lab input. The HSV of the clamped Adobe RGB rendering is used
    // only for selection, measured the same way as the centre.
    const SLCh lch = CNumUtil::Lab_to_LCh(lab);
    const float L = lch.L, C = lch.C, h = lch.h;

    const IC_RGB32F rgb = CNumUtil::Lab_D50_to_Adobe98RGB(lab);
    float Hs = 0.0f, Ss = 0.0f, Vs = 0.0f;
    CNumUtil::ColorConversion_RGBtoHSVF(Clamp(rgb.R, 0.0f, 255.0f), Clamp(rgb.G, 0.0f, 255.0f),
                                        Clamp(rgb.B, 0.0f, 255.0f), Hs, Ss, Vs);

    float AH = 0, AC = 0, AL = 0;                   // additions (pie types 2 and 3)
    float WS = 0, SH = 0, SC = 0, SL = 0;           // pie type 0, selective
    float NH = 0, NC = 0, NL = 0;                   // pie type 0, non-selective
    float W1 = 0, OH = 0, OC = 0, OL = 0;           // pie type 1, override layer

    for (const HCL_Correction& p : list) {
        const ColorCorrection& c = p.c;
        float w = 1.0f;
        // Non-selective corrections weigh 1 with no range test. For selective ones, invert swaps
        // inside and outside, and a weight of 0 or less contributes nothing.
        if (c.selective != 0) {
            w = GetSmoothSatDist(Ss, p.saturationLow, p.saturationHigh, p.saturationFeatherLow,
                                 p.saturationFeatherHigh) *
                GetSmoothHueDist(Hs, p.hueLow, p.hueHigh, p.hueFeatherLow, p.hueFeatherHigh);
            if (c.invert != 0) w = 1.0f - w;
            if (w <= 0.0f) continue;
        }
        // Lightness changes scale with chroma, so greys keep their lightness.
        const float ell = 0.1f * c.lightness * C;
        switch (p.pieType) {
            case 0:
                if (c.selective != 0) {
                    WS += w;
                    SH += c.hueShift * w;
                    SC += c.saturation * w;
                    SL += ell * w;
                } else {
                    NH += c.hueShift;
                    NC += c.saturation;
                    NL += ell;
                }
                break;
            case 1:
                W1 += w;
                OH += c.hueShift * w;
                OC += c.saturation * w;
                OL += ell * w;
                break;
            case 2:
                AH += c.hueShift * w;
                AC += c.saturation * w;
                AL += ell * w;
                break;
            case 3: {
                // dh is the signed shortest hue step toward the centre. Example: centre 10, h 350
                // gives -340, wrapped to +20; a huePull of 50 then adds 10 degrees times w.
                float dh = p.centerH - h;
                if (dh < -180.0f)
                    dh += 360.0f;
                else if (dh > 180.0f)
                    dh -= 360.0f;
                AH += w * (c.hueShift + 0.01f * c.huePull * dh);
                if (std::fabs(c.saturation) > 1e-4f) {
                    if (p.saturationUp) {
                        // d is the chroma the curve adds. Scaling by 80/C turns it into 1/80
                        // steps, so the final C + C·dC·0.0125 adds exactly d·w when nothing else
                        // contributes. Example: C 20, d 5 gives AC 20 and a new C of 25.
                        const float d = SmartWeight(C, c.saturation) - C;
                        if (d > 0.0f && C > 0.0f) AC += 80.0f / C * d * w;
                    } else {
                        AC += c.saturation * w;
                    }
                }
                AC += (p.centerC - C) * w * 0.01f * c.chromaPull;
                float delta = 0.0f;
                if (std::fabs(c.lightnessPull) > 0.001f) {
                    // The clamp keeps both Lc and 100 - Lc above zero, so the two divisions below
                    // stay finite.
                    const float Lc = Clamp(p.centerL, 0.001f, 99.999f);
                    const float t = Lc > L ? 1.0f - 0.25f * L / Lc
                                           : 1.0f - 0.25f * (1.0f - 0.5311289f * (L - Lc) / (100.0f - Lc));
                    // Example: L 25, Lc 50 gives t = 1 - 0.25·0.5 = 0.875, 1 - t² = 0.234375, and
                    // delta ≈ 5.86; a lightnessPull of 100 adds that times w.
                    delta = (Lc - L) * (1.0f - t * t);
                }
                AL += 0.01f * c.lightnessPull * w * delta + ell * w;
                break;
            }
            default:
                // An unknown pie type is only reported and adds nothing to any sum.
                std::fputs("ColorEditsImpl::ApplyColorCorrectionToPoint_v2017: unknown pie type", stdout);
                break;
        }
    }

    // Selective pie-0 sums are averaged only when their weights total more than 1. A single
    // selection at w 0.4 keeps its damped change, while two full overlapping selections average
    // instead of doubling.
    if (WS > 1.0f) {
        SH /= WS;
        SC /= WS;
        SL /= WS;
    }
    const float H0 = SH + NH;
    float C0 = SC + NC;
    const float L0 = SL + NL;
    // A positive combined pie-0 chroma change goes through the same SmartWeight conversion to 1/80
    // steps as pie type 3.
    if (C0 > 0.0f) {
        const float d = SmartWeight(C, C0) - C;
        if (d > 0.0f && C > 0.0f) C0 = 80.0f / C * d;
    }
    float r = 1.0f;
    // r is the share left to the other layers. Example: W1 0.3 gives r 0.7 with the override sums
    // added unaveraged, and W1 above 1 gives r 0 with the override averaged.
    if (W1 > 1.0f) {
        OH /= W1;
        OC /= W1;
        OL /= W1;
        r = 0.0f;
    } else {
        r = 1.0f - W1;
    }
    const float dH = (AH + H0) * r + OH;
    const float dC = (AC + C0) * r + OC;
    const float dL = (AL + L0) * r + OL;

    // dC counts in steps of 1/80 of the chroma; the step is scaled first so
    // that -80 gives exactly -1 and takes all chroma away.
    const float Lp = Clamp(L + dL, 0.0f, 100.0f);
    const float hp = WrapOnce(h + dH);
    const float Cp = Clamp(C + C * (dC * 0.0125f), 0.0f, 181.01933f);
    // Degrees are converted to radians, then chroma and hue are turned back into a and b.
    const double angle = static_cast<double>(hp * 0.017453292f);
    return SLAB{Lp, static_cast<float>(Cp * std::cos(angle)), static_cast<float>(Cp * std::sin(angle))};
}

SLAB ColorEdits::ColorEditsImpl::apply(const SLAB& lab) const {
    return ApplyColorCorrectionToPoint_v2017(lab, mCorrections);
}

// --- the public object ---------------------------------------------------------------

ColorEdits::ColorEdits() = default;
ColorEdits::~ColorEdits() = default;

int ColorEdits::init(const std::vector<ColorCorrection>& corrections) {
    // The implementation is created on the first init and kept; later calls only replace its
    // prepared list.
    if (!mImpl) mImpl = std::make_unique<ColorEditsImpl>();
    mStatus = mImpl->init(corrections);
    return mStatus;
}

SLAB ColorEdits::apply(const SLAB& lab) const { return mImpl ? mImpl->apply(lab) : lab; }

bool ColorEdits::isSmall(const ColorCorrection& c, float eps) {
    // A non-selective correction is judged by hue and saturation alone; its lightness is not
    // checked.
    if (std::fabs(c.hueShift) > eps || std::fabs(c.saturation) > eps) return false;
    return c.selective == 0 || (std::fabs(c.lightness) <= eps && std::fabs(c.huePull) <= eps &&
                                std::fabs(c.chromaPull) <= eps && std::fabs(c.lightnessPull) <= eps);
}

bool ColorEdits::isSmall(const std::vector<ColorCorrection>& list, float eps) {
    return std::all_of(list.begin(), list.end(), [eps](const ColorCorrection& c) { return isSmall(c, eps); });
}

bool ColorEdits::isEqual(const ColorCorrection& a, const ColorCorrection& b, float eps) {
    // Two small corrections count as equal whatever else they hold. Otherwise comparison falls
    // through to the change fields.
    if (isSmall(a, eps) && isSmall(b, eps)) return true;
    if (std::fabs(a.hueShift - b.hueShift) > eps || std::fabs(a.saturation - b.saturation) > eps) return false;
    if (a.pieType != b.pieType) return false;
    if ((a.selective != 0) != (b.selective != 0)) return false;
    if (a.selective == 0) return true;
    return (a.invert != 0) == (b.invert != 0) && std::fabs(a.lightness - b.lightness) <= eps &&
           std::fabs(a.huePull - b.huePull) <= eps && std::fabs(a.chromaPull - b.chromaPull) <= eps &&
           std::fabs(a.lightnessPull - b.lightnessPull) <= eps;
}

bool ColorEdits::isEqual(const std::vector<ColorCorrection>& a, const std::vector<ColorCorrection>& b, float eps) {
    // A two-index walk that skips small entries on each side, so {small, X} equals {X}. The lists
    // are equal only if both run out at the same time.
    size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && isSmall(a[i], eps)) ++i;
        while (j < b.size() && isSmall(b[j], eps)) ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (!isEqual(a[i], b[j], eps)) return false;
        ++i;
        ++j;
    }
}

}  // namespace Nv::IC
