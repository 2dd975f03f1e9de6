#pragma once
// The lenses the calibration knows by name, and the lens group of a name.
//
// A calibration block may carry gain tables measured with particular lenses
// (its trailer, see RawImageRepLensOverlay.cpp); a capture's lens name picks
// them through its lens group, one bit in 0x20 .. 0x400000. Lenses of one
// focal length share a group. Two families of lenses are listed:
//   - the camera line's own lenses, whose names start with kCameraLinePrefix
//     (exactly ten characters);
//   - the partner lenses, named after one of three nine-character brand
//     words: a name whose first ten characters are "<word> " or which is
//     exactly "<word>" belongs to this family.
// The family is chosen by the name's first ten characters; within it the
// whole name must match an entry exactly (case-sensitive). A name of a known
// family that is not listed has group kLensGroupUnlisted, any other name
// kLensGroupNone.
//
// This is the one table of lens names in the system: everything that needs
// a lens by name takes it from here.
#include <cstdint>
#include <string>

namespace Nv::IC {

constexpr uint32_t kLensGroupNone = 0;
constexpr uint32_t kLensGroupUnlisted = 0x10;
constexpr uint32_t kLensGroupMask = 0x7FFFF0;  // bits 4 .. 22

enum ELensFamily : int32_t {
    kLensFamilyNone = 0,
    kLensFamilyCameraLine = 1,
    kLensFamilyPartner = 2,
};

struct SLensEntry {
    const char* m_Name;
    uint32_t m_Group;
    ELensFamily m_Family;
    int32_t m_FocalLengthMm;
};

extern const char kCameraLinePrefix[];  // ten characters
extern const char* const kPartnerPrefixes[6];

extern const SLensEntry kLensTable[];
extern const int kLensTableCount;

// The family a lens name belongs to (by its first ten characters).
ELensFamily LensFamilyOf(const std::string& lensName);

// The lens group of a lens name: an entry's group, kLensGroupUnlisted for an
// unlisted name of a known family, kLensGroupNone otherwise.
uint32_t LensGroupOf(const std::string& lensName);

// The first camera-line lens of a focal length, or null when there is none.
const SLensEntry* CameraLineLens(int32_t focalLengthMm);

}  // namespace Nv::IC
