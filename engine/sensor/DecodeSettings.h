#pragma once
// DecodeSettings: what one frame decode is asked to do. The SDK core fills it
// from the decode recipe and the processing settings; the processing engine
// completes it (it sets the decode region) and hands it to
// DecodeImageData::Decode, which reads the dual-exposure mode, the black
// subtraction, the region, the exposure ratio, the black level and the noise
// model.
//
// Dual-exposure modes (m_DualExposureMode):
//   0  the main frame (with a notice when the capture has a second frame)
//   1  the main frame
//   2  the second frame alone
//   3  the second frame rescaled by 1 / ratio, then the noise-weighted merge
//   4, 5, 6  the three HDR merges
//   any other value  the noise-weighted merge without rescaling
#include "engine/foundation/Region.h"

#include <cstdint>

namespace Nv::IC {

struct DecodeSettings {
    int32_t m_DualExposureMode = 0;
    // With a black level above 0 the decoder subtracts it from the region.
    uint8_t m_BlackSubtract = 0;
    // Read by the engine only: when m_WholeFrame is set the engine sets
    // m_EngineScale to 1.0 and the region to the whole frame.
    uint8_t m_EngineFlag = 0;
    uint8_t m_WholeFrame = 0;
    float m_EngineScale = 0.0f;
    // The decode region in frame pixels.
    SRegion m_Region;
    // Exposure of the second frame relative to the main frame.
    float m_ExposureRatio = 0.0f;
    // Black level of the frames; the decoder uses its low 16 bits.
    int32_t m_BlackLevel = 0;
    // Sensor noise model: read-noise floor and shot-noise gain.
    float m_NoiseFloor = 0.0f;
    float m_NoiseGain = 0.0f;
};

}  // namespace Nv::IC
