// The do-nothing per-line calibration hook; see StaticCalibration.h.
#include "container/StaticCalibration.h"

bool StaticCalibration::Run(unsigned short*, unsigned int) { return false; }
