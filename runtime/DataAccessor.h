#pragma once
// The byte-source interface through which every raw file is read.
//
// A source has a position and a size (unsigned 32-bit). Failures differ by
// kind and callers must handle both: a MemoryAccessor returns false and stays
// where it was; a FileAccessor throws std::runtime_error (std::system_error
// from its constructor). A source is used by one thread at a time; parallel
// readers each use their own Clone().
#include <cstdint>

class DataAccessor {
public:
    DataAccessor() = default;
    virtual ~DataAccessor();
    DataAccessor(const DataAccessor&) = delete;
    DataAccessor& operator=(const DataAccessor&) = delete;

    // True when n bytes were copied into buffer; the position advances by n.
    virtual bool Read(void* buffer, uint32_t n) = 0;
    // True when n bytes were stored; the position advances by n.
    virtual bool Write(void* buffer, uint32_t n) = 0;
    // offset >= 0 counts from the start, a negative offset back from the end.
    virtual bool SetOffset(int32_t offset) = 0;
    // n bytes at the position inside the source (advancing the position), or
    // null when the source cannot lend them.
    virtual void* GetZeroCopy(uint32_t n) = 0;
    // A new, independent source over the same data at position 0; the caller
    // owns it (delete through this interface).
    virtual DataAccessor* Clone() = 0;

    uint32_t GetPosition() const { return m_Position; }
    uint32_t GetSize() const { return m_Size; }

protected:
    uint32_t m_Position = 0;
    uint32_t m_Size = 0;
};
