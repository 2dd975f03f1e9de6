// Test writer for XRQ capture-format data; see XrqWriter.h.
#include "support/XrqWriter.h"

#include "support/ByteWriter.h"

#include <algorithm>
#include <cstring>

namespace ostrel_test {

XrqWriter::XrqWriter(bool bigEndian, uint32_t magic)
    : mBig(bigEndian), mMagic(magic), mMark(bigEndian ? "MMMM" : "IIII") {}

XrqWriter::Directory& XrqWriter::Frame(int frame) {
    // Naming a frame grows the list up to that index, so `Frame(2)` on an empty writer creates
    // directories 0 and 1 as well, and they are written with zero entries.
    if (mDirs.size() <= static_cast<size_t>(frame)) mDirs.resize(frame + 1);
    return mDirs[frame];
}

XrqWriter& XrqWriter::Raw(uint32_t tag, uint32_t elementSize, uint32_t dataSize, uint32_t value, int frame) {
    // No block is attached, so `Build` writes `value` as the entry's last word unchanged, and
    // `dataSize` may claim any size.
    Frame(frame).entries.push_back(Entry{tag, elementSize, dataSize, value, false, {}});
    return *this;
}

XrqWriter& XrqWriter::Scalar(uint32_t tag, uint32_t value, int frame) { return Raw(tag, 4, 4, value, frame); }

XrqWriter& XrqWriter::Float(uint32_t tag, float value, int frame) {
    uint32_t bits;
    // The float's bit pattern is copied into a word, so it is written in the file's byte order
    // like any other scalar.
    std::memcpy(&bits, &value, 4);
    return Raw(tag, 4, 4, bits, frame);
}

XrqWriter& XrqWriter::AddBlock(uint32_t tag, uint32_t elementSize, std::vector<uint8_t> block, int frame) {
    const uint32_t size = static_cast<uint32_t>(block.size());
    // The data size is the block's byte length, whatever the element size; the offset word is
    // filled in by `Build`.
    Frame(frame).entries.push_back(Entry{tag, elementSize, size, 0, true, std::move(block)});
    return *this;
}

XrqWriter& XrqWriter::Block(uint32_t tag, uint32_t elementSize, const std::vector<uint8_t>& fileBytes, int frame) {
    return AddBlock(tag, elementSize, fileBytes, frame);
}

XrqWriter& XrqWriter::Bytes(uint32_t tag, const std::vector<uint8_t>& bytes, int frame) {
    return AddBlock(tag, 1, bytes, frame);
}

XrqWriter& XrqWriter::Text(uint32_t tag, const std::string& text, uint32_t size, int frame) {
    // The text is zero-padded or cut to exactly `size` bytes, so "AB" with size 4 gives 'A' 'B' 0
    // 0, and text of `size` bytes or more has no terminating zero.
    std::vector<uint8_t> block(size, 0);
    std::memcpy(block.data(), text.data(), std::min<size_t>(text.size(), size));
    return AddBlock(tag, 1, std::move(block), frame);
}

XrqWriter& XrqWriter::Words16(uint32_t tag, const std::vector<uint16_t>& words, int frame) {
    // Words are converted to the file's byte order here, before they are stored, so `Build` copies
    // every block as raw bytes.
    ByteWriter w(mBig);
    for (uint16_t v : words) w.U16(v);
    return AddBlock(tag, 2, w.Take(), frame);
}

XrqWriter& XrqWriter::Words32(uint32_t tag, const std::vector<uint32_t>& words, int frame) {
    ByteWriter w(mBig);
    for (uint32_t v : words) w.U32(v);
    return AddBlock(tag, 4, w.Take(), frame);
}

XrqWriter& XrqWriter::Floats(uint32_t tag, const std::vector<float>& values, int frame) {
    ByteWriter w(mBig);
    for (float v : values) w.F32(v);
    return AddBlock(tag, 4, w.Take(), frame);
}

XrqWriter& XrqWriter::Mark(const std::string& fourBytes) {
    mMark = fourBytes;
    // The mark is cut or zero-padded to four bytes, so the header keeps its 12-byte length.
    mMark.resize(4, '\0');
    return *this;
}

XrqWriter& XrqWriter::FirstDirectoryOffset(uint32_t offset) {
    mFirstSet = true;
    mFirst = offset;
    return *this;
}

XrqWriter& XrqWriter::DeclaredCount(int frame, int32_t count) {
    Directory& d = Frame(frame);
    d.countSet = true;
    d.count = count;
    return *this;
}

XrqWriter& XrqWriter::NextOffset(int frame, uint32_t offset) {
    Directory& d = Frame(frame);
    d.nextSet = true;
    d.next = offset;
    return *this;
}

// The first pass assigns every offset and the second writes the bytes. Each directory takes 8
// bytes plus 16 per entry, so with frames of 2 and 1 entries the directories lie at 12 and 52, and
// the blocks start at 76.
XrqFile XrqWriter::Build() const {
    XrqFile file;
    // Directories directly behind the header, then every data block, each
    // starting on a 4-byte boundary.
    uint32_t pos = 12;
    for (const Directory& d : mDirs) {
        file.directoryOffsets.push_back(pos);
        pos += 8 + 16 * static_cast<uint32_t>(d.entries.size());
    }
    for (const Directory& d : mDirs) {
        std::vector<uint32_t> words;
        for (const Entry& e : d.entries) {
            if (e.hasBlock) {
                words.push_back(pos);
                // Sizes are rounded up to a multiple of 4, so 5 becomes 8. This matches `Align(4)`
                // in the writing pass, which keeps the recorded offsets and the actual block
                // positions equal.
                pos += (e.dataSize + 3) & ~3u;
            } else {
                words.push_back(e.value);
            }
        }
        file.valueWords.push_back(std::move(words));
    }

    ByteWriter w(mBig);
    // With no directories and no override, the first-directory offset is 0.
    w.Text(mMark).U32(mMagic).U32(mFirstSet ? mFirst : (mDirs.empty() ? 0 : file.directoryOffsets[0]));
    for (size_t i = 0; i < mDirs.size(); ++i) {
        const Directory& d = mDirs[i];
        // Each directory points to the next one, and the last one holds 0 unless `NextOffset` set
        // a value.
        const uint32_t next = d.nextSet ? d.next : (i + 1 < mDirs.size() ? file.directoryOffsets[i + 1] : 0);
        w.S32(d.countSet ? d.count : static_cast<int32_t>(d.entries.size())).U32(next);
        for (size_t k = 0; k < d.entries.size(); ++k) {
            const Entry& e = d.entries[k];
            w.U32(e.tag).U32(e.elementSize).U32(e.dataSize).U32(file.valueWords[i][k]);
        }
    }
    // Blocks follow in the same frame and entry order as the offset pass. Because the header and
    // the directories are multiples of 4 bytes long, the first block already starts aligned.
    for (const Directory& d : mDirs)
        for (const Entry& e : d.entries)
            if (e.hasBlock) w.Raw(e.block).Align(4);
    file.bytes = w.Take();
    return file;
}

std::vector<uint8_t> BuildRawH(RawHFields f, bool bigEndian, const std::vector<uint8_t>& imageData,
                               const std::vector<uint8_t>& calibData) {
    if (!imageData.empty()) {
        // The image data sits right behind the 156-byte header, and the calibration data follows
        // the image data.
        f.imageDataOffset = kRawHSize;
        f.imageDataSize = static_cast<uint32_t>(imageData.size());
    }
    if (!calibData.empty()) {
        // This offset adds the image size even when no image is given, so calibration data alone
        // lands at 156.
        f.calibDataOffset = kRawHSize + static_cast<uint32_t>(imageData.size());
        f.calibDataSize = static_cast<uint32_t>(calibData.size());
    }
    ByteWriter w(bigEndian);
    w.Text(bigEndian ? "MMMM" : "IIII").U32(kXrqMagicRawH).U32(0);        // 0..11
    w.U32(f.orientation).U32(f.integrationTime);                          // 12, 16
    w.Raw(f.serial, sizeof f.serial);                                     // 20
    w.U32(f.sensorType).U32(f.baseIso).U32(f.captureIso);                 // 36, 40, 44
    for (float m : f.matrix) w.F32(m);                                    // 48
    for (float g : f.grayNorm) w.F32(g);                                  // 84
    w.U32(f.frameWidth).U32(f.frameHeight);                               // 96, 100
    w.U32(f.activeLeft).U32(f.activeTop).U32(f.activeWidth).U32(f.activeHeight);  // 104..116
    w.U32(f.scramble);                                                    // 120
    w.U32(f.imageDataOffset).U32(f.imageDataSize);                        // 124, 128
    w.U32(f.calibDataOffset).U32(f.calibDataSize);                        // 132, 136
    // Bytes 140 to 147 are written as zeros.
    w.Zeros(8);                                                           // 140..147 unused
    w.U32(f.timeStamp).U32(f.captureNumber);                              // 148, 152
    // The data is appended with no padding, so the result is exactly 156 + image size +
    // calibration size bytes long.
    w.Raw(imageData).Raw(calibData);
    return w.Take();
}

std::vector<uint8_t> ScrambleSamples(const std::vector<uint16_t>& samples, uint32_t key, bool bigEndian,
                                     bool alternate) {
    const uint32_t mask = alternate ? 0xC33Cu : 0x5AA5u;
    ByteWriter w(bigEndian);
    size_t i = 0;
    for (; i + 1 < samples.size(); i += 2) {
        const uint32_t first = samples[i], second = samples[i + 1];
        uint32_t hi = bigEndian ? first : second;
        uint32_t lo = bigEndian ? second : first;
        // The XOR flips, in both halves, the masked bits where the halves differ, which swaps
        // them. For example, with mask 0x5AA5 in a little-endian file, samples 1 then 0 give lo =
        // 1 and hi = 0; bit 0 is masked, so the halves become lo = 0 and hi = 1, and the unit is
        // 0x00010000 before the XOR with `key`.
        const uint32_t swapped = (hi ^ lo) & mask;  // exchange the masked bits
        hi ^= swapped;
        lo ^= swapped;
        w.U32(((hi << 16) | lo) ^ key);
    }
    // An odd last sample is written as 16 bits, with neither the bit exchange nor the key applied.
    if (i < samples.size()) w.U16(samples[i]);
    return w.Take();
}

}  // namespace ostrel_test
