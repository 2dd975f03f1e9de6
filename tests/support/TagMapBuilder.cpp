// Test tag maps with builder-owned data blocks.
#include "support/TagMapBuilder.h"

#include <cstring>

namespace ostrel_test {

// Any block stored under the id is dropped, so replacing a block with a value releases its bytes;
// the value entry carries a null pointer.
TagMapBuilder& TagMapBuilder::Value(uint32_t id, uint32_t value) {
    mBlocks.erase(id);
    mMap[id] = Nv::IC::CTag{Nv::IC::kTagKindValue, value, nullptr};
    return *this;
}

TagMapBuilder& TagMapBuilder::Float(uint32_t id, float value) {
    uint32_t bits;
    // The float's bit pattern is the value: 1.0f becomes 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    return Value(id, bits);
}

TagMapBuilder& TagMapBuilder::Block(uint32_t id, std::vector<uint8_t> bytes) {
    // operator[] creates or reuses the node for id; the pointer is taken from the stored vector
    // after the move, and std::map nodes stay put, so it is valid until the id is set again or
    // removed. An empty block gets size 0 and a null pointer.
    std::vector<uint8_t>& stored = mBlocks[id];
    stored = std::move(bytes);
    mMap[id] = Nv::IC::CTag{Nv::IC::kTagKindData, static_cast<uint32_t>(stored.size()),
                            stored.empty() ? nullptr : stored.data()};
    return *this;
}

TagMapBuilder& TagMapBuilder::Floats(uint32_t id, const std::vector<float>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return Block(id, std::move(bytes));
}

TagMapBuilder& TagMapBuilder::Shorts(uint32_t id, const std::vector<int16_t>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(int16_t));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return Block(id, std::move(bytes));
}

// At most blockSize bytes are copied, so no terminating zero is guaranteed: "Hello" in 5 bytes has
// none, in 8 it gets three.
TagMapBuilder& TagMapBuilder::Text(uint32_t id, const std::string& text, uint32_t blockSize) {
    std::vector<uint8_t> bytes(blockSize, 0);
    std::memcpy(bytes.data(), text.data(), text.size() < blockSize ? text.size() : blockSize);
    return Block(id, std::move(bytes));
}

// The caller owns data and must keep it alive; any builder-owned bytes for the id are dropped.
TagMapBuilder& TagMapBuilder::RawBlock(uint32_t id, uint32_t size, void* data) {
    mBlocks.erase(id);
    mMap[id] = Nv::IC::CTag{Nv::IC::kTagKindData, size, data};
    return *this;
}

TagMapBuilder& TagMapBuilder::Remove(uint32_t id) {
    mMap.erase(id);
    mBlocks.erase(id);
    return *this;
}

TagMapBuilder& TagMapBuilder::Geometry(uint32_t frameWidth, uint32_t frameHeight, uint32_t activeLeft,
                                       uint32_t activeTop, uint32_t activeWidth, uint32_t activeHeight) {
    // Ids 264 to 269 in order: frame width, frame height, active left, active top, active width,
    // active height.
    return Value(264, frameWidth)
        .Value(265, frameHeight)
        .Value(266, activeLeft)
        .Value(267, activeTop)
        .Value(268, activeWidth)
        .Value(269, activeHeight);
}

}  // namespace ostrel_test
