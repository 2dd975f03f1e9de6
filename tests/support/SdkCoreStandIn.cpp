// The SDK core's preparation of a decode, for tests (see SdkCoreStandIn.h).
#include "support/SdkCoreStandIn.h"

#include "C/Source/CaptureImageStoredLines.h"
#include "C/Source/CaptureImageTagMap.h"
#include "container/CaptureFile.h"

namespace ostrel_test {

// The clamp table is read only once, guarded by m_ClampRead, so a retry after a failed line load
// does not read it again; once m_Stored holds data, later calls return true without reloading.
bool SdkCoreStandIn::ReadCompressedImageData() {
    if (!m_ClampRead) {
        if (!Nv::OstrelC::ReadCombinedClampTable(m_File, m_ClampTable, m_ClampLayout)) return false;
        m_ClampRead = true;
    }
    if (!m_Stored.empty()) return true;
    return Nv::OstrelC::LoadStoredLines(m_File, m_Stored, m_Lines) == Nv::OstrelC::StoredLinesResult::Ok;
}

const Nv::IC::TagMap& SdkCoreStandIn::BuildIceTags() {
    // The calibration block is sized to the capture's calibration size and zeroed; BuildIceTagMap
    // gets its size as the capacity it may copy into.
    m_Calibration.assign(m_File.m_CalibDataSize, 0);
    Nv::OstrelC::IceTagSources sources;
    sources.clampTable = m_ClampTable.data();
    // Two bytes per int16_t entry; before ReadCompressedImageData the table is empty and the map
    // gets zero clamp bytes.
    sources.clampBytes = 2ull * m_ClampTable.size();
    sources.clampLayout = m_ClampLayout;
    sources.calibration = m_Calibration.data();
    sources.calibrationCapacity = m_Calibration.size();
    Nv::OstrelC::BuildIceTagMap(m_File, sources, -2, m_Tags);
    return m_Tags;
}

Nv::IC::DecodeSettings SdkCoreStandIn::MakeDecodeSettings(int32_t dualExposureMode, bool subtractBlack,
                                                          int32_t blackLevel, float readNoise, float slope) const {
    // Only the recipe and processing arguments and the capture's dual-exposure ratio vary; the
    // remaining engine fields are fixed.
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
