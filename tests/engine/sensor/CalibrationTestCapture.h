#pragma once
// A capture for the calibration tests: a tag map with sensor type 27, the
// frame geometry, clamp tables as asked, and a calibration block (unless
// NoBlock is asked for) whose gain tables are given in the decoded unit
// (8192 = 1.0).
#include "engine/sensor/RawImageRep.h"
#include "engine/sensor/RawImageRepFactory.h"
#include "support/CalibrationBlockBuilder.h"
#include "support/TagMapBuilder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sensor_test {

using ostrel_test::TableGeometry;

class TestCapture {
public:
    TestCapture(uint32_t frameWidth, uint32_t frameHeight, uint32_t left, uint32_t top, uint32_t width,
                uint32_t height)
        : frameWidth(frameWidth), frameHeight(frameHeight) {
        tags.Value(259, 27).Geometry(frameWidth, frameHeight, left, top, width, height);
    }
    TestCapture(const TestCapture&) = delete;
    TestCapture& operator=(const TestCapture&) = delete;

    // A clamp table of two values per frame row (543: one) or per column.
    std::vector<int16_t>& Clamp(uint32_t tag, int16_t fill = 0) {
        const bool perColumn = tag == 549 || tag == 600 || tag == 618;
        const uint32_t n = tag == 543 ? frameHeight : 2 * (perColumn ? frameWidth : frameHeight);
        clamp[tag].assign(n, fill);
        return clamp[tag];
    }

    // Gain tables; cells in the decoded unit. u16 tables hold up to 16383,
    // 1025 (floats) up to 32767.
    TestCapture& Pair1035(const TableGeometry& g, const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
        block.Entry(1035, ostrel_test::CalibrationBlockBuilder::GainTablePair(g, File(a), File(b)));
        hasBlock = true;
        return *this;
    }
    TestCapture& Table1040(const TableGeometry& g, const std::vector<uint16_t>& cells) {
        block.Entry(1040, ostrel_test::CalibrationBlockBuilder::GainTableU16(g, File(cells)));
        hasBlock = true;
        return *this;
    }
    TestCapture& Table1046(const TableGeometry& g, const std::vector<uint16_t>& cells) {
        block.Entry(1046, ostrel_test::CalibrationBlockBuilder::GainTableU16(g, File(cells)));
        hasBlock = true;
        return *this;
    }
    TestCapture& Table1025(const TableGeometry& g, const std::vector<uint16_t>& cells) {
        std::vector<float> f;
        for (uint16_t c : cells) f.push_back(float(c) / 8192.0f);
        block.Entry(1025, ostrel_test::CalibrationBlockBuilder::GainTableFloat(g, f));
        hasBlock = true;
        return *this;
    }
    TestCapture& NoBlock() {
        hasBlock = false;
        return *this;
    }
    TestCapture& Record(uint16_t tag, const ostrel_test::Bytes& record) {
        block.Entry(tag, record);
        hasBlock = true;
        return *this;
    }

    // The representation; the map is completed on the first call.
    std::shared_ptr<Nv::IC::CRawImageRep> Rep() {
        if (!built) {
            for (auto& [tag, values] : clamp) tags.Shorts(tag, values);
            if (hasBlock) tags.Block(272, block.Build());
            built = true;
        }
        return Nv::IC::CRawImageRepFactory(tags.Map());
    }

    uint32_t frameWidth, frameHeight;
    ostrel_test::TagMapBuilder tags;
    ostrel_test::CalibrationBlockBuilder block;
    std::map<uint32_t, std::vector<int16_t>> clamp;
    bool hasBlock = true;
    bool built = false;

private:
    static std::vector<uint16_t> File(const std::vector<uint16_t>& cells) {
        std::vector<uint16_t> f;
        for (uint16_t c : cells) f.push_back(uint16_t(c * 4));  // u16 cells: 32768 = 1.0
        return f;
    }
};

}  // namespace sensor_test
