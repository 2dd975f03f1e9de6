#pragma once
// CLensDatabase: the engine's lens profiles, one per lens make and model.
//
// The key of a profile is GetHash(make, model) = make << 32 | model. The
// database owns copies of the profiles; a lookup hands out a pointer to the
// stored profile, valid until the database changes or goes away. It is filled
// once while the processing context is built and only read afterwards, so it
// has no lock of its own.
#include <cstdint>
#include <map>

#include "engine/core/LensProfile.h"

namespace Nv::IC {

class CLensDatabase {
public:
    static uint64_t GetHash(uint32_t make, uint32_t model);

    // Stores a copy under the profile's key, replacing any profile with that
    // key; always true.
    bool InsertLensProfile(const CLensProfile& profile);

    // Sets out to the stored profile of make and model; false, out unchanged,
    // when out is null or there is no such profile.
    bool GetLensProfile(uint32_t make, uint32_t model, CLensProfile** out);
    bool GetLensProfile(uint32_t make, uint32_t model, const CLensProfile** out) const;

    std::size_t GetProfileCount() const { return mProfiles.size(); }

    // Nothing to extract for the firmware; true.
    bool ExtractLightFalloffForFirmware() { return true; }

private:
    std::map<uint64_t, CLensProfile> mProfiles;
};

}  // namespace Nv::IC
