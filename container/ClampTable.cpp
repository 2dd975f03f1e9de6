// Combined black-clamp table: kind, layout, size checks and assembly; see
// ClampTable.h.
#include "container/ClampTable.h"

// Later tests override earlier ones, so the last present size in this order wins. For example,
// nonzero H-split and V-split sizes give 4. An H-alternating X16 size with no vertical X16 size
// gives 3.
unsigned ClampTableKind(const ClampTableSizes& s) {
    unsigned kind = 0;
    if (s.m_BlackClampTableSize) kind = 1;
    if (s.m_HSplitBlackClampTableSize) kind = 2;
    if (s.m_VSplitBlackClampTableSize) kind = 4;
    if (s.m_HSplitBlackClampTableX16Size) kind = 5;
    if (s.m_HAltrnBlackClampTableX16Size) {
        kind = s.m_VAltrnBlackClampTableX16Size ? 7 : s.m_VSplitBlackClampTableX16Size ? 6 : 3;
    }
    return kind;
}

ClampTableLayout ClampTableLayoutOf(const ClampTableSizes& s, unsigned kind) {
    using S = ClampTableShape;
    ClampTableLayout layout;
    // Parts are appended in order, and the reader fills the buffer in that same order.
    auto add = [&](uint32_t tag, int frame, uint32_t bytes, S shape) {
        layout.parts[layout.count++] = ClampTablePart{tag, frame, bytes, shape};
    };
    switch (kind) {
    case 1: add(kTagBlackClampTable, 0, s.m_BlackClampTableSize, S::OnePerRow); break;
    case 2: add(kTagHSplitBlackClampTable, 0, s.m_HSplitBlackClampTableSize, S::TwoPerRow); break;
    case 3: add(kTagHAltrnBlackClampTableX16, 0, s.m_HAltrnBlackClampTableX16Size, S::TwoPerRow); break;
    case 4:
        add(kTagHSplitBlackClampTable, 0, s.m_HSplitBlackClampTableSize, S::TwoPerRow);
        add(kTagVSplitBlackClampTable, 0, s.m_VSplitBlackClampTableSize, S::TwoPerColumn);
        break;
    case 5:
        add(kTagHSplitBlackClampTableX16, 0, s.m_HSplitBlackClampTableX16Size, S::TwoPerRow);
        add(kTagVSplitBlackClampTableX16, 0, s.m_VSplitBlackClampTableX16Size, S::TwoPerColumn);
        break;
    case 6:
        add(kTagHAltrnBlackClampTableX16, 0, s.m_HAltrnBlackClampTableX16Size, S::TwoPerRow);
        add(kTagVSplitBlackClampTableX16, 0, s.m_VSplitBlackClampTableX16Size, S::TwoPerColumn);
        break;
    case 7:
        add(kTagHAltrnBlackClampTableX16, 0, s.m_HAltrnBlackClampTableX16Size, S::TwoPerRow);
        add(kTagVAltrnBlackClampTableX16, 0, s.m_VAltrnBlackClampTableX16Size, S::TwoPerColumn);
        break;
    default: break;
    }
    // The second frame's alternating table goes behind everything the
    // consumers index, so the vertical part stays at 2H values.
    if ((kind == 3 || kind == 6 || kind == 7) && s.m_HAltrnBlackClampTableX16Size2)
        add(kTagHAltrnBlackClampTableX16, 1, s.m_HAltrnBlackClampTableX16Size2, S::TwoPerRow);
    return layout;
}

// Returns 0 and leaves `kind` untouched when no table is present.
uint64_t CombinedClampTableSize(const ClampTableSizes& sizes, unsigned& kind) {
    const unsigned found = ClampTableKind(sizes);
    if (found == 0) return 0;
    const ClampTableLayout layout = ClampTableLayoutOf(sizes, found);
    uint64_t total = 0;
    // For example, kind 4 on a 6000 × 4000 frame has parts of 16000 and 24000 bytes, a total of
    // 40000.
    for (int i = 0; i < layout.count; ++i) total += layout.parts[i].bytes;
    kind = found;
    return total;
}

// Every value is 2 bytes. OnePerRow holds one value per row, so 2H bytes; the two-value shapes
// need twice that along their own dimension.
uint64_t ClampTableShapeBytes(ClampTableShape shape, uint32_t frameWidth, uint32_t frameHeight) {
    switch (shape) {
    case ClampTableShape::OnePerRow: return 2 * uint64_t{frameHeight};
    case ClampTableShape::TwoPerRow: return 4 * uint64_t{frameHeight};
    case ClampTableShape::TwoPerColumn: return 4 * uint64_t{frameWidth};
    }
    return 0;
}

bool ClampTableFitsFrame(const ClampTableLayout& layout, uint32_t frameWidth, uint32_t frameHeight) {
    if (layout.count == 0 || frameWidth == 0 || frameHeight == 0) return false;
    for (int i = 0; i < layout.count; ++i) {
        const ClampTablePart& p = layout.parts[i];
        // Each part must match its shape exactly, including the second frame's table, which must
        // also be 4H bytes.
        if (p.bytes != ClampTableShapeBytes(p.shape, frameWidth, frameHeight)) return false;
    }
    return true;
}

// Counts only the frame-0 values that consumers index. The second frame's table lies beyond them
// and is not included.
uint64_t ClampTableRequiredValues(unsigned kind, uint32_t frameWidth, uint32_t frameHeight) {
    const uint64_t w = frameWidth, h = frameHeight;
    switch (kind) {
    case 1: return h;
    case 2:
    case 3: return 2 * h;
    case 4:
    case 5:
    case 6:
    case 7: return 2 * h + 2 * w;
    default: return 0;
    }
}

bool ReadCombinedClampTable(int16_t* buffer, uint64_t bufferBytes, unsigned kind, const ClampTableSizes& sizes,
                            uint32_t frameWidth, uint32_t frameHeight, const ClampTagReader& read) {
    if (!buffer || kind < 1 || kind > 7 || !read) return false;
    const ClampTableLayout layout = ClampTableLayoutOf(sizes, kind);
    if (!ClampTableFitsFrame(layout, frameWidth, frameHeight)) return false;
    uint64_t total = 0;
    for (int i = 0; i < layout.count; ++i) total += layout.parts[i].bytes;
    // The buffer must be exactly the sum of the parts, so the reads below can neither overrun it
    // nor leave a gap.
    if (total != bufferBytes) return false;

    uint64_t at = 0;  // in values
    for (int i = 0; i < layout.count; ++i) {
        const ClampTablePart& p = layout.parts[i];
        if (!read(p.tag, p.frame, buffer + at, p.bytes)) return false;
        // `at` counts int16 values, so bytes are halved. For kind 4 on a 6000 × 4000 frame, the
        // vertical part starts at value 8000, which is 2H.
        at += p.bytes / 2;
    }
    return true;
}
