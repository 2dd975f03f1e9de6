#pragma once
// gLensProfiles: the compiled-in lens-profile text, a NUL-terminated JSON
// array of profile objects (format in LensProfileJson.h). Exported by its
// plain name so that a host can read the profiles the library carries.
//
// Lens names ("fullName" and the name in "fileDetectID") are those of the
// system's lens table (engine/sensor/LensTable.h).
#include "Ostrel/Export.h"

OSTREL_EXPORT extern const char gLensProfiles[];
