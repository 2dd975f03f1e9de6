#pragma once
// CaptureImage: one opened raw image, a raw file or a raw image in a
// caller's memory block, attached to its own container reader.
//
// Opening reads only what the reader reads when it attaches (header, frame
// information, line index). The black-clamp table and the stored frame data
// are read at the first processing request and kept.
//
// The image owns the line-index buffer it lends the reader (two frames of up
// to 10,760 lines), the reader and the byte source; the reader is destroyed
// before the source. A memory image reads the caller's block in place: the
// block must outlive the image.
//
// Failures: constructors throw C-string texts (or the byte source's system
// error, or what the reader throws while attaching); every other failing
// member records its code and text as the latest error and returns the code,
// and the image stays usable.
//
// Threads: queries take no lock; runs call them under processMutex. The
// abort flag is atomic so another thread may set it during a run.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "C/Source/CaptureImageTypes.h"
#include "C/Source/CompensationSet.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/GeometricCorrection.h"
#include "Ostrel/Export.h"
#include "engine/foundation/Histogram.h"
#include "engine/sensor/CompressedLines.h"

class CaptureFile;
class DataAccessor;
class ThreadPool;

namespace Nv::OstrelC {

class CMetaDataDatabase;

// Destroys an image's metadata database where its type is complete.
struct MetaDataDatabaseDeleter {
    void operator()(CMetaDataDatabase* database) const;
};

// Serialises all raw processing in the process.
OSTREL_EXPORT extern std::recursive_mutex processMutex;

// Source ids handed out so far; each image takes the next two.
extern std::atomic<uint32_t> globalUniqueId;

class CaptureImage : public RootObject<true> {
public:
    static constexpr unsigned kLineIndexWords = 10760;
    static constexpr unsigned kLineIndexEntries = 2 * kLineIndexWords;
    static constexpr uint32_t kCalibrationBufferSize = 10485760;  // 10 MiB

    explicit CaptureImage(ThreadPool* pool);
    CaptureImage(ThreadPool* pool, const unsigned char* data, unsigned size);
    CaptureImage(ThreadPool* pool, std::string path);
    CaptureImage(ThreadPool* pool, std::wstring path);
    ~CaptureImage() override;

    // --- sizes (the reader's frame information) ---
    unsigned Width() const;
    unsigned Height() const;
    unsigned ActiveXOffset() const;
    unsigned ActiveYOffset() const;
    unsigned IceImageWidth() const;
    unsigned IceImageHeight() const;
    unsigned PreviewWidth() const;
    unsigned PreviewHeight() const;
    int Orientation() const;

    // --- tags ---
    // *size receives the tag's data size (0 when absent); returns 0 either way.
    ErrorCode GetTiffTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value, unsigned* size);
    ErrorCode GetTiffTagData(unsigned short tag, void* buffer, unsigned size);
    // Code 14 when the capture directory has no such tag.
    ErrorCode GetCaptureTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value,
                            unsigned* size);
    ErrorCode GetCaptureTagData(unsigned short tag, void* buffer, unsigned size);
    std::vector<uint32_t> GetExifTagIds();
    std::vector<uint32_t> GetCaptureTagIds();

    // --- preview: RGB24 into memory from allocate ---
    ErrorCode GetPreview(unsigned char* (*allocate)(unsigned), BitmapImageRep* out);

    // --- stored data ---
    ErrorCode ReadCompressedImageData();
    // Decodes the main frame (Width x Height samples) with the reader's own road.
    ErrorCode ReadImageData(unsigned short* buffer, const ProcessingFlags& flags);
    // ReadImageData under processMutex, after checking pixels == Width x Height.
    ErrorCode Process(unsigned short* buffer, unsigned pixels, const ProcessingFlags& flags);
    ErrorCode AbortIceProcessing();

    // --- state used by the runs ---
    CaptureFile* GetCaptureFile() const { return m_CaptureFile.get(); }
    const uint32_t* GetSourceIds() const { return m_SourceIds; }
    unsigned GetClampLayout() const { return m_ClampLayout; }
    const std::vector<int16_t>& GetClampTable() const { return m_ClampTable; }
    bool HasCompressedData() const { return !m_CompressedData.empty(); }
    uint32_t GetCompressedDataSize() const { return m_CompressedDataSize; }
    Nv::IC::CompressedLines& GetCompressedLines() { return m_CompressedLines; }
    unsigned char* GetCalibrationBuffer() { return m_CalibrationBuffer.get(); }
    unsigned* GetLineIndex() { return reinterpret_cast<unsigned*>(m_LineIndex.get()); }
    bool IsAbortRequested() const { return m_Abort.load(); }
    void ClearAbort() { m_Abort.store(false); }
    const std::atomic<bool>* GetAbortFlag() const { return &m_Abort; }
    int32_t GetStyleId() const { return m_StyleId; }
    void SetStyleId(int32_t id) { m_StyleId = id; }
    void SetStageImageCallback(const StageImageCallback* callback) { m_StageImageCallback = callback; }
    const StageImageCallback* GetStageImageCallback() const { return m_StageImageCallback; }
    Nv::IC::HistogramMap& GetHistogramRequests() { return m_HistogramRequests; }
    GeometricCorrection& GetUserCalibration() { return m_UserCalibration; }
    CompensationSet& GetCompensationSet() { return m_CompensationSet; }
    bool m_UseUserCalibration = false;
    bool m_UseCompensation = false;

    // --- metadata (CaptureImageMetadata.cpp) ---
    // The image's own metadata database, read from the raw file on the first
    // request; null only when it cannot be built (out of memory). Built under
    // the image's metadata mutex, so a run and a write may ask at once.
    CMetaDataDatabase* GetMetaDataDatabase();
    // Drops the database (edits included) and reads it afresh; 0.
    ErrorCode ResetMetaDataDataBase();
    // The calibration and its compensation held in the image's metadata
    // ("xmp:metriccalibration:..."); prints which sets are complete; 0.
    ErrorCode LoadCalibrationAndCompensationFromImage(GeometricCorrection& correction, CompensationSet& compensation);

private:
    // Attaches the source made by the constructor; throws attachFailed on false.
    void Attach(const char* attachFailed);
    // Removes the reader's read marks so the lines can be decoded again.
    void ClearLineReadMarks();

    // Destroyed last: the reader writes into it until it is gone.
    std::unique_ptr<uint64_t[]> m_LineIndex;
    std::unique_ptr<DataAccessor> m_Source;
    std::unique_ptr<CaptureFile> m_CaptureFile;
    unsigned m_ClampLayout = 0;
    std::vector<int16_t> m_ClampTable;
    bool m_ClampTableRead = false;
    std::vector<uint32_t> m_CompressedData;
    uint32_t m_CompressedDataSize = 0;
    Nv::IC::CompressedLines m_CompressedLines;
    int32_t m_StyleId = 0;
    std::atomic<bool> m_Abort{false};
    std::unique_ptr<unsigned char[]> m_CalibrationBuffer;
    uint32_t m_SourceIds[2] = {0, 0};
    const StageImageCallback* m_StageImageCallback = nullptr;
    Nv::IC::HistogramMap m_HistogramRequests;
    GeometricCorrection m_UserCalibration;
    CompensationSet m_CompensationSet;
    // Builds a new database in place of the current one; 0.
    ErrorCode PopulateMetaDataDb();
    std::mutex m_MetaDataMutex;
    std::unique_ptr<CMetaDataDatabase, MetaDataDatabaseDeleter> m_MetaDataDatabase;
};

}  // namespace Nv::OstrelC
