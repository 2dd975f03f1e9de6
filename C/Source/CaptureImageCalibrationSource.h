#pragma once
// Reading a metric calibration and its compensation from an image's
// metadata (the XMP namespace with the prefix metriccalibration and the
// maker's serial numbers).
//
// A value that is absent, or whose text is not the number asked for (no
// leading number, not finite, beyond 32 bits for an integer), counts as
// absent: the target keeps its value and the caller learns that the set is
// incomplete; nothing throws.
#include <string>

#include "C/Source/CompensationSet.h"

namespace Nv::OstrelC {

class CMetaDataDatabase;

// The leading number of the value's text at path; false, target unchanged,
// when there is none.
bool LoadDouble(CMetaDataDatabase& database, double& target, const std::string& path);

// The leading decimal integer of the value's text at path, when it fits 32
// bits; false, target unchanged, otherwise.
bool LoadInteger32(CMetaDataDatabase& database, int& target, const std::string& path);

// "a, b" (any one separator character after a, blanks allowed before b):
// {a, b, 0}. An empty text changes nothing and counts as read; a text
// without two numbers changes nothing and gives false.
bool LoadQuadratic(Quadratic& target, const std::string& text);

} // namespace Nv::OstrelC
