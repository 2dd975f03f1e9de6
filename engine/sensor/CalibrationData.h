#pragma once
// CCalibrationData: the camera's factory calibration, decoded from the
// calibration block that every capture carries (capture tag 272).
//
// Block layout (values little-endian whatever the byte-order mark says;
// offsets from the block's first byte):
//   0  "IIII" or "MMMM"      4  unused      8  u32 offset of the first directory
// A directory: u16 entry count, u16 unused, u32 offset of the next directory
// (0 ends the chain), then 12-byte entries {u16 tag, u16 unused, u32 size,
// u32 offset of the tag's record (for tag 1026 the value itself)}.
// The records: defect list (1024), gain tables (1025, 1035, 1040, 1046, 1047,
// 1082, 1083) and fixed-size records (colour matrix, level, Kelvin, noise,
// offsets and tile relations). See CalibrationData.cpp for each.
//
// Everything the block claims is checked before it is used: every read lies
// inside the block, sizes and counts are computed in 64 bits, defect runs and
// list totals are bounded, and a directory chain or a set of records cannot
// make the decode do more work than the block's size allows. A block that
// fails a check makes SetData answer false; what was decoded before the
// failure stays, and every table counted in a list has its cells.
//
// The record owns its decoded sections; it never keeps a pointer into the
// block after SetData returns. One thread fills and reads a record.
#include "engine/sensor/CalibrationDataGainTable.h"
#include "engine/sensor/CalibrationDataRecords.h"
#include "runtime/ByteStream.h"

#include <cstdint>
#include <vector>

// One directory entry of a calibration block.
struct SCafTag {
    uint16_t m_Id = 0;
    uint16_t m_Reserved = 0;
    uint32_t m_Size = 0;    // bytes of the record
    uint32_t m_Offset = 0;  // record offset from the block start (1026: the value)
};

class CCalibrationData {
public:
    // Error codes left in m_Error.
    static constexpr uint32_t kErrorByteOrderMark = 100;
    static constexpr uint32_t kErrorNoCellBuffer = 102;
    static constexpr uint32_t kErrorGainTable = 104;

    // Slots of the gain-table lists.
    static constexpr int kTables1025Slots = 32;
    static constexpr int kTableSlots = 16;

    // Defect entries (spots, columns and adaptive spots together) that one
    // decode may produce; a block asking for more is refused.
    static constexpr uint64_t kMaxDefects = uint64_t(1) << 22;

    CCalibrationData();
    ~CCalibrationData() = default;
    CCalibrationData(const CCalibrationData&) = delete;
    CCalibrationData& operator=(const CCalibrationData&) = delete;

    void Reset();
    void ReleaseData() {}
    void DecodeError(unsigned code) { m_Error = code; }
    void SetCaptureIntegrationTime(unsigned t) { m_CaptureIntegrationTime = t; }

    // Empties every section and decodes the block (which must stay valid
    // during the call only). False when the block is missing, shorter than
    // 20 bytes or fails a check; m_Error then tells the cause when it is one
    // of the coded ones.
    bool SetData(const void* block, int size);

    // The directory walk over m_Data and the merge of the lens tables.
    bool DecodeCalibrationData();
    // Decodes one directory entry of m_Data; unknown tags are skipped (true).
    bool DecodeTag(const SCafTag* entry);

    // The decoders read m_Data through the decode's stream and throw
    // ByteStreamError for a record outside the block; DecodeTag catches it.
    bool DecodeGainTable(const SCafTag* entry);
    bool DecodeSpotDefect(const SCafTag* entry);
    bool DecodeTimeCreated(const SCafTag* entry);
    bool DecodeBlackGain(const SCafTag* entry);
    bool DecodeGGV0Loss(unsigned short id, const SCafTag* entry);
    bool DecodeGGCalibration(const SCafTag* entry);
    bool DecodeColorMatrix(const SCafTag* entry);
    bool DecodeTwoOutput(const SCafTag* entry);
    bool DecodeLevelCalibration(const SCafTag* entry);
    bool DecodeDualOffset(const SCafTag* entry);
    bool DecodeKelvinCalibration(const SCafTag* entry);
    bool DecodeFourOutput(const SCafTag* entry);
    bool DecodeFourOffset(const SCafTag* entry);
    bool DecodeFourOffset_0(const SCafTag* entry);
    bool DecodeFourOffset_1(const SCafTag* entry);
    bool DecodeFourOffset_2(const SCafTag* entry);
    bool DecodeFourOffset_3(const SCafTag* entry);
    bool DecodeNabourEchoH(const SCafTag* entry);
    bool DecodeFourTileTrackingRelations_1(const SCafTag* entry);
    bool DecodeFourTileTrackingRelations_2(const SCafTag* entry);
    bool DecodeFourTileTrackingRelations_4(const SCafTag* entry);
    bool DecodeFourTileTrackingRelations_8(const SCafTag* entry);
    bool DecodeFourTileNoiseRelations_1(const SCafTag* entry);
    bool DecodeFourTileNoiseRelations_2(const SCafTag* entry);
    bool DecodeFourTileNoiseRelations_4(const SCafTag* entry);
    bool DecodeFourTileNoiseRelations_8(const SCafTag* entry);
    bool DecodeFourTileGainRelations(const SCafTag* entry);
    bool DecodeEightTileStripeCalibration(const SCafTag* entry);
    bool DecodeFourTileFirstEchoRelations_1(const SCafTag* entry);
    bool DecodeFourTileFirstEchoRelations_2(const SCafTag* entry);
    bool DecodeFourTileFirstEchoRelations_4(const SCafTag* entry);
    bool DecodeFourTileFirstEchoRelations_8(const SCafTag* entry);
    bool DecodeFourTileTransportCrossTalkRelations(const SCafTag* entry);
    bool DecodeFourTileTransportLossRelations(const SCafTag* entry);
    bool DecodeNoiseCalibration(const SCafTag* entry);

    // Store one entry at an index below the list's count; false otherwise.
    bool AddSpot(int index, uint16_t x, uint16_t y, uint16_t value);
    bool AddAdaptiveSpot(int index, uint16_t x, uint16_t y, uint16_t value);
    bool AddColumn(int index, uint16_t x, uint16_t y, uint16_t value, uint16_t kind);

    // --- The decoded block ------------------------------------------------
    const uint8_t* m_Data = nullptr;  // the block being read; not owned
    uint32_t m_Error = 0;             // 0, or the last of the codes above

    bool m_HasDualOffset = false;
    SDualOffset m_DualOffset;                      // 1051
    bool m_HasFourOffset = false;
    SFourOffset m_FourOffset;                      // 1055
    bool m_HasFourOffsetTile[4] = {};
    SFourOffset m_FourOffsetTile[4];               // 1056/1060 .. 1059/1063
    bool m_HasTrackingRelations = false;
    STileRelations m_TrackingRelations[4];         // 1065 .. 1068
    bool m_HasNoiseRelations = false;
    STileRelations m_NoiseRelations[4];            // 1069 .. 1072
    bool m_HasGainRelations = false;
    SGainRelations m_GainRelations;                // 1073
    bool m_HasCrossTalkRelations = false;
    STransportRelations m_CrossTalkRelations;      // 1080
    bool m_HasTransportLossRelations = false;
    STransportRelations m_TransportLossRelations;  // 1081
    bool m_HasFirstEchoRelations = false;
    STileRelations m_FirstEchoRelations[4];        // 1076 .. 1079
    bool m_HasNabourEchoH = false;
    SNabourEchoH m_NabourEchoH;                    // 1064
    bool m_HasEightTileStripe = false;             // never set: the record's kind tells
    SEightTileStripe m_EightTileStripe;            // 1075

    int32_t m_Size = 0;  // the block's size in bytes
    bool m_BigEndian = false;  // the mark was "MMMM" (values are read the same)
    bool m_HasLevel = false;
    bool m_HasKelvin = false;
    bool m_HasColorMatrix = false;  // a kind-4 colour matrix was decoded
    float m_BlackGain = 1.0f;       // 1032
    uint8_t m_Tag1031Bytes[16] = {};
    uint8_t m_Tag1084Bytes[128] = {};
    uint64_t m_TimeCreated = 0;     // 1026
    bool m_HasNoise = false;
    SGGCalibration m_GGCalibration;  // 1039, 1048
    float m_Level[4] = {};           // 1050
    float m_Kelvin[2] = {};          // 1052
    float m_Noise[4] = {};           // 1085
    SColorMatrix m_ColorMatrix;      // 1044
    STwoOutput m_TwoOutput;          // 1049
    SFourOutput m_FourOutput;        // 1054
    double m_GGV0Loss1038 = 0.0;
    double m_GGV0Loss1037 = 0.0;
    int32_t m_GainTableMode = -1;    // 0 gain calibration, 1 after 1046, 2 after 1047

    int32_t m_ColumnCount = 0;         // == m_Columns.size()
    int32_t m_SpotCount = 0;           // == m_Spots.size()
    int32_t m_AdaptiveSpotCount = 0;   // == m_AdaptiveSpots.size()
    uint32_t m_CaptureIntegrationTime = 100;  // kind-134 defects up to this value count

    std::vector<SDefect> m_Columns;        // {x, y, value, kind}
    std::vector<SDefect> m_Spots;          // {x, y, value}
    std::vector<SDefect> m_AdaptiveSpots;  // {x, y, value}

    CGainTableList m_Tables1046{kTableSlots};
    CGainTableList m_Tables1047{kTableSlots};   // headers only
    CGainTableList m_Tables1035a{kTableSlots};  // first table of each 1035 pair
    CGainTableList m_Tables1035b{kTableSlots};  // second table of each 1035 pair
    CGainTableList m_Tables1025{kTables1025Slots};  // 1025 and 1040
    CGainTableList m_Tables1082a{kTableSlots};
    CGainTableList m_Tables1082b{kTableSlots};
    CGainTableList m_Tables1083{kTableSlots};

private:
    void EmptySections();
    // A stream over `bytes` bytes of the block at the entry's offset.
    ByteStream Record(const SCafTag* entry, uint64_t bytes) const;
    // Charges a variable-length record against the block's read allowance.
    bool Charge(uint64_t bytes);
    template <typename R>
    bool ReadRecord(const SCafTag* entry, R& record, bool* flag);

    ByteStream m_Stream;           // the block during a decode
    uint64_t m_ReadAllowance = 0;  // bytes variable-length records may still claim
    uint64_t m_DefectAllowance = 0;  // defect entries the decode may still produce
};
