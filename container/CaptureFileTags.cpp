// Tag queries of the container reader: TIFF/EXIF entries, capture-format
// entries presented as TIFF entries, tag lists and the calibration blocks;
// see CaptureFile.h.
#include "container/CaptureFile.h"

#include "container/CaptureTagTable.h"
#include "runtime/DataAccessor.h"

#include <stdexcept>
#include <string>

namespace {

// The TIFF type a capture tag is presented as, by its value kind.
unsigned short CaptureTagTiffType(unsigned tag) {
    switch (CaptureTagValueType(tag)) {
    case kCaptureTagInteger:
    case kCaptureTagTimeStamp: return kTiffTypeLong;
    case kCaptureTagFloat: return kTiffTypeFloat;
    case kCaptureTagString: return kTiffTypeAscii;
    default: return kTiffTypeUndefined;
    }
}

bool IsCaptureKind(eContainerKind kind) { return kind == kContainerXRQ || kind == kContainerTiffCapture; }

// The full image's entry first, then the last one read in any directory.
CDirectoryEntry* FindTiffEntry(CTIFFRGBFile& tiff, unsigned short tag) {
    if (tiff.GetFullImageIFD() != 0)
        if (CDirectoryEntry* e = tiff.FindTag(tag, tiff.GetFullImageIFD())) return e;
    return tiff.FindTag(tag);
}

}  // namespace

bool CaptureFile::ClaimFitsSource(uint64_t bytes) const {
    return m_Accessor != nullptr && bytes <= m_Accessor->GetSize();
}

unsigned CaptureFile::GetTiffTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value) {
    // The lookup moves the TIFF reader's search cursor, which copies of one
    // image share: the lock keeps two queries (or a query beside a read of
    // the data) from writing it at once.
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    const CDirectoryEntry* e = FindTiffEntry(*m_TiffFile, tag);
    if (!e) return 0;
    if (type) *type = e->m_Type;
    if (count) *count = e->m_Count;
    if (value) *value = e->m_ValueOrOffset;
    // count x element size in 64 bits; a size beyond 32 bits cannot be
    // described by the result and is reported as the largest one.
    const uint64_t size = e->GetDataSize();
    return size > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(size);
}

bool CaptureFile::GetTiffTagData(unsigned short tag, void* buffer, unsigned size) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!buffer) throw std::runtime_error("Provided buffer pointer is NULL");
    const CDirectoryEntry* e = FindTiffEntry(*m_TiffFile, tag);
    if (!e) throw std::runtime_error("Failed to find the tag (" + std::to_string(tag) + ")");
    const uint64_t needed = e->GetDataSize();
    if (size < needed)
        throw std::runtime_error("Provided buffer is not large enough! Req: " + std::to_string(needed) +
                                 ", provided: " + std::to_string(size));
    if (!m_Accessor || !e->GetData(*m_Accessor, buffer, m_TiffFile->IsBigEndian(), size))
        throw std::runtime_error("Failed to 'read' tag data, for the located tag (" + std::to_string(tag) + ")");
    return true;
}

unsigned CaptureFile::GetCaptureTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value) {
    const RawCaptureTag* e = m_CaptureFormat[0]->GetTag(tag);
    if (!e) return 0;
    if (type) *type = CaptureTagTiffType(tag);
    // Elements as the directory stores them: the entry's own element size,
    // which need not be the size of the type the tag is presented as.
    if (count) *count = e->elementSize ? e->dataSize / e->elementSize : 0;
    if (value && e->dataSize <= 4) *value = e->value;
    return e->dataSize;
}

bool CaptureFile::GetCaptureTagData(unsigned short tag, void* buffer, unsigned size) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    const RawCaptureTag* e = m_CaptureFormat[0]->GetTag(tag);
    if (!e || !buffer || !m_Accessor || size < e->dataSize || !ClaimFitsSource(e->dataSize)) return false;
    // Only the tag's own bytes are read, whatever room the caller gives.
    return m_CaptureFormat[0]->GetTagData(*m_Accessor, tag, static_cast<unsigned char*>(buffer),
                                          static_cast<int>(e->dataSize));
}

std::vector<unsigned> CaptureFile::GetExifTagIds() {
    std::vector<unsigned> ids;
    ids.reserve(m_TiffFile->GetEntryCount());
    for (unsigned i = 0; i < m_TiffFile->GetEntryCount(); ++i) ids.push_back(m_TiffFile->GetEntry(i).m_Tag);
    return ids;
}

std::vector<unsigned> CaptureFile::GetCaptureTagIds() {
    std::vector<unsigned> ids;
    const CaptureFormat& cf = *m_CaptureFormat[0];
    ids.reserve(cf.GetTagCount());
    for (unsigned i = 0; i < cf.GetTagCount(); ++i) ids.push_back(cf.GetTags()[i].tag);
    return ids;
}

bool CaptureFile::ReadCalibrationData(unsigned char* buffer) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (m_CalibDataSize == 0 || !buffer || !IsCaptureKind(m_ContainerKind) || !ClaimFitsSource(m_CalibDataSize))
        return false;
    return m_CaptureFormat[0]->GetTagData(*m_Accessor, 272, buffer, static_cast<int>(m_CalibDataSize));
}

bool CaptureFile::ReadAdditionalCalibrationData(unsigned char* buffer) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (m_AdditionalCalibrationSize == 0 || !buffer || !IsCaptureKind(m_ContainerKind) || !m_Accessor) return false;
    return m_CaptureFormat[0]->GetTagData(*m_Accessor, 588, buffer, static_cast<int>(m_AdditionalCalibrationSize));
}

unsigned CaptureFile::ReadCaptureFormatTagData(unsigned tag, unsigned char* buffer, unsigned size) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!buffer || size == 0 || !IsCaptureKind(m_ContainerKind) || !m_Accessor) return 0;
    const RawCaptureTag* e = m_CaptureFormat[0]->GetTag(tag);
    if (!e || size < e->dataSize) return 0;
    if (!m_CaptureFormat[0]->GetTagData(*m_Accessor, tag, buffer, static_cast<int>(e->dataSize))) return 0;
    return e->dataSize;
}
