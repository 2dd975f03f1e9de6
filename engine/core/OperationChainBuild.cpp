// The three chain builders: which operations a run needs, from the
// Settings. Each optional operation is left out when its amount is at its
// neutral value (threshold 0.001), so a neutral setting costs nothing.
//
// Amount tests are strict "greater than". The noise-reduction amounts are
// compared in double precision (a single-precision 0.001 widened is just
// above the double 0.001, so it switches the reduction on); the others in
// single precision.
#include "engine/core/OperationChain.h"

#include "engine/foundation/Settings.h"
#include "engine/ops/bayer/ImgOpBayerBlackSubtract.h"
#include "engine/ops/bayer/ImgOpBayerDemosaicGreen.h"
#include "engine/ops/bayer/ImgOpBayerDemosaicRedBlue.h"
#include "engine/ops/bayer/ImgOpClipWarning.h"
#include "engine/ops/bayer/ImgOpCopy.h"
#include "engine/ops/bayer/ImgOpCopyGtoRB.h"
#include "engine/ops/bayer/ImgOpCreateBaseProxy.h"
#include "engine/ops/bayer/ImgOpFindHighFreq.h"
#include "engine/ops/bayer/ImgOpFocusMask.h"
#include "engine/ops/bayer/ImgOpSpikeNoiseReduction.h"
#include "engine/ops/bayer/ImgOpWhiteBalance.h"
#include "engine/ops/color/ImgOpClarity2012.h"
#include "engine/ops/color/ImgOpColorManagement.h"
#include "engine/ops/color/ImgOpColorNoiseReduction.h"
#include "engine/ops/color/ImgOpFixChromaticAberration.h"
#include "engine/ops/color/ImgOpLensLightFalloff.h"
#include "engine/ops/color/ImgOpLocalToneMappingV8.h"
#include "engine/ops/color/ImgOpLumaNoiseReductionDCT.h"
#include "engine/ops/color/ImgOpOutputConverter.h"
#include "engine/ops/color/ImgOpPolynomialTransform.h"
#include "engine/ops/color/ImgOpSharpening.h"
#include "engine/ops/color/ImgOpTetrahedral.h"
#include "engine/ops/color/ImgOpThreshold.h"

#include <cmath>
#include <cstdint>

namespace Nv::IC {

namespace {

constexpr float kNeutral = 0.001f;
constexpr double kNeutralNoise = 0.001;

template <class Op, class... Args>
void Append(OperationList& list, Args&&... args) {
    list.push_back(std::make_shared<Op>(std::forward<Args>(args)...));
}

bool WantsChromaticAberration(const Settings& s) {
    return s.mChromaticAberration && !s.mRedShiftCurve.empty() && !s.mBlueShiftCurve.empty();
}
bool WantsLightFalloff(const Settings& s) { return s.mLightFalloff && !s.mLightFalloffCurve.empty(); }
bool WantsClarity(const Settings& s) { return std::fabs(s.mClarity) > kNeutral; }
bool WantsRecovery(const Settings& s) { return s.mShadowRecovery > kNeutral || s.mHighlightRecovery > kNeutral; }

void AppendLensAndGain(OperationList& list, const Settings& s) {
    if (WantsLightFalloff(s)) Append<CImgOpLensLightFalloff>(list);
    if (s.mPolynomial) Append<CImgOpPolynomialTransform>(list, s.mPolynomialCoefficients);
}

// Float conversion, colour management, sharpening, back to 16 bits, 3-D
// table, exposure warning and the output converter.
void AppendTail(OperationList& list, Settings& s) {
    Append<CImgOpConvert16To32f>(list);
    // The linear path renders without the sensor's colour matrix. Assigning
    // the whole matrix keeps a record whose matrix was never filled safe.
    if (s.mLinear) s.mColorMatrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    Append<CImgOpColorManagement>(list);
    if (std::fabs(s.mSharpenAmount) > kNeutral) Append<CImgOpSharpening>(list, &s);
    Append<CImgOpConvert32fTo16>(list);
    if (!s.mLinear && s.mColorTable.mData != nullptr && s.mColorTable.mByteSize != 0) Append<CImgOpTetrahedral>(list);
    if (s.mOverLevel > 0 || s.mUnderLevel > 0) Append<CImgOpThreshold>(list);
    switch (s.mOutputConverter) {
        case 1: Append<CImgOpConvertToBgr>(list); break;
        case 2: Append<CImgOpConvertToRgb>(list); break;
        case 3: Append<CImgOpConvertToRgb16>(list); break;
        default: Append<CImgOpConvert>(list); break;
    }
}

}  // namespace

OperationList COperationChain::InitDecodeBayerChain(Settings* settings) {
    const Settings& s = *settings;
    OperationList list;
    // Modes 2 to 6 estimate the gains; any mode that is not 0 or 1 (negative
    // ones too, read as unsigned) goes to the estimator.
    if (uint32_t(s.mWhiteBalanceMode) > 1u) Append<CImgOpWhiteBalance>(list);
    if (IsProxyScale(s.mScale)) {
        Append<CImgOpCreateBaseProxy>(list);
        return list;
    }
    Append<CImgOpCopy<ePixelFormat_Bayer16>>(list);
    Append<CImgOpClipWarning>(list);
    if (s.mMonochrome) {
        if (s.mBlackLevel > 0) Append<CImgOpBayerBlackSubtract>(list);
        if (s.mSpikeNoiseReduction) Append<CImgOpSpikeNoiseReduction>(list);
        Append<CImgOpCopyGtoRB>(list);
    } else {
        if (s.mSpikeNoiseReduction) Append<CImgOpSpikeNoiseReduction>(list);
        Append<CImgOpBayerDemosaicGreen>(list);
        Append<CImgOpBayerDemosaicRedBlue>(list);
    }
    return list;
}

OperationList COperationChain::InitColorProcessingChain(Settings* settings) {
    Settings& s = *settings;
    OperationList list;
    if (IsProxyScale(s.mScale)) {
        // A cache-building run only prepares the pyramid: lens corrections
        // and gains do not change what it is built from.
        if (!s.mCacheBuildingRun) {
            if (WantsChromaticAberration(s)) Append<CImgOpFixChromaticAberration>(list);
            AppendLensAndGain(list, s);
        }
        if (WantsClarity(s)) Append<CImgOpClarity2012>(list);
        if (WantsRecovery(s)) Append<CImgOpLocalToneMappingV8>(list);
    } else {
        if (double(s.mLumaNoiseReduction) > kNeutralNoise) Append<ImgOpLumaNoiseReductionDCT>(list);
        if (!s.mMonochrome) {
            if (double(s.mColorNoiseReduction) > kNeutralNoise) Append<CImgOpColorNoiseReduction>(list);
            if (WantsChromaticAberration(s)) Append<CImgOpFixChromaticAberration>(list);
        }
        AppendLensAndGain(list, s);
        if (WantsClarity(s)) Append<CImgOpClarity2012>(list);
        if (!s.mLinear && WantsRecovery(s)) Append<CImgOpLocalToneMappingV8>(list);
    }
    if (!s.mCacheBuildingRun) AppendTail(list, s);
    return list;
}

OperationList COperationChain::InitFocusMaskingChain(Settings* settings) {
    OperationList list;
    if (double(settings->mScale) > 0.98) {
        Append<CImgOpCopy<ePixelFormat_Gray16>>(list);
        Append<CImgOpFindHighFreq>(list);
    } else {
        Append<CImgOpFocusMask>(list);
    }
    return list;
}

}  // namespace Nv::IC
