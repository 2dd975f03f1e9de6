#pragma once
// CompressedLines: the stored sensor lines of one capture as the SDK core
// hands them to the frame decoder. The data are owned by the opened image and
// stay valid during a decode.
//
// Offsets are byte offsets from m_Data, one per sensor row, so that the rows
// r and r + 1 of a line pair lie at m_LineOffsets[r] and [r + 1]. The second
// frame's list is empty when the capture has no second frame. The decoder
// checks every offset (and, for plain samples, the whole row) against
// m_DataSize before it reads.
#include <cstdint>
#include <vector>

namespace Nv::IC {

struct CompressedLines {
    // Coding mode of the stored lines; 0 means plain 16-bit samples, copied
    // as they are stored.
    uint32_t m_CodingMode = 0;
    std::vector<uint32_t> m_LineOffsets;
    std::vector<uint32_t> m_SecondLineOffsets;
    const unsigned char* m_Data = nullptr;
    uint32_t m_DataSize = 0;
};

}  // namespace Nv::IC
