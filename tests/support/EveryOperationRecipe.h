#pragma once
// The recipe that switches on every optional stage of the colour run (both
// noise reductions, clarity, shadow and highlight recovery, sharpening): the
// output-hash test and the conversion benchmark hash the same conversion, so
// a faster stage that changes a byte shows in both.
#include <cstdint>

#include "C/Source/IceProcessSetup.h"

namespace ostrel_test {

// 16-bit RGB of a width x height active area at scale 1, default chain;
// with everyOperation the optional stages come on as well.
inline Nv::OstrelC::IceProcessSetup ConversionRecipe(uint32_t width, uint32_t height, bool everyOperation)
{
    Nv::OstrelC::IceProcessSetup s;
    s.width = int32_t(width);
    s.height = int32_t(height);
    s.scale = 1.0f;
    s.outputFormat = 2;  // 16-bit RGB
    if (everyOperation) {
        s.noiseReductionEnabled = true;
        s.luminanceNoiseReductionAmount = 0.6f;
        s.colorNoiseReductionAmount = 0.7f;
        s.noiseReductionSinglePixelEnabled = true;
        s.clarityEnabled = true;
        s.clarityMethod = 1;
        s.clarityFactor = 0.5f;
        s.shadowRecoveryEnabled = true;
        s.shadowRecovery = 0.4f;
        s.highlightRecoveryEnabled = true;
        s.highlightRecovery = 0.5f;
        s.sharpeningEnabled = true;
        s.sharpeningAmount = 1.2f;
        s.sharpeningRadius = 1.0f;
        s.sharpeningThreshold = 0.02f;
        s.haloSuppressionAmount = 0.3f;
    }
    return s;
}

}  // namespace ostrel_test
