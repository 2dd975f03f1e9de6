// Reading the fixed-size calibration records field by field, so that the
// result does not depend on the host's byte order or structure padding.
#include "engine/sensor/CalibrationDataRecords.h"

namespace {

// Each value is read as a signed 32-bit field and then stored as T.
template <typename T, int N>
void ReadInts(ByteStream& s, T (&out)[N]) {
    for (T& v : out) v = s.S32();
}

template <int N>
void ReadFloats(ByteStream& s, float (&out)[N]) {
    for (float& v : out) v = s.F32();
}

template <int N>
void ReadBytes(ByteStream& s, uint8_t (&out)[N]) {
    s.CopyTo(out, N);
}

}  // namespace

// Fields are read in stored order: 20 x 4 + 32 + 4 = 116 bytes, as kBytes says. The other records
// add up likewise, e.g. STileRelations 44 + 176 + 4 = 224.
void SDualOffset::Read(ByteStream& s) {
    ReadInts(s, m_Values);
    ReadBytes(s, m_Reserved);
    m_Last = s.S32();
}

void SFourOffset::Read(ByteStream& s) {
    ReadInts(s, m_Values);
    m_Last = s.S32();
}

void STileRelations::Read(ByteStream& s) {
    ReadBytes(s, m_Head);
    ReadInts(s, m_Values);
    m_Last = s.S32();
}

void SGainRelations::Read(ByteStream& s) {
    ReadBytes(s, m_Head);
    ReadInts(s, m_Values);
    m_Last = s.S32();
}

void STransportRelations::Read(ByteStream& s) {
    ReadInts(s, m_Values);
    m_Last = s.S32();
}

void SNabourEchoH::Read(ByteStream& s) { ReadInts(s, m_Values); }

void SEightTileStripe::Read(ByteStream& s) {
    ReadInts(s, m_Values);
    m_Kind = s.S32();
}

// Two u16 fields, six floats and 100 raw bytes: 2 + 2 + 24 + 100 = 128.
void SGGCalibration::Read(ByteStream& s) {
    m_Reserved = s.U16();
    m_Kind = s.U16();
    ReadFloats(s, m_Values);
    ReadBytes(s, m_Tail);
}

void SColorMatrix::Read(ByteStream& s) {
    m_Reserved = s.U16();
    m_Kind = s.U16();
    ReadFloats(s, m_Values);
    ReadBytes(s, m_Tail);
}

// Starting from a value-initialised record zeroes kind and tail. Indices 0, 4, 8 and 9, 13, 17 are
// the diagonals of the two 3 x 3 blocks.
void SColorMatrix::SetDefault() {
    *this = SColorMatrix{};
    for (int i : {0, 4, 8, 9, 13, 17, 18, 19, 20}) m_Values[i] = 1.0f;
}

void STwoOutput::Read(ByteStream& s) {
    m_Reserved = s.U16();
    m_Kind = s.U16();
    ReadFloats(s, m_Values);
}

void SFourOutput::Read(ByteStream& s) {
    m_Reserved = s.U16();
    m_Kind = s.U16();
    ReadFloats(s, m_Values);
}
