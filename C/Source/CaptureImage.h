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
// Threads: queries take no lock; the runs hold processMutex for their whole
// length, across images, and call the queries under it. The abort flag is a
// plain bool that the engine reads through the pointer it is handed; every
// access from the core goes through std::atomic_ref, so another thread may
// set it during a run. A run marks its image as running (ProcessingRun);
// the client's histogram calls take the image's histogram lock and are
// refused while that mark stands, because the run resets, hands to the
// engine and fills the very histograms they would change or read.
//
// Runs (CaptureImageRun*.cpp): the decode run (stored data to a calibrated
// 16-bit Bayer image), the colour run (a Bayer image to an RGB image and an
// optional warning mask), the full conversion chaining both, the white-
// balance pick and the canvas-size query. Each puts its result into memory
// from the caller's allocation callback (the colour run's resampling writes
// its output there directly); nothing of the engine's work arena is handed
// out. The forms taking Sdk* fetch the processing context and the
// SDK's pool and forward to the forms taking them explicitly; the Try forms
// fail at once with code 33 while any run holds the lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "C/Source/CaptureImageStoredLines.h"
#include "C/Source/CaptureImageTypes.h"
#include "C/Source/CompensationSet.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/GeometricCorrection.h"
#include "C/Source/IceDecodeSetup.h"
#include "C/Source/IceProcessSetup.h"
#include "Ostrel/Export.h"
#include "engine/foundation/Histogram.h"
#include "engine/sensor/CompressedLines.h"
#include "engine/sensor/TagMap.h"

class CaptureFile;
class DataAccessor;
class ThreadPool;

namespace Nv::IC {
class CImageBuffer;
class CPreviewGenerator;
struct Settings;
}  // namespace Nv::IC

namespace Nv::OstrelC {

class CMetaDataDatabase;

// Destroys an image's metadata database where its type is complete.
struct MetaDataDatabaseDeleter {
    void operator()(CMetaDataDatabase* database) const;
};

class IceContext;
class Sdk;

// Caller memory for an output image of the given byte count (null: none).
using OutputAllocator = std::function<unsigned char*(unsigned)>;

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
    // The one test of a tag's claimed data size before it sizes a block
    // (CaptureFile::ClaimFitsSource): 0 when `bytes` can lie inside the raw
    // file, otherwise the failure that the data reads above give for data
    // beyond the file, recorded: 16 kTiffTagDataReadFailed with the reason
    // kTagDataBeyondSource for TIFF and EXIF tags, 8 kCaptureTagBufferSize
    // for capture tags. buffer only fills in the message (null before any
    // block exists).
    ErrorCode CheckTiffTagClaim(unsigned short tag, uint64_t bytes, const void* buffer = nullptr) const;
    ErrorCode CheckCaptureTagClaim(unsigned short tag, uint64_t bytes) const;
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

    // --- engine tag map, histogram requests, recipe to settings ---
    // The engine's tag map of the capture (CaptureImageTagMap.h) for an
    // orientation mode; copies the calibration block into the image's
    // buffer. Code 9 when the block is larger than the buffer.
    ErrorCode BuildIceTagsFromCaptureFile(Nv::IC::TagMap& tags, int orientationMode);
    // A stage that already has a request keeps its histogram.
    ErrorCode RequestIceHistogram(Nv::IC::HistogramStage stage, unsigned long bins);
    ErrorCode RemoveIceHistogram(Nv::IC::HistogramStage stage);
    // 4 (nothing recorded) when the stage has no request.
    ErrorCode GetIceHistogram(Nv::IC::HistogramStage stage, std::shared_ptr<Nv::IC::ICEHistogram>* out);
    // The three members above take no lock: a run calls them on its own
    // thread. A client's call holds this lock around them instead; it comes
    // back without the lock (the caller refuses the call as busy) while a
    // run on this image is going on, whatever thread asks, the running one
    // included. A run on another image does not refuse it.
    std::unique_lock<std::mutex> LockHistogramsOutsideRuns();
    // Hands the capture to the engine and lays the recipe over the settings
    // (CaptureImageSettings.cpp). Callers hold processMutex.
    ErrorCode ProcessSettings(IceProcessSetup setup, Nv::IC::CPreviewGenerator& generator,
                              Nv::IC::Settings& settings);

    // --- geometric correction of a run (CaptureImageGeometry.cpp) ---
    // A calibration whose |xp| is 11 mm or more is given in the capture's
    // final orientation already (no principal point lies that far out).
    static bool IsGeometricCalibrationInFinalOrientation(const GeometricCorrection& correction);
    // Picks, compensates, turns and checks the run's calibration and writes
    // it into settings; scale receives nominal / compensated focal length.
    // 0, 19 (none found while correction is asked for) or 31 (out of range).
    ErrorCode CollectGeometricCorrection(IceProcessSetup setup, Nv::IC::Settings& settings, float& scale);

    // --- runs (CaptureImageRun*.cpp) ---
    ErrorCode ProcessToBuffer(Sdk* sdk, const IceDecodeSetup& decode, IceProcessSetup setup,
                              unsigned char* (*allocate)(unsigned), BitmapImageRep* out);
    ErrorCode TryProcessToBuffer(Sdk* sdk, const IceDecodeSetup& decode, IceProcessSetup setup,
                                 unsigned char* (*allocate)(unsigned), BitmapImageRep* out);
    ErrorCode ProcessToBuffer(IceContext& context, ThreadPool& pool, const IceDecodeSetup& decode,
                              IceProcessSetup setup, const OutputAllocator& allocate, BitmapImageRep* out);

    ErrorCode IceProcessBuffer(Sdk* sdk, OutputAllocator allocate, IceProcessSetup setup, BitmapImageRep* bayer,
                               BitmapImageRep* out, BitmapImageRep* mask);
    ErrorCode TryIceProcessBuffer(Sdk* sdk, OutputAllocator allocate, IceProcessSetup setup, BitmapImageRep* bayer,
                                  BitmapImageRep* out, BitmapImageRep* mask);
    ErrorCode IceProcessBuffer(IceContext& context, ThreadPool& pool, const OutputAllocator& allocate,
                               IceProcessSetup setup, BitmapImageRep* bayer, BitmapImageRep* out,
                               BitmapImageRep* mask);

    // Both runs as one request; writes subtractDigitalOffset 1 and
    // applyBlackClamp 0 into the caller's setup. The abort flag is cleared
    // once, at the start: an abort that lands between the two halves fails
    // the conversion like any other.
    ErrorCode IceProcessToRGB(Sdk* sdk, OutputAllocator allocate, IceProcessSetup& setup, BitmapImageRep* out,
                              BitmapImageRep* mask);
    ErrorCode TryIceProcessToRGB(Sdk* sdk, OutputAllocator allocate, IceProcessSetup& setup, BitmapImageRep* out,
                                 BitmapImageRep* mask);
    ErrorCode IceProcessToRGB(IceContext& context, ThreadPool& pool, const OutputAllocator& allocate,
                              IceProcessSetup& setup, BitmapImageRep* out, BitmapImageRep* mask);

    // Gains (G/R, 1, G/B) of a neutral spot around an output point.
    ErrorCode PickWhiteBalance(Sdk* sdk, float x, float y, int sampleSize, IceProcessSetup setup, float& red,
                               float& green, float& blue);
    ErrorCode PickWhiteBalance(IceContext& context, ThreadPool& pool, float x, float y, int sampleSize,
                               IceProcessSetup setup, float& red, float& green, float& blue);
    // Size of the output canvas the setup's geometry gives.
    ErrorCode GetCanvasSize(Sdk* sdk, IceProcessSetup setup, int& width, int& height);
    ErrorCode GetCanvasSize(IceContext& context, IceProcessSetup setup, int& width, int& height);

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
    bool IsAbortRequested() const { return std::atomic_ref<bool>(const_cast<bool&>(m_Abort)).load(); }
    void ClearAbort() { std::atomic_ref<bool>(m_Abort).store(false); }
    // The flag the engine reads during a run.
    bool* GetAbortFlag() { return &m_Abort; }
    int32_t GetStyleId() const { return m_StyleId; }
    void SetStyleId(int32_t id) { m_StyleId = id; }
    void SetStageImageCallback(const StageImageCallback* callback) { m_StageImageCallback = callback; }
    const StageImageCallback* GetStageImageCallback() const { return m_StageImageCallback; }

    // --- user calibration and compensation ---
    // Copied whole out of or into the image; they cannot fail and return 0.
    // A run takes the calibration when its recipe gives none
    // (CaptureImageGeometry.cpp).
    ErrorCode GetUserCalibration(GeometricCorrection& out) const
    {
        out = m_UserCalibration;
        return ErrorCode::Success;
    }
    ErrorCode SetUserCalibration(const GeometricCorrection& calibration)
    {
        m_UserCalibration = calibration;
        return ErrorCode::Success;
    }
    ErrorCode GetCompensationSet(CompensationSet& out) const
    {
        out = m_CompensationSet;
        return ErrorCode::Success;
    }
    ErrorCode SetCompensationSet(const CompensationSet& set)
    {
        m_CompensationSet = set;
        return ErrorCode::Success;
    }
    // Reads a calibration and compensation text file into the two records
    // field by field, so a file that fails half-way leaves the fields read
    // before the failure changed; 9 "Could not read calibration and
    // compensation set" when it cannot be read (CaptureImageUserCalibration.cpp).
    ErrorCode LoadUserCalibrationAndCompensationFromExternalFile(const char* path);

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

    // Test seam: called on the running thread between the decode half and
    // the colour half of a full conversion; empty in normal use.
    void SetBetweenRunHalvesForTesting(std::function<void()> call) { m_BetweenRunHalves = std::move(call); }

private:
    friend class ProcessingRun;
    // A run on this image begins (true) or ends (false).
    void MarkRun(bool begins);
    // Attaches the source made by the constructor; throws attachFailed on false.
    void Attach(const char* attachFailed);
    // Removes the reader's read marks so the lines can be decoded again.
    void ClearLineReadMarks();
    // The capture's geometry, crop, scale and output size in fresh settings
    // (what the pick and the canvas query need of ProcessSettings).
    void SetGeometryFromTags(const Nv::IC::TagMap& tags, const IceProcessSetup& setup, Nv::IC::Settings& settings);
    // The decode road into the engine's work arena: image becomes a view of
    // the whole decoded frame, valid until the engine's next road.
    ErrorCode DecodeFrame(IceContext& context, ThreadPool& pool, const IceDecodeSetup& decode,
                          const IceProcessSetup& setup, Nv::IC::CImageBuffer& image);
    // The two runs without taking the lock (the caller holds a ProcessingRun).
    ErrorCode RunDecode(IceContext& context, ThreadPool& pool, const IceDecodeSetup& decode,
                        const IceProcessSetup& setup, const OutputAllocator& allocate, BitmapImageRep* out);
    ErrorCode RunColour(IceContext& context, ThreadPool& pool, const OutputAllocator& allocate,
                        const IceProcessSetup& setup, BitmapImageRep* bayer, BitmapImageRep* out,
                        BitmapImageRep* mask);

    // Destroyed last: the reader writes into it until it is gone.
    std::unique_ptr<uint64_t[]> m_LineIndex;
    std::unique_ptr<DataAccessor> m_Source;
    std::unique_ptr<CaptureFile> m_CaptureFile;
    unsigned m_ClampLayout = 0;
    std::vector<int16_t> m_ClampTable;
    bool m_ClampTableRead = false;
    StoredWords m_CompressedData;  // the stored block as the decoder takes it
    uint32_t m_CompressedDataSize = 0;
    Nv::IC::CompressedLines m_CompressedLines;
    int32_t m_StyleId = 0;
    alignas(std::atomic_ref<bool>::required_alignment) bool m_Abort = false;
    std::unique_ptr<unsigned char[]> m_CalibrationBuffer;
    uint32_t m_SourceIds[2] = {0, 0};
    const StageImageCallback* m_StageImageCallback = nullptr;
    Nv::IC::HistogramMap m_HistogramRequests;
    // Guards m_RunsOnImage, and the requests for the client's calls.
    std::mutex m_HistogramMutex;
    int m_RunsOnImage = 0;
    std::function<void()> m_BetweenRunHalves;
    GeometricCorrection m_UserCalibration;
    CompensationSet m_CompensationSet;
    // Builds a new database in place of the current one; 0.
    ErrorCode PopulateMetaDataDb();
    std::mutex m_MetaDataMutex;
    std::unique_ptr<CMetaDataDatabase, MetaDataDatabaseDeleter> m_MetaDataDatabase;
};

// Debug writers (not used by the library itself).
// Writes height rows of three-byte pixels, rowStep bytes apart, as a 24-bit
// top-down BMP; with padRows each row is padded with zeros to a multiple of
// 4 bytes. swapRedBlue exchanges the first and third byte of every pixel in
// the caller's memory before writing. Nothing is written when the file
// cannot be created.
void WriteBmp(std::string path, unsigned char* data, unsigned width, int height, int rowStep, bool padRows,
              bool swapRedBlue);
// Writes a one-byte mask image (pixel format 12) as a black-and-white BMP:
// white where a pixel has any of `bits` set. Another format prints "Wrong
// mask image format" and writes nothing.
void WriteMask(std::string path, Nv::IC::CImageBuffer& mask, int bits);

}  // namespace Nv::OstrelC
