#pragma once
// The fixed-size records of a calibration block, as kept in memory.
//
// Each record has one stored layout of little-endian fields; Read fills the
// record from a stream positioned at its first byte and consumes exactly
// kBytes bytes (throwing ByteStreamError when fewer remain). Unnamed runs of
// bytes are kept as they are.
#include "runtime/ByteStream.h"

#include <cstdint>

// One entry of the block's defect list: a pixel, a run, a column or an
// adaptive spot, depending on the list it is stored in.
struct SDefect {
    uint16_t m_X = 0;
    uint16_t m_Y = 0;
    uint16_t m_Value = 0;
    uint16_t m_Kind = 0;  // columns only; 0 in the spot lists
};

// Offsets of a dual readout: twenty values, 32 further bytes, one value.
struct SDualOffset {
    static constexpr uint64_t kBytes = 116;
    int32_t m_Values[20] = {};
    uint8_t m_Reserved[32] = {};
    int32_t m_Last = 0;
    void Read(ByteStream& s);
};

// Offsets of four readout channels: four groups of 16, one further value.
struct SFourOffset {
    static constexpr uint64_t kBytes = 260;
    int32_t m_Values[64] = {};
    int32_t m_Last = 0;
    void Read(ByteStream& s);
};

// Relations between four tiles: 44 bytes, four groups of 11 values, one value.
struct STileRelations {
    static constexpr uint64_t kBytes = 224;
    uint8_t m_Head[44] = {};
    int32_t m_Values[44] = {};
    int32_t m_Last = 0;
    void Read(ByteStream& s);
};

// Gain relations between four tiles: 28 bytes, four groups of 7, one value.
struct SGainRelations {
    static constexpr uint64_t kBytes = 144;
    uint8_t m_Head[28] = {};
    int32_t m_Values[28] = {};
    int32_t m_Last = 0;
    void Read(ByteStream& s);
};

// Transport relations of four tiles: five groups of 14 values, one value.
struct STransportRelations {
    static constexpr uint64_t kBytes = 284;
    int32_t m_Values[70] = {};
    int32_t m_Last = 0;
    void Read(ByteStream& s);
};

// Horizontal neighbour echo: five groups of 10 values.
struct SNabourEchoH {
    static constexpr uint64_t kBytes = 200;
    int32_t m_Values[50] = {};
    void Read(ByteStream& s);
};

// Stripe calibration of eight tiles: eight groups of 32 values and a kind
// (1 marks a valid record).
struct SEightTileStripe {
    static constexpr uint64_t kBytes = 1028;
    int32_t m_Values[256] = {};
    int32_t m_Kind = 0;
    void Read(ByteStream& s);
};

// Gain calibration: a kind, six values and 100 further bytes.
struct SGGCalibration {
    static constexpr uint64_t kBytes = 128;
    uint16_t m_Reserved = 0;
    uint16_t m_Kind = 0;
    float m_Values[6] = {};
    uint8_t m_Tail[100] = {};
    void Read(ByteStream& s);
};

// Colour-matrix correction: a kind (4 = a matrix to apply) and 21 values,
// the first nine a row-major 3 x 3 matrix.
struct SColorMatrix {
    static constexpr uint64_t kBytes = 92;
    uint16_t m_Reserved = 0;
    uint16_t m_Kind = 0;
    float m_Values[21] = {};
    uint8_t m_Tail[4] = {};
    void Read(ByteStream& s);
    // Both 3 x 3 blocks identities, values 18 to 20 at 1.0, the rest 0.
    void SetDefault();
};

// Output calibration of two channels: a kind and eight values.
struct STwoOutput {
    static constexpr uint64_t kBytes = 36;
    uint16_t m_Reserved = 0;
    uint16_t m_Kind = 0;
    float m_Values[8] = {};
    void Read(ByteStream& s);
};

// Output calibration of four channels: a kind and twenty values.
struct SFourOutput {
    static constexpr uint64_t kBytes = 84;
    uint16_t m_Reserved = 0;
    uint16_t m_Kind = 0;
    float m_Values[20] = {};
    void Read(ByteStream& s);
};
