// Decoders of the calibration block's fixed-size records. Each reads its
// record's stored length from the entry's offset (the entry's size field is
// not consulted) and fails when that length does not lie inside the block.
#include "engine/sensor/CalibrationData.h"

// Reads R::kBytes bytes through Record and the record's Read, then sets the optional flag. A
// record outside the block comes out as a ByteStreamError thrown before the flag is touched, so a
// flag turns true only after a full read. Without an exception the result is always true.
template <typename R>
bool CCalibrationData::ReadRecord(const SCafTag* e, R& record, bool* flag) {
    ByteStream s = Record(e, R::kBytes);
    record.Read(s);
    if (flag) *flag = true;
    return true;
}

// Reads nothing from the block, so it cannot throw; the 32-bit field only widens to 64 bits.
bool CCalibrationData::DecodeTimeCreated(const SCafTag* e) {
    m_TimeCreated = e->m_Offset;  // the entry carries the value itself
    return true;
}

// An 8-byte double narrowed to float, so a stored 0.1 is kept as the nearest float.
bool CCalibrationData::DecodeBlackGain(const SCafTag* e) {
    m_BlackGain = static_cast<float>(Record(e, 8).F64());
    return true;
}

// Id 1037 selects m_GGV0Loss1037; every other id, 1038 included, lands in m_GGV0Loss1038.
bool CCalibrationData::DecodeGGV0Loss(unsigned short id, const SCafTag* e) {
    const double v = Record(e, 8).F64();
    if (id == 1037) m_GGV0Loss1037 = v;
    else m_GGV0Loss1038 = v;
    return true;
}

// Entries 1039 and 1048 both come here, the later replacing the earlier. ReadRecord either returns
// true or throws, so its result is not checked. A kind-1 record sets mode 0 only while the mode is
// still -1; a mode already set to any other value stays.
bool CCalibrationData::DecodeGGCalibration(const SCafTag* e) {
    ReadRecord(e, m_GGCalibration, nullptr);
    if (m_GGCalibration.m_Kind == 1 && m_GainTableMode == -1) m_GainTableMode = 0;
    return true;
}

// The record is stored whatever its kind. Only kind 4 raises m_HasColorMatrix, and any other kind
// leaves the flag as it was.
bool CCalibrationData::DecodeColorMatrix(const SCafTag* e) {
    ReadRecord(e, m_ColorMatrix, nullptr);
    if (m_ColorMatrix.m_Kind == 4) m_HasColorMatrix = true;
    return true;
}

// No presence flag is set here or for the four-output record; only the stored m_Kind tells.
bool CCalibrationData::DecodeTwoOutput(const SCafTag* e) { return ReadRecord(e, m_TwoOutput, nullptr); }

// sizeof m_Level is 16 bytes: four 32-bit floats read in order.
bool CCalibrationData::DecodeLevelCalibration(const SCafTag* e) {
    ByteStream s = Record(e, sizeof m_Level);
    for (float& v : m_Level) v = s.F32();
    m_HasLevel = true;
    return true;
}

bool CCalibrationData::DecodeDualOffset(const SCafTag* e) { return ReadRecord(e, m_DualOffset, &m_HasDualOffset); }

// Two 32-bit floats, 8 bytes.
bool CCalibrationData::DecodeKelvinCalibration(const SCafTag* e) {
    ByteStream s = Record(e, sizeof m_Kelvin);
    for (float& v : m_Kelvin) v = s.F32();
    m_HasKelvin = true;
    return true;
}

bool CCalibrationData::DecodeFourOutput(const SCafTag* e) { return ReadRecord(e, m_FourOutput, nullptr); }

bool CCalibrationData::DecodeFourOffset(const SCafTag* e) { return ReadRecord(e, m_FourOffset, &m_HasFourOffset); }

// Suffixes _0 to _3 pick tiles 0 to 3, each with its own presence flag.
bool CCalibrationData::DecodeFourOffset_0(const SCafTag* e) {
    return ReadRecord(e, m_FourOffsetTile[0], &m_HasFourOffsetTile[0]);
}
bool CCalibrationData::DecodeFourOffset_1(const SCafTag* e) {
    return ReadRecord(e, m_FourOffsetTile[1], &m_HasFourOffsetTile[1]);
}
bool CCalibrationData::DecodeFourOffset_2(const SCafTag* e) {
    return ReadRecord(e, m_FourOffsetTile[2], &m_HasFourOffsetTile[2]);
}
bool CCalibrationData::DecodeFourOffset_3(const SCafTag* e) {
    return ReadRecord(e, m_FourOffsetTile[3], &m_HasFourOffsetTile[3]);
}

bool CCalibrationData::DecodeNabourEchoH(const SCafTag* e) { return ReadRecord(e, m_NabourEchoH, &m_HasNabourEchoH); }

// Suffixes _1, _2, _4 and _8 map to elements 0 to 3. The four share one flag, so it says only that
// at least one was read. The noise and first-echo relations below work the same way.
bool CCalibrationData::DecodeFourTileTrackingRelations_1(const SCafTag* e) {
    return ReadRecord(e, m_TrackingRelations[0], &m_HasTrackingRelations);
}
bool CCalibrationData::DecodeFourTileTrackingRelations_2(const SCafTag* e) {
    return ReadRecord(e, m_TrackingRelations[1], &m_HasTrackingRelations);
}
bool CCalibrationData::DecodeFourTileTrackingRelations_4(const SCafTag* e) {
    return ReadRecord(e, m_TrackingRelations[2], &m_HasTrackingRelations);
}
bool CCalibrationData::DecodeFourTileTrackingRelations_8(const SCafTag* e) {
    return ReadRecord(e, m_TrackingRelations[3], &m_HasTrackingRelations);
}

bool CCalibrationData::DecodeFourTileNoiseRelations_1(const SCafTag* e) {
    return ReadRecord(e, m_NoiseRelations[0], &m_HasNoiseRelations);
}
bool CCalibrationData::DecodeFourTileNoiseRelations_2(const SCafTag* e) {
    return ReadRecord(e, m_NoiseRelations[1], &m_HasNoiseRelations);
}
bool CCalibrationData::DecodeFourTileNoiseRelations_4(const SCafTag* e) {
    return ReadRecord(e, m_NoiseRelations[2], &m_HasNoiseRelations);
}
bool CCalibrationData::DecodeFourTileNoiseRelations_8(const SCafTag* e) {
    return ReadRecord(e, m_NoiseRelations[3], &m_HasNoiseRelations);
}

bool CCalibrationData::DecodeFourTileGainRelations(const SCafTag* e) {
    return ReadRecord(e, m_GainRelations, &m_HasGainRelations);
}

bool CCalibrationData::DecodeEightTileStripeCalibration(const SCafTag* e) {
    return ReadRecord(e, m_EightTileStripe, nullptr);  // validity is the record's own kind
}

bool CCalibrationData::DecodeFourTileFirstEchoRelations_1(const SCafTag* e) {
    return ReadRecord(e, m_FirstEchoRelations[0], &m_HasFirstEchoRelations);
}
bool CCalibrationData::DecodeFourTileFirstEchoRelations_2(const SCafTag* e) {
    return ReadRecord(e, m_FirstEchoRelations[1], &m_HasFirstEchoRelations);
}
bool CCalibrationData::DecodeFourTileFirstEchoRelations_4(const SCafTag* e) {
    return ReadRecord(e, m_FirstEchoRelations[2], &m_HasFirstEchoRelations);
}
bool CCalibrationData::DecodeFourTileFirstEchoRelations_8(const SCafTag* e) {
    return ReadRecord(e, m_FirstEchoRelations[3], &m_HasFirstEchoRelations);
}

bool CCalibrationData::DecodeFourTileTransportCrossTalkRelations(const SCafTag* e) {
    return ReadRecord(e, m_CrossTalkRelations, &m_HasCrossTalkRelations);
}

bool CCalibrationData::DecodeFourTileTransportLossRelations(const SCafTag* e) {
    return ReadRecord(e, m_TransportLossRelations, &m_HasTransportLossRelations);
}

// Four 32-bit floats, 16 bytes, as for the level record.
bool CCalibrationData::DecodeNoiseCalibration(const SCafTag* e) {
    ByteStream s = Record(e, sizeof m_Noise);
    for (float& v : m_Noise) v = s.F32();
    m_HasNoise = true;
    return true;
}
