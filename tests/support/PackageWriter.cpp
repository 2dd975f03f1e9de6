/*
 * Builds ZIP-layout archives byte by byte for tests. Write emits each entry's local header, name,
 * extra field and data exactly as given, with no compression whatever the method says. It then
 * adds a central directory pointing back at the recorded header offsets, and an end record. CRCs
 * always cover the real data, while declaredSize can override the sizes written in both headers.
 * MakePackage wraps a container as a second entry and reports where its bytes start.
 */
#include "support/PackageWriter.h"

#include "support/ByteWriter.h"

namespace ostrel_test {

namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr uint32_t kEndRecordSignature = 0x06054B50;
constexpr uint16_t kVersionNeeded = 20;
// A fixed modification stamp (2024-01-01 00:00) keeps the output reproducible.
constexpr uint16_t kDosTime = 0;
// DOS dates pack year - 1980 into bits 9 and up, the month into bits 5..8 and the day into bits
// 0..4.
constexpr uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

}  // namespace

// The reflected CRC-32 with polynomial 0xEDB88320 starts from all ones and is inverted at the end.
// 0u - (crc & 1) is all ones only when the low bit is set, so the polynomial is XORed in only
// then.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

PackageWriter& PackageWriter::Add(ZipEntry entry) {
    mEntries.push_back(std::move(entry));
    return *this;
}

PackageWriter& PackageWriter::Add(const std::string& name, std::vector<uint8_t> data) {
    ZipEntry e;
    e.name = name;
    e.data = std::move(data);
    return Add(std::move(e));
}

// dataOffsets receives where each entry's data starts. The compressed and uncompressed sizes are
// written equal.
std::vector<uint8_t> PackageWriter::Write(std::vector<size_t>* dataOffsets) const {
    ByteWriter w(false);
    std::vector<uint32_t> headerOffsets, crcs;
    if (dataOffsets) dataOffsets->clear();
    for (const auto& e : mEntries) {
        const uint32_t crc = Crc32(e.data.data(), e.data.size());
        const uint32_t size = e.declaredSize.value_or(static_cast<uint32_t>(e.data.size()));
        headerOffsets.push_back(static_cast<uint32_t>(w.Size()));
        crcs.push_back(crc);
        w.U32(kLocalHeaderSignature).U16(kVersionNeeded).U16(0).U16(e.method).U16(kDosTime).U16(kDosDate);
        w.U32(crc).U32(size).U32(size);
        w.U16(static_cast<uint16_t>(e.name.size())).U16(static_cast<uint16_t>(e.extra.size()));
        w.Text(e.name).Raw(e.extra);
        if (dataOffsets) dataOffsets->push_back(w.Size());
        w.Raw(e.data);
    }
    const auto centralStart = static_cast<uint32_t>(w.Size());
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const auto& e = mEntries[i];
        const uint32_t size = e.declaredSize.value_or(static_cast<uint32_t>(e.data.size()));
        w.U32(kCentralHeaderSignature).U16(kVersionNeeded).U16(kVersionNeeded).U16(0).U16(e.method);
        w.U16(kDosTime).U16(kDosDate).U32(crcs[i]).U32(size).U32(size);
        // The central record gives an extra length of 0 even when the local header carries an
        // extra field.
        w.U16(static_cast<uint16_t>(e.name.size())).U16(0).U16(0);  // name, extra, comment lengths
        w.U16(0).U16(0).U32(0);                                      // disk, internal, external attributes
        w.U32(headerOffsets[i]).Text(e.name);
    }
    const auto centralSize = static_cast<uint32_t>(w.Size()) - centralStart;
    const auto count = static_cast<uint16_t>(mEntries.size());
    // Both entry counts, on this disk and in total, equal the entry count, and the disk numbers
    // are 0.
    w.U32(kEndRecordSignature).U16(0).U16(0).U16(count).U16(count);
    w.U32(centralSize).U32(centralStart).U16(0);
    return w.Take();
}

std::vector<uint8_t> MakePackage(const std::vector<uint8_t>& container, size_t* containerOffset) {
    const std::string note = "raw capture package\n";
    PackageWriter p;
    p.Add("meta.txt", std::vector<uint8_t>(note.begin(), note.end()));
    p.Add("0.XRQ", container);
    std::vector<size_t> offsets;
    auto bytes = p.Write(&offsets);
    // The container is the second entry, so offsets[1] is the position of its first byte within
    // the archive.
    if (containerOffset) *containerOffset = offsets[1];
    return bytes;
}

// Writes width, height and then the samples as 16-bit fields, with no check that the sample count
// equals width x height.
std::vector<uint8_t> MakeHeaderless(uint16_t width, uint16_t height, const std::vector<uint16_t>& samples) {
    ByteWriter w(false);
    w.U16(width).U16(height);
    for (uint16_t s : samples) w.U16(s);
    return w.Take();
}

}  // namespace ostrel_test
