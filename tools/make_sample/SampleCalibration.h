#pragma once
// The sample camera's factory calibration block (capture tag 272): one set
// of gain tables over the active area (a 1035 red / blue pair with its 1040
// green table) whose every cell is 1.0, so that the decoder runs the
// calibration steps a real capture gets and leaves the samples as they are.
// Written with the calibration-block writer the engine tests use.
#include <cstdint>
#include <vector>

namespace ostrel_sample {

struct SampleGeometry;

// Cell side of the gain tables, in pixels.
constexpr uint16_t kGainCell = 128;

std::vector<uint8_t> BuildCalibrationBlock(const SampleGeometry& geometry);

}  // namespace ostrel_sample
