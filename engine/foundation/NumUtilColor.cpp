// Colour parts of CNumUtil and the HSV conversions. The CIELAB conversions
// run in single precision with the constants the colour pipeline was tuned
// with; the white-point factors are kept exactly as listed (they are not
// all the reciprocals of one white point).
#include "engine/foundation/NumUtil.h"

#include <algorithm>
#include <cmath>

namespace Nv::IC {

namespace {

// These come in pairs. ProPhoto_to_XYZ and AdobeToLab linearise by raising to the gamma, and the
// Lab-to-RGB paths encode by raising to the inverse gamma.
constexpr float kProPhotoGamma = 1.80078125f;
constexpr float kProPhotoInverseGamma = 0.55531454f;
constexpr float kAdobeGamma = 2.19921875f;
constexpr float kAdobeInverseGamma = 0.45470694f;

// CIELAB companding and its inverse.
float LabF(float t) { return t > 0.008856452f ? cbrtf(t) : 7.787037f * t + 0.13793103f; }
// Undoes LabF: cubing above the threshold, and on the linear branch subtracting the same offset
// and multiplying by the reciprocal of LabF's slope.
float LabFInverse(float t) { return t > 0.20689656f ? t * t * t : (t - 0.13793103f) * 0.12841855f; }

// White-relative XYZ to L, a, b.
void XYZToLab(float X, float Y, float Z, float lab[3]) {
    // Inputs must already be relative to the white, so white (1, 1, 1) gives L = 100 and a = b =
    // 0.
    const float fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
    lab[0] = 116.0f * fy - 16.0f;
    lab[1] = 500.0f * (fx - fy);
    lab[2] = 200.0f * (fy - fz);
}

// Linear value to encoded 0..255 Adobe RGB: negatives become 0, nothing is
// clamped above.
float AdobeEncode255(float v) { return powf(std::max(0.0f, v), kAdobeInverseGamma) * 255.0f; }

// Nine coefficients, row-major; Apply is the matrix times the column (a, b, c).
struct Matrix3f {
    float m[9];
    void Apply(float a, float b, float c, float out[3]) const {
        out[0] = m[0] * a + m[1] * b + m[2] * c;
        out[1] = m[3] * a + m[4] * b + m[5] * c;
        out[2] = m[6] * a + m[7] * b + m[8] * c;
    }
};

// XYZ (white-scaled) to linear Adobe RGB (1998), and linear Adobe RGB to XYZ.
constexpr Matrix3f kXYZ50ToAdobe = {{1.9624274f, -0.6105343f, -0.3413404f, -0.9787684f, 1.9161415f, 0.033454f,
                                     0.0286869f, -0.1406752f, 1.3487655f}};
constexpr Matrix3f kXYZ65ToAdobe = {{2.041369f, -0.5649464f, -0.3446944f, -0.969266f, 1.8760108f, 0.041556f,
                                     0.0134474f, -0.1183897f, 1.0154096f}};
constexpr Matrix3f kAdobeToXYZ50 = {{0.6097559f, 0.2052401f, 0.149224f, 0.3111242f, 0.625656f, 0.0632197f,
                                     0.0194811f, 0.0608902f, 0.7448387f}};
constexpr Matrix3f kAdobeToXYZ65 = {{0.5767309f, 0.185554f, 0.1881852f, 0.2973769f, 0.6273491f, 0.0752741f,
                                     0.0270343f, 0.0706872f, 0.9911085f}};
constexpr Matrix3f kXYZToProPhoto = {{1.3459178f, -0.2556015f, -0.051080246f, -0.5446137f, 1.5081965f,
                                      0.020513345f, 0.0f, 0.0f, 1.2122602f}};
constexpr Matrix3f kProPhotoToXYZ = {{0.7976902f, 0.13518849f, 0.03132417f, 0.28804803f, 0.7118605f, 9.1502e-05f,
                                      0.0f, 0.0f, 0.8249054f}};

// Lab_to_XYZ yields white-relative values, so X and Z are multiplied by the caller's white factors
// before the matrix, while Y goes in unscaled. AdobeEncode255 then drops negatives and encodes to
// 0..255.
IC_RGB32F LabToAdobe(const SLAB& lab, float whiteX, float whiteZ, const Matrix3f& toRGB) {
    const float in[3] = {lab.L, lab.a, lab.b};
    float xyz[3], rgb[3];
    CNumUtil::Lab_to_XYZ(in, xyz);
    toRGB.Apply(xyz[0] * whiteX, xyz[1], xyz[2] * whiteZ, rgb);
    return IC_RGB32F{AdobeEncode255(rgb[0]), AdobeEncode255(rgb[1]), AdobeEncode255(rgb[2])};
}

// Inputs are 0..1 Adobe values, linearised by the gamma, taken to XYZ by the matrix, then made
// white-relative by scaling X and Z before XYZToLab.
SLAB AdobeToLab(const IC_RGB32F& rgb, const Matrix3f& toXYZ, float xScale, float zScale) {
    float xyz[3], lab[3];
    toXYZ.Apply(powf(rgb.R, kAdobeGamma), powf(rgb.G, kAdobeGamma), powf(rgb.B, kAdobeGamma), xyz);
    XYZToLab(xyz[0] * xScale, xyz[1], xyz[2] * zScale, lab);
    return SLAB{lab[0], lab[1], lab[2]};
}

}  // namespace

// --- HSV -------------------------------------------------------------------------------

void RGBtoHSV(float r, float g, float b, float& h, float& s, float& v) {
    // For example, (255, 128, 0) gives mx = 1 and mn = 0, so v = 100 and s = 100. R is the
    // maximum, so H = 0.502 × 60 ≈ 30.1 degrees.
    const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
    v = float(mx * 100.0);
    // Black returns here, before the saturation step divides by mx.
    if (mx == 0.0) {
        h = 0.0f;
        s = 0.0f;
        return;
    }
    const double delta = mx - mn;
    const double ratio = delta / mx;
    s = float(ratio * 100.0);
    // Grey has delta 0, and the hue formulas below would divide by it.
    if (ratio == 0.0) {
        h = 0.0f;
        return;
    }
    double H;
    // Ties go to the first branch that matches, so when R and G are both the maximum the red
    // formula is used.
    if (R == mx)
        H = (G - B) / delta;
    else if (G == mx)
        H = (B - R) / delta + 2.0;
    else
        H = (R - G) / delta + 4.0;
    H *= 60.0;
    // Only the red branch can go negative, when B exceeds G; (255, 0, 128) gives −30.1, which
    // becomes 329.9.
    if (H < 0.0) H += 360.0;
    h = float(H);
}

// For example, h = 30, s = 100, v = 100 gives p = 0, i = 0, f = 0.5 and w = 127.5, so the result
// is (255, 127.5, 0).
void HSVtoRGB(float h, float s, float v, float& r, float& g, float& b) {
    const double S = s / 100.0, Vn = v / 100.0;
    const double V = Vn * 255.0;
    // Without saturation the hue has no effect, and the colour is grey at V.
    if (S == 0.0) {
        r = g = b = float(V);
        return;
    }
    const double p = (1.0 - S) * Vn * 255.0;
    // h = 360 would give sector i = 6, which no branch below handles. It is given the same values
    // as sector 0 with f = 0, where w equals p.
    if (h == 360.0f) {
        r = float(V);
        g = b = float(p);
        return;
    }
    const double t = h / 60.0;
    const double i = std::floor(t);
    const double f = t - i;
    const double q = (1.0 - S * f) * Vn * 255.0;
    const double w = (1.0 - S * (1.0 - f)) * Vn * 255.0;
    double R = 0, G = 0, B = 0;  // hue below 0 or above 360: black
    if (i == 0) {
        R = V, G = w, B = p;
    } else if (i == 1) {
        R = q, G = V, B = p;
    } else if (i == 2) {
        R = p, G = V, B = w;
    } else if (i == 3) {
        R = p, G = q, B = V;
    } else if (i == 4) {
        R = w, G = p, B = V;
    } else if (i == 5) {
        R = V, G = p, B = q;
    }
    r = float(R);
    g = float(G);
    b = float(B);
}

void CNumUtil::ColorConversion_RGBtoHSVF(float r, float g, float b, float& h, float& s, float& v) {
    RGBtoHSV(r, g, b, h, s, v);
}

void CNumUtil::ColorConversion_HSVtoRGBF(float h, float s, float v, float& r, float& g, float& b) {
    HSVtoRGB(h, s, v, r, g, b);
}

// --- CIELAB ----------------------------------------------------------------------------

void CNumUtil::Lab_to_XYZ(const float lab[3], float xyz[3]) {
    // Multiplying by this factor inverts the 116 of XYZToLab, and the 0.002 and 0.005 below invert
    // its 500 and 200; for example, L = 100 with a = b = 0 gives fx = fy = fz = 1 and XYZ = (1, 1,
    // 1), the white point.
    const float fy = (lab[0] + 16.0f) * 0.00862069f;
    const float fx = fy + 0.002f * lab[1];
    const float fz = fy - 0.005f * lab[2];
    xyz[0] = LabFInverse(fx);
    xyz[1] = LabFInverse(fy);
    xyz[2] = LabFInverse(fz);
}

// X and Z are scaled back from white-relative values before the matrix. Negatives become 0 before
// the inverse gamma, and values above 1 are kept.
void CNumUtil::Lab_to_ProPhoto(const float lab[3], float rgb[3]) {
    float xyz[3], lin[3];
    Lab_to_XYZ(lab, xyz);
    kXYZToProPhoto.Apply(xyz[0] * 0.9642029f, xyz[1], xyz[2] * 0.8249054f, lin);
    for (int c = 0; c < 3; ++c) rgb[c] = powf(std::max(0.0f, lin[c]), kProPhotoInverseGamma);
}

// Scales the 0..1 result to 0..255 with no clamp.
IC_RGB32F CNumUtil::Lab_to_ProPhoto(const SLAB& lab) {
    const float in[3] = {lab.L, lab.a, lab.b};
    float rgb[3];
    Lab_to_ProPhoto(in, rgb);
    return IC_RGB32F{rgb[0] * 255.0f, rgb[1] * 255.0f, rgb[2] * 255.0f};
}

void CNumUtil::ProPhoto_to_XYZ(const float rgb[3], float xyz[3]) {
    kProPhotoToXYZ.Apply(powf(rgb[0], kProPhotoGamma), powf(rgb[1], kProPhotoGamma), powf(rgb[2], kProPhotoGamma),
                         xyz);
}

// The X and Z factors make ProPhoto white relative to 1. For example, rgb (1, 1, 1) gives XYZ ≈
// (0.9642, 1.0000, 0.8249), and scaling gives ≈ (1, 1, 1), so L = 100 and a = b = 0.
void CNumUtil::ProPhoto_to_Lab(const float rgb[3], float lab[3]) {
    float xyz[3];
    ProPhoto_to_XYZ(rgb, xyz);
    XYZToLab(xyz[0] * 1.0371262f, xyz[1], xyz[2] * 1.2122602f, lab);
}

IC_RGB32F CNumUtil::Lab_D50_to_Adobe98RGB(const SLAB& lab) {
    return LabToAdobe(lab, 0.96422f, 0.82521f, kXYZ50ToAdobe);
}

IC_RGB32F CNumUtil::Lab_D65_to_Adobe98RGB(const SLAB& lab) {
    return LabToAdobe(lab, 0.95047f, 1.08883f, kXYZ65ToAdobe);
}

SLAB CNumUtil::Adobe98RGB_to_Lab_D50(const IC_RGB32F& rgb) {
    return AdobeToLab(rgb, kAdobeToXYZ50, 1.0371077f, 1.2118127f);
}

SLAB CNumUtil::Adobe98RGB_to_Lab_D65(const IC_RGB32F& rgb) {
    return AdobeToLab(rgb, kAdobeToXYZ65, 1.0521111f, 0.91841704f);
}

// For example, a = 0 and b = −10 give C = 10; atan2 gives −90 degrees, which becomes 270. The
// constant converts radians to degrees.
SLCh CNumUtil::Lab_to_LCh(const SLAB& lab) {
    const float C = sqrtf(lab.a * lab.a + lab.b * lab.b);
    float h = 0.0f;
    // Near-grey colours get hue 0 rather than an angle taken from rounding noise in a and b.
    if (C > 1e-06f) {
        h = 57.29578f * atan2f(lab.b, lab.a);
        if (h < 0.0f) h += 360.0f;
    }
    return SLCh{lab.L, C, h};
}

namespace {

// HSVtoRGB returns 0..255, and this scales it to the 0..1 range the Adobe-to-Lab conversions take.
IC_RGB32F HSVToUnitRGB(float h, float s, float v) {
    float r, g, b;
    HSVtoRGB(h, s, v, r, g, b);
    return IC_RGB32F{r * 0.003921569f, g * 0.003921569f, b * 0.003921569f};
}

}  // namespace

SLCh CNumUtil::Adobe98HSV_to_LCh_D50(float h, float s, float v) {
    return Lab_to_LCh(Adobe98RGB_to_Lab_D50(HSVToUnitRGB(h, s, v)));
}

SLCh CNumUtil::Adobe98HSV_to_LCh_D65(float h, float s, float v) {
    return Lab_to_LCh(Adobe98RGB_to_Lab_D65(HSVToUnitRGB(h, s, v)));
}

}  // namespace Nv::IC
