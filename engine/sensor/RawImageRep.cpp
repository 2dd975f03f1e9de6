// CRawImageRep: the base behaviour of every sensor and its tag accessors.
#include "engine/sensor/RawImageRep.h"

#include <cmath>
#include <cstring>

namespace Nv::IC {

namespace {

// Reads a tag's 32-bit value as the bits of an IEEE float; memcpy is the defined way to
// reinterpret the bits in C++.
float FloatBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

CRawImageRep::CRawImageRep(const TagMap& tags) : m_Tags(tags) {}

// The pointer points into m_Tags and stays valid only while the map is unchanged; null when the id
// is absent.
const CTag* CRawImageRep::GetTagWithIDFromMakerNoteDirectory(unsigned id) const {
    const auto it = m_Tags.find(id);
    return it == m_Tags.end() ? nullptr : &it->second;
}

// Copies m_Value without looking at the tag's kind; `out` is left untouched when the tag is
// absent, which the accessors below rely on for their defaults.
bool CRawImageRep::Value(uint32_t id, uint32_t& out) const {
    const CTag* t = GetTagWithIDFromMakerNoteDirectory(id);
    if (!t) return false;
    out = t->m_Value;
    return true;
}

// m_Value is the block's size in bytes, so an empty block (0) and a block without data both count
// as absent.
const CTag* CRawImageRep::Block(uint32_t id) const {
    const CTag* t = GetTagWithIDFromMakerNoteDirectory(id);
    if (!t || t->m_Kind != kTagKindData || !t->m_Data || t->m_Value == 0) return nullptr;
    return t;
}

// The base sensor has no grid for any mode; the outputs are not written.
bool CRawImageRep::GetZoneGrid(int, int*, int*, int*, int*) const { return false; }

std::vector<float> CRawImageRep::GetMatrix() const {
    std::vector<float> m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // A block too short for nine floats is no matrix; only the first nine
    // values of a longer one are the matrix.
    const CTag* t = Block(kTagTransformMatrix);
    // A monochrome sensor always keeps the identity here, whatever tag 262 holds.
    if (!IsMonochrome() && t && t->m_Value >= 9 * sizeof(float)) std::memcpy(m.data(), t->m_Data, 9 * sizeof(float));
    ApplyColorCorrection(m);
    return m;
}

void CRawImageRep::ApplyColorCorrection(std::vector<float>& m) const {
    // Leaves M unchanged unless the correction is enabled and holds nine values. A correction
    // enabled without values ever being given has size 0, so it does nothing.
    if (!m_ColorCorrectionEnabled || m_ColorCorrection.size() < 9 || m.size() < 9) return;
    const float* c = m_ColorCorrection.data();
    float product[9];  // M is read while the product is formed
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            product[3 * r + col] = m[3 * r] * c[col] + m[3 * r + 1] * c[3 + col] + m[3 * r + 2] * c[6 + col];
    std::memcpy(m.data(), product, sizeof product);
}

void CRawImageRep::SetColorMatrixCorrection(bool enable, const float* values) {
    m_ColorCorrectionEnabled = enable;
    // Enabling with null values sets the flag but keeps whatever values were stored before.
    if (enable && values) m_ColorCorrection.assign(values, values + kColorCorrectionValues);
}

unsigned CRawImageRep::GetFrameWidth() const {
    uint32_t v = 0;
    return Value(kTagImageFrameWidth, v) ? v : 0;
}

unsigned CRawImageRep::GetFrameHeight() const {
    uint32_t v = 0;
    return Value(kTagImageFrameHeight, v) ? v : 0;
}

unsigned CRawImageRep::GetActiveWidth() const {
    uint32_t v = 0;
    return Value(kTagImageActiveWidth, v) ? v : 0;
}

unsigned CRawImageRep::GetActiveHeight() const {
    uint32_t v = 0;
    return Value(kTagImageActiveHeight, v) ? v : 0;
}

unsigned CRawImageRep::GetActiveOffsetLeft() const {
    uint32_t v = 0;
    return Value(kTagImageOffsetActiveLeft, v) ? v : 0;
}

unsigned CRawImageRep::GetActiveOffsetTop() const {
    uint32_t v = 0;
    return Value(kTagImageOffsetActiveTop, v) ? v : 0;
}

float CRawImageRep::GetSensorPixelPitch() const {
    uint32_t v = 0;
    return Value(kTagSensorPixelPitch, v) ? FloatBits(v) : -1.0f;
}

unsigned CRawImageRep::GetLensMakeID() const {
    uint32_t v = 0;
    return Value(kTagLensMakeID, v) ? v : 0;
}

unsigned CRawImageRep::GetLensModelID() const {
    uint32_t v = 0;
    return Value(kTagLensModelID, v) ? v : 0;
}

unsigned CRawImageRep::GetHardwareGain() const {
    uint32_t v = 0;
    return Value(kTagCaptureSettingHW, v) ? v : 0;
}

// gain stays 1 when 524 is absent, because Value leaves it untouched. For example, 524 = 2 and 581
// holding the float 1.5 give 3.0.
float CRawImageRep::GetSoftwareGain() const {
    uint32_t gain = 1, additional = 0;
    Value(kTagCaptureSoftwareGain, gain);
    const float extra = Value(kTagAdditionalSoftwareGain, additional) ? FloatBits(additional) : 1.0f;
    return static_cast<float>(gain) * extra;
}

unsigned CRawImageRep::GetPreCompressionGain() const {
    uint32_t v = 1;
    return Value(kTagPreCompressionGain, v) ? v : 1;
}

double CRawImageRep::GetFNumber(double& out) const {
    uint32_t v = 0;
    // The aperture is an APEX value Av, and N = 2^(Av / 2), so Av = 4 gives f/4. The same number
    // is stored and returned.
    out = Value(kTagApertureValue, v) ? std::pow(2.0, FloatBits(v) / 2.0) : 1.0;
    return out;
}

void CRawImageRep::GetFocalLength(double& out) const {
    uint32_t v = 0;
    out = Value(kTagFocalLength, v) ? FloatBits(v) : 0.0;
}

bool CRawImageRep::GetISOSpeedRating(unsigned& out) const {
    // out is cleared first, so an absent tag reports 0 as well as false.
    out = 0;
    return Value(kTagCameraCaptureISO, out);
}

bool CRawImageRep::GetBlackClampOffset(unsigned& out) const {
    out = 0;
    return Value(kTagBlackClampOffset, out);
}

std::array<float, 3> CRawImageRep::GetWhiteBalance() const {
    std::array<float, 3> wb = {1.0f, 1.0f, 1.0f};
    if (const CTag* t = Block(kTagGrayNormFactors)) {
        // A block shorter than three floats copies only the whole floats it holds: 8 bytes copy
        // two, and the third stays 1. A longer block copies just the first three.
        const size_t n = t->m_Value < sizeof wb ? t->m_Value / sizeof(float) : 3;
        std::memcpy(wb.data(), t->m_Data, n * sizeof(float));
    }
    return wb;
}

std::string CRawImageRep::GetCameraLensName() const {
    const CTag* t = Block(kTagLensName);
    if (!t) return "unknown";
    const char* text = static_cast<const char*>(t->m_Data);
    return std::string(text, strnlen(text, t->m_Value));  // a name without its zero byte ends with the block
}

bool CRawImageRep::GetNoiseModelFromTags(float& floor, float& photon) const {
    uint32_t f = 0, p = 0;
    if (!Value(kTagNoiseProfileFloor, f) || !Value(kTagNoiseProfilePhoton, p)) return false;
    // The floor tag is square-rooted before scaling to 16-bit units. For example, a float of 1e-6
    // gives 0.001 x 65535, about 65.5.
    floor = std::sqrt(FloatBits(f)) * 65535.0f;
    photon = FloatBits(p) * 65535.0f;
    return true;
}

bool CRawImageRep::ActiveAreaInsideFrame() const {
    // The sums are done in 64 bits, so offset + size cannot wrap past 32 bits. A frame size of 0
    // (absent) gives false.
    const uint64_t w = GetFrameWidth(), h = GetFrameHeight();
    return w > 0 && h > 0 && uint64_t(GetActiveOffsetLeft()) + GetActiveWidth() <= w &&
           uint64_t(GetActiveOffsetTop()) + GetActiveHeight() <= h;
}

}  // namespace Nv::IC
