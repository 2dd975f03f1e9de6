#pragma once
// Writes XRQ capture-format data for tests, straight from the format
// description and independently of the library's reader:
//  - the 12-byte capture header ("IIII" or "MMMM", layout magic, offset of the
//    first tag directory) followed by one tag directory per frame, chained by
//    their next-directory offsets, and the data blocks of the entries;
//  - the 156-byte fixed-layout "RawH" header with optional image and
//    calibration data behind it;
//  - scrambled plain image data (both variants).
// Every offset written counts from the start of the built block, so a block
// can be embedded at any capture base (behind padding, in a MakerNote, in a
// package entry) without change.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel_test {

// Layout magics, compared as words after byte-order conversion.
constexpr uint32_t kXrqMagicRawT = 0x52617754;  // 'RawT'
constexpr uint32_t kXrqMagicRawB = 0x52617742;  // 'RawB'
constexpr uint32_t kXrqMagicRawC = 0x52617743;  // 'RawC'
constexpr uint32_t kXrqMagicRawH = 0x52617748;  // 'RawH'

struct XrqFile {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> directoryOffsets;        // one per frame
    std::vector<std::vector<uint32_t>> valueWords;  // per frame, per entry: the last word as written
};

class XrqWriter {
public:
    explicit XrqWriter(bool bigEndian = false, uint32_t magic = kXrqMagicRawT);

    // Entries of frame `frame` (0 = first directory, 1 = second, ...), in the
    // order they are added. Scalars have element size 4 and data size 4.
    XrqWriter& Scalar(uint32_t tag, uint32_t value, int frame = 0);
    XrqWriter& Float(uint32_t tag, float value, int frame = 0);
    // Data tags: the block is stored behind the directories and the entry's
    // last word is its offset. Words are written in the file's byte order.
    XrqWriter& Bytes(uint32_t tag, const std::vector<uint8_t>& bytes, int frame = 0);
    XrqWriter& Text(uint32_t tag, const std::string& text, uint32_t size, int frame = 0);
    XrqWriter& Words16(uint32_t tag, const std::vector<uint16_t>& words, int frame = 0);
    XrqWriter& Words32(uint32_t tag, const std::vector<uint32_t>& words, int frame = 0);
    XrqWriter& Floats(uint32_t tag, const std::vector<float>& values, int frame = 0);
    // A block of bytes already in file order, with any element size.
    XrqWriter& Block(uint32_t tag, uint32_t elementSize, const std::vector<uint8_t>& fileBytes, int frame = 0);
    // An entry written exactly as given, with no data block.
    XrqWriter& Raw(uint32_t tag, uint32_t elementSize, uint32_t dataSize, uint32_t value, int frame = 0);

    // Deliberate damage for refusal tests.
    XrqWriter& Mark(const std::string& fourBytes);
    XrqWriter& FirstDirectoryOffset(uint32_t offset);
    XrqWriter& DeclaredCount(int frame, int32_t count);
    XrqWriter& NextOffset(int frame, uint32_t offset);

    XrqFile Build() const;

private:
    struct Entry {
        uint32_t tag, elementSize, dataSize, value;
        bool hasBlock;
        std::vector<uint8_t> block;
    };
    struct Directory {
        std::vector<Entry> entries;
        bool countSet = false;
        int32_t count = 0;
        bool nextSet = false;
        uint32_t next = 0;
    };
    Directory& Frame(int frame);
    XrqWriter& AddBlock(uint32_t tag, uint32_t elementSize, std::vector<uint8_t> block, int frame);

    bool mBig;
    uint32_t mMagic;
    std::string mMark;
    bool mFirstSet = false;
    uint32_t mFirst = 0;
    std::vector<Directory> mDirs;
};

// The fields of the fixed-layout header, in host order.
struct RawHFields {
    uint32_t orientation = 0;        // at 12
    uint32_t integrationTime = 0;    // at 16
    char serial[16] = {};            // at 20
    uint32_t sensorType = 0;         // at 36
    uint32_t baseIso = 0;            // at 40
    uint32_t captureIso = 0;         // at 44
    float matrix[9] = {};            // at 48
    float grayNorm[3] = {};          // at 84
    uint32_t frameWidth = 0;         // at 96
    uint32_t frameHeight = 0;        // at 100
    uint32_t activeLeft = 0;         // at 104
    uint32_t activeTop = 0;          // at 108
    uint32_t activeWidth = 0;        // at 112
    uint32_t activeHeight = 0;       // at 116
    uint32_t scramble = 0;           // at 120
    uint32_t imageDataOffset = 0;    // at 124
    uint32_t imageDataSize = 0;      // at 128
    uint32_t calibDataOffset = 0;    // at 132
    uint32_t calibDataSize = 0;      // at 136
    uint32_t timeStamp = 0;          // at 148
    uint32_t captureNumber = 0;      // at 152
};

constexpr uint32_t kRawHSize = 156;

// The 156-byte header, then `imageData` and `calibData` when given (their
// offsets and sizes then replace the ones in `fields`).
std::vector<uint8_t> BuildRawH(RawHFields fields, bool bigEndian, const std::vector<uint8_t>& imageData = {},
                               const std::vector<uint8_t>& calibData = {});

// Scrambles plain 16-bit samples into their stored file bytes: pairs of
// samples form a 32-bit unit in file order (first sample low in a
// little-endian file, high in a big-endian one), bit i of the two halves is
// exchanged for every i set in the variant's mask (0x5AA5 standard, 0xC33C
// alternate), the unit is XORed with `key` and written in file order. An odd
// last sample is written as it is.
std::vector<uint8_t> ScrambleSamples(const std::vector<uint16_t>& samples, uint32_t key, bool bigEndian,
                                     bool alternate);

}  // namespace ostrel_test
