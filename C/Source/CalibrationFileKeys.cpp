// The file keys of the calibration and compensation text file.
#include "C/Source/CalibrationFileKeys.h"

#include <stdexcept>

namespace Nv::OstrelC {

namespace {

// Slot order of CompensationRecord.
constexpr std::string_view kSlotKeys[kCompensationSlotCount] = {"c",  "xp", "yp", "k1", "k2",
                                                                "k3", "p1", "p2", "b1", "b2"};

} // namespace

double* CalibrationFileField(GeometricCorrection& correction, std::string_view key)
{
    // The comparisons are exact and case-sensitive; "K1" or " k1" return null.
    if (key == "xp") return &correction.xp;
    if (key == "yp") return &correction.yp;
    if (key == "k1") return &correction.k1;
    if (key == "k2") return &correction.k2;
    if (key == "k3") return &correction.k3;
    if (key == "p1") return &correction.p1;
    if (key == "p2") return &correction.p2;
    if (key == "b1") return &correction.b1;
    if (key == "b2") return &correction.b2;
    if (key == "c") return &correction.c;
    if (key == "h") return &correction.h;
    return nullptr;
}

int CompensationSlotIndex(std::string_view key)
{
    // The index is the key's position in kSlotKeys, and that order must match the pointer table in
    // CompensationSlotAt.
    for (int i = 0; i < kCompensationSlotCount; ++i)
        if (kSlotKeys[i] == key)
            return i;
    return -1;
}

Quadratic& CompensationSlotAt(CompensationRecord& record, int index)
{
    // The bounds check comes before any indexing of the pointer table.
    if (index < 0 || index >= kCompensationSlotCount)
        throw std::out_of_range("CompensationSlotAt: no such slot");
    // The table is rebuilt on each call in kSlotKeys order, so "k1" at index 3 maps to record.k1.
    Quadratic* const slots[kCompensationSlotCount] = {&record.c,  &record.xp, &record.yp, &record.k1, &record.k2,
                                                      &record.k3, &record.p1, &record.p2, &record.b1, &record.b2};
    return *slots[index];
}

} // namespace Nv::OstrelC
