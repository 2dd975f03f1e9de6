#pragma once
// The sensor colour profile of the sample's sensor (type 25): the file the
// profiles folder must hold for the engine to accept the capture.
//
// Its one table takes the engine's working RGB (linear ProPhoto RGB under
// the engine's working gamma) to ProPhoto RGB with its own tone curve: the
// colour matrix of the capture has already brought camera RGB to ProPhoto
// primaries, so the table only re-encodes the tones, and greys stay grey.
#include <cstdint>
#include <vector>

namespace ostrel_sample {

// The file's name inside the profiles folder.
constexpr const char* kProfileFileName = "SensorID25_NorvalePhotoRGB.tab";
// The colour-profile id a sensor of type 25 asks for.
constexpr uint32_t kProfileId = 0xBCCB27B4u;
// Highest node index on each axis: 33 x 33 x 33 nodes.
constexpr uint32_t kProfileGridMax = 32;

std::vector<uint8_t> BuildSensorProfile();

}  // namespace ostrel_sample
