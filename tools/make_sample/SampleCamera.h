#pragma once
// The camera the sample capture pretends to come from: a sensor of type 25
// with 14-bit samples, its white balance and its colour matrix.
#include <cstdint>

namespace ostrel_sample {

constexpr uint32_t kSensorType = 25;
// Lossless 14-bit lines with a fast decoder.
constexpr uint32_t kCodingMode = 3;
constexpr uint32_t kMaxCode = 16383;
// Black level in 14-bit codes, and in the 16-bit samples the decoder gives
// (the capture's black-clamp offset).
constexpr uint32_t kBlackCode = 256;
constexpr uint32_t kBlackSample = kBlackCode * 4;
// Codes above black of a white-balanced 1.0 in the green channel.
constexpr double kFullScaleCodes = 15000.0;

// White balance: the gains that make a grey's red, green and blue equal.
constexpr float kWhiteBalance[3] = {2.0f, 1.0f, 1.6f};

// White-balanced camera RGB to linear ProPhoto RGB, row major: the camera's
// primaries lie close to those of sRGB. Each row sums to 1 so that greys
// stay grey.
constexpr float kColourMatrix[9] = {
    0.5293f, 0.3301f, 0.1406f,
    0.0984f, 0.8734f, 0.0282f,
    0.0169f, 0.1177f, 0.8654f,
};

// The sensor gain of type 25 that the engine multiplies in before the
// matrix; the preview follows it so that both show the same brightness.
constexpr double kSensorGain = 1.065;

}  // namespace ostrel_sample
