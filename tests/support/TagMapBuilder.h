#pragma once
// Builds an engine tag map for tests: single values (integers or float
// bits) and data blocks whose bytes the builder keeps. The map points into
// that storage, so a builder must outlive every representation made from its
// map; re-setting a block replaces its bytes and its pointer.
#include "engine/sensor/TagMap.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ostrel_test {

class TagMapBuilder {
public:
    TagMapBuilder() = default;
    TagMapBuilder(const TagMapBuilder&) = delete;
    TagMapBuilder& operator=(const TagMapBuilder&) = delete;

    TagMapBuilder& Value(uint32_t id, uint32_t value);
    TagMapBuilder& Float(uint32_t id, float value);  // the float's bits as the value
    TagMapBuilder& Block(uint32_t id, std::vector<uint8_t> bytes);
    TagMapBuilder& Floats(uint32_t id, const std::vector<float>& values);
    TagMapBuilder& Shorts(uint32_t id, const std::vector<int16_t>& values);
    // Text in a block of `blockSize` bytes, zero-padded (and cut when longer).
    TagMapBuilder& Text(uint32_t id, const std::string& text, uint32_t blockSize);
    // A block entry stated exactly (size and pointer as given).
    TagMapBuilder& RawBlock(uint32_t id, uint32_t size, void* data);
    TagMapBuilder& Remove(uint32_t id);

    // Frame and active-area tags 264 to 269.
    TagMapBuilder& Geometry(uint32_t frameWidth, uint32_t frameHeight, uint32_t activeLeft, uint32_t activeTop,
                            uint32_t activeWidth, uint32_t activeHeight);

    const Nv::IC::TagMap& Map() const { return mMap; }
    // The stored bytes of a block (for checking in-place changes).
    std::vector<uint8_t>& Bytes(uint32_t id) { return mBlocks.at(id); }

private:
    Nv::IC::TagMap mMap;
    std::map<uint32_t, std::vector<uint8_t>> mBlocks;  // nodes never move
};

}  // namespace ostrel_test
