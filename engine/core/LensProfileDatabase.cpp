// Keying, storing and looking up lens profiles.
#include "engine/core/LensProfileDatabase.h"

#include <utility>

namespace Nv::IC {

uint64_t CLensDatabase::GetHash(uint32_t make, uint32_t model) {
    return (static_cast<uint64_t>(make) << 32) | model;
}

bool CLensDatabase::InsertLensProfile(const CLensProfile& profile) {
    mProfiles.insert_or_assign(GetHash(profile.GetMakeID(), profile.GetModelID()), profile);
    return true;
}

bool CLensDatabase::GetLensProfile(uint32_t make, uint32_t model, CLensProfile** out) {
    const CLensProfile* found = nullptr;
    if (!out || !std::as_const(*this).GetLensProfile(make, model, &found)) return false;
    // The database itself is not const here, so neither is its profile.
    *out = const_cast<CLensProfile*>(found);
    return true;
}

bool CLensDatabase::GetLensProfile(uint32_t make, uint32_t model, const CLensProfile** out) const {
    if (!out) return false;
    const auto it = mProfiles.find(GetHash(make, model));
    if (it == mProfiles.end()) return false;
    *out = &it->second;
    return true;
}

}  // namespace Nv::IC
