#pragma once
// The temperature and pressure compensation of a metric calibration.
//
// - Quadratic: one parameter's correction over a measured quantity x (sensor
//   temperature, lens temperature or air pressure) against a reference x0:
//   Q(x, x0) = (a (x - x0) + b) (x - x0) + c, added to the calibrated value.
// - CompensationRecord: one Quadratic per calibration parameter, in the slot
//   order c, xp, yp, k1, k2, k3, p1, p2, b1, b2.
// - CompensationSet: the three records, the focal length the output is
//   scaled to, the two references and whether the set may be applied. The
//   default set is all zero with a reference temperature of 25 degrees
//   Celsius and not valid: the state of a set nothing has filled yet.
//
// These are client-visible types of the public namespace; the core uses the
// same records unchanged. Plain data, copied whole.
#include <type_traits>

namespace Nv::Ostrel {

struct Quadratic {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

struct CompensationRecord {
    Quadratic c;
    Quadratic xp;
    Quadratic yp;
    Quadratic k1;
    Quadratic k2;
    Quadratic k3;
    Quadratic p1;
    Quadratic p2;
    Quadratic b1;
    Quadratic b2;
};

struct CompensationSet {
    CompensationRecord sensorTemperature; // over sensor temperature, degrees Celsius
    CompensationRecord lensTemperature;   // over lens temperature
    CompensationRecord pressure;          // over air pressure
    double nominalFocalLength = 0.0;
    double calibrationTemperature = 25.0; // x0 of both temperature records
    double calibrationPressure = 0.0;     // x0 of the pressure record
    bool valid = false;
};

static_assert(std::is_trivially_copyable_v<CompensationSet>, "copied whole between image and caller");

} // namespace Nv::Ostrel

namespace Nv::OstrelC {

using Nv::Ostrel::CompensationRecord;
using Nv::Ostrel::CompensationSet;
using Nv::Ostrel::Quadratic;

} // namespace Nv::OstrelC
