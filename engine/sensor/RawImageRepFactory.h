#pragma once
// Picks the sensor representation of a capture from its sensor type (tag 259).
#include "engine/sensor/RawImageRep.h"

#include <memory>

namespace Nv::IC {

// Types 25 and 27 to 35 have a representation, each made with its own copy
// of the map (correction off); any other type, or a map without tag 259,
// gives an empty pointer. The map is only read.
std::shared_ptr<CRawImageRep> CRawImageRepFactory(const TagMap& tags);

}  // namespace Nv::IC
