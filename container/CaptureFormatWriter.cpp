// The writer half of CaptureFormat and its debug print. Everything written is
// little-endian, matching the "IIII" mark of WriteHeader.
#include "container/CaptureFormat.h"

#include "container/CaptureTagTable.h"
#include "runtime/DataAccessor.h"

#include <cstdio>
#include <cstring>

namespace {

// Writes the least significant byte first, whatever the host's order.
void StoreLE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void StoreEntry(unsigned char* p, const RawCaptureTag& e) {
    StoreLE32(p, e.tag);
    StoreLE32(p + 4, e.elementSize);
    StoreLE32(p + 8, e.dataSize);
    StoreLE32(p + 12, e.value);
}

// The first-directory offset WriteHeader leaves for the caller to patch.
constexpr uint32_t kUnsetDirectoryOffset = 0x0bad0bad;

}  // namespace

// Clears the entries and sets the order to little-endian, so later writes and GetTagData treat
// this object as an "IIII" directory.
bool CaptureFormat::WriteHeader(DataAccessor& target, unsigned value) {
    m_TagCount = 0;
    m_NextDirectory = 0;
    m_BigEndian = false;
    std::memcpy(m_Header, "IIII", 4);
    StoreLE32(m_Header + 4, value);
    // m_Header keeps exactly the bytes written, so GetHeader returns them.
    StoreLE32(m_Header + 8, kUnsetDirectoryOffset);
    unsigned char bytes[kHeaderSize];
    std::memcpy(bytes, m_Header, sizeof bytes);
    return target.Write(bytes, sizeof bytes);
}

bool CaptureFormat::WriteTagDirectory(DataAccessor& target) const {
    unsigned char head[8];
    StoreLE32(head, m_TagCount);
    StoreLE32(head + 4, m_NextDirectory);
    if (!target.Write(head, sizeof head)) return false;
    // At most 200 entries of 16 bytes each, so 3200 bytes are always enough.
    unsigned char entries[16 * kMaxTags];
    // Entries are written in stored order, unlike BuildTagBuffer.
    for (unsigned i = 0; i < m_TagCount; ++i) StoreEntry(entries + 16 * i, m_Tags[i]);
    return target.Write(entries, 16 * m_TagCount);
}

std::unique_ptr<unsigned char[]> CaptureFormat::BuildTagBuffer(unsigned& size) const {
    size = 8 + 16 * m_TagCount;
    std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
    StoreLE32(block.get(), m_TagCount);
    StoreLE32(block.get() + 4, 0);
    // Reverses the order, so the entry added last comes first in the block. The next offset is
    // written as 0 whatever m_NextDirectory holds. For example, three tags give a size of 8 + 48 =
    // 56.
    for (unsigned i = 0; i < m_TagCount; ++i) StoreEntry(block.get() + 8 + 16 * i, m_Tags[m_TagCount - 1 - i]);
    return block;
}

void print_capture_format(CaptureFormat* format) {
    if (!format) return;
    const RawCaptureTag* tags = format->GetTags();
    for (unsigned i = 0; i < format->GetTagCount(); ++i) {
        const RawCaptureTag& e = tags[i];
        std::printf("%s", CaptureTagName(e.tag));
        // Tag 271 prints its data size; 617 and 1024 print their value word as float bits; 620
        // prints it as a signed integer.
        if (e.tag == 271) {
            std::printf(" %d ", static_cast<int>(e.dataSize));
        } else if (e.tag == 617 || e.tag == 1024) {
            float f;
            std::memcpy(&f, &e.value, sizeof f);
            std::printf(" %f ", static_cast<double>(f));
        } else if (e.tag == 620) {
            std::printf(" %d ", static_cast<int>(e.value));
        }
        std::printf("\n");
    }
}
