// Key and contents of a style colour table.
#include "engine/styles/StyleColorTable.h"

#include "engine/foundation/Hash32.h"
#include "engine/foundation/NumUtil.h"

#include <cstring>

namespace Nv::IC {

namespace {

// One four-byte field in little-endian order, whatever the host's order.
void PutField(uint8_t*& out, const void* field) {
    // The bits are copied into an integer through memcpy, which needs every field to be four bytes
    // wide. Bits 0x01020304 are written as the bytes 04, 03, 02, 01 on any host.
    uint32_t bits = 0;
    std::memcpy(&bits, field, sizeof bits);
    for (int k = 0; k < 4; ++k) *out++ = static_cast<uint8_t>(bits >> (8 * k));
}

// Seventeen fields of four bytes each.
constexpr size_t kCorrectionKeyBytes = 68;

// The field order fixes the byte layout and so every key; changing it changes the key of every
// cached table.
void SerializeForKey(const ColorCorrection& c, uint8_t (&bytes)[kCorrectionKeyBytes]) {
    uint8_t* out = bytes;
    PutField(out, &c.selective);
    PutField(out, &c.hueShift);
    PutField(out, &c.saturation);
    PutField(out, &c.lightness);
    PutField(out, &c.centerRed);
    PutField(out, &c.centerGreen);
    PutField(out, &c.centerBlue);
    PutField(out, &c.hueMin);
    PutField(out, &c.saturationMin);
    PutField(out, &c.hueMax);
    PutField(out, &c.saturationMax);
    PutField(out, &c.feather);
    PutField(out, &c.huePull);
    PutField(out, &c.chromaPull);
    PutField(out, &c.lightnessPull);
    PutField(out, &c.pieType);
    PutField(out, &c.invert);
}

// 0..1 to 16 bits; anything not at least 0 (a NaN too) becomes 0.
uint16_t ToSample(float v) {
    // The test is written as !(v >= 0) so that NaN also becomes 0.
    if (!(v >= 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    // Adding 0.5 rounds to the nearest level: 0.5 gives 32767.5 + 0.5, which is 32768.
    return static_cast<uint16_t>(v * 65535.0f + 0.5f);
}

}  // namespace

// The grid maxima are 63 on each axis. The table's data is left as ColorProfileLUT's default.
ColorProfileLUT StyleColorTableShape() {
    ColorProfileLUT shape;
    shape.mByteSize = kStyleColorTableByteSize;
    shape.mMaxA = shape.mMaxB = shape.mMaxC = kStyleColorTableGrid - 1;
    return shape;
}

std::vector<ColorCorrection> ColorCorrectionAdaptor(const std::vector<Nv::MC::ColorCorrection>& corrections) {
    std::vector<ColorCorrection> out;
    out.reserve(corrections.size());
    for (const Nv::MC::ColorCorrection& m : corrections) {
        // Disabled corrections are dropped, so they neither change the key nor take part in the
        // edits.
        if (m.enabled == 0) continue;
        ColorCorrection c;
        c.selective = m.selective;
        c.hueShift = m.hueShift;
        c.saturation = m.saturation;
        c.lightness = m.lightness;
        c.centerRed = m.centerRed;
        c.centerGreen = m.centerGreen;
        c.centerBlue = m.centerBlue;
        c.hueMin = m.hueMin;
        c.saturationMin = m.saturationMin;
        c.hueMax = m.hueMax;
        c.saturationMax = m.saturationMax;
        c.feather = m.feather;
        c.huePull = m.huePull;
        c.chromaPull = m.chromaPull;
        c.lightnessPull = m.lightnessPull;
        c.pieType = m.pieType;
        c.invert = m.invert;
        out.push_back(c);
    }
    return out;
}

uint32_t StyleColorTableKey(const std::vector<ColorCorrection>& corrections) {
    uint32_t key = 0;
    for (const ColorCorrection& c : corrections) {
        uint8_t bytes[kCorrectionKeyBytes];
        SerializeForKey(c, bytes);
        key = hash32(bytes, sizeof bytes, key);
    }
    return key;
}

void BuildStyleColorTable(uint16_t* table, const std::vector<ColorCorrection>& corrections) {
    constexpr uint32_t n = kStyleColorTableGrid;
    constexpr uint32_t top = n - 1;
    uint16_t* node = table;
    // Each node starts as its own colour. (i * 65535 + 32) / 63 rounds i/63 to the nearest 16-bit
    // level: i = 1 gives 1040 and i = 63 gives 65535. The largest product still fits in 32 bits.
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            for (uint32_t k = 0; k < n; ++k) {
                *node++ = static_cast<uint16_t>((i * 65535u + 32u) / top);
                *node++ = static_cast<uint16_t>((j * 65535u + 32u) / top);
                *node++ = static_cast<uint16_t>((k * 65535u + 32u) / top);
            }
        }
    }

    ColorEdits edits;
    // A nonzero result from init leaves the identity grid as the table.
    if (edits.init(corrections) != 0) return;

    // This constant is 1/65535, so a sample of 65535 maps to about 1.0.
    constexpr float kInverse65535 = 1.5259022e-05f;
    const uint32_t nodes = n * n * n;
    for (uint32_t index = 0; index < nodes; ++index) {
        // Each node holds three consecutive samples, so node index times 3 is its first sample.
        uint16_t* sample = table + 3 * index;
        const float rgb[3] = {sample[0] * kInverse65535, sample[1] * kInverse65535, sample[2] * kInverse65535};
        float lab[3];
        CNumUtil::ProPhoto_to_Lab(rgb, lab);
        const SLAB edited = edits.apply(SLAB{lab[0], lab[1], lab[2]});
        const float editedLab[3] = {edited.L, edited.a, edited.b};
        float out[3];
        CNumUtil::Lab_to_ProPhoto(editedLab, out);
        // ToSample clips edited colours that fall outside the 0..1 range to 0 or 65535.
        for (int c = 0; c < 3; ++c) sample[c] = ToSample(out[c]);
    }
}

}  // namespace Nv::IC
