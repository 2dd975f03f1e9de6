#pragma once
// Test fields for the noise reductions of the colour chain: a 16-bit RGB
// source whose storage is exactly the band plus the operation's padding and
// a destination without any, so a read or write beyond the contract fails
// under AddressSanitizer; runs of a band (or of bands of it) through
// Run_tiled; seeded Gaussian noise; and plain statistics.
#include "engine/foundation/ICPPTestImage.h"
#include "engine/foundation/ImageOperation.h"
#include "engine/foundation/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace nrtest {

using Nv::IC::CImageBuffer;
using Nv::IC::SRegion;

struct Rgb {
    float r, g, b;
};

inline uint16_t Clamp16(double v) {
    if (!(v > 0.0)) return 0;
    if (v > 65535.0) return 65535;
    return uint16_t(std::lround(v));
}

class RgbField {
public:
    RgbField(int width, int height, int padding)
        : mWidth(width), mHeight(height), mPadding(padding),
          source(width, height, Nv::IC::ePixelFormat_RGB16, icpptest::Margins::All(padding)),
          destination(width, height, Nv::IC::ePixelFormat_RGB16) {
        destination.FillWhole<uint16_t>([] { return uint16_t(0xBEEF); });
    }

    // Every pixel of the source, padding included, from f(x, y) (inner
    // coordinates, negative in the padding), rounded and clamped to 16 bits.
    template <class F>
    void Fill(F f) {
        for (int y = -mPadding; y < mHeight + mPadding; ++y)
            for (int x = -mPadding; x < mWidth + mPadding; ++x) {
                const Rgb v = f(x, y);
                uint16_t* p = &source.At<uint16_t>(x, y);
                p[0] = Clamp16(v.r);
                p[1] = Clamp16(v.g);
                p[2] = Clamp16(v.b);
            }
    }

    uint16_t In(int x, int y, int c) { return source.At<uint16_t>(x, y, c); }
    uint16_t Out(int x, int y, int c) { return destination.At<uint16_t>(x, y, c); }

    // The whole band through Run_tiled with the tile origin at (0, 0).
    void Run(Nv::IC::CImageOperationBase& op, Nv::IC::Settings& settings) {
        RunBand(op, settings, 0, mHeight);
    }

    // Rows y0 .. y0 + rows - 1 as one band (its tile origin at row y0), as
    // the chain runner hands bands to its tasks.
    void RunBand(Nv::IC::CImageOperationBase& op, Nv::IC::Settings& settings, int y0, int rows) {
        CImageBuffer band, out;
        band.SetReference(source.get(), true);
        band.ShiftInnerRegion(0, y0);
        band.SetInnerDim(mWidth, rows);
        out.SetReference(destination.get(), true);
        out.ShiftInnerRegion(0, y0);
        out.SetInnerDim(mWidth, rows);
        SRegion region{y0, 0, mWidth, rows};
        Nv::IC::ProcessParameters parameters(&settings, &region, {}, nullptr, 0);
        op.Run_tiled(band, out, &parameters);
        for (CImageBuffer* slot : parameters.mScratchImages) EXPECT_EQ(slot, nullptr);
    }

    std::vector<uint16_t> Output() {
        std::vector<uint16_t> v;
        v.reserve(size_t(mWidth) * mHeight * 3);
        for (int y = 0; y < mHeight; ++y)
            for (int x = 0; x < mWidth; ++x)
                for (int c = 0; c < 3; ++c) v.push_back(Out(x, y, c));
        return v;
    }

    int width() const { return mWidth; }
    int height() const { return mHeight; }

private:
    int mWidth, mHeight, mPadding;

public:
    icpptest::TestImage source, destination;
};

// Seeded standard normal values (Box-Muller over a fixed engine, so every
// platform draws the same sequence).
class Gauss {
public:
    explicit Gauss(uint32_t seed) : mEngine(seed) {}
    double operator()() {
        if (mHave) {
            mHave = false;
            return mSpare;
        }
        const double u1 = (double(mEngine()) + 1.0) / 4294967297.0;
        const double u2 = double(mEngine()) / 4294967296.0;
        const double r = std::sqrt(-2.0 * std::log(u1));
        mSpare = r * std::sin(2.0 * M_PI * u2);
        mHave = true;
        return r * std::cos(2.0 * M_PI * u2);
    }

private:
    std::mt19937 mEngine;
    double mSpare = 0.0;
    bool mHave = false;
};

// Per pixel noise values of a whole padded field, so every run of one seed
// sees the same noise at the same place.
class NoisePlane {
public:
    NoisePlane(int width, int height, int padding, uint32_t seed)
        : mWidth(width + 2 * padding), mPadding(padding), mValues(size_t(mWidth) * (height + 2 * padding)) {
        Gauss g(seed);
        for (double& v : mValues) v = g();
    }
    double operator()(int x, int y) const {
        return mValues[size_t(y + mPadding) * mWidth + size_t(x + mPadding)];
    }

private:
    int mWidth, mPadding;
    std::vector<double> mValues;
};

struct Moments {
    double mean = 0.0, variance = 0.0;
};

// Mean and variance of f(x, y) over the rectangle [x0, x1) x [y0, y1).
template <class F>
Moments Measure(int x0, int y0, int x1, int y1, F f) {
    double s = 0.0, q = 0.0;
    const double n = double(x1 - x0) * (y1 - y0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = f(x, y);
            s += v;
            q += v * v;
        }
    Moments m;
    m.mean = s / n;
    m.variance = q / n - m.mean * m.mean;
    return m;
}

}  // namespace nrtest
