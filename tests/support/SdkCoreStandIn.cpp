// The SDK core's preparation of a decode, for tests (see SdkCoreStandIn.h).
#include "support/SdkCoreStandIn.h"

#include "container/CaptureFile.h"

#include <cmath>
#include <cstring>

namespace ostrel_test {

namespace {

using Nv::IC::CTag;
using Nv::IC::kTagKindData;
using Nv::IC::kTagKindValue;

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Horizontal and vertical clamp tags of each combined-table layout.
struct ClampTags {
    uint32_t horizontal, vertical;
};
ClampTags ClampTagsOf(unsigned layout) {
    switch (layout) {
    case 2: return {547, 0};
    case 3: return {602, 0};
    case 4: return {547, 549};
    case 5: return {601, 600};
    case 6: return {602, 600};
    case 7: return {602, 618};
    default: return {0, 0};
    }
}

}  // namespace

bool SdkCoreStandIn::ReadCompressedImageData() {
    if (!m_ClampRead) {
        m_ClampLayout = 0;
        unsigned layout = 0;
        const unsigned size = m_File.GetCombinedClampTableSize(layout);
        if (size > 0) {
            m_ClampTable.assign((size + 1) / 2, 0);
            if (!m_File.GetClampTable(m_ClampTable.data(), size, layout)) return false;
            m_ClampLayout = layout;
        }
        m_ClampRead = true;
    }
    if (!m_Stored.empty()) return true;

    const uint32_t bytes = m_File.m_ImageDataSize;
    if (bytes == 0 || m_File.m_LineIndex == nullptr || m_File.m_LineIndex[0] == CaptureFile::kNoLineIndex)
        return false;
    m_Stored.assign((uint64_t(bytes) + 3) / 4, 0);
    if (!m_File.ReadCompressedData(m_Stored.data())) {
        m_Stored.clear();
        return false;
    }
    const unsigned format = m_File.m_ImageFormat;
    m_Lines.m_CodingMode = (format == 4 || format == 7) ? 0 : format;
    m_Lines.m_Data = reinterpret_cast<const unsigned char*>(m_Stored.data());
    m_Lines.m_DataSize = bytes;
    // Offsets are taken without the reader's read mark (bit 30).
    const unsigned height = m_File.m_FrameHeight;
    const unsigned frames = m_File.HasSecondFrame() ? 2 : 1;
    if (uint64_t(height) * frames > CaptureFile::kLineIndexEntries) return false;
    m_Lines.m_LineOffsets.clear();
    m_Lines.m_SecondLineOffsets.clear();
    for (unsigned i = 0; i < height; ++i)
        m_Lines.m_LineOffsets.push_back(m_File.m_LineIndex[i] & CaptureFile::kLineOffsetMask);
    if (frames == 2)
        for (unsigned i = 0; i < height; ++i)
            m_Lines.m_SecondLineOffsets.push_back(m_File.m_LineIndex[height + i] & CaptureFile::kLineOffsetMask);
    return true;
}

const Nv::IC::TagMap& SdkCoreStandIn::BuildIceTags() {
    CaptureFile& f = m_File;
    m_Tags.clear();
    auto value = [this](uint32_t id, uint32_t v) { m_Tags[id] = CTag{kTagKindValue, v, nullptr}; };
    auto floatValue = [&](uint32_t id, float v) { value(id, FloatBits(v)); };
    auto block = [this](uint32_t id, uint32_t size, void* data) { m_Tags[id] = CTag{kTagKindData, size, data}; };

    value(259, f.m_SensorType);
    value(261, f.m_CameraCaptureISO);
    floatValue(1025, f.m_ApertureValue);
    value(523, f.m_CaptureSettingHW);
    value(524, f.m_CaptureSoftwareGain);
    floatValue(581, f.m_AdditionalSoftwareGain);
    value(542, f.m_PreCompressionGain);
    if (f.m_SensorPixelPitch != 0xFFFFFFFFu) value(559, f.m_SensorPixelPitch);
    value(256, uint32_t(f.m_OrientationDegrees));
    value(553, f.m_OrientationMode);
    value(270, f.m_ImageFormat);
    block(263, 12, f.m_GrayNormFactors);
    value(546, f.m_HorizontalSplitPos);
    value(548, f.m_VerticalSplitPos);
    value(541, f.m_BlackClampOffset);
    value(264, f.m_FrameWidth);
    value(265, f.m_FrameHeight);
    value(268, f.m_ActiveWidth);
    value(269, f.m_ActiveHeight);
    value(266, f.m_ActiveLeft);
    value(267, f.m_ActiveTop);
    block(262, 36, f.m_TransformMatrix);
    block(1042, 40, f.m_LensName);
    value(1334, f.m_LensMakeID);
    value(1335, f.m_LensModelID);
    const float noise[3] = {f.m_NoiseProfileFloor, f.m_NoiseProfilePhoton, f.m_NoiseProfileFixed};
    for (uint32_t k = 0; k < 3; ++k)
        if (!std::isnan(noise[k])) floatValue(800 + k, noise[k]);

    const ClampTags clamp = ClampTagsOf(m_ClampLayout);
    const uint64_t horizontalBytes = 4ull * f.m_FrameHeight, verticalBytes = 4ull * f.m_FrameWidth;
    const uint64_t tableBytes = 2ull * m_ClampTable.size();
    if (clamp.horizontal && horizontalBytes <= tableBytes)
        block(clamp.horizontal, uint32_t(horizontalBytes), m_ClampTable.data());
    if (clamp.vertical && horizontalBytes + verticalBytes <= tableBytes)
        block(clamp.vertical, uint32_t(verticalBytes), m_ClampTable.data() + 2ull * f.m_FrameHeight);

    m_Calibration.assign(f.m_CalibDataSize, 0);
    if (!m_Calibration.empty() && f.ReadCalibrationData(m_Calibration.data()))
        block(272, f.m_CalibDataSize, m_Calibration.data());
    return m_Tags;
}

Nv::IC::DecodeSettings SdkCoreStandIn::MakeDecodeSettings(int32_t dualExposureMode, bool subtractBlack,
                                                          int32_t blackLevel, float readNoise, float slope) const {
    Nv::IC::DecodeSettings s;
    s.m_DualExposureMode = dualExposureMode;
    s.m_BlackSubtract = subtractBlack ? 1 : 0;
    s.m_EngineFlag = 1;
    s.m_WholeFrame = 0;
    s.m_EngineScale = 1.0f;
    s.m_ExposureRatio = m_File.m_DualExposureRatio;
    s.m_BlackLevel = blackLevel;
    s.m_NoiseFloor = readNoise;
    s.m_NoiseGain = slope;
    return s;
}

}  // namespace ostrel_test
