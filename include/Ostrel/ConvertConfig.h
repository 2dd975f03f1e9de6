#pragma once
// ConvertConfig: the client's processing recipe for one raw conversion:
// output size, format and colour space, crop and orientation, tone and
// colour adjustments, noise reduction, sharpening, clarity, recoveries, five
// tone curves, white balance, geometric and lens corrections, warning masks
// and a polynomial transform.
//
// Setter rules:
// - An adjustment with a published range is clamped into it and its enabled
//   flag is set when the unclamped value x differs from the range's default
//   by more than 0.0001 * x (so any negative value counts as a change, and
//   0 counts only where the default is not 0).
// - The five level setters (black, midtone, white, black target, white
//   target) change nothing at all when none of the three channels counts as
//   a change, so they never clear their flag.
// - Gain, crop, output size, warning thresholds, the clip-warning count, the
//   polynomial and the geometric correction are stored as given.
// - Every setter changes this object and returns a copy of it taken after
//   the change: a chain of setters on the returned value changes the copy,
//   not the object it started from.
//
// Copies are deep (each recipe owns its record and curve arrays); there is
// no move, moving copies. A copy whose curves cannot be allocated throws
// SdkException code 13 "Failed to allocate memory" (an assignment then
// leaves the target as it was). No locks: one object is changed from one
// thread at a time.
#include <string>
#include <vector>

#include "Ostrel/BitmapImage.h"
#include "Ostrel/ConvertConfigEnums.h"
#include "Ostrel/Curve.h"
#include "Ostrel/Export.h"
#include "Ostrel/GeometricCorrection.h"
#include "Ostrel/Rect.h"
#include "Ostrel/ValueTypes.h"

namespace Nv::OstrelC {
struct ConvertConfig;
}

namespace Nv::Ostrel {

class RawImage;

class OSTREL_EXPORT ConvertConfig {
public:
    // The published ranges, constant from library load on.
    static const FloatRange ExposureRange;
    static const FloatRange ContrastRange;
    static const FloatRange BrightnessRange;
    static const FloatRange SaturationRange;
    static const FloatRange HighlightRecoveryRange;
    static const FloatRange ShadowRecoveryRange;
    static const FloatRange BlackLevelRange; // black level and black level target
    static const FloatRange WhiteLevelRange; // white level and white level target
    static const FloatRange MidtoneLevelRange;
    static const DoubleRange CurveInOutRange; // both coordinates of every curve point
    static const FloatRange ClarityAmountRange;
    static const IntRange ClarityMethodRange;
    static const FloatRange LuminanceNoiseReductionAmountRange;
    static const FloatRange ColorNoiseReductionAmountRange;
    static const FloatRange WhiteBalanceGainRange;
    static const FloatRange SharpeningGain;
    static const FloatRange SharpeningRadius;
    static const FloatRange SharpeningThreshold;
    static const FloatRange SharpeningHaloSuppression;
    // Calibration bounds, published for clients; no setter clamps with them.
    static const FloatRange GeometricCorrectionFocalLengthRange;
    static const FloatRange GeometricCorrectionPixelPitchRange;
    static const FloatRange GeometricCorrectionShiftRange;
    static const FloatRange GeometricCorrectionPolinomRange;
    static const FloatRange GeometricCorrectionAffinityRange;

    ConvertConfig();
    ConvertConfig(const ConvertConfig& other);
    ConvertConfig& operator=(const ConvertConfig& other); // self-assignment safe
    ~ConvertConfig();

    // Output geometry and format.
    ConvertConfig SetCanvasClip(CanvasClip clip);
    ConvertConfig SetCrop(int x, int y, int width, int height); // unchecked
    ConvertConfig SetCrop(const Rect& crop);
    ConvertConfig ResetCrop();
    ConvertConfig SetOutputScale(double scale);   // drops an output width or height
    ConvertConfig SetOutputWidth(int width);      // drops a scale or height
    ConvertConfig SetOutputHeight(int height);    // drops a scale or width
    ConvertConfig SetOutputFormat(BitmapFormat format);         // RGB8 or RGB16, else Invalid
    ConvertConfig SetOutputColorSpace(ColorSpace colorSpace);   // AdobeRGB1998, else sRGB
    ConvertConfig SetOrientation(OrientationMode mode);         // other than -2..3: ignored
    ConvertConfig SetDualExposureOutput(DualExposureOutput output);

    // Tone.
    ConvertConfig SetContrast(float value);
    ConvertConfig SetBrightness(float value);
    ConvertConfig SetSaturation(float value);
    ConvertConfig SetExposure(float value);
    ConvertConfig SetShadowRecovery(float value);
    ConvertConfig SetHighlightRecovery(float value);
    ConvertConfig SetGain(float gain); // unclamped, always enabled

    // Levels per channel (the Color forms ignore a).
    ConvertConfig SetBlackLevel(float r, float g, float b);
    ConvertConfig SetBlackLevel(Color c);
    ConvertConfig SetMidtoneLevel(float r, float g, float b);
    ConvertConfig SetMidtoneLevel(Color c);
    ConvertConfig SetWhiteLevel(float r, float g, float b);
    ConvertConfig SetWhiteLevel(Color c);
    ConvertConfig SetBlackLevelTarget(float r, float g, float b);
    ConvertConfig SetBlackLevelTarget(Color c);
    ConvertConfig SetWhiteLevelTarget(float r, float g, float b);
    ConvertConfig SetWhiteLevelTarget(Color c);

    // Detail. SetSharpening always enables sharpening.
    ConvertConfig SetSharpening(float amount, float radius, float threshold, float haloSuppression);
    ConvertConfig SetLuminanceNoiseReductionAmount(float amount);
    ConvertConfig SetColorNoiseReductionAmount(float amount);
    ConvertConfig SetNoiseReductionSinglePixelEnabled(bool enabled);
    ConvertConfig SetClarity(int method, float amount);
    ConvertConfig SetClarity(Clarity clarity);

    // Curves: each point's coordinates clamped into CurveInOutRange, kept in
    // the given order; an empty list removes the curve. When the points
    // cannot be stored (no memory) the curve stays as it was and code 13
    // "Failed to allocate memory" is thrown.
    ConvertConfig SetRedCurve(const std::vector<Point2D>& points);
    ConvertConfig SetGreenCurve(const std::vector<Point2D>& points);
    ConvertConfig SetBlueCurve(const std::vector<Point2D>& points);
    ConvertConfig SetLumaCurve(const std::vector<Point2D>& points);
    ConvertConfig SetRgbCurve(const std::vector<Point2D>& points);

    // White balance: the gains are always stored (clamped); the flag says
    // whether any of them differs from the range default.
    ConvertConfig SetWhiteBalanceMode(WhiteBalanceMode mode);
    ConvertConfig SetWhiteBalanceGain(Color gains);

    // Geometric and lens corrections. SetGeometricCorrection stores the
    // calibration unclamped and leaves the enabled flag alone.
    ConvertConfig SetGeometricCorrectionEnabled(bool enabled);
    ConvertConfig SetGeometricCorrection(GeometricCorrection correction);
    ConvertConfig SetGeometricCorrectionCompensationEnabled(bool enabled);
    ConvertConfig SetGeometricCompensationPressure(float pressure);
    ConvertConfig SetLightFalloffCorrectionEnabled(bool enabled);
    ConvertConfig SetChromaticAberrationCorrectionEnabled(bool enabled);

    // Warning masks and the linear path.
    ConvertConfig SetExposureWarningMaskEnabled(bool enabled);
    ConvertConfig SetExposureMaskThreadhold(float under, float over); // enables the mask
    ConvertConfig SetClipWarningMaskEnabled(bool enabled);
    ConvertConfig SetMaskThresholdClipWarningCount(int count);         // enables the mask
    ConvertConfig SetEnableLinearPath(bool enabled);

    // Polynomial transform: enables it and stores the six coefficients as
    // given (in pixels, or in normalised coordinates for the second form).
    ConvertConfig SetPolynomialTransformation(float ax, float bx, float cx, float ay, float by, float cy);
    ConvertConfig SetPolynomialTransformationNormalized(float ax, float bx, float cx, float ay, float by,
                                                        float cy);

    // Getters.
    CanvasClip GetCanvasClip() const;
    Rect GetCrop() const;
    bool HasCrop() const;
    bool HasOutputScaling() const;
    double GetOutputScale() const; // -1.0 when no scale factor is set
    int GetOutputWidth() const;    // -1 when not set
    int GetOutputHeight() const;   // -1 when not set
    BitmapFormat GetOutputFormat() const;
    ColorSpace GetOutputColorSpace() const;
    OrientationMode GetOrientation() const;
    float GetContrast() const;
    float GetBrightness() const;
    float GetSaturation() const;
    float GetExposure() const;
    float GetGain() const;
    float GetShadowRecovery() const;
    float GetHighlightRecovery() const;
    Color GetBlackLevel() const; // a = 1.0 in every Color getter
    Color GetMidtoneLevel() const;
    Color GetWhiteLevel() const;
    Color GetBlackLevelTarget() const;
    Color GetWhiteLevelTarget() const;
    Color GetWhiteBalanceGain() const;
    float GetSharpeningAmount() const;
    float GetSharpeningRadius() const;
    float GetSharpeningThreshold() const;
    float GetHaloSuppressionAmount() const;
    float GetLuminanceNoiseReductionAmount() const;
    float GetColorNoiseReductionAmount() const;
    bool GetNoiseReductionSinglePixelEnabled() const;
    Clarity GetClarity() const;
    // One point per stored (x, y) pair; a lone trailing value is dropped.
    std::vector<Point2D> GetRedCurve() const;
    std::vector<Point2D> GetGreenCurve() const;
    std::vector<Point2D> GetBlueCurve() const;
    std::vector<Point2D> GetLumaCurve() const;
    std::vector<Point2D> GetRgbCurve() const;
    std::vector<float> GetPolynomialTransformation() const; // ax, bx, cx, ay, by, cy
    WhiteBalanceMode GetWhiteBalanceMode() const;
    bool GetGeometricCorrectionEnabled() const;
    GeometricCorrection GetGeometricCorrection() const;
    bool GetLightFalloffCorrectionEnabled() const;
    bool GetChromaticAberrationCorrectionEnabled() const;
    bool GetExposureWarningMaskEnabled() const;
    bool GetClipWarningMaskEnabled() const;
    bool GetEnableLinearPath() const;
    float GetMaskThresholdOverExposure() const;
    float GetMaskThresholdUnderExposure() const;
    int GetMaskThresholdClipWarningCount() const;

    // Curve sampling.
    // The curve through points sampled into 2^bits floats in [0, 1]. Fewer
    // than two points or bits above 12 throw SdkException code 21 "Input is
    // out of range".
    static std::vector<float> DiscretizeCurve(const std::vector<Point2D>& points, unsigned bits);
    // n samples (n >= 2) at x = i / (n - 1) of the curve through pointCount
    // (x, y) pairs at xy. When it cannot sample (no points, n below 2) it
    // throws SdkException code 21 "Failed to generate LUT".
    static Curve DiscretizeCurve2(const double* xy, int pointCount, int n);
    // DiscretizeCurve2 of a stored curve. Never throws for a bad curve or n:
    // *ok (when ok is not null) tells whether it worked, and a failure
    // returns Curve(0).
    Curve GetDiscretizedRedCurve(int n, bool* ok) const;
    Curve GetDiscretizedGreenCurve(int n, bool* ok) const;
    Curve GetDiscretizedBlueCurve(int n, bool* ok) const;
    Curve GetDiscretizedLumaCurve(int n, bool* ok) const;
    Curve GetDiscretizedRgbCurve(int n, bool* ok) const;

    // Converts the image with this recipe into memory from the default
    // allocator (RawImage::Convert); mask, when given, receives the warning
    // mask. A true waitForBusyICE is refused with code 31.
    BitmapImage ApplyTo(const RawImage& image, BitmapImage* mask = nullptr, bool waitForBusyICE = false) const;

    // JSON form: one object with a member per recipe field (keys sorted,
    // indented by 4 spaces) and "modelVersion" 1. Every failure throws
    // SdkException with code 21 (InvalidConfigurationInput).
    // Serialize answers the text without a final line break; SaveToFile
    // writes it and one "\n", replacing the file. A recipe holding a value
    // JSON cannot carry (NaN or infinity) is refused rather than written.
    std::string Serialize() const;
    void SaveToFile(const char* path) const;
    // A new recipe read from the text (nothing but white space may follow
    // the object) or from the file (text after the object is not read).
    static ConvertConfig Deserialize(std::string text);
    static ConvertConfig LoadFromFile(const char* path);

private:
    friend struct ConvertConfigAccess;
    Nv::OstrelC::ConvertConfig* mRecord;
};

} // namespace Nv::Ostrel
