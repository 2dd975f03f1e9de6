// CCalibrationData: emptying the record, walking the block's directory chain,
// dispatching each entry to its decoder, and merging the lens-dependent gain
// tables into the tables they refine.
#include "engine/sensor/CalibrationData.h"

#include <algorithm>

namespace {

// Each mark has four equal bytes, so U32At(0) reads the same value whichever byte order the stream
// uses; that lets the mark be tested before the block's order is known.
constexpr uint32_t kMarkLittle = 0x49494949;  // "IIII"
constexpr uint32_t kMarkBig = 0x4D4D4D4D;     // "MMMM"
// A directory head is 8 bytes: a U16 entry count at its start and the U32 offset of the next
// directory at +4. Its entries follow straight after the head.
constexpr uint64_t kDirectoryHead = 8;
// Each entry is 12 bytes: U16 id, U16 reserved, U32 record size, U32 record offset.
constexpr uint64_t kEntryBytes = 12;

// Variable-length records may together claim this many times the block's
// size: enough for records shared between entries, while entries that all
// point at one large record cannot make the decode quadratic.
constexpr uint64_t kReadAllowanceFactor = 8;

// Multiplies each table of `refined` by every table of `factors` with the
// same geometry: R[k] = min((R[k] x S[k]) >> 13, 0x3FFF). A table whose last
// cell is outside 1001 .. 15999 is taken as not meant to be refined; the
// test is made afresh before each factor.
void MergeLensTables(CGainTableList& refined, const CGainTableList& factors) {
    // Tables that are empty or have no cells are skipped, and so are factors without cells, so
    // neither side is dereferenced when absent.
    for (int i = 0; i < refined.Count(); ++i) {
        SGainTable& r = refined[i];
        const uint64_t c = r.CellCount();
        if (c == 0 || !r.m_Cells) continue;
        for (int j = 0; j < factors.Count(); ++j) {
            const SGainTable& s = factors[j];
            if (!r.SameGeometry(s) || !s.m_Cells) continue;
            // Once a factor has been applied, the last cell may leave 1001 .. 15999, and then
            // later factors skip the table.
            const uint16_t last = r.m_Cells[c - 1];
            if (last < 1001 || last > 15999) continue;
            for (uint64_t k = 0; k < c; ++k) {
                // Both operands are at most 65535, so the product fits in 32 bits. A factor of
                // 8192 keeps a cell as it is, e.g. 12288 x 8192 >> 13 = 12288, and 12288 x 12288
                // >> 13 = 18432 is clamped to 16383.
                const uint32_t product = (uint32_t(r.m_Cells[k]) * s.m_Cells[k]) >> 13;
                r.m_Cells[k] = static_cast<uint16_t>(std::min<uint32_t>(product, 0x3FFF));
            }
        }
    }
}

}  // namespace

// Both calls set m_BlackGain to 1.0, and Reset also clears m_Error, so a new record starts empty
// and error-free.
CCalibrationData::CCalibrationData() {
    EmptySections();
    Reset();
}

// Only the error code and black gain are reset here; decoded sections are left untouched.
void CCalibrationData::Reset() {
    m_Error = 0;
    m_BlackGain = 1.0f;
}

// Returns every decoded section, flag, table list and defect list to its empty state. It does not
// touch m_Error, m_Data, m_Size or m_GainTableMode.
void CCalibrationData::EmptySections() {
    m_HasDualOffset = false;
    m_DualOffset = {};
    m_HasFourOffset = false;
    m_FourOffset = {};
    for (int i = 0; i < 4; ++i) {
        m_HasFourOffsetTile[i] = false;
        m_FourOffsetTile[i] = {};
        m_TrackingRelations[i] = {};
        m_NoiseRelations[i] = {};
        m_FirstEchoRelations[i] = {};
    }
    m_HasTrackingRelations = m_HasNoiseRelations = m_HasFirstEchoRelations = false;
    m_HasGainRelations = false;
    m_GainRelations = {};
    m_HasCrossTalkRelations = m_HasTransportLossRelations = false;
    m_CrossTalkRelations = {};
    m_TransportLossRelations = {};
    m_HasNabourEchoH = false;
    m_NabourEchoH = {};
    m_HasEightTileStripe = false;
    m_EightTileStripe = {};

    m_BigEndian = false;
    m_HasLevel = m_HasKelvin = m_HasColorMatrix = m_HasNoise = false;
    m_BlackGain = 1.0f;
    std::fill(std::begin(m_Tag1031Bytes), std::end(m_Tag1031Bytes), 0);
    std::fill(std::begin(m_Tag1084Bytes), std::end(m_Tag1084Bytes), 0);
    m_TimeCreated = 0;
    m_GGCalibration = {};
    std::fill(std::begin(m_Level), std::end(m_Level), 0.0f);
    std::fill(std::begin(m_Kelvin), std::end(m_Kelvin), 0.0f);
    std::fill(std::begin(m_Noise), std::end(m_Noise), 0.0f);
    // The colour matrix goes back to its default rather than to zeros.
    m_ColorMatrix.SetDefault();
    m_TwoOutput = {};
    m_FourOutput = {};
    m_GGV0Loss1037 = m_GGV0Loss1038 = 0.0;

    m_Columns.clear();
    m_Spots.clear();
    m_AdaptiveSpots.clear();
    m_ColumnCount = m_SpotCount = m_AdaptiveSpotCount = 0;

    for (CGainTableList* l : {&m_Tables1046, &m_Tables1047, &m_Tables1035a, &m_Tables1035b, &m_Tables1025,
                              &m_Tables1082a, &m_Tables1082b, &m_Tables1083})
        l->Clear();
}

// Any earlier decode is emptied first. m_GainTableMode is -1 until a 1046 or 1047 entry decodes,
// and the result reflects DecodeCalibrationData alone.
bool CCalibrationData::SetData(const void* block, int size) {
    EmptySections();
    m_Error = 0;
    m_Data = static_cast<const uint8_t*>(block);
    m_Size = size;
    m_GainTableMode = -1;
    const bool ok = DecodeCalibrationData();
    m_Stream = ByteStream();  // keep no view of the caller's block
    return ok;
}

// A false return can come after some entries have already decoded. Sections set before the failure
// stay set, while the lens-table merges are skipped.
bool CCalibrationData::DecodeCalibrationData() {
    m_HasColorMatrix = m_HasKelvin = m_HasNoise = false;
    m_HasDualOffset = m_HasFourOffset = m_HasTrackingRelations = m_HasNoiseRelations = false;
    m_HasGainRelations = m_HasCrossTalkRelations = m_HasTransportLossRelations = false;
    m_HasFirstEchoRelations = m_HasNabourEchoH = m_HasEightTileStripe = false;
    for (bool& f : m_HasFourOffsetTile) f = false;

    // The header reads U32 values at offsets 0 and 8, and blocks shorter than 20 bytes are refused
    // outright.
    if (!m_Data || m_Size < 20) return false;
    const uint64_t size = static_cast<uint64_t>(m_Size);
    m_Stream = ByteStream(m_Data, size, Endian::Little);
    // Example: a 1000-byte block allows 8000 bytes of variable-length records across all entries
    // before Charge refuses.
    m_ReadAllowance = size * kReadAllowanceFactor;
    m_DefectAllowance = kMaxDefects;

    try {
        const uint32_t mark = m_Stream.U32At(0);
        m_BigEndian = mark == kMarkBig;
        if (mark != kMarkLittle && mark != kMarkBig) {
            DecodeError(kErrorByteOrderMark);
            return false;
        }

        // Disjoint directories cannot hold more heads or entries than the
        // block has room for; a chain that claims more (a loop, or
        // directories overlapping one another) is corrupt.
        uint64_t headsLeft = size / kDirectoryHead;
        uint64_t entriesLeft = size / kEntryBytes;
        // The first directory's offset sits at byte 8. An offset of 0 means there are no
        // directories, which still counts as success.
        uint64_t dir = m_Stream.U32At(8);
        while (dir != 0) {
            // Example: a 400-byte block allows at most 50 directory heads and 33 entries in total
            // along the whole chain.
            if (headsLeft == 0 || !m_Stream.HasAt(dir, kDirectoryHead)) return false;
            --headsLeft;
            const uint64_t count = m_Stream.U16At(dir);
            // The count is a U16, so count x 12 cannot overflow. The whole entry table must lie
            // inside the block before any entry is read.
            if (count > entriesLeft || !m_Stream.HasAt(dir + kDirectoryHead, count * kEntryBytes)) return false;
            entriesLeft -= count;
            for (uint64_t i = 0; i < count; ++i) {
                // Each entry gets its own 12-byte view, so reading it can never run into the next
                // entry.
                ByteStream e = m_Stream.SubStream(dir + kDirectoryHead + i * kEntryBytes, kEntryBytes);
                SCafTag entry;
                entry.m_Id = e.U16();
                entry.m_Reserved = e.U16();
                entry.m_Size = e.U32();
                entry.m_Offset = e.U32();
                // One failing entry stops the whole walk, including entries in later directories.
                if (!DecodeTag(&entry)) return false;
            }
            // The next directory's offset is at +4 of the current head, and 0 ends the chain.
            dir = m_Stream.U32At(dir + 4);
        }
    } catch (const ByteStreamError&) {
        return false;
    }

    // The merges run only after every directory has decoded. Entry order therefore does not affect
    // them, and a factor table decoded before its target still applies.
    MergeLensTables(m_Tables1025, m_Tables1083);
    MergeLensTables(m_Tables1035a, m_Tables1082a);
    MergeLensTables(m_Tables1035b, m_Tables1082b);
    return true;
}

// Known ids go to their decoders and unknown ids succeed, so decoding carries on past them. Any
// ByteStreamError thrown by a decoder becomes false here.
bool CCalibrationData::DecodeTag(const SCafTag* e) {
    if (!e) return false;
    try {
        switch (e->m_Id) {
            case 1024: return DecodeSpotDefect(e);
            case 1025: case 1035: case 1040: case 1082: case 1083: return DecodeGainTable(e);
            case 1046:
                if (!DecodeGainTable(e)) return false;
                // The mode is set only after the table decodes. When both 1046 and 1047 are
                // present, whichever comes later in the chain decides it.
                m_GainTableMode = 1;
                return true;
            case 1047:
                if (!DecodeGainTable(e)) return false;
                m_GainTableMode = 2;
                return true;
            case 1026: return DecodeTimeCreated(e);
            case 1031: {
                // At most the array's size is copied. A shorter record leaves the remaining bytes
                // at the zeros set by EmptySections.
                const uint64_t n = std::min<uint64_t>(e->m_Size, sizeof m_Tag1031Bytes);
                Record(e, n).CopyTo(m_Tag1031Bytes, n);
                return true;
            }
            case 1032: return DecodeBlackGain(e);
            case 1037: case 1038: return DecodeGGV0Loss(e->m_Id, e);
            case 1039: case 1048: return DecodeGGCalibration(e);
            case 1044: return DecodeColorMatrix(e);
            case 1049: return DecodeTwoOutput(e);
            case 1050: return DecodeLevelCalibration(e);
            case 1051: return DecodeDualOffset(e);
            case 1052: return DecodeKelvinCalibration(e);
            case 1054: return DecodeFourOutput(e);
            case 1055: return DecodeFourOffset(e);
            case 1056: case 1060: return DecodeFourOffset_0(e);
            case 1057: case 1061: return DecodeFourOffset_1(e);
            case 1058: case 1062: return DecodeFourOffset_2(e);
            case 1059: case 1063: return DecodeFourOffset_3(e);
            case 1064: return DecodeNabourEchoH(e);
            case 1065: return DecodeFourTileTrackingRelations_1(e);
            case 1066: return DecodeFourTileTrackingRelations_2(e);
            case 1067: return DecodeFourTileTrackingRelations_4(e);
            case 1068: return DecodeFourTileTrackingRelations_8(e);
            case 1069: return DecodeFourTileNoiseRelations_1(e);
            case 1070: return DecodeFourTileNoiseRelations_2(e);
            case 1071: return DecodeFourTileNoiseRelations_4(e);
            case 1072: return DecodeFourTileNoiseRelations_8(e);
            case 1073: return DecodeFourTileGainRelations(e);
            case 1075: return DecodeEightTileStripeCalibration(e);
            case 1076: return DecodeFourTileFirstEchoRelations_1(e);
            case 1077: return DecodeFourTileFirstEchoRelations_2(e);
            case 1078: return DecodeFourTileFirstEchoRelations_4(e);
            case 1079: return DecodeFourTileFirstEchoRelations_8(e);
            case 1080: return DecodeFourTileTransportCrossTalkRelations(e);
            case 1081: return DecodeFourTileTransportLossRelations(e);
            case 1084: {
                const uint64_t n = std::min<uint64_t>(e->m_Size, sizeof m_Tag1084Bytes);
                Record(e, n).CopyTo(m_Tag1084Bytes, n);
                return true;
            }
            case 1085: return DecodeNoiseCalibration(e);
            default: return true;  // not used by this system
        }
    } catch (const ByteStreamError&) {
        return false;  // the record does not lie inside the block
    }
}

// This is a view of `bytes` bytes at the entry's offset. It is bounded by the block, not by the
// entry's declared size.
ByteStream CCalibrationData::Record(const SCafTag* e, uint64_t bytes) const {
    return m_Stream.SubStream(e->m_Offset, bytes);
}

// A request larger than what remains is refused without deducting anything. Example: with 800
// left, a request of 900 fails and 800 stays available.
bool CCalibrationData::Charge(uint64_t bytes) {
    if (bytes > m_ReadAllowance) return false;
    m_ReadAllowance -= bytes;
    return true;
}
