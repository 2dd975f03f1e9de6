#pragma once
// Writes the sample capture and its profiles folder.
#include "tools/make_sample/SampleCapture.h"

#include <string>

namespace ostrel_sample {

// Writes the capture to `capturePath` and the sensor profile into
// `profilesFolder` (created when missing). False, with the reason in
// `error`, when a file cannot be written.
bool WriteSample(const std::string& capturePath, const std::string& profilesFolder, const SampleOptions& options,
                 std::string& error);

}  // namespace ostrel_sample
