#pragma once
// A small test-side stand-in for what the SDK core hands the frame decoder
// for one opened capture: the engine tag map built from the container
// reader's frame information and tables, the stored lines (CompressedLines)
// and the decode settings of a decode run.
//
// It keeps alive every block the tag map points to (the combined clamp
// table, the calibration block); the matrix, grey factors and lens name
// point into the reader's frame information, so the reader must outlive any
// sensor representation made from the map.
#include "C/Source/CaptureImageStoredLines.h"
#include "engine/sensor/CompressedLines.h"
#include "engine/sensor/DecodeSettings.h"
#include "engine/sensor/TagMap.h"

#include <cstdint>
#include <vector>

class CaptureFile;

namespace ostrel_test {

class SdkCoreStandIn {
public:
    explicit SdkCoreStandIn(CaptureFile& file) : m_File(file) {}
    SdkCoreStandIn(const SdkCoreStandIn&) = delete;
    SdkCoreStandIn& operator=(const SdkCoreStandIn&) = delete;

    // Reads the combined clamp table, the whole stored frame data and the
    // line offsets of one or two frames, exactly as the SDK core prepares
    // them (C/Source/CaptureImageStoredLines.h). False when the reader
    // refuses or the data cannot be handed to the decoder.
    bool ReadCompressedImageData();

    // The engine tag map as the SDK core builds it (orientation as the
    // capture gives it); copies the calibration block when the capture has one.
    const Nv::IC::TagMap& BuildIceTags();

    Nv::IC::CompressedLines& Lines() { return m_Lines; }
    // Clamp layout 0 to 7 of the combined table (0: none).
    unsigned ClampLayout() const { return m_ClampLayout; }

    // The decode settings as the decode run fills them: mode and black
    // subtraction from the decode recipe, the capture's dual-exposure ratio,
    // the black level and the noise model from the processing settings. The
    // region is left to the engine (zero).
    Nv::IC::DecodeSettings MakeDecodeSettings(int32_t dualExposureMode, bool subtractBlack, int32_t blackLevel,
                                              float readNoise, float slope) const;

private:
    CaptureFile& m_File;
    std::vector<int16_t> m_ClampTable;
    unsigned m_ClampLayout = 0;
    bool m_ClampRead = false;
    Nv::OstrelC::StoredWords m_Stored;  // whole stored data, rounded up to whole words
    std::vector<uint8_t> m_Calibration;
    Nv::IC::CompressedLines m_Lines;
    Nv::IC::TagMap m_Tags;
};

}  // namespace ostrel_test
