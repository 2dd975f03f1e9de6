// Conversion between the six RGB encodings: matrices, transfer curves, the
// gamut mapping of the gamma-2.4 target and the grid tables.
#include "engine/ops/color/ColorTransformFast.h"

#include "engine/foundation/NumUtil.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Nv::IC {

namespace {

// ---------------------------------------------------------------------------
// Matrices (row-major). Linear RGB to XYZ (D50), each mapping (1, 1, 1) to
// the D50 white, and their stored inverses; all in double so that the
// combined matrix of a call is formed before rounding to single precision.

constexpr double kToXYZ_sRGB[9] = {0.4360419146, 0.385114561,  0.1430464053,
                                   0.2224847383, 0.7169048637, 0.06061039805,
                                   0.0139203907, 0.09706811338, 0.7139168914};
constexpr double kToXYZ_Adobe[9] = {0.6097419048,  0.205273679,   0.1491872971,
                                    0.3111129081,  0.6256747278,  0.06321236413,
                                    0.01946566433, 0.06087483891, 0.7445648923};
constexpr double kToXYZ_ProPhoto[9] = {0.7976902203, 0.1351884905, 0.03132417005,
                                       0.2880480199, 0.7118604781, 9.150195731e-05,
                                       0.0,          0.0,          0.8249053955};
constexpr double kToXYZ_BT2020[9] = {0.6734811207,    0.1656721948,  0.1250495653,
                                     0.2790430351,    0.67534382,    0.0456131449,
                                     -0.001933419699, 0.02998263987, 0.7968561753};
constexpr double kToXYZ_Gamma24[9] = {0.315587154,   0.515345907,  0.1332698199,
                                      0.1941003824,  0.7157022171, 0.0901974005,
                                      0.03961946835, 0.1812808417, 0.6040050854};

constexpr double kFromXYZ_sRGB[9] = {3.134186177,   -1.617216115, -0.4906929054,
                                     -0.978749609,  1.916133413,  0.03343386979,
                                     0.07196395341, -0.2289946872, 1.405745243};
constexpr double kFromXYZ_Adobe[9] = {1.962515179,   -0.6106545299, -0.3413824923,
                                      -0.978749609,  1.916133413,   0.03343386979,
                                      0.02871417023, -0.1406962883, 1.349257756};
constexpr double kFromXYZ_ProPhoto[9] = {1.345917848,   -0.2556014946, -0.05108024718,
                                         -0.5446137029, 1.508196532,   0.02051334541,
                                         0.0,           0.0,           1.212260225};
constexpr double kFromXYZ_BT2020[9] = {1.647231539,   -0.3936151491,  -0.2359667515,
                                       -0.6826187183, 1.647615349,    0.0128106635,
                                       0.02968101627, -0.06294847489, 1.253877062};
constexpr double kFromXYZ_Gamma24[9] = {5.651441357,   -3.901069952, -0.6643987151,
                                        -1.544383212,  2.518211138,  -0.03529179897,
                                        0.09281376618, -0.4999049256, 1.709788338};

// Indexed by encoding: 0 and 3 share the sRGB primaries.
const double* const kToXYZ[6] = {kToXYZ_sRGB, kToXYZ_Adobe, kToXYZ_ProPhoto,
                                  kToXYZ_sRGB, kToXYZ_BT2020, kToXYZ_Gamma24};
const double* const kFromXYZ[6] = {kFromXYZ_sRGB, kFromXYZ_Adobe, kFromXYZ_ProPhoto,
                                    kFromXYZ_sRGB, kFromXYZ_BT2020, kFromXYZ_Gamma24};

// ---------------------------------------------------------------------------
// Transfer curves, single precision, on 0..1. The sRGB and ProPhoto curves
// take the linear branch at equality, the BT.709 curves only strictly below.

enum Curve : int { kCurveSRGB = 0, kCurveAdobe = 1, kCurveProPhoto = 2, kCurveBT709 = 3, kCurveGamma24 = 4 };

// Indexed by encoding: 3 and 4 share the BT.709 curve.
constexpr Curve kCurveOf[6] = {kCurveSRGB, kCurveAdobe, kCurveProPhoto, kCurveBT709, kCurveBT709, kCurveGamma24};

float Decode(Curve curve, float x) {
    switch (curve) {
        case kCurveSRGB:
            return x <= 0.04045f ? x * 0.07739938f : std::pow((x + 0.055f) / 1.055f, 2.4f);
        case kCurveAdobe:
            return std::fmax(x * 0.03125f, std::pow(x, 2.19921875f));
        case kCurveProPhoto:
            return x <= 0.03125f ? x * 0.0625f : std::pow(x, 1.8f);
        case kCurveBT709:
            return x < 0.08124286f ? x * 0.22222222f : std::pow((x + 0.09929681f) * 0.90967244f, 2.2222223f);
        case kCurveGamma24:
            return std::fmax(x * 0.041666668f, std::pow(x, 2.4f));
    }
    return x;
}

template <Curve curve>
inline float Encode(float x) {
    if constexpr (curve == kCurveSRGB) {
        return x <= 0.003130805f ? x * 12.92f : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
    } else if constexpr (curve == kCurveAdobe) {
        return std::fmin(32.0f * x, std::pow(x, 0.45470694f));
    } else if constexpr (curve == kCurveProPhoto) {
        return x <= 0.001953125f ? 16.0f * x : std::pow(x, 0.5555556f);
    } else if constexpr (curve == kCurveBT709) {
        return x < 0.01805397f ? 4.5f * x : 1.0992968f * std::pow(x, 0.45f) - 0.09929681f;
    } else {
        return std::fmin(24.0f * x, std::pow(x, 0.41666666f));
    }
}

// The decoded value of every 16-bit sample, per curve: the input is always
// one of 65536 values, so the decode powers are paid once per process
// instead of three times per pixel. Each entry is computed exactly as the
// per-pixel form would be (sample x the single-precision 1/65535, then the
// curve), so the table changes no result.
constexpr float kInverse65535 = 1.5259022e-05f;

struct DecodeTable {
    explicit DecodeTable(Curve curve) {
        for (uint32_t s = 0; s < 65536; ++s) value[s] = Decode(curve, float(s) * kInverse65535);
    }
    float value[65536];
};

const float* DecodeTableOf(Curve curve) {
    // One table per curve, built by the first call that needs it.
    switch (curve) {
        case kCurveSRGB: {
            static const DecodeTable table(kCurveSRGB);
            return table.value;
        }
        case kCurveAdobe: {
            static const DecodeTable table(kCurveAdobe);
            return table.value;
        }
        case kCurveProPhoto: {
            static const DecodeTable table(kCurveProPhoto);
            return table.value;
        }
        case kCurveBT709: {
            static const DecodeTable table(kCurveBT709);
            return table.value;
        }
        case kCurveGamma24: {
            static const DecodeTable table(kCurveGamma24);
            return table.value;
        }
    }
    return nullptr;
}

// min(1, max(0, v)); a NaN fails the first test and becomes 0.
inline float Clamp01(float v) {
    v = v > 0.0f ? v : 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// ---------------------------------------------------------------------------
// Gamut mapping into the gamma-2.4 primaries, on linear Adobe RGB in 0..1.

// Red-hue desaturation strength by hue (degrees): straight pieces, the first
// piece that contains the hue wins.
inline float RedDesaturation(float h) {
    struct Piece {
        float start, length, value, change;
    };
    static constexpr Piece kPieces[4] = {
        {0.0f, 20.0f, 0.36364f, -0.36364f},
        {20.0f, 330.0f, 0.0f, 0.0f},
        {350.0f, 8.0f, 0.0f, 0.4f},
        {358.0f, 2.0f, 0.4f, -0.036359996f},
    };
    for (const Piece& p : kPieces)
        if (h >= p.start && h <= p.start + p.length) return p.value + (h - p.start) * p.change / p.length;
    return 0.0f;
}

inline void GamutMap(float& R, float& G, float& B) {
    // Luminance to keep, weighted for Adobe RGB primaries (the same
    // luminance as Y3 below measures in the target primaries).
    const float Y1 = 0.30359688f * R + 0.6227825f * G + 0.0736206f * B;
    const float lo = std::fmin(R, std::fmin(G, B));
    const float hi = std::fmax(R, std::fmax(G, B));
    const float d = hi - lo;

    float s = 0.36364f;
    if (d > 0.0f) {
        float h;
        if (B == hi) {
            h = 60.0f * (R - G) / d + 240.0f;
        } else if (G == hi) {
            h = 60.0f * (B - R) / d + 120.0f;
        } else {
            h = 60.0f * (G - B) / d;
            if (h < 0.0f) h += 360.0f;
        }
        s = RedDesaturation(h);
    }
    if (s > 0.0f) {
        const float k = std::fmax(0.0f, 1.0f - s * d * d);
        const float Y2 = 0.297345f * R + 0.6273641f * G + 0.07529089f * B;
        R = Y2 + (R - Y2) * k;
        G = Y2 + (G - Y2) * k;
        B = Y2 + (B - Y2) * k;
    }

    // Linear Adobe RGB into the target primaries; out-of-gamut parts cut.
    float r = 2.2193143f * R + -1.3211539f * G + 0.101839446f * B;
    float g = -0.15891415f * R + 1.2564114f * G + -0.097497314f * B;
    float b = -0.065652266f * R + -0.18964256f * G + 1.2552948f * B;
    r = r > 0.0f ? r : 0.0f;
    g = g > 0.0f ? g : 0.0f;
    b = b > 0.0f ? b : 0.0f;

    // Cutting negatives adds luminance: scale it back down.
    const float Y3 = 0.1906182f * r + 0.7109774f * g + 0.0984044f * b;
    if (Y3 > Y1) {
        const float f = Y1 / Y3;
        r *= f;
        g *= f;
        b *= f;
    }
    r = std::fmin(r, 1.0f);
    g = std::fmin(g, 1.0f);
    b = std::fmin(b, 1.0f);
    // Clipping at 1 loses luminance: lift all three by what was lost.
    const float Y4 = 0.1906182f * r + 0.7109774f * g + 0.0984044f * b;
    if (Y1 > Y4) {
        const float lift = Y1 - Y4;
        r = std::fmin(r + lift, 1.0f);
        g = std::fmin(g + lift, 1.0f);
        b = std::fmin(b + lift, 1.0f);
    }
    R = r;
    G = g;
    B = b;
}

// ---------------------------------------------------------------------------

inline uint16_t Store(float v) { return static_cast<uint16_t>(v * 65535.0f + 0.5f); }

template <Curve target, bool gamutMapped>
void ConvertPixels(const float* decode, const float (&m)[9], const uint16_t* in, uint16_t* out, int count) {
    for (int n = 0; n < count; ++n, in += 3, out += 3) {
        const float r = decode[in[0]];
        const float g = decode[in[1]];
        const float b = decode[in[2]];
        float R = Clamp01(m[0] * r + m[1] * g + m[2] * b);
        float G = Clamp01(m[3] * r + m[4] * g + m[5] * b);
        float B = Clamp01(m[6] * r + m[7] * g + m[8] * b);
        if constexpr (gamutMapped) GamutMap(R, G, B);
        out[0] = Store(Encode<target>(R));
        out[1] = Store(Encode<target>(G));
        out[2] = Store(Encode<target>(B));
    }
}

template <bool gamutMapped>
void ConvertPixels(Curve target, const float* decode, const float (&m)[9], const uint16_t* in, uint16_t* out,
                   int count) {
    switch (target) {
        case kCurveSRGB:
            return ConvertPixels<kCurveSRGB, gamutMapped>(decode, m, in, out, count);
        case kCurveAdobe:
            return ConvertPixels<kCurveAdobe, gamutMapped>(decode, m, in, out, count);
        case kCurveProPhoto:
            return ConvertPixels<kCurveProPhoto, gamutMapped>(decode, m, in, out, count);
        case kCurveBT709:
            return ConvertPixels<kCurveBT709, gamutMapped>(decode, m, in, out, count);
        case kCurveGamma24:
            return ConvertPixels<kCurveGamma24, gamutMapped>(decode, m, in, out, count);
    }
}

bool IsEncoding(RGB2RGB_ColorSpace space) { return static_cast<uint32_t>(space) <= 5u; }

}  // namespace

bool NvColorTransformFast::RGB_to_RGB(RGB2RGB_ColorSpace source, RGB2RGB_ColorSpace target,
                                      RGB2RGB_Intent intent, const uint16_t* input, uint16_t* output,
                                      int count) {
    if (source == target) {
        if (count <= 0) return true;
        if (input == nullptr || output == nullptr) return false;
        if (input != output) std::memmove(output, input, size_t(count) * 3 * sizeof(uint16_t));
        return true;
    }
    if (!IsEncoding(source) || !IsEncoding(target)) return false;
    if (count <= 0) return true;
    if (input == nullptr || output == nullptr) return false;

    // The gamut-mapped path lands in linear Adobe RGB first.
    const bool gamutMapped = target == RGB2RGB_Gamma24 && intent == RGB2RGB_IntentGamutMapped;
    const double* toTarget = gamutMapped ? kFromXYZ_Adobe : kFromXYZ[target];
    double combined[9];
    CNumUtil::mult3x3(toTarget, kToXYZ[source], combined);
    float m[9];
    for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(combined[i]);

    const float* decode = DecodeTableOf(kCurveOf[source]);
    if (gamutMapped)
        ConvertPixels<true>(kCurveOf[target], decode, m, input, output, count);
    else
        ConvertPixels<false>(kCurveOf[target], decode, m, input, output, count);
    return true;
}

uint16_t* NvColorTransformFast::MakeLUT(RGB2RGB_ColorSpace source, RGB2RGB_ColorSpace target,
                                        RGB2RGB_Intent intent, int step) {
    if (step < 2 || step > 1290) return nullptr;
    const int nodes = step * step * step;
    uint16_t* table = new (std::nothrow) uint16_t[size_t(nodes) * 3 + 1];
    if (table == nullptr) return nullptr;

    // Grid value of node n: (n x 65535 + step / 2) / (step - 1), so that
    // node 0 is 0 and node step - 1 is 65535. With two nodes per axis that
    // rounding term would lift node 0 to 1 and push node 1 to 65536 (0 in
    // 16 bits); the plain quotient is exact there.
    const int half = step > 2 ? step / 2 : 0;
    const auto grid = [&](int n) { return static_cast<uint16_t>((n * 65535 + half) / (step - 1)); };
    uint16_t* node = table;
    for (int i = 0; i < step; ++i) {
        for (int j = 0; j < step; ++j) {
            for (int k = 0; k < step; ++k) {
                *node++ = grid(i);
                *node++ = grid(j);
                *node++ = grid(k);
            }
        }
    }
    *node = 0;

    if (!RGB_to_RGB(source, target, intent, table, table, nodes)) {
        delete[] table;
        return nullptr;
    }
    return table;
}

}  // namespace Nv::IC
