// Construction, binding, container-kind detection and the package walk of
// the container reader; see CaptureFile.h.
#include "container/CaptureFile.h"

#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"
#include "runtime/Logger.h"
#include "runtime/ThreadPool.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kZipLocalHeader = 0x04034B50;  // "PK\3\4" read little-endian
constexpr unsigned kZipHeaderSize = 30;
constexpr char kPackageEntryName[] = "0.XRQ";
constexpr unsigned kPackageNameSize = 5;

constexpr uint16_t kTagMakerNote = 37500;
constexpr uint16_t kTagDNGVersion = 50706;

}  // namespace

CaptureFile::CaptureFile(ThreadPool* pool)
    : m_TiffFile(std::make_unique<CTIFFRGBFile>()),
      m_TiffImageInfo(std::make_unique<TIFFImageInfo>()),
      m_ThreadPool(pool) {
    m_CaptureFormat[0] = std::make_unique<CaptureFormat>(0, 0);
    m_CaptureFormat[1] = std::make_unique<CaptureFormat>(0, 0);
    m_TiffFile->SetImageInfo(m_TiffImageInfo.get());
    const unsigned workers = pool ? pool->GetNumberOfThreads() : 1;
    m_ThreadBuffers.resize(workers == 0 ? 1 : workers);
    for (auto& buffer : m_ThreadBuffers) buffer.resize(kThreadBufferSize);
    SetDefaultInfo();
}

CaptureFile::~CaptureFile() = default;

bool CaptureFile::Attach(DataAccessor* source, bool withExif) {
    m_Accessor = source;
    m_TiffFile->SetAccessor(source);
    return ReadHeader(withExif);
}

bool CaptureFile::ReadAt(uint64_t offset, void* buffer, uint32_t n) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!m_Accessor || !RangeInside(offset, n, m_Accessor->GetSize())) return false;
    if (n == 0) return true;
    return SeekTo(offset) && m_Accessor->Read(buffer, n);
}

bool CaptureFile::ReadFirstWord(uint8_t (&word)[4]) {
    std::lock_guard<std::recursive_mutex> readLock(m_ReadMutex);
    if (!m_Accessor || !m_Accessor->SetOffset(0)) return false;
    return m_Accessor->Read(word, sizeof word);
}

bool CaptureFile::SeekTo(uint64_t offset) {
    // SetOffset counts a negative value from the end: positions beyond the
    // signed range cannot be addressed.
    if (!m_Accessor || offset >= m_Accessor->GetSize() || offset > static_cast<uint64_t>(INT32_MAX)) return false;
    return m_Accessor->SetOffset(static_cast<int32_t>(offset));
}

unsigned CaptureFile::GetQpkFileOffset() {
    if (!m_Accessor) return 0;
    const uint64_t size = m_Accessor->GetSize();
    uint64_t offset = 0;
    // Every step must move strictly forward inside the source, so the walk
    // ends after at most size / 35 headers whatever the archive declares.
    while (RangeInside(offset, kZipHeaderSize + kPackageNameSize, size)) {
        uint8_t header[kZipHeaderSize + kPackageNameSize];
        if (!ReadAt(offset, header, sizeof header)) return 0;
        ByteStream zip(header, sizeof header, Endian::Little);
        if (zip.U32At(0) != kZipLocalHeader || zip.U16At(8) != 0) return 0;
        const uint64_t data = offset + kZipHeaderSize + zip.U16At(26) + zip.U16At(28);
        char name[kPackageNameSize];
        for (unsigned i = 0; i < kPackageNameSize; ++i) {
            const char c = static_cast<char>(header[kZipHeaderSize + i]);
            name[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (zip.U16At(26) == kPackageNameSize && std::memcmp(name, kPackageEntryName, kPackageNameSize) == 0)
            return data < size ? static_cast<unsigned>(data) : 0;
        const uint64_t next = data + zip.U32At(22);
        if (next <= offset || next >= size) return 0;
        offset = next;
    }
    return 0;
}

bool CaptureFile::ReadCaptureDirectories(unsigned base) {
    m_CaptureFormat[0] = std::make_unique<CaptureFormat>(base, 0);
    m_CaptureFormat[1] = std::make_unique<CaptureFormat>(base, 0);
    if (!m_CaptureFormat[0]->ReadTagDirectory(*m_Accessor, 0)) {
        Nv::Weftlib::LogError("Invalid Capture file\n");
        return false;
    }
    const unsigned next = m_CaptureFormat[0]->GetNextDirectory();
    if (next != 0 && !m_CaptureFormat[1]->ReadTagDirectory(*m_Accessor, next)) {
        Nv::Weftlib::LogError("Invalid second Capture Format Dir\n");
        return false;
    }
    return true;
}

bool CaptureFile::ReadTiffContainer(unsigned base, bool withExif) {
    m_ContainerKind = kContainerTiffExamined;
    m_TiffFile->m_TiffFormatOffset = base;
    if (!m_TiffFile->ReadTagDirectory(withExif)) {
        m_TiffFile->CloseFile();
        return false;
    }
    const bool dng = m_TiffFile->FindTag(kTagDNGVersion) != nullptr;
    const CDirectoryEntry* makerNote = m_TiffFile->FindTag(kTagMakerNote);
    if (!makerNote) {
        m_ContainerKind = dng ? kContainerDNG : kContainerTiff;
        return true;
    }
    // The MakerNote's data (more than four bytes, so the entry holds their
    // offset) begin with the capture header.
    const uint64_t captureBase = uint64_t{base} + makerNote->m_ValueOrOffset;
    const bool offsetValid = makerNote->GetDataSize() > 4 && captureBase < m_Accessor->GetSize();
    if (offsetValid) {
        m_CaptureFormat[0] = std::make_unique<CaptureFormat>(static_cast<unsigned>(captureBase), 0);
        m_CaptureFormat[1] = std::make_unique<CaptureFormat>(static_cast<unsigned>(captureBase), 0);
        if (m_CaptureFormat[0]->ReadTagDirectory(*m_Accessor, 0)) {
            m_ContainerKind = kContainerTiffCapture;
            const unsigned next = m_CaptureFormat[0]->GetNextDirectory();
            if (next != 0 && !m_CaptureFormat[1]->ReadTagDirectory(*m_Accessor, next)) {
                Nv::Weftlib::LogError("Invalid second Capture Format Dir\n");
                m_TiffFile->CloseFile();
                return false;
            }
            return true;
        }
        // A MakerNote that is not a capture directory leaves no entries behind.
        m_CaptureFormat[0] = std::make_unique<CaptureFormat>(static_cast<unsigned>(captureBase), 0);
    }
    if (dng) {
        m_ContainerKind = kContainerDNG;
        return true;
    }
    Nv::Weftlib::LogError("Invalid Exif file\n");
    m_TiffFile->CloseFile();
    return false;
}

bool CaptureFile::ReadHeader(bool withExif) {
    m_StaticCalibration = nullptr;
    m_TileTableReady = false;
    if (!m_Accessor) return false;
    m_TiffFile->DeleteTagDirectory();
    m_CaptureFormat[0] = std::make_unique<CaptureFormat>(0, 0);
    m_CaptureFormat[1] = std::make_unique<CaptureFormat>(0, 0);
    m_ContainerKind = kContainerNone;

    // The first word is read from the source directly, without the range
    // check of ReadAt: a file too short to hold it then reports its short
    // read itself (the file source throws its read error, which the caller
    // reports as a file that cannot be read), instead of passing for a file
    // of an unknown kind. A memory source answers false as before.
    uint8_t first[4];
    if (!ReadFirstWord(first)) {
        std::printf("---- Its an invalid header\n");
        m_ContainerKind = kContainerNone;
        return false;
    }
    unsigned base = 0;
    uint32_t word = LoadU32(first, Endian::Little);
    if (word == kZipLocalHeader) {
        base = GetQpkFileOffset();
        if (base != 0 && !ReadAt(base, first, sizeof first)) {
            m_ContainerKind = kContainerNone;
            CloseFile();
            return false;
        }
        word = LoadU32(first, Endian::Little);
    }

    if (std::memcmp(first, "IIII", 4) == 0 || std::memcmp(first, "MMMM", 4) == 0) {
        m_ContainerKind = kContainerXRQ;
        if (!ReadCaptureDirectories(base)) {
            m_TiffFile->CloseFile();
            return false;
        }
    } else if ((first[0] == 'I' && first[1] == 'I') || (first[0] == 'M' && first[1] == 'M')) {
        if (!ReadTiffContainer(base, withExif)) return false;
    } else {
        m_FirstWord = word;
        m_ContainerKind = kContainerHeaderless;
    }

    GetFrameInformation();
    if (m_FrameWidth == 0 || m_FrameHeight == 0) return false;
    return ReadLineIndex();
}

void CaptureFile::CloseFile() {
    if (m_Accessor && (m_ContainerKind == kContainerTiff || m_ContainerKind == kContainerTiffCapture ||
                       m_ContainerKind == kContainerTiffExamined || m_ContainerKind == kContainerDNG))
        m_TiffFile->CloseFile();
    m_ContainerKind = kContainerNone;
    m_StaticCalibration = nullptr;
}

bool CaptureFile::HasSecondFrame() const { return m_CaptureFormat[0]->GetNextDirectory() != 0; }

// Every mode the line codec decodes passes through; the two lossy modes (5
// and 7) included, since reading lossy codes as plain samples would give
// garbage. Anything else is stored as plain samples.
unsigned CaptureFile::CompressMode(unsigned value) {
    switch (value) {
    case 3: case 5: case 6: case 7: case 8: case 9: case 11: case 12: return value;
    default: return 0;
    }
}
