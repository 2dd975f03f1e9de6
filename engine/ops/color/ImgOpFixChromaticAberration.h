#pragma once
// CImgOpFixChromaticAberration ("FixChromaticAberration"): corrects lateral
// chromatic aberration. The lens images red and blue at slightly different
// magnifications than green; two curves give the radial shift of each
// channel (full-resolution pixels) as a function of the distance from the
// optical centre. Each output pixel takes green from the same place and red
// (blue) from the source sampled bilinearly at the pixel's centre moved
// outward along the radius by the channel's shift, so a positive shift pulls
// the channel's image toward the centre.
//
// Contract: source and destination 16-bit RGB (pixel format 3); the source
// needs 16 pixels of padding around every tile (GetPadding), and each
// displacement component is limited to -16 <= d < 16 processed pixels so
// that no read leaves that padding however large the curves are. Tiles of
// 256 x 256; counts histogram stage 6. Every pixel depends only on its own
// position (from the tile region of the ProcessParameters) and on the
// source, so any tiling gives the same bits. Distances use pixel centres:
// (column + 0.5) / s - cx, s the processing scale, single precision.
//
// Scratch: Run_tiled puts two owned images into scratch-image slots 1
// (distances and both shift planes, one float each, w x 3h) and 2 (unit
// vectors, three floats per pixel) for the band, sized once for its tiles
// and released before it returns. Run called without them uses images of
// its own.
//
// When the chromatic-aberration flag is clear, both curves are empty or no
// knot shifts by more than 0.1 processed pixels, tiles are copied unchanged.
// SetParameters loads both curves, the centre and the scale once per run;
// Run only reads the operation, so one instance serves all workers.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/Spline.h"

#include <string>
#include <vector>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpFixChromaticAberration : public CImageOperationBase {
public:
    // Source padding around a tile; displacement components are kept in
    // [-kPadding, kPadding) processed pixels so that reads stay inside it.
    static constexpr int32_t kPadding = 16;
    static constexpr int32_t kTileSize = 256;

    // Zero curves, centre (0, 0) and scale 0 until SetParameters.
    CImgOpFixChromaticAberration();
    ~CImgOpFixChromaticAberration() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    void Run_tiled(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;
    void GetPadding(int& horizontal, int& vertical) override;
    SRegion GetMiniTileSize() override;
    EPixelFormat GetOutputFormat() override;
    void SetParameters(Settings* settings) override;
    HistogramStage GetOperationalHistogram() override;

    // False when the flag is clear, both curves of settings are empty, or
    // the largest absolute knot value of the loaded splines times the scale
    // is 0.1 or less.
    bool MustRun(const Settings* settings) const;
    // For tile pixel (c, r): the unit vector from the optical centre into
    // channels 0 and 1 of unitVectors (format 4) and the distance into
    // distances (format 14), both of the tile's size.
    void ComputeUnitVectorAndDistance(CImageBuffer& unitVectors, CImageBuffer& distances, int32_t left,
                                      int32_t top) const;
    // Red and blue resampled along the unit vectors by their shifts (full-
    // resolution pixels, one float per pixel); green copied.
    void AlignChannels(const CImageBuffer& source, CImageBuffer& destination, const CImageBuffer& unitVectors,
                       const CImageBuffer& redShift, const CImageBuffer& blueShift) const;

    // A profile's red- and blue-shift points (sensor length units) as the
    // pixel curves of Settings::mRedShiftCurve and mBlueShiftCurve: radius
    // and shift both divided by the pitch. See LensCurves.h.
    static bool ChromaticAberrationModel(const std::vector<Point2D>& profileRedShift,
                                         const std::vector<Point2D>& profileBlueShift, double pixelPitch,
                                         std::vector<Point2D>& redShift, std::vector<Point2D>& blueShift);

    const CSpline& GetRedSpline() const;
    const CSpline& GetBlueSpline() const;
    Point2D GetCentre() const;
    float GetScale() const;

private:
    CSpline mRedShift;
    CSpline mBlueShift;
    double mCentreX = 0.0;
    double mCentreY = 0.0;
    float mScale = 0.0f;
};

}  // namespace Nv::IC
