// The sensor colour profiles of the engine: tables read from the profile
// buffers the processing context loads, kept by sensor colour-profile id.
// A buffer is taken whole or not at all.
#include "engine/core/PreviewGenerator.h"

#include "engine/core/SensorProfileTable.h"

#include <cstdio>

namespace Nv::IC {

bool CPreviewGenerator::AddSensorProfile(const void* data, uint64_t size) {
    const SensorProfileTable table = ReadSensorProfileTable(data, size);
    if (!table.ok) {
        if (data != nullptr && size < kSensorProfileMinimumSize)
            std::printf("Illegal color profile buffer\n");
        else
            std::printf("Illegal color profile buffer: %s\n", table.error.c_str());
        return false;
    }
    for (const SensorProfileEntry& entry : table.entries) mSensorProfiles[entry.key] = entry.lut;
    return true;
}

bool CPreviewGenerator::GetSensorProfile(uint32_t profileId, ColorProfileLUT& out) const {
    const auto it = mSensorProfiles.find(profileId);
    if (it == mSensorProfiles.end()) return false;
    out = it->second;
    return true;
}

}  // namespace Nv::IC
