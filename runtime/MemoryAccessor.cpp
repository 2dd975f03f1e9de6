#include "runtime/MemoryAccessor.h"

#include <cstring>

MemoryAccessor::MemoryAccessor(void* block, uint32_t size) : m_Block(static_cast<unsigned char*>(block)) {
    m_Position = 0;
    m_Size = size;
}

MemoryAccessor::~MemoryAccessor() = default;  // the block belongs to the client

// Bound tests compare n with size - position: "position + n > size" in 32-bit
// arithmetic would wrap for large n and let the copy run past the block.

bool MemoryAccessor::Read(void* buffer, uint32_t n) {
    if (!Fits(n)) return false;
    if (n != 0) {
        if (!m_Block || !buffer) return false;
        std::memmove(buffer, m_Block + m_Position, n);  // the areas may overlap
    }
    m_Position += n;
    return true;
}

bool MemoryAccessor::Write(void* buffer, uint32_t n) {
    if (!Fits(n)) return false;
    if (n != 0) {
        if (!m_Block || !buffer) return false;
        std::memmove(m_Block + m_Position, buffer, n);
    }
    m_Position += n;
    return true;
}

bool MemoryAccessor::SetOffset(int32_t offset) {
    if (offset >= 0) {
        if (static_cast<uint32_t>(offset) >= m_Size) return false;
        m_Position = static_cast<uint32_t>(offset);
    } else {
        // |offset| without overflow for INT32_MIN.
        const uint32_t back = static_cast<uint32_t>(-static_cast<int64_t>(offset));
        if (back >= m_Size) return false;
        m_Position = m_Size - back;
    }
    return true;
}

void* MemoryAccessor::GetZeroCopy(uint32_t n) {
    if (!m_Block || !Fits(n)) return nullptr;
    void* p = m_Block + m_Position;
    m_Position += n;
    return p;
}

DataAccessor* MemoryAccessor::Clone() { return new MemoryAccessor(m_Block, m_Size); }
