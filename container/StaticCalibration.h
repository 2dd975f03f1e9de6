#pragma once
// StaticCalibration: the per-line calibration hook of the container reader's
// own decoding. The reader hands every decoded line (W samples of one
// sensor-frame row) to Run together with its frame row; the base class does
// nothing, so calling Run on it is always harmless.
//
// The owner fills the frame geometry from the container's frame information
// before lending the object to the reader. Run is called concurrently from
// the reader's worker jobs, each on its own lines, so an override may only
// read the object's state.

class StaticCalibration {
public:
    StaticCalibration() = default;
    StaticCalibration(const StaticCalibration&) = default;
    StaticCalibration& operator=(const StaticCalibration&) = default;

    // Calibrates one line of frame row `row` in place; true when it changed
    // the line. The base leaves every line alone.
    virtual bool Run(unsigned short* line, unsigned int row);
    virtual ~StaticCalibration() = default;

    unsigned int m_nFrameWidth = 0;    // sensor-frame width W (samples per line)
    unsigned int m_nFrameHeight = 0;   // sensor-frame height H
    unsigned int m_nHSplit = 0;        // horizontal split column
    unsigned int m_nVSplit = 0;        // vertical split row
    unsigned int m_nActiveWidth = 0;   // active area
    unsigned int m_nActiveHeight = 0;
    unsigned int m_nActiveLeft = 0;
    unsigned int m_nActiveTop = 0;
};
