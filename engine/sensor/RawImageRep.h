#pragma once
// CRawImageRep: the engine's view of one capture's sensor, answered from the
// capture's tag map: geometry, gains, clamp and line-gain tables, lens,
// noise model, colour matrix and readout-zone grid. It also hands the
// capture's calibration block to the calibration reader, after laying the
// block's gain tables for the mounted lens over the default ones.
//
// The representation keeps its own copy of the tag map; data blocks are not
// copied, so the buffers they point into must outlive it. Block accessors
// check a block's size against what its readers index (the frame's rows or
// columns) and answer "absent" for a block too short for the frame.
//
// Accessors only read and may be called from many threads while no one
// changes the representation; SetColorMatrixCorrection, the Kelvin pair and
// DecodeCalibrationData (which writes into the calibration block) belong to
// the thread that sets up decoding.
#include "engine/sensor/TagMap.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CCalibrationData;

namespace Nv::IC {

// Capture tags the representation reads.
enum ECaptureTag : uint32_t {
    kTagSensorType = 259,
    kTagCameraCaptureISO = 261,
    kTagTransformMatrix = 262,
    kTagGrayNormFactors = 263,
    kTagImageFrameWidth = 264,
    kTagImageFrameHeight = 265,
    kTagImageOffsetActiveLeft = 266,
    kTagImageOffsetActiveTop = 267,
    kTagImageActiveWidth = 268,
    kTagImageActiveHeight = 269,
    kTagCalibData = 272,
    kTagCaptureSettingHW = 523,
    kTagCaptureSoftwareGain = 524,
    kTagBlackClampOffset = 541,
    kTagPreCompressionGain = 542,
    kTagBlackClampTable = 543,
    kTagHorizontalSplitPos = 546,
    kTagHSplitBlackClampTable = 547,
    kTagVerticalSplitPos = 548,
    kTagVSplitBlackClampTable = 549,
    kTagSensorPixelPitch = 559,
    kTagAdditionalSoftwareGain = 581,
    kTagVSplitBlackClampTableX16 = 600,
    kTagHSplitBlackClampTableX16 = 601,
    kTagHAltrnBlackClampTableX16 = 602,
    kTagLineGainTable = 608,
    kTagVAltrnBlackClampTableX16 = 618,
    kTagProductID = 768,
    kTagNoiseProfileFloor = 800,
    kTagNoiseProfilePhoton = 801,
    kTagApertureValue = 1025,
    kTagFocalLength = 1027,
    kTagLensName = 1042,
    kTagLensMakeID = 1334,
    kTagLensModelID = 1335,
};

// Kinds of clamp table answered by GetBlackClampTable(Vertical).
enum EClampTableKind : uint32_t {
    kClampWhole = 0,        // 543, 547, 549: whole sample steps
    kClampSplitX16 = 1,     // 601, 600: split tables in sixteenths
    kClampAlternateX16 = 2, // 602, 618: alternating tables in sixteenths
};

class CRawImageRep {
public:
    // Values of m_ColorCorrection once a correction is set.
    static constexpr size_t kColorCorrectionValues = 22;

    explicit CRawImageRep(const TagMap& tags);
    virtual ~CRawImageRep() = default;
    CRawImageRep(const CRawImageRep&) = delete;
    CRawImageRep& operator=(const CRawImageRep&) = delete;

    virtual bool IsMonochrome() const { return false; }
    // Fills nx column edges and ny row edges (active-area pixels, at most 16
    // each) of the readout-zone grid for a zone mode; false (nothing written)
    // when the sensor has no grid for the mode.
    virtual bool GetZoneGrid(int mode, int* nx, int* xs, int* ny, int* ys) const;
    // Row-major 3 x 3 colour matrix (nine values), times the correction when
    // the correction is enabled.
    virtual std::vector<float> GetMatrix() const;
    virtual float GetGain() const = 0;
    // Id of the sensor colour profile the capture needs.
    virtual uint32_t GetTransformHash() const = 0;

    const CTag* GetTagWithIDFromMakerNoteDirectory(unsigned id) const;

    // Stores the flag; enabling copies 22 values (the first nine a row-major
    // 3 x 3 matrix). Disabling keeps the values last set.
    void SetColorMatrixCorrection(bool enable, const float* values);
    // Readout-zone mode of the sensor: 0, no adjustment.
    int ApplyZoneAdjust() const { return 0; }

    // Lays the lens-specific gain tables of the block's trailer over the
    // block's own (in place) and decodes the block into `data`. False only
    // when the capture has no calibration block; true whatever the decode
    // answers (`data` then holds what it decoded).
    bool DecodeCalibrationData(CCalibrationData& data);

    // Tag accessors; each answers its default when the tag is absent.
    unsigned GetFrameWidth() const;         // 264, 0
    unsigned GetFrameHeight() const;        // 265, 0
    unsigned GetActiveWidth() const;        // 268, 0
    unsigned GetActiveHeight() const;       // 269, 0
    unsigned GetActiveOffsetLeft() const;   // 266, 0
    unsigned GetActiveOffsetTop() const;    // 267, 0
    float GetSensorPixelPitch() const;      // 559 as float, -1.0
    unsigned GetLensMakeID() const;         // 1334, 0
    unsigned GetLensModelID() const;        // 1335, 0
    unsigned GetHardwareGain() const;       // 523, 0
    float GetSoftwareGain() const;          // float(524) x 581 as float; 1 and 1.0 when absent
    unsigned GetPreCompressionGain() const; // 542, 1
    double GetFNumber(double& out) const;   // 2^(v / 2) of 1025 as float v, 1.0
    void GetFocalLength(double& out) const; // 1027 as float, 0.0
    bool GetISOSpeedRating(unsigned& out) const;   // 261; false and 0 when absent
    bool GetBlackClampOffset(unsigned& out) const; // 541; false and 0 when absent
    std::array<float, 3> GetWhiteBalance() const;  // 263: up to three floats over 1, 1, 1
    std::string GetCameraLensName() const;         // 1042 up to its first zero byte, "unknown"
    // 800 and 801: floor = sqrt(800) x 65535, photon = 801 x 65535; false
    // (outputs untouched) unless both exist.
    bool GetNoiseModelFromTags(float& floor, float& photon) const;
    // 608: one signed gain per frame row, 16384 = 1.0; null when absent or
    // shorter than the frame's rows.
    const int16_t* GetLineGainTable() const;
    // The horizontal clamp table (two signed values per frame row; 543: one)
    // with the black offset (541), the horizontal split column and the
    // table's kind. See RawImageRepClampTables.cpp.
    const int16_t* GetBlackClampTable(unsigned& offset, unsigned& splitPosition, unsigned& kind) const;
    // The vertical clamp table (two signed values per frame column).
    const int16_t* GetBlackClampTableVertical(unsigned& offset, unsigned& splitPosition, unsigned& kind) const;

    // True when the active area lies inside the frame (and both are given).
    bool ActiveAreaInsideFrame() const;

    TagMap m_Tags;
    bool m_ColorCorrectionEnabled = false;
    std::vector<float> m_ColorCorrection;
    // The calibration block's Kelvin pair, set when the line-based calibration
    // is built; undefined before.
    float m_KelvinCalibration[2] = {1.0f, 1.0f};

protected:
    // Kind-1 value of a tag, when present.
    bool Value(uint32_t id, uint32_t& out) const;
    // A kind-2 block with its data, when present and non-empty.
    const CTag* Block(uint32_t id) const;
    // Multiplies a row-major 3 x 3 matrix by the correction when enabled.
    void ApplyColorCorrection(std::vector<float>& m) const;
};

}  // namespace Nv::IC
