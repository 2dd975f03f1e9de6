// Parsing a style text into a style's values, applying them to a run's
// settings, and keeping the style's colour table in the store's cache.
#include "engine/styles/Style.h"

#include "engine/foundation/Hash32.h"
#include "engine/styles/BuiltInStyles.h"
#include "engine/styles/ColorCorrectionText.h"
#include "engine/styles/StyleColorTable.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Nv::IC {

namespace {

// Truncation toward zero, kept within the int range (NaN gives 0): a huge
// value in a style text must not become an undefined conversion.
int32_t TruncToInt(double v) {
    // Each bound is tested before the cast because a double outside the int range has no defined
    // conversion; inside the range the cast truncates toward zero, so -3.7 gives -3, not -4.
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return static_cast<int32_t>(v);
}

// A single number; a value that does not begin with one gives 0.
double Number(const std::string& value) { return std::strtod(value.c_str(), nullptr); }

// Values beyond the float range become a signed infinity instead of an out-of-range conversion, so
// 1e40 gives +INFINITY; a NaN fails both tests and passes through the cast as NaN.
float ToFloat(double v) {
    if (v > double(FLT_MAX)) return INFINITY;
    if (v < -double(FLT_MAX)) return -INFINITY;
    return static_cast<float>(v);
}

// strtol reads base 10 and stops at the first non-digit, so "2.7" gives 2 and "abc" gives 0; long
// may be wider than int, so "99999999999" is clamped to INT_MAX.
int32_t Integer(const std::string& value) {
    const long v = std::strtol(value.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int32_t>(v));
}

// N comes from both the field and the reader's array, so a reader returning the wrong count for a
// field fails to compile instead of writing past the field.
template <size_t N>
void CopyInto(float (&target)[N], const std::array<float, N>& values) {
    std::copy(values.begin(), values.end(), target);
}

}  // namespace

// mCache stays null, so this style never stores or fetches a colour table; its id equals that of a
// style parsed from empty text.
CStyle::CStyle() : mId(hash32(std::string())) {}

CStyle::CStyle(const std::string& text, CTransformCache<uint32_t>* cache)
    : mText(text), mId(hash32(text)), mCache(cache) {
    // This runs in the body, after mCache is set, because a colour-correction entry stores its
    // table in the cache while it is parsed.
    ParseHLStyle(mText);
}

CStyle::~CStyle() = default;

void CStyle::ParseHLStyle(const std::string& text) {
    // Only the unrecognised pairs are reset. mSettings and mName keep their earlier values, so a
    // key missing from the text leaves the previous value, and a re-parse of the same text
    // rewrites every key it finds.
    mUnrecognized.clear();
    StylePairs entries;
    // An unsupported engine yields no entries, so the style keeps the values it already had.
    ParseStyle(text, entries);
    Settings& s = mSettings;
    // Entries apply in text order, so a key that appears twice takes its last value; this includes
    // ColorCorrections and BwEnabled, since each call replaces the colour-transform id.
    for (const auto& [key, value] : entries) {
        const char* v = value.c_str();
        if (key == "Name") {
            mName = value;
        } else if (key == "ColorBalance") {
            // This goes into the white-balance factors that ApplyToDefaultSettings multiplies in.
            // A malformed value keeps atofRGB's defaults of 1, which leave the gains unchanged.
            CopyInto(s.mWhiteBalance, atofRGB(v));
        } else if (key == "ColorBalanceShadow") {
            CopyInto(s.mShadowColor, atofRGB(v));
            // Any of the three balance keys turns the flag on, and nothing here turns it off
            // again.
            s.mColorBalance = true;
        } else if (key == "ColorBalanceMidtone") {
            CopyInto(s.mMidtoneColor, atofRGB(v));
            s.mColorBalance = true;
        } else if (key == "ColorBalanceHighlight") {
            CopyInto(s.mHighlightColor, atofRGB(v));
            s.mColorBalance = true;
        } else if (key == "Exposure") {
            // The text's exposure is scaled by 50 before truncation, so "0.5" gives 25 and "1.25"
            // gives 62 (62.5 truncated).
            s.mExposure = TruncToInt(Number(value) * 50.0);
            std::printf(" ---- Found Exposure: %d\n", s.mExposure);
        } else if (key == "Brightness") {
            // Fractions are dropped ("12.9" gives 12), and a value without a leading number gives
            // 0.
            s.mBrightness = TruncToInt(Number(value));
        } else if (key == "Contrast") {
            s.mContrast = TruncToInt(Number(value));
        } else if (key == "Saturation") {
            s.mSaturation = TruncToInt(Number(value));
        } else if (key == "Shadow") {
            // These four-number levels fall back to all zeros when any number is missing.
            CopyInto(s.mShadow, atofRGBX(v));
        } else if (key == "Midtone") {
            CopyInto(s.mMidtone, atofRGBX(v));
        } else if (key == "Highlight") {
            CopyInto(s.mHighlight, atofRGBX(v));
        } else if (key == "TargetShadow") {
            CopyInto(s.mTargetShadow, atofRGBX(v));
        } else if (key == "TargetHighlight") {
            CopyInto(s.mTargetHighlight, atofRGBX(v));
        } else if (key == "Clarity") {
            s.mClarity = ToFloat(Number(value));
        } else if (key == "ClarityMethod") {
            s.mClarityMethod = Integer(value);
        } else if (key == "HighlightRecovery") {
            s.mHighlightRecovery = ToFloat(Number(value));
        } else if (key == "ShadowRecovery") {
            s.mShadowRecovery = ToFloat(Number(value));
        } else if (key == "GradationCurve") {
            // The whole curve is replaced; an empty or unreadable value gives an empty point list.
            s.mRgbCurve = atofGCurve(v);
        } else if (key == "GradationCurveRed") {
            s.mRedCurve = atofGCurve(v);
        } else if (key == "GradationCurveGreen") {
            s.mGreenCurve = atofGCurve(v);
        } else if (key == "GradationCurveBlue") {
            s.mBlueCurve = atofGCurve(v);
        } else if (key == "GradationCurveY") {
            s.mLumaCurve = atofGCurve(v);
        } else if (key == "ColorCorrections") {
            ApplyColorCorrectionText(value);
        } else if (key == "BwEnabled") {
            // Whatever the value, the flag stands for the built-in
            // black-and-white corrections.
            ApplyColorCorrectionText(kBlackAndWhiteCorrections);
        } else {
            // Add returns these pairs to its caller; "UUID" entries never get here because
            // ParseStyle drops them.
            mUnrecognized.emplace_back(key, value);
        }
    }
}

void CStyle::ApplyColorCorrectionText(const std::string& text) {
    std::vector<Nv::MC::ColorCorrection> parsed;
    Nv::MC::ParseSelectiveColorCorrections(parsed, parsed, parsed, text);
    // The adaptor keeps only enabled corrections, so a text whose corrections are all disabled
    // gives key 0 and no table.
    AddNvColorTransform(0, 0, ColorCorrectionAdaptor(parsed));
    // This is copied after AddNvColorTransform so the settings carry 0 whenever no table could be
    // stored.
    mSettings.mStyleTransformId = mColorTransformId;
}

void CStyle::AddNvColorTransform(int, int, std::vector<ColorCorrection>&& corrections) {
    // Equal corrections in the same order give the same key, which lets styles share one cached
    // table.
    mColorTransformId = StyleColorTableKey(corrections);
    // Key 0 means "no table" to every reader, so a table under it would only
    // take a slot (and evict a table in use) without ever being read.
    if (mColorTransformId == 0) return;
    // The table already exists under this key, so it is not built again.
    if (mCache != nullptr && mCache->IsCached(mColorTransformId)) return;  // shared with an equal style
    // Prepare gives null when there is no cache or the cache cannot make room for a table of this
    // shape.
    uint8_t* slot = mCache != nullptr ? mCache->Prepare(mColorTransformId, StyleColorTableShape()) : nullptr;
    if (slot == nullptr) {
        std::printf("CStyle: no room for the style colour table, colour corrections ignored\n");
        // The id is reset to 0 so that every reader treats the style as having no colour table.
        mColorTransformId = 0;
        return;
    }
    BuildStyleColorTable(reinterpret_cast<uint16_t*>(slot), corrections);
}

// This method is not const: when its table was evicted, it re-parses the style and rebuilds the
// table.
void CStyle::ApplyToDefaultSettings(Settings& target, ColorProfileLUT& table) {
    const Settings& s = mSettings;
    target.mExposure = s.mExposure;
    target.mContrast = s.mContrast;
    target.mBrightness = s.mBrightness;
    target.mSaturation = s.mSaturation;
    std::copy(std::begin(s.mShadowColor), std::end(s.mShadowColor), target.mShadowColor);
    std::copy(std::begin(s.mMidtoneColor), std::end(s.mMidtoneColor), target.mMidtoneColor);
    std::copy(std::begin(s.mHighlightColor), std::end(s.mHighlightColor), target.mHighlightColor);
    target.mColorBalance = s.mColorBalance;
    std::copy(std::begin(s.mShadow), std::end(s.mShadow), target.mShadow);
    std::copy(std::begin(s.mMidtone), std::end(s.mMidtone), target.mMidtone);
    std::copy(std::begin(s.mHighlight), std::end(s.mHighlight), target.mHighlight);
    std::copy(std::begin(s.mTargetShadow), std::end(s.mTargetShadow), target.mTargetShadow);
    std::copy(std::begin(s.mTargetHighlight), std::end(s.mTargetHighlight), target.mTargetHighlight);
    target.mRedCurve = s.mRedCurve;
    target.mGreenCurve = s.mGreenCurve;
    target.mBlueCurve = s.mBlueCurve;
    target.mLumaCurve = s.mLumaCurve;
    target.mRgbCurve = s.mRgbCurve;
    target.mClarityMethod = s.mClarityMethod;
    target.mClarity = s.mClarity;
    target.mShadowRecovery = s.mShadowRecovery;
    target.mHighlightRecovery = s.mHighlightRecovery;

    // The table is cleared first, so a style without a table leaves null data and length 0 in the
    // caller's table.
    table.mData = nullptr;
    table.mByteSize = 0;
    if (mColorTransformId != 0 && mCache != nullptr) {
        // An evicted table is rebuilt from the style's own text, which gives
        // the same corrections and so the same key.
        if (!mCache->IsCached(mColorTransformId)) ParseHLStyle(mText);
        if (mColorTransformId != 0) mCache->Fetch(mColorTransformId, table);
    }
    // This is read after any re-parse, so it is 0 when the rebuild failed.
    target.mStyleTransformId = mSettings.mStyleTransformId;

    // The gains are multiplied, not assigned, so applying the style twice to the same target
    // compounds the factors; a gain of 2.0 with a factor of 0.5 becomes 1.0 and then 0.5.
    for (int c = 0; c < 3; ++c) target.mWhiteBalance[c] *= s.mWhiteBalance[c];
}

}  // namespace Nv::IC
