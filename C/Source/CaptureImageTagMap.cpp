// Building the engine tag map of one capture (see CaptureImageTagMap.h).
#include "C/Source/CaptureImageTagMap.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "container/CaptureFile.h"

namespace Nv::OstrelC {

namespace {

using Nv::IC::CTag;
using Nv::IC::kTagKindData;
using Nv::IC::kTagKindValue;

// Horizontal and vertical clamp tags of each combined-table layout.
struct ClampTags {
    // Tag ids of the two clamp sections; 0 means that section has no tag.
    uint32_t horizontal, vertical;
};

// Layout is the kind reported with the combined clamp table; 0, 1 and unknown layouts give {0, 0},
// so no clamp tag is added. Layout 4, for example, gives horizontal 547 and vertical 549.
ClampTags ClampTagsOf(unsigned layout)
{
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

// Rotation and mode of each forced orientation mode.
bool ForcedOrientation(int mode, uint32_t& degrees, uint32_t& orientationMode)
{
    // Indexed by mode, so mode 2 turns by 270 degrees and mode 3 by 180.
    static constexpr uint32_t kDegrees[4] = {0, 90, 270, 180};
    // Any other mode is not forced and the caller falls back to the file's own orientation.
    if (mode < 0 || mode > 3) return false;
    degrees = kDegrees[mode];
    orientationMode = uint32_t(mode);
    return true;
}

}  // namespace

IceTagReport BuildIceTagMap(CaptureFile& f, const IceTagSources& sources, int orientationMode, Nv::IC::TagMap& tags)
{
    IceTagReport report;
    // Cleared first so tags from an earlier capture never remain.
    tags.clear();
    const CaptureFormat* directory = f.m_CaptureFormat[0].get();
    // A tag counts as held only when the first capture directory has it; with no directory no held
    // tag is written.
    auto holds = [directory](uint32_t id) { return directory != nullptr && directory->GetTag(id) != nullptr; };
    auto value = [&tags](uint32_t id, uint32_t v) { tags[id] = CTag{kTagKindValue, v, nullptr}; };
    auto held = [&](uint32_t id, uint32_t v) {
        if (holds(id)) value(id, v);
    };
    // The float travels as its bit pattern in the 32-bit value slot.
    auto heldFloat = [&](uint32_t id, float v) { held(id, std::bit_cast<uint32_t>(v)); };
    // The tag keeps the data's address, so the file fields and source buffers must outlive the
    // map.
    auto block = [&tags](uint32_t id, uint64_t size, void* data) {
        tags[id] = CTag{kTagKindData, uint32_t(size), data};
    };

    held(259, f.m_SensorType);
    held(261, f.m_CameraCaptureISO);
    heldFloat(1025, f.m_ApertureValue);
    held(523, f.m_CaptureSettingHW);
    held(524, f.m_CaptureSoftwareGain);
    heldFloat(581, f.m_AdditionalSoftwareGain);
    held(542, f.m_PreCompressionGain);
    // 0xFFFFFFFF marks a missing pitch; any other value is written whether or not the directory
    // holds tag 559.
    if (f.m_SensorPixelPitch != 0xFFFFFFFFu) value(559, f.m_SensorPixelPitch);

    uint32_t degrees = 0, mode = 0;
    if (ForcedOrientation(orientationMode, degrees, mode)) {
        report.forced = true;
        value(256, degrees);
        value(553, mode);
    } else {
        // -2 falls back silently, while any other unforced mode, such as -1, prints the warning
        // first.
        if (orientationMode != -2) std::printf("Warning unknown orientation - falling back to auto\n");
        value(256, uint32_t(f.m_OrientationDegrees));
        held(553, f.m_OrientationMode);
    }
    value(270, f.m_ImageFormat);
    // A DNG carries its as-shot neutral instead of a capture directory; the
    // reader turns it into the same three factors.
    if (holds(263) || f.m_ContainerKind == kContainerDNG) block(263, 12, f.m_GrayNormFactors);
    held(546, f.m_HorizontalSplitPos);
    held(548, f.m_VerticalSplitPos);
    held(541, f.m_BlackClampOffset);
    value(264, f.m_FrameWidth);
    value(265, f.m_FrameHeight);
    value(268, f.m_ActiveWidth);
    value(269, f.m_ActiveHeight);
    value(266, f.m_ActiveLeft);
    value(267, f.m_ActiveTop);
    if (holds(262)) block(262, 36, f.m_TransformMatrix);
    if (holds(1042)) block(1042, 40, f.m_LensName);
    held(1334, f.m_LensMakeID);
    held(1335, f.m_LensModelID);
    const float noise[3] = {f.m_NoiseProfileFloor, f.m_NoiseProfilePhoton, f.m_NoiseProfileFixed};
    // A NaN term is left out; present terms go to tags 800, 801 and 802 in that order.
    for (uint32_t k = 0; k < 3; ++k)
        if (!std::isnan(noise[k])) value(800 + k, std::bit_cast<uint32_t>(noise[k]));

    // The clamp entries claim whole rows and columns of the frame; an entry
    // the table does not cover would let the engine read past it.
    const ClampTags clamp = ClampTagsOf(sources.clampLayout);
    // Four bytes per frame row for the horizontal section and per column for the vertical one; a
    // 4000-row frame needs 16000 bytes.
    const uint64_t horizontalBytes = 4ull * f.m_FrameHeight, verticalBytes = 4ull * f.m_FrameWidth;
    auto* table = static_cast<unsigned char*>(sources.clampTable);
    if (clamp.horizontal) {
        if (table != nullptr && horizontalBytes <= sources.clampBytes) block(clamp.horizontal, horizontalBytes, table);
        else std::printf("Black clamp table %u does not cover the frame - left out\n", unsigned(clamp.horizontal));
    }
    if (clamp.vertical) {
        // The vertical section starts right after the horizontal one, so both must fit: a 6000 by
        // 4000 frame needs 16000 + 24000 = 40000 bytes.
        if (table != nullptr && horizontalBytes + verticalBytes <= sources.clampBytes)
            block(clamp.vertical, verticalBytes, table + horizontalBytes);
        else std::printf("Black clamp table %u does not cover the frame - left out\n", unsigned(clamp.vertical));
    }

    // The size is reported even when nothing is copied, so the caller learns the capacity it would
    // need.
    report.calibrationSize = f.m_CalibDataSize;
    if (f.m_CalibDataSize > 0) {
        // A buffer that is too small or missing sets the flag, and tag 272 is left out.
        if (f.m_CalibDataSize > sources.calibrationCapacity || sources.calibration == nullptr) {
            report.calibrationTooLarge = true;
        } else {
            bool copied = false;
            try {
                copied = f.ReadCalibrationData(sources.calibration);
            } catch (const std::runtime_error&) {
                copied = false;  // a short file read: no calibration block
            }
            // A refused or short read leaves both calibration flags false and adds no tag.
            if (copied) {
                block(272, f.m_CalibDataSize, sources.calibration);
                report.calibrationCopied = true;
            }
        }
    }
    return report;
}

}  // namespace Nv::OstrelC
