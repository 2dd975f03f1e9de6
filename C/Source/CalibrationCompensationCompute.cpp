// Temperature and pressure compensation of a metric calibration from the
// capture's own measurements.
#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "C/Source/CalibrationCompensation.h"
#include "C/Source/CaptureImage.h"
#include "container/CaptureFile.h"
#include "container/DirectoryEntry.h"

namespace Nv::OstrelC {

namespace {

// One capture tag of the expected type and count; its 32-bit value.
bool CaptureValue(CaptureFile* file, unsigned short tag, unsigned short type, unsigned count, uint32_t& value)
{
    // A null file or a capture without a format yields false, and value is left untouched on every
    // false path.
    if (file == nullptr || file->m_CaptureFormat[0] == nullptr) return false;
    unsigned short t = 0;
    unsigned n = 0, v = 0;
    try {
        // A zero result means the tag is absent, and a std::runtime_error thrown while reading the
        // tag is treated the same way.
        if (file->GetCaptureTag(tag, &t, &n, &v) == 0) return false;
    } catch (const std::runtime_error&) {
        return false;
    }
    // Both the type and the count must match exactly, so a float tag stored with a count of 2 is
    // refused.
    if (t != type || n != count) return false;
    value = v;
    return true;
}

bool CaptureFloat(CaptureFile* file, unsigned short tag, float& value)
{
    uint32_t bits = 0;
    if (!CaptureValue(file, tag, kTiffTypeFloat, 1, bits)) return false;
    // The tag's 32 raw bits are reinterpreted as a float, not converted.
    value = std::bit_cast<float>(bits);
    return true;
}

// Adds each slot's correction at x against x0 to the calibration.
void Apply(const CompensationRecord& q, double x, double x0, GeometricCorrection& r)
{
    // Each slot is evaluated at the same x and x0, and the result is added to the value already in
    // r. Sensor, lens and pressure contributions therefore accumulate on top of each other.
    auto at = [x, x0](const Quadratic& quadratic) { return CCalibrationCompensation::CalculateQuadratic(x, x0, quadratic); };
    r.c += at(q.c);
    r.xp += at(q.xp);
    r.yp += at(q.yp);
    r.k1 += at(q.k1);
    r.k2 += at(q.k2);
    r.k3 += at(q.k3);
    r.b1 += at(q.b1);
    r.b2 += at(q.b2);
    r.p1 += at(q.p1);
    r.p2 += at(q.p2);
}

}  // namespace

GeometricCorrection CCalibrationCompensation::CalculateCompensatedCalibration(void* image, CompensationSet& set,
                                                                            GeometricCorrection& correction,
                                                                            float pressure)
{
    // h is set to -1.0 first so that every early return marks the result unusable; only the end of
    // the function restores h.
    GeometricCorrection r = correction;
    r.h = -1.0;
    CaptureFile* file = image ? static_cast<CaptureImage*>(image)->GetCaptureFile() : nullptr;
    uint32_t value = 0;
    // The sensor type is one 4-byte element of undefined type.
    if (!CaptureValue(file, 259, kTiffTypeUndefined, 1, value) || !CaptureValue(file, 1335, kTiffTypeLong, 1, value))
        return r;

    const double t0 = set.calibrationTemperature;
    const double p0 = set.calibrationPressure;
    float start = 0.0f, end = 0.0f;
    // Sensor compensation needs both tags and a nonzero reference temperature. For example, 599 =
    // 30 and 528 = 34 give 32, and with t0 = 20 the quadratics see d = 12.
    if (CaptureFloat(file, 599, start) && CaptureFloat(file, 528, end) && t0 != 0.0) {
        const float sensor = (start + end) * 0.5f;
        Apply(set.sensorTemperature, sensor, t0, r);
    }
    float lens = 0.0f;
    // The lens temperature is measured against the same reference t0 as the sensor temperature.
    if (CaptureFloat(file, 1051, lens) && t0 != 0.0) Apply(set.lensTemperature, lens, t0, r);

    float p = 0.0f;
    bool havePressure = true;
    // A nonzero caller pressure takes priority over tag 1052. NaN also takes this branch and is
    // passed on unchanged.
    if (pressure != 0.0f || std::isnan(pressure)) {
        std::printf("User inject pressure: ");
        p = pressure;
    } else if (CaptureFloat(file, 1052, p)) {
        std::printf("Found pressure in file - enable lens pressure compensation: ");
    } else {
        std::printf("Could not find pressure in file - disable compensation\n");
        havePressure = false;
    }
    if (havePressure) {
        std::printf("%g\n", double(p));
        // With a zero reference pressure the pressure is still printed, but no pressure
        // compensation is added.
        if (p0 != 0.0) Apply(set.pressure, p, p0, r);
    }

    // For example, a compensated c of 50.05 against a calibrated c of 50 gives k0 = 1.001.
    r.k0 = r.c / correction.c;
    r.h = correction.h;
    return r;
}

}  // namespace Nv::OstrelC
