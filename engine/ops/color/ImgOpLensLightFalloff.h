#pragma once
// CImgOpLensLightFalloff ("LensLightFalloff"): corrects vignetting. Every
// pixel of a 16-bit RGB image is multiplied by 2^(-v), v the falloff (in
// stops) that the run's light-falloff curve gives at the pixel's distance
// from the optical centre. Distances are in full-resolution pixels:
// R = |(column, row) / s - centre| with integer pixel positions of the
// processed image (s the processing scale), single precision.
//
// Contract: in place on the source (OutputsInSrc; the destination is not
// touched), 16-bit RGB (pixel format 3), no padding, the base's 64 x 64
// tiles; counts histogram stage 7 on the source. Pixels are placed by the
// tile region of the ProcessParameters. The curve is evaluated in batches of
// at most 64 abscissae whatever the tile width, so every tiling gives the
// same bits. Each sample becomes min(65535, sample x gain) truncated.
//
// SetParameters loads the curve (Settings::mLightFalloffCurve, radius in
// pixels to stops) and the optical centre once per run; Run only reads the
// operation, so one instance serves all workers.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/Spline.h"

#include <string>
#include <vector>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpLensLightFalloff : public CImageOperationBase {
public:
    // The zero curve (gain 1) and a centre of (0, 0) until SetParameters.
    CImgOpLensLightFalloff();
    ~CImgOpLensLightFalloff() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;
    bool OutputsInSrc() override;
    EPixelFormat GetOutputFormat() override;
    void SetParameters(Settings* settings) override;
    HistogramStage GetOperationalHistogram() override;

    // Multiplies the inner region of image (in place) by the gains of
    // `falloff` around the operation's centre; the tile's position and the
    // processing scale come from parameters.
    void ApplyLensLightFalloff_REF(CImageBuffer& image, const CSpline& falloff, ProcessParameters* parameters) const;

    // A profile's falloff points (sensor length units to stops) as the
    // pixel curve of Settings::mLightFalloffCurve: (0, 0) first, then each
    // point with its radius divided by the pitch. See LensCurves.h.
    static bool LightFalloffModel(const std::vector<Point2D>& profileFalloff, double pixelPitch,
                                  std::vector<Point2D>& falloff);

    const CSpline& GetSpline() const;
    Point2D GetCentre() const;

private:
    CSpline mFalloff;
    double mCentreX = 0.0;
    double mCentreY = 0.0;
};

}  // namespace Nv::IC
