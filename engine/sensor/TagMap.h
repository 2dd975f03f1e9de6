#pragma once
// The engine's tag map: the capture tags of one capture, keyed by tag id.
//
// A tag is either a single 32-bit value (an unsigned integer or the bits of
// a 32-bit float) or a data block. A data block is not owned by the tag: its
// pointer refers to buffers of the opened image, which keep it alive while
// any sensor representation made from the map lives. The calibration block
// (tag 272) is written in place by the lens overlay, so block pointers are
// not const.
#include <cstdint>
#include <map>

namespace Nv::IC {

enum ETagKind : int32_t {
    kTagKindValue = 1,  // m_Value is the tag's value
    kTagKindData = 2,   // m_Value is the byte size of the block at m_Data
};

struct CTag {
    int32_t m_Kind = 0;
    uint32_t m_Value = 0;
    void* m_Data = nullptr;
};

using TagMap = std::map<uint32_t, CTag>;

}  // namespace Nv::IC
