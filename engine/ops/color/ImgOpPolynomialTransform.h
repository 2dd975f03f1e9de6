#pragma once
// CImgOpPolynomialTransform ("PolynomialTransform"): multiplies every pixel
// of a 16-bit RGB image by a separable quadratic of its full-resolution
// position, gain = max(0, (ax X^2 + bx X + cx) (ay Y^2 + by Y + cy)), with
// X = column / s and Y = row / s (s the processing scale, integer pixel
// positions of the processed image). It flattens illumination that a client
// has measured; the coefficients are in pixel units (the settings
// validation converts normalised ones, see LensCurves.h).
//
// Contract: in place on the source (OutputsInSrc; the destination is not
// touched), 16-bit RGB (pixel format 3), no padding, the base's 64 x 64
// tiles. Every pixel is independent and placed by the tile region of the
// ProcessParameters, so any tiling gives the same result. Each sample
// becomes min(65535, sample x gain) truncated; a negative or NaN product
// gives 0, an infinite one 65535. Single precision throughout.
//
// The coefficients are fixed at construction (the chain builder copies
// Settings::mPolynomialCoefficients); missing ones take their neutral
// values 0, 0, 1, 0, 0, 1. Run only reads the operation: one instance serves
// all workers.

#include "Ostrel/Export.h"
#include "engine/foundation/ImageOperation.h"

#include <string>
#include <vector>

namespace Nv::IC {

class OSTREL_EXPORT CImgOpPolynomialTransform : public CImageOperationBase {
public:
    // The neutral coefficients 0, 0, 1, 0, 0, 1 (gain 1 everywhere).
    CImgOpPolynomialTransform();
    // ax, bx, cx, ay, by, cy.
    explicit CImgOpPolynomialTransform(const std::vector<float>& coefficients);
    ~CImgOpPolynomialTransform() override;

    void Run(CImageBuffer& source, CImageBuffer& destination, ProcessParameters* parameters) override;
    std::string GetName() override;
    bool OutputsInSrc() override;
    EPixelFormat GetOutputFormat() override;

    // Always six values.
    const std::vector<float>& GetCoefficients() const;

private:
    std::vector<float> mCoefficients;
};

}  // namespace Nv::IC
