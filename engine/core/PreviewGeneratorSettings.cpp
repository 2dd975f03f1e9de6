// A run's settings from the current capture and the chosen style: the sensor
// fills what it knows (white balance, colour matrix, gains, noise model,
// black level), every style-driven value starts neutral, the style lays its
// values over them, and the run gets the 3-D colour table for its sensor,
// style and output colour space.
//
// The colour table is baked once per {sensor profile, style transform,
// output colour space} into the colour-table cache: a copy of the sensor
// profile's table whose nodes pass through the style's table and are then
// re-encoded from ProPhoto RGB into the output colour space. Later runs with
// the same key take the cached table.
#include "engine/core/PreviewGenerator.h"

#include "engine/ops/color/ColorTransformFast.h"
#include "engine/ops/color/ImgOpTetrahedral.h"
#include "engine/sensor/ImgOpStaticCalibration.h"
#include "engine/sensor/RawImageRep.h"
#include "engine/styles/StyleManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Nv::IC {

namespace {

// Hardware gain codes are small powers of two; a code beyond the largest
// shift a 32-bit integer 1 allows is held there instead of overflowing.
constexpr unsigned kMaxHardwareGainShift = 30;

template <size_t N>
void FillAll(float (&values)[N], float v) {
    std::fill(std::begin(values), std::end(values), v);
}

void ResetStyleValues(Settings& s) {
    s.mSharpenAmount = 2.0f;
    s.mLumaNoiseReduction = 0.0f;
    s.mColorNoiseReduction = 0.0f;
    s.mStyleTransformId = 0;
    s.mExposure = 0;
    s.mContrast = 0;
    s.mBrightness = 0;
    s.mSaturation = 0;
    FillAll(s.mShadowColor, 1.0f);
    FillAll(s.mMidtoneColor, 1.0f);
    FillAll(s.mHighlightColor, 1.0f);
    s.mClarity = 0.0f;
    s.mShadowRecovery = 0.0f;
    s.mHighlightRecovery = 0.0f;
    FillAll(s.mMidtone, 0.0f);
    FillAll(s.mShadow, 0.0f);
    FillAll(s.mHighlight, 1.0f);
    FillAll(s.mTargetShadow, 0.0f);
    FillAll(s.mTargetHighlight, 1.0f);
    s.mRedCurve.clear();
    s.mGreenCurve.clear();
    s.mBlueCurve.clear();
    s.mLumaCurve.clear();
    s.mRgbCurve.clear();
}

bool SameShape(const ColorProfileLUT& a, const ColorProfileLUT& b) {
    return a.mByteSize == b.mByteSize && a.mMaxA == b.mMaxA && a.mMaxB == b.mMaxB && a.mMaxC == b.mMaxC;
}

bool KnownColorSpace(int32_t space) { return space >= RGB2RGB_sRGB && space <= RGB2RGB_Gamma24; }

// Copies the sensor table into the key's slot, passes its nodes through the
// style table (when the key names a style) and re-encodes them into the
// output colour space. False when the cache has no slot for it.
bool BakeColorTable(CTransformCache<transformID_t>& cache, const transformID_t& key,
                    const ColorProfileLUT& sensorTable, const ColorProfileLUT& styleTable, int64_t t0) {
    uint8_t* slot = cache.Prepare(key, sensorTable);
    if (slot == nullptr) {
        // No block, a table larger than the block, or every slot in use:
        // writing would go nowhere (or past the block).
        std::printf("SetSettingsFromStyle: no room for the colour table in the colour-table cache\n");
        return false;
    }
    std::memcpy(slot, sensorTable.mData, sensorTable.mByteSize);
    auto* nodes = reinterpret_cast<uint16_t*>(slot);
    const int n = int(sensorTable.mByteSize / 6);

    if (key.styleTransformId != 0) {
        if (styleTable.mData != nullptr && CImgOpTetrahedral::TableIsUsable(styleTable)) {
            if (n > 0) {
                CImageBuffer row;
                row.SetReference(n, 1, ePixelFormat_RGB16, n * 6, slot, false);
                CImgOpTetrahedral::apply(row, row, styleTable.mMaxA, styleTable.mMaxB, styleTable.mMaxC,
                                         styleTable.mData);
            }
        } else {
            std::printf("Style tranform not found \n");
        }
    }

    const int64_t t1 = GetTimeMs();
    NvColorTransformFast::RGB_to_RGB(RGB2RGB_ProPhotoRGB, RGB2RGB_ColorSpace(key.colorSpace),
                                     NvColorTransformFast::RGB2RGB_IntentGamutMapped, nodes, nodes, n);
    std::printf("SetSettingsFromStyle LUT baking : %i ms \n", int(t1 - t0));
    return true;
}

}  // namespace

void CPreviewGenerator::SetSettingsFromSrc(Settings& settings) {
    if (!mRawImageRep) return;
    const CRawImageRep& rep = *mRawImageRep;

    const std::array<float, 3> wb = rep.GetWhiteBalance();
    std::copy(wb.begin(), wb.end(), settings.mWhiteBalance);
    settings.mColorMatrix = rep.GetMatrix();
    settings.mSensorGain = rep.GetGain();
    settings.mMonochrome = rep.IsMonochrome();

    float readNoise = 0.0f, slope = 0.0f;
    if (rep.GetNoiseModelFromTags(readNoise, slope)) {
        settings.mReadNoise = readNoise;
        settings.mShotNoise = slope;
    } else {
        const unsigned shift = std::min(rep.GetHardwareGain(), kMaxHardwareGainShift);
        const float g = float(int32_t(1) << shift);
        settings.mShotNoise = g;
        settings.mReadNoise = 5.0f * g;
    }

    unsigned offset = 0;
    if (rep.GetBlackClampOffset(offset)) {
        // The black level is a 16-bit sample value.
        settings.mBlackLevel = int32_t(std::min(offset, 65535u));
    }

    ResetStyleValues(settings);
}

void CPreviewGenerator::SetSettingsFromStyle(Settings& settings, uint32_t styleId) {
    const int64_t t0 = GetTimeMs();
    SetSettingsFromSrc(settings);

    ColorProfileLUT styleTable;
    if (styleId != 0) {
        if (mStyles->Exists(styleId))
            mStyles->GetStyle(styleId).ApplyToDefaultSettings(settings, styleTable);
        else
            std::printf("Style id %d does not exist\n", int(styleId));
    }

    ColorProfileLUT table;
    if (!mRawImageRep) {
        // Without a capture there is no sensor table to start from.
        std::printf("No Color transform associated with sensor \n");
    } else {
        const transformID_t key{mRawImageRep->GetTransformHash(), settings.mStyleTransformId,
                                settings.mOutputColorSpace};
        ColorProfileLUT sensorTable;
        const bool haveSensor = GetSensorProfile(key.profileId, sensorTable);
        bool ready = false;
        if (mColorTableCache.IsCached(key)) {
            mColorTableCache.Fetch(key, table);
            // The cache keeps one table description, that of its last bake;
            // a slot baked from a table of another shape (or from a profile
            // that has since been replaced) is baked again.
            ready = !haveSensor || SameShape(table, sensorTable);
        }
        if (!ready) {
            table = ColorProfileLUT{};
            if (!haveSensor) {
                std::printf("No Color transform associated with sensor \n");
            } else if (!KnownColorSpace(key.colorSpace)) {
                // A table left in ProPhoto would be cached under this key.
                std::printf("SetSettingsFromStyle: output colour space %d unknown, no colour table\n",
                            int(key.colorSpace));
            } else if (BakeColorTable(mColorTableCache, key, sensorTable, styleTable, t0)) {
                mColorTableCache.Fetch(key, table);
            }
        }
        if (table.mData == nullptr) table = ColorProfileLUT{};
    }
    settings.mColorTable = table;

    const int64_t t2 = GetTimeMs();
    settings.mFilmCurveTable.Discretize(settings.mFilmCurve, 14);
    settings.mRedCurveTable.Discretize(settings.mRedCurve, 11);
    settings.mGreenCurveTable.Discretize(settings.mGreenCurve, 11);
    settings.mBlueCurveTable.Discretize(settings.mBlueCurve, 11);
    settings.mLumaCurveTable.Discretize(settings.mLumaCurve, 11);
    settings.mRgbCurveTable.Discretize(settings.mRgbCurve, 11);
    const int64_t t3 = GetTimeMs();
    std::printf("SetSettingsFromStyle : %i ms \n", int(t2 - t0));
    std::printf("SetSettingsFromStyle : %i ms \n", int(t3 - t0));
}

bool CPreviewGenerator::NeedPyramidCache(const Settings* settings) const {
    if (settings == nullptr) return false;
    return std::fabs(settings->mClarity) > 0.001f || settings->mShadowRecovery > 0.001f ||
           settings->mHighlightRecovery > 0.001f;
}

}  // namespace Nv::IC
