// The calibration and compensation held in an image's own metadata: the
// source of a run's calibration when neither the recipe nor the user gave
// one.
#include "C/Source/CaptureImageCalibrationSource.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "C/Source/CalibrationFileText.h"
#include "C/Source/CaptureImage.h"
#include "metadata/MetaDataDatabase.h"

namespace Nv::OstrelC {

namespace {

constexpr char kPrefix[] = "xmp:metriccalibration:";

bool LoadText(CMetaDataDatabase& database, const std::string& path, std::string& text)
{
    const CMetaDataBaseClass* value = database.LookupObjectPath(path, false);
    if (!value)
        return false;
    bool error = false;
    const std::string read = value->GetString(error);
    if (error)
        return false;
    text = read;
    return true;
}

// Capture strings are stored NUL-padded to their field size; the text is
// what comes before the first NUL.
std::string_view UpToNul(const std::string& text)
{
    return std::string_view(text).substr(0, text.find('\0'));
}

} // namespace

bool LoadDouble(CMetaDataDatabase& database, double& target, const std::string& path)
{
    std::string text;
    double value = 0.0;
    if (!LoadText(database, path, text) || !ParseCalibrationNumber(text, value))
        return false;
    target = value;
    return true;
}

bool LoadInteger32(CMetaDataDatabase& database, int& target, const std::string& path)
{
    std::string text;
    if (!LoadText(database, path, text))
        return false;
    const std::string trimmed = TrimCalibrationText(text);
    const char* begin = trimmed.data();
    const char* end = begin + trimmed.size();
    if (begin != end && *begin == '+')
        ++begin;
    int value = 0;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec != std::errc())
        return false;
    target = value;
    return true;
}

bool LoadQuadratic(Quadratic& target, const std::string& text)
{
    if (text.empty())
        return true;
    double a = 0.0;
    double b = 0.0;
    std::size_t end = 0;
    if (!ParseCalibrationNumber(text, a, end) || end + 1 > text.size() ||
        !ParseCalibrationNumber(std::string_view(text).substr(end + 1), b))
        return false;
    target = Quadratic{a, b, 0.0};
    return true;
}

ErrorCode CaptureImage::LoadCalibrationAndCompensationFromImage(GeometricCorrection& correction,
                                                                  CompensationSet& compensation)
{
    CMetaDataDatabase* database = GetMetaDataDatabase();
    bool aus = false;
    bool ref = false;
    bool complete = false;
    if (database) {
        CMetaDataDatabase& db = *database;
        auto path = [](const char* key) { return std::string(kPrefix) + key; };

        double* const calibration[] = {&correction.c,  &correction.h,  &correction.xp, &correction.yp,
                                       &correction.k1, &correction.k2, &correction.k3, &correction.b1,
                                       &correction.b2, &correction.p1, &correction.p2};
        static constexpr const char* kCalibrationKeys[] = {"C", "H", "XP", "YP", "K1", "K2", "K3", "B1", "B2", "P1", "P2"};
        aus = true;
        for (int i = 0; i < 11 && aus; ++i)
            aus = LoadDouble(db, *calibration[i], path(kCalibrationKeys[i]));

        int orientation = 0;
        if (LoadInteger32(db, orientation, path("Orientation")))
            correction.orientation = orientation;
        else
            correction.orientation = std::fabs(std::trunc(correction.xp)) > 10.0 ? Orientation() : 0;

        ref = LoadDouble(db, compensation.nominalFocalLength, path("NominalFocalLength")) &&
              LoadDouble(db, compensation.calibrationTemperature, path("RefSensorTemperature")) &&
              LoadDouble(db, compensation.calibrationPressure, path("RefPressure"));

        static constexpr const char* kSlots[] = {"C", "XP", "YP", "K1", "K2", "K3", "P1", "P2", "B1", "B2"};
        struct Record {
            const char* prefix;
            CompensationRecord* record;
        } const records[] = {{"Comp_ST_", &compensation.sensorTemperature},
                             {"Comp_LT_", &compensation.lensTemperature},
                             {"Comp_P_", &compensation.pressure}};
        complete = true;
        for (const Record& r : records) {
            Quadratic* const slots[] = {&r.record->c,  &r.record->xp, &r.record->yp, &r.record->k1, &r.record->k2,
                                        &r.record->k3, &r.record->p1, &r.record->p2, &r.record->b1, &r.record->b2};
            for (int i = 0; i < 10; ++i) {
                std::string text;
                if (!LoadText(db, path((std::string(r.prefix) + kSlots[i]).c_str()), text) ||
                    !LoadQuadratic(*slots[i], text))
                    complete = false;
            }
        }

        // The calibration belongs to this lens and this camera only.
        struct Serials {
            const char* capture;
            const char* calibration;
        } const serials[] = {{"norvale:0x0530", "LensSn"}, {"norvale:0x0102", "CameraSn"}};
        for (const Serials& s : serials) {
            std::string captured;
            std::string calibrated;
            if (!LoadText(db, s.capture, captured) || !LoadText(db, path(s.calibration), calibrated) ||
                UpToNul(captured) != UpToNul(calibrated))
                complete = false;
        }
    }
    compensation.valid = aus && ref && complete;
    std::printf("Valid sets: aus=%u ref=%u compset=%u\n", unsigned(aus), unsigned(ref), unsigned(complete));
    return ErrorCode::Success;
}

} // namespace Nv::OstrelC
