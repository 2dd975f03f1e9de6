#pragma once
// ConvertConfigToProcessSetup: fills the flat processing recipe of a run
// from a processing recipe's record.
//
// - Crop: the recipe's rectangle when it asks for one, else the whole canvas
//   (0, 0, 2147483647, 2147483647).
// - The output format must be RGB8 (1) or RGB16 (2): else code 4
//   "Unsupported OutputFormat value configured. Value is <n>".
// - With output scaling requested: the sizes and the scale factor (as a
//   float); a scale that is not a finite number, or one below 0.000001 when
//   neither size is positive, is refused with code 4 "Scaling parameter(s)
//   out of bounds". Without: scale 1.0 and the setup's sizes stay.
// - The exposure-warning mask is kept only when the caller asked for a mask
//   (its thresholds are copied then).
// - Each curve gets a new array of its whole (x, y) pairs (a lone trailing
//   value is left out); a curve without a pair gets count 0 and no array.
//   An array that cannot be had throws code 13 "Failed to allocate memory"
//   with the arrays made so far released.
// - Everything else is copied field by field, dualExposureOutput included;
//   subtractDigitalOffset and applyBlackClamp stay as the setup had them.
//
// The curve arrays belong to the caller: ProcessSetupCurves releases them on
// every way out of a run.
#include "C/Source/IceProcessSetup.h"
#include "api/ConvertConfigRecord.h"

namespace Nv::Ostrel {

void ConvertConfigToProcessSetup(Nv::OstrelC::IceProcessSetup& setup, const Nv::OstrelC::ConvertConfig* recipe,
                                 bool maskRequested);

// Releases the five curve arrays of a setup (and marks them absent) when it
// goes out of scope.
class ProcessSetupCurves {
public:
    explicit ProcessSetupCurves(Nv::OstrelC::IceProcessSetup& setup) : m_Setup(setup) {}
    ~ProcessSetupCurves() { Release(m_Setup); }
    ProcessSetupCurves(const ProcessSetupCurves&) = delete;
    ProcessSetupCurves& operator=(const ProcessSetupCurves&) = delete;

    static void Release(Nv::OstrelC::IceProcessSetup& setup);

private:
    Nv::OstrelC::IceProcessSetup& m_Setup;
};

} // namespace Nv::Ostrel
