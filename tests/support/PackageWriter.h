#pragma once
// Test writers for the raw forms that are not TIFF-structured:
//  - a package: a ZIP archive (local headers, central directory, end record)
//    whose entries are stored uncompressed; the raw container is the entry
//    named "0.XRQ". Written from the ZIP application note alone.
//  - the headerless form: the frame width and height as little-endian 16-bit
//    words, then the samples as little-endian 16-bit values from byte 4.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel_test {

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> data;  // written as given, whatever the method says
    uint16_t method = 0;        // 0 stored; any other value is only recorded
    std::vector<uint8_t> extra;  // the local header's extra field
    // Written instead of the real sizes (both compressed and uncompressed)
    // in the local header, for corrupt archives.
    std::optional<uint32_t> declaredSize;
};

class PackageWriter {
public:
    PackageWriter& Add(ZipEntry entry);
    PackageWriter& Add(const std::string& name, std::vector<uint8_t> data);

    // The archive. `dataOffsets` receives where each entry's data begins.
    std::vector<uint8_t> Write(std::vector<size_t>* dataOffsets = nullptr) const;

private:
    std::vector<ZipEntry> mEntries;
};

// A package holding `container` as "0.XRQ", after a small stored entry
// "meta.txt", as a package reader meets it.
std::vector<uint8_t> MakePackage(const std::vector<uint8_t>& container, size_t* containerOffset = nullptr);

// The headerless form of a frame of width x height samples.
std::vector<uint8_t> MakeHeaderless(uint16_t width, uint16_t height, const std::vector<uint16_t>& samples);

// The ZIP (IEEE 802.3) CRC-32 of the data.
uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace ostrel_test
