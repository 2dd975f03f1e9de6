#pragma once
// The two copies of the sensor-line codec. Both decode every stored line
// format the same way (see container/LineCodec.h); each has its own gamma
// table and its own one-time notices (unknown coding mode, invalid lossy
// width, clamped XRQT value), reported at most once per process per copy:
//  - cSimpleCompress, the container reader's copy, logs them through the
//    logger (unknown mode and invalid code as errors, the clamp as info);
//  - Nv::IC::cSimpleCompress, the engine's copy used by the frame decoder,
//    prints them to standard output without a line end.
#include "container/LineCodec.h"

class cSimpleCompress : public LineCodec {
public:
    cSimpleCompress();

    // Decoding side of the width prefix code: 2 z + c -> width.
    static constexpr const int (&m_nCodeToBits)[10] = linecodec::kCodeToWidth;
};

namespace Nv::IC {

class cSimpleCompress : public ::LineCodec {
public:
    cSimpleCompress();

    // The width prefix code: code value and code length by width, and the
    // decoding side (2 z + c -> width).
    static constexpr const int (&m_nCode)[10] = linecodec::kWidthCodeValue;
    static constexpr const int (&m_nCodeBits)[10] = linecodec::kWidthCodeLength;
    static constexpr const int (&m_nCodeToBits)[10] = linecodec::kCodeToWidth;

    // Stores the pending output word at the reader position (bounded by the
    // data size when SetCpr was given one) if it holds any bits, and empties it.
    void FlushCode();
};

}  // namespace Nv::IC
