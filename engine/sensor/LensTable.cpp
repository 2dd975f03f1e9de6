// The lens names known to the calibration, with their groups and families.
#include "engine/sensor/LensTable.h"

#include <cstring>

namespace Nv::IC {

// Exactly ten characters, matching the ten that LensFamilyOf cuts from a name; the static_assert
// counts the terminating null as the eleventh byte.
const char kCameraLinePrefix[] = "Ostrel LS ";
static_assert(sizeof kCameraLinePrefix == 11, "the camera-line prefix has ten characters");

// Each brand word alone (a name that is exactly the word) and followed by
// one blank (a name that continues after the word).
const char* const kPartnerPrefixes[6] = {"Kestrelux", "Kestrelux ", "Verdantar", "Verdantar ",
                                         "Halcyonic", "Halcyonic "};

// Entries of one focal length share a group bit across variants and families: both 45mm
// camera-line names carry 0x100, the camera-line and partner 100mm lenses both carry 0x20000, and
// every 180mm lens carries 0x40000.
const SLensEntry kLensTable[] = {
    // The camera line: 21 lenses.
    {"Ostrel LS 24mm f/3.5", 0x20, kLensFamilyCameraLine, 24},
    {"Ostrel LS 28mm f/4.5", 0x40, kLensFamilyCameraLine, 28},
    {"Ostrel LS 35mm f/3.5", 0x80, kLensFamilyCameraLine, 35},
    {"Ostrel LS 45mm f/2.8", 0x100, kLensFamilyCameraLine, 45},
    {"Ostrel LS 45mm f/2.8 II", 0x100, kLensFamilyCameraLine, 45},
    {"Ostrel LS 55mm f/2.8", 0x200, kLensFamilyCameraLine, 55},
    {"Ostrel LS 55mm f/2.8 II", 0x200, kLensFamilyCameraLine, 55},
    {"Ostrel LS 80mm f/2.8", 0x400, kLensFamilyCameraLine, 80},
    {"Ostrel LS 80mm f/2.8 II", 0x400, kLensFamilyCameraLine, 80},
    {"Ostrel LS 110mm f/2.8", 0x800, kLensFamilyCameraLine, 110},
    {"Ostrel LS 110mm f/2.8 II", 0x800, kLensFamilyCameraLine, 110},
    {"Ostrel LS 120mm f/4 Macro", 0x1000, kLensFamilyCameraLine, 120},
    {"Ostrel LS 120mm f/4 Macro II", 0x1000, kLensFamilyCameraLine, 120},
    {"Ostrel LS 150mm f/3.5", 0x2000, kLensFamilyCameraLine, 150},
    {"Ostrel LS 150mm f/3.5 II", 0x2000, kLensFamilyCameraLine, 150},
    {"Ostrel LS 100mm f/2.2", 0x20000, kLensFamilyCameraLine, 100},
    {"Ostrel LS 100mm f/2.2 II", 0x20000, kLensFamilyCameraLine, 100},
    {"Ostrel LS 180mm f/4", 0x40000, kLensFamilyCameraLine, 180},
    {"Ostrel LS 180mm f/4 II", 0x40000, kLensFamilyCameraLine, 180},
    {"Ostrel LS 240mm f/4.5", 0x100000, kLensFamilyCameraLine, 240},
    {"Ostrel LS 300mm f/4.5", 0x200000, kLensFamilyCameraLine, 300},
    // Partner lenses: 11.
    {"Kestrelux 23mm f/2.8", 0x4000, kLensFamilyPartner, 23},
    {"Kestrelux 32mm f/2", 0x8000, kLensFamilyPartner, 32},
    {"Verdantar 32mm f/2.8", 0x8000, kLensFamilyPartner, 32},
    {"Kestrelux 50mm f/1.8", 0x10000, kLensFamilyPartner, 50},
    {"Halcyonic 50mm f/2", 0x10000, kLensFamilyPartner, 50},
    {"Verdantar 100mm f/2.8", 0x20000, kLensFamilyPartner, 100},
    {"Kestrelux 180mm f/3.5", 0x40000, kLensFamilyPartner, 180},
    {"Halcyonic 180mm f/4", 0x40000, kLensFamilyPartner, 180},
    {"Verdantar 70mm f/2", 0x80000, kLensFamilyPartner, 70},
    {"Halcyonic 400mm f/5.6", 0x400000, kLensFamilyPartner, 400},
    {"Kestrelux 400mm f/5.6", 0x400000, kLensFamilyPartner, 400},
};
// Counted from the array itself, so adding an entry needs no other change here.
const int kLensTableCount = static_cast<int>(sizeof kLensTable / sizeof kLensTable[0]);

ELensFamily LensFamilyOf(const std::string& lensName) {
    // substr returns the whole name when it is shorter than ten characters, so a bare
    // nine-character brand word matches its own prefix entry, while "Ostrel LS" without the blank
    // matches nothing.
    const std::string first = lensName.substr(0, 10);
    if (first == kCameraLinePrefix) return kLensFamilyCameraLine;
    for (const char* p : kPartnerPrefixes)
        if (first == p) return kLensFamilyPartner;
    return kLensFamilyNone;
}

uint32_t LensGroupOf(const std::string& lensName) {
    const ELensFamily family = LensFamilyOf(lensName);
    if (family == kLensFamilyNone) return kLensGroupNone;
    // Only entries of the name's own family are compared, and the whole name must match:
    // "Kestrelux 99mm" gives kLensGroupUnlisted, and an empty name gives kLensGroupNone.
    for (int i = 0; i < kLensTableCount; ++i)
        if (kLensTable[i].m_Family == family && lensName == kLensTable[i].m_Name) return kLensTable[i].m_Group;
    return kLensGroupUnlisted;
}

const SLensEntry* CameraLineLens(int32_t focalLengthMm) {
    // Table order decides: 45 returns the first 45mm entry, not its II variant, and 23 returns
    // null because only a partner lens has that length.
    for (int i = 0; i < kLensTableCount; ++i)
        if (kLensTable[i].m_Family == kLensFamilyCameraLine && kLensTable[i].m_FocalLengthMm == focalLengthMm)
            return &kLensTable[i];
    return nullptr;
}

}  // namespace Nv::IC
