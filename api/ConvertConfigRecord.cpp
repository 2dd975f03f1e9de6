// The recipe's core record (deep copy, curve arrays) and the public
// recipe's construction, copy and destruction around it.
#include "api/ConvertConfigRecord.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "C/Source/ErrorCodesMessages.h"
#include "Ostrel/ConvertConfig.h"
#include "Ostrel/SdkException.h"
#include "api/PublicCallGuard.h"

namespace Nv::OstrelC {

namespace {
std::atomic<CurveArrayAllocation> gCurveArrayAllocation{nullptr};
}

// A count of 0 returns null, just as a failed allocation does, so callers avoid asking for 0. The
// second test rejects counts whose byte size would overflow size_t. With 8-byte doubles and a
// 64-bit size_t, the limit is (2^64 - 1) / 8 = 2^61 - 1, so a count of 2^61 gives null instead of
// wrapping to a request for 0 bytes.
double* AllocateCurveArray(uint64_t count) {
    if (count == 0 || count > std::numeric_limits<size_t>::max() / sizeof(double)) return nullptr;
    const size_t bytes = static_cast<size_t>(count) * sizeof(double);
    // The hook is loaded once, so a single function pointer decides this allocation even if
    // SetCurveArrayAllocation runs at the same time on another thread.
    const CurveArrayAllocation allocation = gCurveArrayAllocation.load();
    // Whichever path is taken, its result is returned as it is, and null means the memory could
    // not be had.
    return static_cast<double*>(allocation != nullptr ? allocation(bytes) : std::malloc(bytes));
}

// Release never consults the hook, so memory handed out by a hook must be memory that std::free
// can release. A null array is a no-op for free.
void ReleaseCurveArray(double* array) { std::free(array); }

// Passing null makes later allocations use std::malloc again. Arrays that already exist keep
// whatever memory they were given.
void SetCurveArrayAllocation(CurveArrayAllocation allocation) { gCurveArrayAllocation = allocation; }

namespace {

// A copy of one curve, made before anything of the record changes.
struct CurveCopy {
    // The number of doubles held. It is 0 whenever array is null.
    uint64_t count = 0;
    // Owned by this copy until MoveInto hands it over.
    double* array = nullptr;

    CurveCopy() = default;
    // Copying is deleted because the destructor frees array, and two owners would free it twice.
    CurveCopy(const CurveCopy&) = delete;
    CurveCopy& operator=(const CurveCopy&) = delete;
    // Frees a copy that was never handed over. If a later MakeFrom in DeepCopy throws, the curves
    // already copied are released during unwinding instead of leaking.
    ~CurveCopy() { ReleaseCurveArray(array); }

    // An absent array gives an empty curve, never a count without doubles.
    void MakeFrom(uint64_t otherCount, const double* otherArray) {
        // A non-null array with count 0 also stays empty. This keeps AllocateCurveArray from being
        // asked for 0 doubles, whose null answer would be taken for a failed allocation.
        if (otherArray == nullptr || otherCount == 0) return;
        array = AllocateCurveArray(otherCount);
        if (array == nullptr) {
            // The throw leaves DeepCopy before any field of the target record has been written.
            throw Nv::Ostrel::SdkException(ErrorCode::ProcessingFailed, ErrorText::kAllocationFailed, "", -1);
        }
        // The byte count cannot overflow here, because AllocateCurveArray has already rejected
        // counts too large for size_t.
        std::memcpy(array, otherArray, static_cast<size_t>(otherCount) * sizeof(double));
        count = otherCount;
    }

    // Hands the copy to the record's curve, releasing what that held.
    void MoveInto(uint64_t& targetCount, double*& targetArray) {
        // The record's old array goes first. It cannot be the copy, because the copy is always a
        // fresh allocation.
        ReleaseCurveArray(targetArray);
        targetArray = array;
        targetCount = count;
        // Clearing both members leaves the destructor nothing to free, so ownership passes exactly
        // once.
        array = nullptr;
        count = 0;
    }
};

// Nulling the pointer and zeroing the count make a second call harmless and leave no dangling
// array behind.
void FreeCurve(uint64_t& count, double*& array) {
    ReleaseCurveArray(array);
    array = nullptr;
    count = 0;
}

} // namespace

void ConvertConfig::DeepCopy(const ConvertConfig& other) {
    if (this == &other) return;
    // The curve copies first: should one fail, nothing has changed yet.
    CurveCopy red, green, blue, luma, rgb;
    // The five copies are made in order. If, say, blue cannot be allocated, the red and green
    // copies are freed by their destructors and this record stays exactly as it was.
    red.MakeFrom(other.redCurveCount, other.redCurve);
    green.MakeFrom(other.greenCurveCount, other.greenCurve);
    blue.MakeFrom(other.blueCurveCount, other.blueCurve);
    luma.MakeFrom(other.lumaCurveCount, other.lumaCurve);
    rgb.MakeFrom(other.rgbCurveCount, other.rgbCurve);

    // Only plain assignments follow and no curve memory is requested, so the record changes only
    // once all five curve copies exist.
    scale = other.scale;
    scaleFactor = other.scaleFactor;
    dstWidth = other.dstWidth;
    dstHeight = other.dstHeight;
    outputFormat = other.outputFormat;
    outputColorSpace = other.outputColorSpace;
    canvasClip = other.canvasClip;
    crop = other.crop;
    x = other.x;
    y = other.y;
    width = other.width;
    height = other.height;

    contrastEnabled = other.contrastEnabled;
    contrast = other.contrast;
    brightnessEnabled = other.brightnessEnabled;
    brightness = other.brightness;
    saturationEnabled = other.saturationEnabled;
    saturation = other.saturation;
    exposureEnabled = other.exposureEnabled;
    exposure = other.exposure;
    gainEnabled = other.gainEnabled;
    gain = other.gain;

    blackLevelEnabled = other.blackLevelEnabled;
    blackLevelRed = other.blackLevelRed;
    blackLevelGreen = other.blackLevelGreen;
    blackLevelBlue = other.blackLevelBlue;
    midtoneLevelEnabled = other.midtoneLevelEnabled;
    midtoneLevelRed = other.midtoneLevelRed;
    midtoneLevelGreen = other.midtoneLevelGreen;
    midtoneLevelBlue = other.midtoneLevelBlue;
    whiteLevelEnabled = other.whiteLevelEnabled;
    whiteLevelRed = other.whiteLevelRed;
    whiteLevelGreen = other.whiteLevelGreen;
    whiteLevelBlue = other.whiteLevelBlue;
    blackLevelTargetEnabled = other.blackLevelTargetEnabled;
    blackLevelTargetRed = other.blackLevelTargetRed;
    blackLevelTargetGreen = other.blackLevelTargetGreen;
    blackLevelTargetBlue = other.blackLevelTargetBlue;
    whiteLevelTargetEnabled = other.whiteLevelTargetEnabled;
    whiteLevelTargetRed = other.whiteLevelTargetRed;
    whiteLevelTargetGreen = other.whiteLevelTargetGreen;
    whiteLevelTargetBlue = other.whiteLevelTargetBlue;

    colorBalanceShadowEnabled = other.colorBalanceShadowEnabled;
    colorBalanceShadowRed = other.colorBalanceShadowRed;
    colorBalanceShadowGreen = other.colorBalanceShadowGreen;
    colorBalanceShadowBlue = other.colorBalanceShadowBlue;
    colorBalanceMidtoneEnabled = other.colorBalanceMidtoneEnabled;
    colorBalanceMidtoneRed = other.colorBalanceMidtoneRed;
    colorBalanceMidtoneGreen = other.colorBalanceMidtoneGreen;
    colorBalanceMidtoneBlue = other.colorBalanceMidtoneBlue;
    colorBalanceHighlightEnabled = other.colorBalanceHighlightEnabled;
    colorBalanceHighlightRed = other.colorBalanceHighlightRed;
    colorBalanceHighlightGreen = other.colorBalanceHighlightGreen;
    colorBalanceHighlightBlue = other.colorBalanceHighlightBlue;

    sharpeningEnabled = other.sharpeningEnabled;
    sharpeningAmount = other.sharpeningAmount;
    sharpeningRadius = other.sharpeningRadius;
    sharpeningThreshold = other.sharpeningThreshold;
    haloSuppressionAmount = other.haloSuppressionAmount;

    noiseReductionEnabled = other.noiseReductionEnabled;
    luminanceNoiseReductionAmount = other.luminanceNoiseReductionAmount;
    colorNoiseReductionAmount = other.colorNoiseReductionAmount;
    noiseReductionSinglePixelEnabled = other.noiseReductionSinglePixelEnabled;
    noiseModelEnabled = other.noiseModelEnabled;
    noiseModelReadNoise = other.noiseModelReadNoise;
    noiseModelSlope = other.noiseModelSlope;

    clarityEnabled = other.clarityEnabled;
    clarityMethod = other.clarityMethod;
    clarityFactor = other.clarityFactor;
    shadowRecoveryEnabled = other.shadowRecoveryEnabled;
    shadowRecovery = other.shadowRecovery;
    highlightRecoveryEnabled = other.highlightRecoveryEnabled;
    highlightRecovery = other.highlightRecovery;

    // Each move frees this record's previous array for that curve and takes over the copy. A curve
    // absent in other leaves this curve absent too, with count 0 and a null array.
    red.MoveInto(redCurveCount, redCurve);
    green.MoveInto(greenCurveCount, greenCurve);
    blue.MoveInto(blueCurveCount, blueCurve);
    luma.MoveInto(lumaCurveCount, lumaCurve);
    rgb.MoveInto(rgbCurveCount, rgbCurve);

    whiteBalanceGainEnabled = other.whiteBalanceGainEnabled;
    whiteBalanceGainRed = other.whiteBalanceGainRed;
    whiteBalanceGainGreen = other.whiteBalanceGainGreen;
    whiteBalanceGainBlue = other.whiteBalanceGainBlue;
    whiteBalanceMode = other.whiteBalanceMode;

    geometricCorrectionEnabled = other.geometricCorrectionEnabled;
    geometricCorrection = other.geometricCorrection;
    geometricCorrectionCompensationEnabled = other.geometricCorrectionCompensationEnabled;
    geometricCompensationPressure = other.geometricCompensationPressure;
    lightFalloffCorrectionEnabled = other.lightFalloffCorrectionEnabled;
    chromaticAberrationCorrectionEnabled = other.chromaticAberrationCorrectionEnabled;

    exposureWarningMaskEnabled = other.exposureWarningMaskEnabled;
    exposureWarningThresholdOver = other.exposureWarningThresholdOver;
    exposureWarningThresholdUnder = other.exposureWarningThresholdUnder;
    clipWarningMaskEnabled = other.clipWarningMaskEnabled;
    clipWarningCount = other.clipWarningCount;
    dualExposureOutput = other.dualExposureOutput;
    enableLinearPath = other.enableLinearPath;
    orientation = other.orientation;

    polynomialTransformEnabled = other.polynomialTransformEnabled;
    polynomialTransformNormalized = other.polynomialTransformNormalized;
    polynomial_ax = other.polynomial_ax;
    polynomial_bx = other.polynomial_bx;
    polynomial_cx = other.polynomial_cx;
    polynomial_ay = other.polynomial_ay;
    polynomial_by = other.polynomial_by;
    polynomial_cy = other.polynomial_cy;
}

// Runs from the record's destructor. It leaves every curve with count 0 and a null array, and the
// scalar fields are not touched.
void ConvertConfig::freeElements() {
    FreeCurve(redCurveCount, redCurve);
    FreeCurve(greenCurveCount, greenCurve);
    FreeCurve(blueCurveCount, blueCurve);
    FreeCurve(lumaCurveCount, lumaCurve);
    FreeCurve(rgbCurveCount, rgbCurve);
}

} // namespace Nv::OstrelC

namespace Nv::Ostrel {

// The recipe must hold a record. A reference obtained here refers to the current record, and
// assigning to the recipe deletes that record and installs a new one.
Nv::OstrelC::ConvertConfig& ConvertConfigAccess::Record(ConvertConfig& config) { return *config.mRecord; }

const Nv::OstrelC::ConvertConfig& ConvertConfigAccess::Record(const ConvertConfig& config) {
    return *config.mRecord;
}

// Every setter returns a copy, so these three are where a recipe allocates.
ConvertConfig::ConvertConfig() {
    // The record starts with the defaults declared in the header, with all five curves absent.
    GuardPublicCall([&] { mRecord = new Nv::OstrelC::ConvertConfig(); });
}

ConvertConfig::ConvertConfig(const ConvertConfig& other) {
    GuardPublicCall([&] {
        // The unique_ptr owns the new record until DeepCopy succeeds. If DeepCopy throws, the
        // half-built record is deleted as the lambda unwinds.
        auto record = std::make_unique<Nv::OstrelC::ConvertConfig>();
        // other must hold a record, since it is dereferenced here without a check.
        record->DeepCopy(*other.mRecord);
        mRecord = record.release();
    });
}

ConvertConfig& ConvertConfig::operator=(const ConvertConfig& other) {
    // The copy is made before the old record goes, so assigning an object to
    // itself keeps its values.
    GuardPublicCall([&] {
        auto fresh = std::make_unique<Nv::OstrelC::ConvertConfig>();
        fresh->DeepCopy(*other.mRecord);
        // The old record, with its curve arrays, is deleted only after the copy has succeeded. A
        // failed allocation therefore leaves this recipe with its previous values.
        delete mRecord;
        mRecord = fresh.release();
    });
    return *this;
}

// Deleting the record runs its destructor, which releases its curve arrays through freeElements.
ConvertConfig::~ConvertConfig() { delete mRecord; }

} // namespace Nv::Ostrel
