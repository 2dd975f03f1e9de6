#pragma once
// CTIFFRGBFile: the container reader's own compact TIFF reader (and a small
// little-endian TIFF writer).
//
// Reading: the whole IFD chain, the SubIFDs and the EXIF IFD of a TIFF,
// TIFF-with-MakerNote or DNG file go into one table of at most 256
// CDirectoryEntry records. The reader then decides which IFD holds the full
// image (NewSubfileType 0, one sample), the preview (0, three samples) and the
// thumbnail (65537 or 1, three samples) and answers lookups, typed reads,
// image positions, image-kind tests and the DNG active area. All offsets count
// from the start of the bound source.
//
// Corrupt files: every directory is read as one block and parsed with
// ByteStream; every offset, count and size is checked against the source in
// 64-bit arithmetic; a walk visits at most kMaxDirectories IFDs and never one
// it has read already, so chains and SubIFD lists that point back end. A
// corrupt file gives false (or null, or 0), never a read out of bounds.
//
// Writing (used by tests and tools, not by the container reader): a
// little-endian TIFF through the bound source: header, image data, an RGB or
// grey image IFD with an optional thumbnail SubIFD, EXIF and GPS IFDs, XMP,
// IPTC, an ICC profile and DNG fields.
#include "container/DirectoryEntry.h"

#include <cstdint>
#include <vector>

class ByteStream;
class DataAccessor;

struct TIFFImageInfo {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerPixel = 0;
    uint32_t xResolutionNumerator = 0;
    uint32_t xResolutionDenominator = 0;
    uint32_t yResolutionNumerator = 0;
    uint32_t yResolutionDenominator = 0;
    int16_t resolutionUnit = 0;
    uint8_t bigEndian = 0;
};

// One field for the writer: its data in little-endian file order. Data of
// four bytes or less go into the entry; longer data are placed behind the
// directory. A field without data writes `value` as its value word (a single
// SHORT or LONG, or the offset of data written elsewhere).
struct CTiffField {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data;
    uint32_t value = 0;

    static CTiffField Short(uint16_t tag, std::vector<uint16_t> values);
    static CTiffField Long(uint16_t tag, std::vector<uint32_t> values);
    static CTiffField Rational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    static CTiffField Ascii(uint16_t tag, const char* text);
    static CTiffField Bytes(uint16_t tag, uint16_t type, const uint8_t* data, uint32_t size);
    // A field whose value word is given as is (an offset of data placed
    // elsewhere, or a single value).
    static CTiffField Value(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
};

// Tag numbers the reader and writer use.
enum eTiffTag : uint16_t {
    kTiffTagNewSubfileType = 254,
    kTiffTagImageWidth = 256,
    kTiffTagImageLength = 257,
    kTiffTagBitsPerSample = 258,
    kTiffTagCompression = 259,
    kTiffTagPhotometric = 262,
    kTiffTagImageDescription = 270,
    kTiffTagMake = 271,
    kTiffTagModel = 272,
    kTiffTagStripOffsets = 273,
    kTiffTagOrientation = 274,
    kTiffTagSamplesPerPixel = 277,
    kTiffTagRowsPerStrip = 278,
    kTiffTagStripByteCounts = 279,
    kTiffTagXResolution = 282,
    kTiffTagYResolution = 283,
    kTiffTagPlanarConfiguration = 284,
    kTiffTagResolutionUnit = 296,
    kTiffTagArtist = 315,
    kTiffTagHostComputer = 316,
    kTiffTagTileOffsets = 324,
    kTiffTagSubIFDs = 330,
    kTiffTagXMP = 700,
    kTiffTagCopyright = 33432,
    kTiffTagIPTC = 33723,
    kTiffTagExifIFD = 34665,
    kTiffTagICCProfile = 34675,
    kTiffTagGPSIFD = 34853,
    kTiffTagMakerNote = 37500,
    kTiffTagDNGVersion = 50706,
    kTiffTagAsShotNeutral = 50728,
    kTiffTagActiveArea = 50829,
};

class CTIFFRGBFile {
public:
    static constexpr unsigned kMaxEntries = 256;
    static constexpr unsigned kMaxSubIFDs = 10;
    // IFDs one walk visits at most (chain and SubIFDs together); a file with
    // more is refused.
    static constexpr unsigned kMaxDirectories = 64;
    static constexpr unsigned kExifIFDNumber = 10;
    static constexpr uint32_t kNoIFDOffset = 0x0bad0bad;
    static constexpr unsigned kWriteBufferSize = 17408;

    // Element size by TIFF type 0..15.
    static constexpr const uint8_t (&m_TagTypeSize)[16] = kTiffTypeSize;
    // The package offset of the container, recorded by the container reader.
    // Not applied: all offsets count from the start of the source. It
    // belongs to the file this reader reads, so readers opened on several
    // threads at once each keep their own.
    uint32_t m_TiffFormatOffset = 0;

    CTIFFRGBFile();
    virtual ~CTIFFRGBFile();
    CTIFFRGBFile(const CTIFFRGBFile&) = delete;
    CTIFFRGBFile& operator=(const CTIFFRGBFile&) = delete;

    // Binding (the source is not owned).
    void SetAccessor(DataAccessor* source) { m_Accessor = source; }
    DataAccessor* GetAccessor() const { return m_Accessor; }
    void SetImageInfo(TIFFImageInfo* info) { m_ImageInfo = info; }

    // Binds the source and the description, reads the directories with EXIF
    // and fills the description.
    bool OpenFile(DataAccessor* source, TIFFImageInfo* info);
    void CloseFile() {}

    // Empties the table, checks the header (byte order, magic 42) and walks
    // the directories.
    bool ReadTagDirectory(bool withExif);
    // The walk itself, from the first-IFD offset in the header.
    bool TraverseTagDirectory(bool withExif);
    void DeleteTagDirectory();

    // Lookups, from the last entry read to the first.
    CDirectoryEntry* FindTag(unsigned short tag);
    CDirectoryEntry* FindNextTag();
    CDirectoryEntry* FindTag(unsigned short tag, unsigned ifd);

    unsigned GetEntryCount() const { return m_EntryCount; }
    const CDirectoryEntry& GetEntry(unsigned i) const { return m_Entries[i]; }
    bool IsBigEndian() const { return m_BigEndian; }
    unsigned GetFullImageIFD() const { return m_FullImageIFD; }
    unsigned GetPreviewIFD() const { return m_PreviewIFD; }
    unsigned GetThumbnailIFD() const { return m_ThumbnailIFD; }

    // Image information.
    bool GetWidth(unsigned short& width);
    bool GetHeight(unsigned short& height);
    bool GetPreviewWidth(unsigned short& width);
    bool GetPreviewHeight(unsigned short& height);
    bool GetThumbnailWidth(unsigned short& width);
    bool GetThumbnailHeight(unsigned short& height);
    bool GetBitsPerSample(unsigned short& bits);
    bool GetImageInfo(TIFFImageInfo* info);
    bool IsGrayscaleImage();
    bool IsCFAImage();
    bool IsRGBImage(unsigned ifd);
    bool IsRGBThumbnail();
    // The DNG ActiveArea (top, left, bottom, right) of the full image; false
    // unless it has four SHORT or LONG elements with top < bottom <= image
    // height and left < right <= image width (outputs unchanged then).
    bool GetActiveArea(unsigned& left, unsigned& top, unsigned& width, unsigned& height);

    // Image data.
    unsigned GetOffsetToFirstStrip(unsigned ifd);
    unsigned GetOffsetToFullImage();
    bool ThumbnailIsUnique();
    bool GotoFrameStart();
    bool GotoPreviewStart();
    bool GotoThumbnailStart();
    bool ReadImageData(unsigned char* buffer, unsigned size);

    // Texts (buffers of at least 256 bytes).
    bool GetMaker(char* buffer);
    bool GetModel(char* buffer);
    bool GetImageDescription(char* buffer);
    void CopyLocalInformation(CTIFFRGBFile* other);
    bool GetImageWidthHeight(unsigned& width, unsigned& height);

    // Byte order.
    static unsigned EndianSwap(unsigned value);
    static unsigned short EndianSwap(unsigned short value);
    // 4 or 2 bytes at the current position, in host order; false when the
    // read fails (the value is then unchanged).
    bool ReadValue(unsigned& value);
    bool ReadValue(unsigned short& value);

    // ---- Writer ----
    bool MakeNewFile(TIFFImageInfo* info);
    bool AddData(const void* data, uint32_t size);
    bool AddZero(uint32_t size);
    bool FlushFile();
    // Pads the buffered bytes to an even count.
    bool WordAlignBuffer();
    // Pads the file to an even position.
    bool WordAlignFile();
    uint32_t GetFilePosition() const { return m_FlushedBytes + m_OutFill; }

    // One 12-byte entry: a single SHORT or LONG value, or any type with its
    // count and value word.
    bool OutTag(uint16_t tag, uint16_t type, uint32_t value);
    bool OutTypeTag(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueOrOffset);

    void SetImageDescription(const char* text);
    void SetComputer(const char* text);
    void SetCopyright(const char* text);
    void SetArtist(const char* text);
    void SetMaker(const char* text);
    void SetModel(const char* text);
    // A thumbnail of 8-bit RGB pixels, written as a SubIFD of the image.
    void SetThumbnailInfo(unsigned short width, unsigned short height, const unsigned char* rgb);
    void SetXMPData(const unsigned char* data, uint32_t size);
    void EmbedIPTCData(const unsigned char* data, uint32_t size);
    void EmbedProfile(const unsigned char* data, uint32_t size);
    void EmbedExifData(const std::vector<CTiffField>& fields);
    void SetGPSData(const std::vector<CTiffField>& fields);
    void EmbedDngTags(const std::vector<CTiffField>& fields);

    // The image's pixel data (one strip), at the next even position.
    bool WriteImageData(const unsigned char* data, uint32_t size);
    // The ICC profile's bytes at the next even position; its offset.
    uint32_t WriteProfile();
    // Bytes of a directory and the data behind it. MakerNote fields are left
    // out: their layout is private to the camera that wrote them and their
    // inner offsets would be wrong in another file.
    uint32_t GetIFDAndDataSize(const std::vector<CTiffField>& fields) const;
    // Writes a directory (entries sorted by tag) at the next even position,
    // then the data of its longer fields.
    bool WriteOtherIFDAndData(const std::vector<CTiffField>& fields, uint32_t nextIFD);
    // Notes where the GPS IFD will go; the bytes it takes (0 without GPS data).
    uint32_t ReserveGPSDataSpace(uint32_t position);
    bool WriteGPSIfdAndData();
    // Writes the profile and the thumbnail pixels, then the image IFD, the
    // thumbnail, EXIF and GPS IFDs, and points the header at the image IFD.
    bool WriteRGBDirectory();

    // Pixel helpers (1 or 3 bytes per pixel).
    static bool ReverseLine(unsigned char* line, unsigned width, unsigned bytesPerPixel);
    // Rotates a width x height tile by 90 (clockwise) or 270 degrees into a
    // height x width tile.
    static bool RotateTile(const unsigned char* source, unsigned width, unsigned height, unsigned bytesPerPixel,
                           int degrees, unsigned char* target);
    // Copies the width x height tile at (x, y) out of rows of `stride` bytes.
    static void ReadTileFromStripes(const unsigned char* stripes, unsigned stride, unsigned x, unsigned y,
                                    unsigned width, unsigned height, unsigned bytesPerPixel, unsigned char* tile);

private:
    // Reads one IFD at `offset` into the table and notes its SubIFDs.
    bool ReadIFD(uint32_t offset, unsigned ifdNumber, uint32_t& nextOffset);
    bool ReadExifIFD();
    // Parses up to `count` entries from `block` into the table.
    void ParseEntries(ByteStream& block, uint32_t firstPosition, unsigned count, unsigned ifdNumber,
                      int& subIFDSlot, uint32_t& subIFDCount);
    bool AlreadyVisited(uint32_t offset) const;
    void AssignRoles();
    bool SeekTo(uint32_t offset);
    bool GetShortOf(unsigned short tag, unsigned ifd, unsigned short& value);
    std::vector<CTiffField> BuildImageFields(uint32_t subIFD, uint32_t exifIFD, uint32_t gpsIFD,
                                             uint32_t profile) const;
    std::vector<CTiffField> BuildThumbnailFields(uint32_t pixels) const;
    static void CopyAndEnsureNullTerm(char* target, const char* text);

    TIFFImageInfo* m_ImageInfo = nullptr;
    DataAccessor* m_Accessor = nullptr;
    CDirectoryEntry m_Entries[kMaxEntries];
    unsigned m_EntryCount = 0;
    bool m_BigEndian = false;
    unsigned short m_SearchTag = 0;
    unsigned m_SearchPosition = 0;  // index of the last found entry
    unsigned m_FullImageIFD = 0;
    unsigned m_PreviewIFD = 0;
    unsigned m_ThumbnailIFD = 0;

    // Walk state, sized once.
    std::vector<uint8_t> m_IFDBlock;  // one directory's bytes
    uint32_t m_SubIFDs[kMaxSubIFDs] = {};
    unsigned m_SubIFDCount = 0;
    uint32_t m_Visited[kMaxDirectories] = {};
    unsigned m_VisitedCount = 0;

    // Writer state.
    TIFFImageInfo m_WriteInfo;
    std::vector<uint8_t> m_OutBuffer;
    uint32_t m_OutFill = 0;
    uint32_t m_FlushedBytes = 0;
    uint32_t m_StripOffset = 0;
    uint32_t m_StripByteCount = 0;
    uint32_t m_ProfileOffset = 0;
    uint32_t m_GPSPosition = 0;
    char m_ImageDescription[256] = {};
    char m_Computer[256] = {};
    char m_Copyright[256] = {};
    char m_Artist[256] = {};
    char m_Maker[256] = {};
    char m_Model[256] = {};
    unsigned short m_ThumbnailWidth = 0;
    unsigned short m_ThumbnailHeight = 0;
    std::vector<uint8_t> m_ThumbnailPixels;
    std::vector<uint8_t> m_XMPData;
    std::vector<uint8_t> m_IPTCData;
    std::vector<uint8_t> m_Profile;
    std::vector<CTiffField> m_ExifFields;
    std::vector<CTiffField> m_GPSFields;
    std::vector<CTiffField> m_DngFields;
};
