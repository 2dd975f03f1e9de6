#pragma once
// DecodeConfig: the client's decode recipe, which tells the decoder of a raw
// image which exposure of a dual-exposure capture to deliver and which
// calibration steps to apply before it hands out Bayer data.
//
// A new recipe delivers the main exposure with the black clamp applied and
// the digital offset left in the data, as the whole sensor frame at scale
// 1.0. Defaults also subtracts the digital offset.
//
// Copies are independent values. Setters change this recipe and return a
// copy of it taken after the change.
#include <cstdint>

#include "Ostrel/BitmapImage.h"
#include "Ostrel/ConvertConfigEnums.h"
#include "Ostrel/Export.h"

namespace Nv::Ostrel {

class RawImage;

// Whether the decoder applies the black clamp.
enum class BlackClamp : int32_t {
    Apply = 0,
    Skip = 1,
};

// Whether the decoder subtracts the sensor's digital offset (black level).
enum class DigitalOffset : int32_t {
    Subtract = 0,
    Keep = 1,
};

class OSTREL_EXPORT DecodeConfig {
public:
    // Main exposure, black clamp applied, digital offset kept, full frame.
    constexpr DecodeConfig() = default;

    // Main exposure, black clamp applied and digital offset subtracted.
    static const DecodeConfig Defaults;

    DecodeConfig SetDualExposureOutput(DualExposureOutput output);
    DualExposureOutput GetDualExposureOutput() const;

    DecodeConfig BlackLeveling(BlackClamp clamp, DigitalOffset offset);
    // The clamp choice that BlackLeveling took.
    BlackClamp GetBlackClamp() const;
    // Whether the decoder subtracts the digital offset (true after
    // BlackLeveling with DigitalOffset::Subtract).
    bool GetDigitalOffset() const;

    // Decodes the image with this recipe into memory from the default
    // allocator (RawImage::Decode).
    SensorBayerOutput ApplyTo(const RawImage& image) const;

private:
    friend struct DecodeConfigAccess;

    constexpr DecodeConfig(bool digitalOffset, bool blackClamp) : m_DigitalOffset(digitalOffset), m_BlackClamp(blackClamp)
    {
    }

    // The decode record the core takes, field for field.
    int32_t m_DualExposureOutput = 0;
    bool m_DigitalOffset = false; // the decoder subtracts the digital offset
    bool m_BlackClamp = true;     // the decoder applies the black clamp
    bool m_FullFrame = true;      // the whole frame at scale 1.0; no public call changes it
};

} // namespace Nv::Ostrel
