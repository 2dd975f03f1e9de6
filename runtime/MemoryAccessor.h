#pragma once
// A byte source over a memory block owned by the client. The
// accessor neither copies nor frees the block. Failures return false and
// leave the position unchanged.
#include "runtime/DataAccessor.h"

class MemoryAccessor : public DataAccessor {
public:
    // Position 0, size = size.
    MemoryAccessor(void* block, uint32_t size);
    ~MemoryAccessor() override;

    bool Read(void* buffer, uint32_t n) override;
    bool Write(void* buffer, uint32_t n) override;
    bool SetOffset(int32_t offset) override;
    void* GetZeroCopy(uint32_t n) override;
    DataAccessor* Clone() override;  // same block and size, position 0

    void* GetBlock() const { return m_Block; }

private:
    // True when n bytes from the position lie inside the block (no wrap).
    bool Fits(uint32_t n) const { return m_Position <= m_Size && n <= m_Size - m_Position; }

    unsigned char* m_Block = nullptr;
};
