// Black-clamp and line-gain tables handed out by the container reader; the
// table formats and the combined layout are in ClampTable.h.
#include "container/CaptureFile.h"

#include "container/ClampTable.h"
#include "container/LineGainTable.h"
#include "runtime/DataAccessor.h"

namespace {

// Copies the eight clamp-table sizes from the reader's frame information into the record the
// ClampTable helpers take, so that the size query and the read below work from the same values.
ClampTableSizes SizesOf(const CaptureFile& f) {
    ClampTableSizes s;
    s.m_BlackClampTableSize = f.m_BlackClampTableSize;
    s.m_HSplitBlackClampTableSize = f.m_HSplitBlackClampTableSize;
    s.m_VSplitBlackClampTableSize = f.m_VSplitBlackClampTableSize;
    s.m_HSplitBlackClampTableX16Size = f.m_HSplitBlackClampTableX16Size;
    s.m_HAltrnBlackClampTableX16Size = f.m_HAltrnBlackClampTableX16Size;
    s.m_HAltrnBlackClampTableX16Size2 = f.m_HAltrnBlackClampTableX16Size2;
    s.m_VSplitBlackClampTableX16Size = f.m_VSplitBlackClampTableX16Size;
    s.m_VAltrnBlackClampTableX16Size = f.m_VAltrnBlackClampTableX16Size;
    return s;
}

}  // namespace

// The combined size is computed in 64 bits. A total that does not fit 32 bits is answered as 0,
// the same answer as a capture with no table.
unsigned CaptureFile::GetCombinedClampTableSize(unsigned int& kind) {
    const uint64_t size = CombinedClampTableSize(SizesOf(*this), kind);
    return size > UINT32_MAX ? 0 : static_cast<unsigned>(size);
}

bool CaptureFile::GetClampTable(short* buffer, unsigned int size, unsigned int kind) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!m_Accessor) return false;
    // Reads one tag's bytes from the directory of frame 0 or 1. A request for frame 1 on a capture
    // without a second frame fails here, before the second directory is consulted.
    const auto read = [this](uint32_t tag, int frame, int16_t* dst, uint32_t bytes) {
        if (frame == 1 && !HasSecondFrame()) return false;
        return m_CaptureFormat[frame]->GetTagData(*m_Accessor, tag, reinterpret_cast<unsigned char*>(dst),
                                                  static_cast<int>(bytes));
    };
    // The read lock is held across every tag read of the combined table, so no other thread can
    // move the shared read position between them.
    return ReadCombinedClampTable(buffer, size, kind, SizesOf(*this), m_FrameWidth, m_FrameHeight, read);
}

bool CaptureFile::GetLineGainTable(unsigned short* buffer, unsigned int size) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    // The size must equal the stored table size exactly.
    if (!buffer || !m_Accessor || size != m_LineGainTableSize) return false;
    // A table that does not hold one gain per row would be indexed past its end.
    if (!LineGainTableFitsFrame(size, m_FrameHeight)) return false;
    // The line-gain table is always read from the first frame's directory, tag 608.
    return m_CaptureFormat[0]->GetTagData(*m_Accessor, 608, reinterpret_cast<unsigned char*>(buffer),
                                          static_cast<int>(size));
}
