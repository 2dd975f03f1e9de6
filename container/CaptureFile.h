#pragma once
// CaptureFile: the reader of one raw container.
//
// Bound to a byte source, it recognises the container kind from the first
// four bytes (XRQ, TIFF with the capture directory in its MakerNote, DNG,
// plain TIFF, a ZIP package holding an XRQ entry, or headerless samples),
// reads the capture-format directories of one or two exposure frames and the
// TIFF/EXIF directories, fills one flat record of frame information (public
// members, read directly by the owner) and reads the line index into the
// buffer the owner lends it. It then answers tag queries, hands out the
// calibration block, the stored image data, the preview and the clamp tables,
// and decodes windows of sensor lines (or lossless-JPEG DNG tiles) on the
// worker pool, passing every decoded line through the per-line hook.
//
// Untrusted input: every offset, size and count taken from the file is
// checked against the source in 64-bit arithmetic before it is used. A file
// that cannot be read is refused (Attach returns false) and a window that
// cannot be decoded returns false; neither ever reads or writes out of
// bounds. A memory source fails with false; a file source throws
// std::runtime_error on a short read, which passes out of the open and query
// calls to the owner but never out of a pool job (a job that meets it is
// counted as failed).
//
// Frames are limited to kMaxFramePixels samples, and the frames of a file
// must fit the lent line-index buffer (kLineIndexEntries entries, one per
// line of both frames) whenever an index is read.
//
// Threading: one reader is used by one thread at a time. A window's jobs run
// on the pool, each on its own clone of the source and its own scratch
// buffer, and write disjoint output lines.
#include "container/CaptureFormat.h"
#include "container/TIFFRGBFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DataAccessor;
class StaticCalibration;
class ThreadPool;

enum eContainerKind : unsigned {
    kContainerNone = 0,
    kContainerHeaderless = 1,
    kContainerTiff = 2,
    kContainerXRQ = 3,
    kContainerTiffCapture = 4,  // TIFF whose MakerNote holds a capture directory
    kContainerTiffExamined = 5, // only while the TIFF directories are read
    kContainerDNG = 6,
};

// Storage order of the stored lines.
enum eFileLineOrdering : unsigned {
    kLineOrderUndecided = 0,  // not decided yet, or irregular
    kLineOrderSequential = 1,
    // Frame of height 2v split at row v: storage position 2k holds line k,
    // position 2k + 1 holds line 2v - 1 - k; lines from 2v on follow in order.
    kLineOrderSplit = 2,
    kLineOrderSequentialDual = 3,  // sequential, with a second frame
};

class CaptureFile {
public:
    // Entries of the line-index buffer the owner lends (two frames of 10,760
    // lines), and the value of entry 0 that marks "no index".
    static constexpr unsigned kLineIndexEntries = 21520;
    static constexpr uint32_t kNoLineIndex = 0x0bad0bad;
    // Bit of an index entry marking a line as read; offsets are taken without it.
    static constexpr uint32_t kLineReadMark = 0x40000000;
    static constexpr uint32_t kLineOffsetMask = 0xBFFFFFFF;
    // Largest frame (width x height samples) any kind may declare.
    static constexpr uint64_t kMaxFramePixels = 200000000;
    // Smallest scratch buffer of a window job; grown to hold 4 x width bytes.
    static constexpr unsigned kThreadBufferSize = 131072;
    // Coding mode of DNG lossless-JPEG tiles.
    static constexpr unsigned kImageFormatLosslessJpeg = 20;

    // One job of a threaded window.
    struct sWindowInfo {
        unsigned short* output = nullptr;  // the output buffer
        unsigned char* scratch = nullptr;  // this job's scratch buffer
        unsigned firstLine = 0;            // first line, relative to the active top
        unsigned lineCount = 0;            // lines of this job (0: nothing to do)
        int step = 1;                      // <= 1 every row pair; |step| > 1 pairs at that stride; < 0 compact output
        unsigned frameWidth = 0;
        unsigned frameHeight = 0;          // lines that may be read: c < frameHeight
        unsigned activeTop = 0;
        unsigned activeLeft = 0;
        unsigned splitPos = 0;
        unsigned imageFormat = 0;
        unsigned* lineIndex = nullptr;
        unsigned imageDataSize = 0;
        unsigned containerKind = 0;
        unsigned bigEndian = 0;
        unsigned timeStamp = 0;
        unsigned firstTile = 0;
        unsigned tileCount = 0;
        unsigned jobTiles = 0;
        unsigned tileWidth = 0;
        unsigned tileLength = 0;
        bool greyOrCFA = false;
        bool losslessDNG = false;
        bool secondFrame = false;
        unsigned dataStart = 0;
        eFileLineOrdering ordering = kLineOrderUndecided;
        StaticCalibration* hook = nullptr;
        bool done = false;

        uint64_t scratchBytes = 0;     // size of `scratch`
        unsigned indexEntries = 0;     // index entries of all frames (line-length search)
        unsigned outputRowBase = 0;    // frame line that lands on output row 0 (positive step)
        unsigned windowFirstLine = 0;  // the window's first line (compact output)
        unsigned passes = 0;           // row pairs this job reads
        bool tileTableReady = false;   // the index buffer holds the tile table
        // Per frame line (per tile for DNG tiles) of the window: set to 1 once
        // decoded; shared by the jobs of a window, each writing its own.
        uint8_t* decoded = nullptr;
        // Out: lines of this job that could not be located or decoded.
        uint64_t missingLines = 0;
    };

    explicit CaptureFile(ThreadPool* pool);
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // ---- Binding and header ----
    // Binds the source (not owned) to the reader and its TIFF reader and reads
    // the header; true when the file is usable.
    bool Attach(DataAccessor* source, bool withExif);
    // Kind detection, directories, frame information and line index.
    bool ReadHeader(bool withExif);
    void CloseFile();
    // Data offset of the stored "0.XRQ" entry of a ZIP package, 0 when the
    // source is not such a package.
    unsigned GetQpkFileOffset();

    // ---- Frame information ----
    void SetDefaultInfo();
    // Throws std::invalid_argument "Unsupported CaptureFile format" for kinds 0 and 5.
    // An active area whose left or top lies outside the frame, or whose
    // width or height the file gives as 0, refuses the capture (frame width
    // and height stay 0, so the open fails, and an error is logged); one
    // that reaches past the frame is cut to it, with one line on standard
    // output saying so.
    void GetFrameInformation();
    void GetExifInformation();
    bool HasSecondFrame() const;
    static unsigned CompressMode(unsigned value);

    // ---- Stored data ----
    bool ReadCalibrationData(unsigned char* buffer);
    bool ReadAdditionalCalibrationData(unsigned char* buffer);
    unsigned ReadCaptureFormatTagData(unsigned tag, unsigned char* buffer, unsigned size);
    // Positions the source at the image data; false when the position lies
    // outside the source. Throws std::invalid_argument for kinds 0 and 5.
    bool GoToFrameStart();
    unsigned GetImageDataOffset();
    unsigned GetCalibrationDataOffset();
    // Reads m_ImageDataSize bytes (both frames) into the caller's buffer.
    // A source too short for them fails as its reads do: false from a
    // memory source, std::runtime_error from a file source.
    bool ReadCompressedData(unsigned* buffer);
    // True when the m_ImageDataSize bytes from the frame start lie inside the
    // source: asked before a block of that size is allocated for them.
    bool CompressedDataInside();
    // Clears the read mark of the first `entries` entries of the line index.
    void ClearReadMarks(unsigned entries);

    // ---- Clamp and line-gain tables ----
    // Size in bytes of the combined clamp table and its kind (kind left as it
    // was and 0 returned when the capture has none).
    unsigned GetCombinedClampTableSize(unsigned int& kind);
    bool GetClampTable(short* buffer, unsigned int size, unsigned int kind);
    bool GetLineGainTable(unsigned short* buffer, unsigned int size);

    // ---- Preview and thumbnail ----
    bool ReadCapturePreview(unsigned* buffer, unsigned width, unsigned height);
    bool ReadPreview(unsigned char* buffer);
    void SetPreviewDimensions(unsigned width, unsigned height, unsigned lineStep);
    void GetPreviewDimensions(unsigned* width, unsigned* height) const;
    // Decode lines of the in-memory compressed data (m_CompressedData, of
    // m_ImageDataSize bytes) through the index into a frame-sized buffer:
    // the preview's row pairs from the active top, or every line of the
    // frame. True only when every line asked for was decoded from its stored
    // bytes (now or by an earlier call, whose read mark it carries); a line
    // that cannot be located or whose codes run past its bytes has its row
    // zeroed, and a pair that starts past the frame fails the call.
    bool DecompressPreview(unsigned* out);
    bool DecompressRest(unsigned* out);
    void SetImageFormatCompressed() { m_ImageFormat = 3; }
    static void ByteSwapImageData(unsigned short* samples, unsigned count);

    // ---- Tag queries ----
    // Whether a block of `bytes` that an entry of the file claims (a tag's
    // data, the calibration block, the preview) can lie inside the source at
    // all. A larger claim is a damaged entry: every reader of such a block
    // asks this before the claim sizes an allocation or a read.
    bool ClaimFitsSource(uint64_t bytes) const;
    unsigned GetTiffTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value);
    bool GetTiffTagData(unsigned short tag, void* buffer, unsigned size);
    unsigned GetCaptureTag(unsigned short tag, unsigned short* type, unsigned* count, unsigned* value);
    bool GetCaptureTagData(unsigned short tag, void* buffer, unsigned size);
    std::vector<unsigned> GetExifTagIds();
    std::vector<unsigned> GetCaptureTagIds();

    // ---- Line index and window reading ----
    bool ReadLineIndex();
    // Stored length in bytes of `line` (0 when it cannot be located); decides
    // the ordering when asked for line 0 with the ordering undecided.
    static unsigned CompressedLineLength(unsigned line, eFileLineOrdering& ordering, unsigned* index,
                                         unsigned lines, unsigned splitPos, unsigned dataSize, bool secondFrame);
    // Decodes the first frame into out (frame width x frame height samples).
    // Same result and zeroing as ReadWindow.
    bool ReadFrame(unsigned* out);
    // Decodes the second frame into out (same size); false without one.
    bool ReadSecondFrame(unsigned* out);
    // Decodes `lines` lines from active top + firstLine. Every row pair
    // (r, r + 1) is read whose first row lies at a multiple of max(|step|, 2)
    // from the window's start and whose pair lies inside the window. A
    // positive step writes each line at its frame row of a full-frame output;
    // a negative step writes the pairs one after another into a compact output.
    //
    // True only when every line of the window was decoded. A line that cannot
    // be located (its index entry is already marked read, its stored bytes lie
    // outside the image data or the source, its length is impossible), whose
    // codes run past its stored bytes, or that the source failed to deliver
    // makes the result false and has its output row zeroed; a line past the
    // frame has no row and only makes the result false. Rows of lines that
    // were decoded hold their samples either way.
    //
    // A lossless-JPEG DNG is decoded whole, tile by tile, whatever window is
    // asked for: true only when every tile the tile size implies is named by
    // the tile table and decodes. A tile that fails, or that the table does
    // not name, has its part of the frame zeroed.
    bool ReadWindow(unsigned* out, unsigned lines, int step, unsigned firstLine);
    bool ReadWindow_SingleThread(unsigned* out, unsigned lines, int step, unsigned firstLine);
    // The two job bodies; they never throw. `done` tells that the job met no
    // failing read; `missingLines` counts the lines it could not decode.
    static void ReadWindow_Static(DataAccessor* source, sWindowInfo* const& info);
    static void ReadCompressedDNG_Static(DataAccessor* source, sWindowInfo* const& info);

    // ---- Frame information (reset by SetDefaultInfo) ----
    unsigned m_FrameWidth = 0;
    unsigned m_FrameHeight = 0;
    unsigned m_ActiveLeft = 0;
    unsigned m_ActiveTop = 0;
    unsigned m_ActiveWidth = 0;
    unsigned m_ActiveHeight = 0;
    int m_OrientationDegrees = 0;
    unsigned m_ImageFormat = 0;
    unsigned m_TimeStamp = 0;
    unsigned m_BigEndian = 0;
    float m_GrayNormFactors[3] = {};
    float m_TransformMatrix[9] = {};
    float m_NonICCTransformMatrix[9] = {};
    unsigned m_SensorType = 0;
    unsigned m_SensorPixelPitch = 0xFFFFFFFF;  // float bits
    unsigned m_ProductID = 0xFFFFFFFF;
    unsigned m_HardwareConfiguration = 0xFFFFFFFF;
    unsigned m_FilterId = 0xFFFFFFFF;
    unsigned m_ProfileId = 0xFFFFFFFF;
    unsigned m_CaptureNumber = 0;
    unsigned m_IntegrationTime = 0;
    unsigned m_IntegrationTimeUs = 0;
    float m_ShutterSpeedValue = 0;
    float m_ApertureValue = 0;
    float m_FocalLength = 0;
    float m_ExposureBias = 0;
    float m_LensEPD = 0;
    float m_LensFocusDistance = 0;
    unsigned m_ExposureProgram = 0xFFFFFFFF;
    char m_CameraName[40] = {};
    unsigned m_LensModelID = 0xFFFFFFFF;
    unsigned m_LensMakeID = 0xFFFFFFFF;
    char m_LensName[40] = {};
    unsigned m_Rating = 0;
    unsigned m_BlackClampOffset = 0;
    unsigned m_CaptureSettingHW = 0xFFFFFFFF;
    unsigned m_CaptureSoftwareGain = 0;
    float m_AdditionalSoftwareGain = 1.0f;
    unsigned m_CameraBaseISO = 0;
    unsigned m_CameraCaptureISO = 0;
    unsigned m_SceneLight = 0;
    unsigned m_BinningMode = 0;
    unsigned m_RollingShutter = 0;
    unsigned m_PreCompressionGain = 0;
    unsigned m_ClampAreaExtraGain = 0;
    unsigned m_HorizontalSplitPos = 0;
    unsigned m_VerticalSplitPos = 0;
    unsigned m_ImageFrameTemperature = 0xFFFFFFFF;  // float bits
    unsigned m_ImageFrameTempStart = 0xFFFFFFFF;    // float bits
    unsigned m_BlackFrameTemperature = 0xFFFFFFFF;  // float bits
    unsigned m_BlackIntegrationTime = 0;
    unsigned m_BlackTimeStamp = 0;
    unsigned m_PreviewLineStep = 0;
    unsigned m_PreviewWidth = 0;
    unsigned m_PreviewHeight = 0;
    unsigned m_ThumbnailWidth = 0;
    unsigned m_ThumbnailHeight = 0;
    float m_CameraAngle = 0;
    float m_CameraPitch = 0;
    float m_OrientationVector[3] = {};
    unsigned m_OrientationMode = 0xFFFFFFFF;
    unsigned m_CalibDataSize = 0;
    unsigned m_AdditionalCalibrationSize = 0;
    unsigned m_AdditionalCalibrationID = 0;
    unsigned m_SubCalibrationMask = 1;
    unsigned m_DarkCurrentFirst = 0;
    unsigned m_DarkCurrentLast = 0;
    unsigned m_DarkCurrentFirstBottom = 0;
    unsigned m_DarkCurrentLastBottom = 0;
    unsigned m_TileCount = 0;
    unsigned m_TileWidth = 0;
    unsigned m_TileLength = 0;
    float m_DualExposureRatio = 0;
    unsigned m_SensorOperationMode = 0xFFFFFFFF;
    float m_NoiseProfileFloor = 0;
    float m_NoiseProfilePhoton = 0;
    float m_NoiseProfileFixed = 0;
    unsigned m_BlackClampTableSize = 0;
    unsigned m_HSplitBlackClampTableSize = 0;
    unsigned m_VSplitBlackClampTableSize = 0;
    unsigned m_HSplitBlackClampTableX16Size = 0;
    unsigned m_HAltrnBlackClampTableX16Size = 0;
    unsigned m_HAltrnBlackClampTableX16Size2 = 0;
    unsigned m_VSplitBlackClampTableX16Size = 0;
    unsigned m_VAltrnBlackClampTableX16Size = 0;
    unsigned m_LineGainTableSize = 0;
    unsigned m_PatchVector = 0;
    char m_SerialNumber[16] = {};
    unsigned m_BlackReferenceMethod = 0xFFFFFFFF;
    eFileLineOrdering m_LineOrdering = kLineOrderUndecided;
    unsigned m_ImageDataSize = 0;

    // ---- Further members ----
    unsigned* m_CompressedData = nullptr;  // the client's in-memory copy of the stored data
    unsigned* m_LineIndex = nullptr;       // lent by the client; 0 and 1 are special values
    StaticCalibration* m_StaticCalibration = nullptr;
    DataAccessor* m_Accessor = nullptr;
    // The accessor keeps one read position for everyone: a seek and the read
    // that follows it must not interleave with another thread's, since copies
    // of one image share this reader. Recursive, as reads nest.
    std::recursive_mutex m_ReadMutex;
    std::unique_ptr<CTIFFRGBFile> m_TiffFile;
    std::unique_ptr<TIFFImageInfo> m_TiffImageInfo;
    std::unique_ptr<CaptureFormat> m_CaptureFormat[2];
    eContainerKind m_ContainerKind = kContainerNone;
    ThreadPool* m_ThreadPool = nullptr;
    std::vector<std::vector<unsigned char>> m_ThreadBuffers;
    unsigned m_FirstWord = 0;
    // The index buffer holds the DNG tile table (offsets, then byte counts).
    bool m_TileTableReady = false;
    // The file states the active width / height (a capture tag or the EXIF
    // pixel dimension), rather than the reader deriving or defaulting it.
    bool m_ActiveWidthGiven = false;
    bool m_ActiveHeightGiven = false;

private:
    // Reads n bytes at an absolute source position; false when the range lies
    // outside the source or the read fails.
    bool ReadAt(uint64_t offset, void* buffer, uint32_t n);
    // Reads the source's first four bytes with the source's own short-read
    // report (a file source throws it).
    bool ReadFirstWord(uint8_t (&word)[4]);
    bool SeekTo(uint64_t offset);
    bool ReadCaptureDirectories(unsigned base);
    bool ReadTiffContainer(unsigned base, bool withExif);
    void ReadKindInformation();
    void ReadCaptureInformation();
    void ReadTiffImageInformation();
    // Fits the active area to the frame; false when it cannot be.
    bool FitActiveArea();
    void ApplyLineSkipCorrection();
    bool ReadTileTable();
    bool LineIndexUsable() const;
    // Grows every job's scratch buffer to hold a line of the frame.
    void PrepareThreadBuffers();
    // Fills a job record with the reader's state.
    void FillWindowInfo(sWindowInfo& info, unsigned* out, int step) const;
    // Runs a window: `rowBase` is the frame line that lands on output row 0
    // and `lineBound` the first line that may not be read.
    bool RunWindow(unsigned* out, unsigned lines, int step, unsigned firstLine, unsigned activeTop,
                   unsigned lineBound, unsigned rowBase);
    // `decoded` marks the lines an earlier pass of the same window decoded
    // (one entry per line below lineBound); the rows of lines still not
    // decoded are zeroed when the window fails.
    bool RunWindowSingle(unsigned* out, unsigned lines, int step, unsigned firstLine, unsigned activeTop,
                         unsigned lineBound, unsigned rowBase, std::vector<uint8_t>& decoded);
    bool RunTiles(unsigned* out);
    bool DecodeInMemory(unsigned* out, unsigned firstRow, unsigned rows, unsigned rowStep);
};

// The container reader's own decoding of a frame held in memory; nothing in
// the library calls it.
class DecompressXRQ {
public:
    struct Job {
        StaticCalibration* hook;
        unsigned short* output;       // output row 0 = frame line firstLine
        const unsigned* index;        // one entry per frame line
        const unsigned char* data;    // the stored block
        uint64_t dataBytes;
        unsigned width;
        unsigned firstLine;           // frame line of this job's first row pair
        unsigned lines;               // lines of this job
        unsigned outputRow;           // output row of this job's first line
        unsigned rowBytes;            // bytes copied per line in mode 0
        unsigned mode;
    };

    // Decodes frame lines [firstLine, firstLine + 2 x (lines / 2)) of a
    // width x height frame from the stored block (index entries are byte
    // offsets into it) into output rows 0 .. 2 x (lines / 2) - 1, on the
    // pool, in row pairs; mode 0 copies rowBytes bytes per line. False when
    // the window leaves the frame, an argument is missing, or a line could
    // not be decoded: one whose offset lies outside the block, whose codes
    // run past the block's end or (mode 0) whose row the block does not hold
    // whole has its output row zeroed and does not reach the hook.
    static bool DecodeCompressedRawImageData(ThreadPool* pool, StaticCalibration* hook, unsigned short* output,
                                             const unsigned* index, const unsigned char* data, uint64_t dataBytes,
                                             unsigned width, unsigned height, unsigned lines, unsigned firstLine,
                                             unsigned rowBytes, unsigned mode);
    // One job; returns the number of its lines that could not be decoded.
    static uint64_t DoDecoding(const Job& job);
    static uint64_t GetTimeUs();
    static double GetToc(unsigned long* start);
};
