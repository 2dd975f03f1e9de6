// The writer half of the TIFF reader: a little-endian TIFF written through
// the bound source, buffered in pieces of kWriteBufferSize bytes.
//
// Layout of a written file:
//   header ("II", 42, offset of the image IFD) | image data (one strip) |
//   ICC profile | thumbnail pixels | image IFD and its data |
//   thumbnail IFD (SubIFD) | EXIF IFD | GPS IFD
// Data come before the directories so that every offset an entry needs is
// known when the entry is written; the header is pointed at the image IFD
// last.
#include "container/TIFFRGBFile.h"

#include "runtime/DataAccessor.h"

#include <algorithm>
#include <cstring>

namespace {

// Value of m_GPSPosition while no GPS directory has been reserved.
constexpr uint32_t kUnknownPosition = 0;

// Appends the low `bytes` bytes of v, least significant first: v 0x0102 with bytes 2 appends 02
// 01.
void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Rounds up to even (5 to 6, 6 to 6), so out-of-line data keep the next item on a word boundary,
// as TIFF offsets need.
uint32_t Padded(uint64_t size) { return static_cast<uint32_t>(size + (size & 1)); }

}  // namespace

// Count is the number of values, at 2 bytes each. Three values make 6 bytes, more than fit in an
// entry, so they are written after the directory.
CTiffField CTiffField::Short(uint16_t tag, std::vector<uint16_t> values) {
    CTiffField f;
    f.tag = tag;
    f.type = kTiffTypeShort;
    f.count = static_cast<uint32_t>(values.size());
    for (uint16_t v : values) PutLE(f.data, v, 2);
    return f;
}

// One value fills the 4-byte entry word, while two or more go out of line.
CTiffField CTiffField::Long(uint16_t tag, std::vector<uint32_t> values) {
    CTiffField f;
    f.tag = tag;
    f.type = kTiffTypeLong;
    f.count = static_cast<uint32_t>(values.size());
    for (uint32_t v : values) PutLE(f.data, v, 4);
    return f;
}

// Always 8 bytes, so a rational is always stored out of line.
CTiffField CTiffField::Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    CTiffField f;
    f.tag = tag;
    f.type = kTiffTypeRational;
    f.count = 1;
    PutLE(f.data, numerator, 4);
    PutLE(f.data, denominator, 4);
    return f;
}

// The count includes the terminating zero: "ab" gives count 3. text must not be null, since strlen
// reads it.
CTiffField CTiffField::Ascii(uint16_t tag, const char* text) {
    CTiffField f;
    f.tag = tag;
    f.type = kTiffTypeAscii;
    const size_t n = std::strlen(text) + 1;
    f.count = static_cast<uint32_t>(n);
    f.data.assign(text, text + n);
    return f;
}

// count is the byte count, which equals the element count only for one-byte types such as BYTE and
// UNDEFINED.
CTiffField CTiffField::Bytes(uint16_t tag, uint16_t type, const uint8_t* data, uint32_t size) {
    CTiffField f;
    f.tag = tag;
    f.type = type;
    f.count = size;
    f.data.assign(data, data + size);
    return f;
}

// Carries no data: the entry word is written as given, for offsets of blocks the writer places
// itself (SubIFD, EXIF, GPS, an out-of-line profile).
CTiffField CTiffField::Value(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    CTiffField f;
    f.tag = tag;
    f.type = type;
    f.count = count;
    f.value = value;
    return f;
}

// Starts a new file by clearing the buffer and every embedded block, so the Embed and Set data
// calls must follow it. Text set by the text setters is not touched.
bool CTIFFRGBFile::MakeNewFile(TIFFImageInfo* info) {
    if (!m_Accessor) return false;
    m_WriteInfo = info ? *info : TIFFImageInfo{};
    m_OutBuffer.assign(kWriteBufferSize, 0);
    m_OutFill = 0;
    m_FlushedBytes = 0;
    m_StripOffset = m_StripByteCount = 0;
    m_ProfileOffset = 0;
    m_GPSPosition = kUnknownPosition;
    m_ThumbnailWidth = m_ThumbnailHeight = 0;
    m_ThumbnailPixels.clear();
    m_XMPData.clear();
    m_IPTCData.clear();
    m_Profile.clear();
    m_ExifFields.clear();
    m_GPSFields.clear();
    m_DngFields.clear();
    // The first-IFD offset is a placeholder until WriteRGBDirectory.
    const uint8_t header[8] = {'I', 'I', 42, 0, 0xAD, 0x0B, 0xAD, 0x0B};
    // The header goes through the buffer like all other data, so it stays at buffer offset 0 until
    // the first flush.
    return AddData(header, sizeof header);
}

bool CTIFFRGBFile::AddData(const void* data, uint32_t size) {
    if (!m_Accessor || m_OutBuffer.empty()) return false;
    // Offsets in the entries are 32-bit, so data that would end past 4 GiB are refused before
    // anything is written.
    if (uint64_t(GetFilePosition()) + size > UINT32_MAX) return false;  // positions are 32-bit
    // Data that do not fit behind the buffered bytes force a flush first, which keeps the file in
    // the order of the calls.
    if (m_OutFill + uint64_t(size) > kWriteBufferSize && !FlushFile()) return false;
    // A block larger than the whole buffer is written straight through after that flush and
    // counted in m_FlushedBytes.
    if (size > kWriteBufferSize) {
        if (!m_Accessor->Write(const_cast<void*>(data), size)) return false;
        m_FlushedBytes += size;
        return true;
    }
    if (size) std::memcpy(m_OutBuffer.data() + m_OutFill, data, size);
    m_OutFill += size;
    return true;
}

bool CTIFFRGBFile::AddZero(uint32_t size) {
    // Zero bytes are added in pieces of at most 256, so 600 become 256, 256 and 88.
    static const uint8_t zeros[256] = {};
    while (size > 0) {
        const uint32_t n = std::min<uint32_t>(size, sizeof zeros);
        if (!AddData(zeros, n)) return false;
        size -= n;
    }
    return true;
}

bool CTIFFRGBFile::FlushFile() {
    if (!m_Accessor) return false;
    // An empty buffer leaves nothing to write. A failed write keeps m_OutFill, so the bytes stay
    // buffered.
    if (m_OutFill == 0) return true;
    if (!m_Accessor->Write(m_OutBuffer.data(), m_OutFill)) return false;
    m_FlushedBytes += m_OutFill;
    m_OutFill = 0;
    return true;
}

// Pads with one zero byte when the buffered count is odd. WordAlignFile does the same based on the
// file position.
bool CTIFFRGBFile::WordAlignBuffer() { return (m_OutFill & 1) == 0 || AddZero(1); }

bool CTIFFRGBFile::WordAlignFile() { return (GetFilePosition() & 1) == 0 || AddZero(1); }

bool CTIFFRGBFile::OutTag(uint16_t tag, uint16_t type, uint32_t value) {
    if (type != kTiffTypeShort && type != kTiffTypeLong) return false;
    // A SHORT keeps only its low 16 bits (0x12345 gives 0x2345), which land in the first two bytes
    // of the little-endian word, where TIFF expects a value stored in the entry.
    return OutTypeTag(tag, type, 1, type == kTiffTypeShort ? (value & 0xFFFFu) : value);
}

bool CTIFFRGBFile::OutTypeTag(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueOrOffset) {
    // Builds the 12-byte entry: tag, type, count, then the value or offset, each little-endian.
    std::vector<uint8_t> entry;
    entry.reserve(12);
    PutLE(entry, tag, 2);
    PutLE(entry, type, 2);
    PutLE(entry, count, 4);
    PutLE(entry, valueOrOffset, 4);
    return AddData(entry.data(), 12);
}

void CTIFFRGBFile::CopyAndEnsureNullTerm(char* target, const char* text) {
    if (!text) text = "";
    // Keeps at most 255 characters plus a terminator, so targets must hold 256 bytes. A null text
    // gives an empty string.
    const size_t n = std::min<size_t>(std::strlen(text), 255);
    std::memcpy(target, text, n);
    target[n] = 0;
}

void CTIFFRGBFile::SetImageDescription(const char* text) { CopyAndEnsureNullTerm(m_ImageDescription, text); }
void CTIFFRGBFile::SetComputer(const char* text) { CopyAndEnsureNullTerm(m_Computer, text); }
void CTIFFRGBFile::SetCopyright(const char* text) { CopyAndEnsureNullTerm(m_Copyright, text); }
void CTIFFRGBFile::SetArtist(const char* text) { CopyAndEnsureNullTerm(m_Artist, text); }
void CTIFFRGBFile::SetMaker(const char* text) { CopyAndEnsureNullTerm(m_Maker, text); }
void CTIFFRGBFile::SetModel(const char* text) { CopyAndEnsureNullTerm(m_Model, text); }

void CTIFFRGBFile::SetThumbnailInfo(unsigned short width, unsigned short height, const unsigned char* rgb) {
    // A null rgb gives 0 x 0 and an empty copy. Otherwise rgb must hold width * height * 3 bytes,
    // e.g. 57600 for 160 x 120.
    m_ThumbnailWidth = rgb ? width : 0;
    m_ThumbnailHeight = rgb ? height : 0;
    const size_t size = size_t(m_ThumbnailWidth) * m_ThumbnailHeight * 3;
    m_ThumbnailPixels.assign(rgb, rgb + size);
}

void CTIFFRGBFile::SetXMPData(const unsigned char* data, uint32_t size) {
    // A null pointer gives an empty range, clearing the block whatever size is passed.
    m_XMPData.assign(data, data ? data + size : data);
}

void CTIFFRGBFile::EmbedIPTCData(const unsigned char* data, uint32_t size) {
    m_IPTCData.assign(data, data ? data + size : data);
}

void CTIFFRGBFile::EmbedProfile(const unsigned char* data, uint32_t size) {
    m_Profile.assign(data, data ? data + size : data);
}

// Field lists are stored by value and written later by WriteRGBDirectory.
void CTIFFRGBFile::EmbedExifData(const std::vector<CTiffField>& fields) { m_ExifFields = fields; }
void CTIFFRGBFile::SetGPSData(const std::vector<CTiffField>& fields) { m_GPSFields = fields; }
void CTIFFRGBFile::EmbedDngTags(const std::vector<CTiffField>& fields) { m_DngFields = fields; }

bool CTIFFRGBFile::WriteImageData(const unsigned char* data, uint32_t size) {
    // Aligned to an even offset first. The offset and size recorded here feed StripOffsets and
    // StripByteCounts of the image directory, as one strip.
    if (!data || !WordAlignFile()) return false;
    m_StripOffset = GetFilePosition();
    m_StripByteCount = size;
    return AddData(data, size);
}

uint32_t CTIFFRGBFile::WriteProfile() {
    // A profile of four bytes or less (not a real one) stays in its entry.
    if (m_Profile.size() <= 4 || !WordAlignFile()) return 0;
    // The offset returned becomes the ICC entry's value, while a return of 0 tells
    // BuildImageFields to keep the bytes in the directory's data instead.
    const uint32_t offset = GetFilePosition();
    if (!AddData(m_Profile.data(), static_cast<uint32_t>(m_Profile.size()))) return 0;
    m_ProfileOffset = offset;
    return offset;
}

uint32_t CTIFFRGBFile::GetIFDAndDataSize(const std::vector<CTiffField>& fields) const {
    // Count word (2) plus next-directory word (4), then 12 per entry and the padded out-of-line
    // data. MakerNote is skipped, as WriteOtherIFDAndData skips it. E.g. a 3-short and a 1-long
    // field give 6 + 24 + 6 = 36.
    uint64_t size = 2 + 4;
    for (const auto& f : fields) {
        if (f.tag == kTiffTagMakerNote) continue;
        size += 12;
        if (f.data.size() > 4) size += Padded(f.data.size());
    }
    return static_cast<uint32_t>(size);
}

bool CTIFFRGBFile::WriteOtherIFDAndData(const std::vector<CTiffField>& fields, uint32_t nextIFD) {
    std::vector<const CTiffField*> list;
    for (const auto& f : fields)
        if (f.tag != kTiffTagMakerNote) list.push_back(&f);
    // Entries must be in ascending tag order, and a stable sort keeps duplicates in their given
    // order.
    std::stable_sort(list.begin(), list.end(), [](const CTiffField* a, const CTiffField* b) { return a->tag < b->tag; });

    if (!WordAlignFile()) return false;
    const uint16_t count = static_cast<uint16_t>(list.size());
    // Out-of-line data start after the count, the entries and the next-directory word, in the same
    // order as the entries.
    uint64_t dataPos = uint64_t(GetFilePosition()) + 2 + 12 * uint64_t(count) + 4;
    if (!AddData(&count, 2)) return false;
    for (const CTiffField* f : list) {
        uint32_t word = f->value;
        // Data of 1 to 4 bytes are packed into the word, first byte lowest. Fields with no data
        // use their value word.
        if (!f->data.empty() && f->data.size() <= 4) {
            word = 0;
            for (size_t i = 0; i < f->data.size(); ++i) word |= uint32_t(f->data[i]) << (8 * i);
        } else if (f->data.size() > 4) {
            word = static_cast<uint32_t>(dataPos);
            dataPos += Padded(f->data.size());
        }
        if (!OutTypeTag(f->tag, f->type, f->count, word)) return false;
    }
    // nextIFD 0 ends the chain. The written directories are reached through the SubIFD, EXIF and
    // GPS entries instead.
    if (!AddData(&nextIFD, 4)) return false;
    for (const CTiffField* f : list) {
        if (f->data.size() <= 4) continue;
        if (!AddData(f->data.data(), static_cast<uint32_t>(f->data.size()))) return false;
        // Odd-sized data are padded so the next block stays at the offset dataPos gave it.
        if ((f->data.size() & 1) && !AddZero(1)) return false;
    }
    return true;
}

uint32_t CTIFFRGBFile::ReserveGPSDataSpace(uint32_t position) {
    // With no GPS fields nothing is reserved and the size is 0, so the caller's layout is
    // unchanged.
    if (m_GPSFields.empty()) return 0;
    m_GPSPosition = position;
    return GetIFDAndDataSize(m_GPSFields);
}

bool CTIFFRGBFile::WriteGPSIfdAndData() {
    if (m_GPSFields.empty()) return true;
    // The GPS directory must land exactly where the image directory's GPS entry points, and any
    // drift is refused.
    if (!WordAlignFile() || GetFilePosition() != m_GPSPosition) return false;
    return WriteOtherIFDAndData(m_GPSFields, 0);
}

std::vector<CTiffField> CTIFFRGBFile::BuildImageFields(uint32_t subIFD, uint32_t exifIFD, uint32_t gpsIFD,
                                                       uint32_t profile) const {
    const TIFFImageInfo& w = m_WriteInfo;
    // 0 samples or 0 bits are taken as 1 and 8.
    const uint16_t samples = w.samplesPerPixel ? w.samplesPerPixel : 1;
    const uint16_t bits = w.bitsPerSample ? w.bitsPerSample : 8;
    std::vector<CTiffField> f;
    f.push_back(CTiffField::Long(kTiffTagNewSubfileType, {0}));
    f.push_back(CTiffField::Long(kTiffTagImageWidth, {w.width}));
    f.push_back(CTiffField::Long(kTiffTagImageLength, {w.height}));
    // One BitsPerSample value per sample, e.g. 8,8,8 for RGB.
    f.push_back(CTiffField::Short(kTiffTagBitsPerSample, std::vector<uint16_t>(samples, bits)));
    f.push_back(CTiffField::Short(kTiffTagCompression, {1}));
    // Photometric is 2 (RGB) for three samples, else 1 (BlackIsZero).
    f.push_back(CTiffField::Short(kTiffTagPhotometric, {static_cast<uint16_t>(samples == 3 ? 2 : 1)}));
    if (m_ImageDescription[0]) f.push_back(CTiffField::Ascii(kTiffTagImageDescription, m_ImageDescription));
    if (m_Maker[0]) f.push_back(CTiffField::Ascii(kTiffTagMake, m_Maker));
    if (m_Model[0]) f.push_back(CTiffField::Ascii(kTiffTagModel, m_Model));
    f.push_back(CTiffField::Long(kTiffTagStripOffsets, {m_StripOffset}));
    f.push_back(CTiffField::Short(kTiffTagOrientation, {1}));
    f.push_back(CTiffField::Short(kTiffTagSamplesPerPixel, {samples}));
    // The whole image is one strip, so RowsPerStrip is the height.
    f.push_back(CTiffField::Long(kTiffTagRowsPerStrip, {w.height}));
    f.push_back(CTiffField::Long(kTiffTagStripByteCounts, {m_StripByteCount}));
    f.push_back(CTiffField::Rational(kTiffTagXResolution, w.xResolutionNumerator ? w.xResolutionNumerator : 300,
                                     w.xResolutionDenominator ? w.xResolutionDenominator : 1));
    f.push_back(CTiffField::Rational(kTiffTagYResolution, w.yResolutionNumerator ? w.yResolutionNumerator : 300,
                                     w.yResolutionDenominator ? w.yResolutionDenominator : 1));
    f.push_back(CTiffField::Short(kTiffTagPlanarConfiguration, {1}));
    f.push_back(CTiffField::Short(kTiffTagResolutionUnit,
                                  {static_cast<uint16_t>(w.resolutionUnit > 0 ? w.resolutionUnit : 2)}));
    if (m_Artist[0]) f.push_back(CTiffField::Ascii(kTiffTagArtist, m_Artist));
    if (m_Computer[0]) f.push_back(CTiffField::Ascii(kTiffTagHostComputer, m_Computer));
    // A zero offset leaves the SubIFD, EXIF and GPS entries out.
    if (subIFD) f.push_back(CTiffField::Value(kTiffTagSubIFDs, kTiffTypeLong, 1, subIFD));
    if (!m_XMPData.empty())
        f.push_back(CTiffField::Bytes(kTiffTagXMP, kTiffTypeByte, m_XMPData.data(), static_cast<uint32_t>(m_XMPData.size())));
    if (m_Copyright[0]) f.push_back(CTiffField::Ascii(kTiffTagCopyright, m_Copyright));
    if (!m_IPTCData.empty())
        f.push_back(CTiffField::Bytes(kTiffTagIPTC, kTiffTypeUndefined, m_IPTCData.data(),
                                      static_cast<uint32_t>(m_IPTCData.size())));
    if (exifIFD) f.push_back(CTiffField::Value(kTiffTagExifIFD, kTiffTypeLong, 1, exifIFD));
    if (!m_Profile.empty()) {
        const auto size = static_cast<uint32_t>(m_Profile.size());
        // With an offset from WriteProfile the entry points at the written profile. Without one
        // the bytes go into the directory's own data.
        f.push_back(profile ? CTiffField::Value(kTiffTagICCProfile, kTiffTypeUndefined, size, profile)
                            : CTiffField::Bytes(kTiffTagICCProfile, kTiffTypeUndefined, m_Profile.data(), size));
    }
    if (gpsIFD) f.push_back(CTiffField::Value(kTiffTagGPSIFD, kTiffTypeLong, 1, gpsIFD));
    // DNG fields are appended unsorted, and WriteOtherIFDAndData sorts the whole list.
    f.insert(f.end(), m_DngFields.begin(), m_DngFields.end());
    return f;
}

std::vector<CTiffField> CTIFFRGBFile::BuildThumbnailFields(uint32_t pixels) const {
    // The thumbnail is always 8-bit RGB, uncompressed, in one strip at `pixels`.
    return {
        CTiffField::Long(kTiffTagNewSubfileType, {1}),
        CTiffField::Long(kTiffTagImageWidth, {m_ThumbnailWidth}),
        CTiffField::Long(kTiffTagImageLength, {m_ThumbnailHeight}),
        CTiffField::Short(kTiffTagBitsPerSample, {8, 8, 8}),
        CTiffField::Short(kTiffTagCompression, {1}),
        CTiffField::Short(kTiffTagPhotometric, {2}),
        CTiffField::Long(kTiffTagStripOffsets, {pixels}),
        CTiffField::Short(kTiffTagSamplesPerPixel, {3}),
        CTiffField::Long(kTiffTagRowsPerStrip, {m_ThumbnailHeight}),
        CTiffField::Long(kTiffTagStripByteCounts, {static_cast<uint32_t>(m_ThumbnailPixels.size())}),
        CTiffField::Short(kTiffTagPlanarConfiguration, {1}),
    };
}

bool CTIFFRGBFile::WriteRGBDirectory() {
    if (!m_Accessor || m_OutBuffer.empty()) return false;
    // Data come before the directories: the profile first, then the thumbnail pixels, each at an
    // even offset.
    const uint32_t profile = WriteProfile();
    const bool hasThumbnail = !m_ThumbnailPixels.empty();
    uint32_t thumbnailPixels = 0;
    if (hasThumbnail) {
        if (!WordAlignFile()) return false;
        thumbnailPixels = GetFilePosition();
        if (!AddData(m_ThumbnailPixels.data(), static_cast<uint32_t>(m_ThumbnailPixels.size()))) return false;
    }
    if (!WordAlignFile()) return false;
    const uint32_t imageIFD = GetFilePosition();

    // Directory sizes do not depend on the offsets they hold, so a first
    // build with placeholders places the directories behind the image IFD.
    const std::vector<CTiffField> thumbnailFields = hasThumbnail ? BuildThumbnailFields(thumbnailPixels) : std::vector<CTiffField>{};
    const bool hasExif = !m_ExifFields.empty(), hasGPS = !m_GPSFields.empty();
    // The bools convert to 1 or 0, so this build has the same entries as the final one, with
    // placeholder values. Its size fixes where the next directory starts.
    uint64_t next = uint64_t(imageIFD) + GetIFDAndDataSize(BuildImageFields(hasThumbnail, hasExif, hasGPS, profile));
    const uint32_t subIFD = hasThumbnail ? static_cast<uint32_t>(next) : 0;
    if (hasThumbnail) next += GetIFDAndDataSize(thumbnailFields);
    const uint32_t exifIFD = hasExif ? static_cast<uint32_t>(next) : 0;
    if (hasExif) next += GetIFDAndDataSize(m_ExifFields);
    const uint32_t gpsIFD = hasGPS ? static_cast<uint32_t>(next) : 0;
    // Each directory size is even, so consecutive offsets stay even and WordAlignFile adds nothing
    // between directories. E.g. with the image IFD at 1000 and size 300 and a thumbnail IFD of
    // 150, SubIFD is at 1300 and EXIF at 1450.
    next += ReserveGPSDataSpace(gpsIFD);
    // Every offset must fit the 32-bit entries.
    if (next > UINT32_MAX) return false;

    // Written in the reserved order, so each directory lands at its planned offset.
    if (!WriteOtherIFDAndData(BuildImageFields(subIFD, exifIFD, gpsIFD, profile), 0)) return false;
    if (hasThumbnail && !WriteOtherIFDAndData(thumbnailFields, 0)) return false;
    if (hasExif && !WriteOtherIFDAndData(m_ExifFields, 0)) return false;
    if (!WriteGPSIfdAndData()) return false;

    // Point the header at the image IFD: in the buffer while it still holds
    // the header, else through the source.
    const uint8_t offset[4] = {static_cast<uint8_t>(imageIFD), static_cast<uint8_t>(imageIFD >> 8),
                               static_cast<uint8_t>(imageIFD >> 16), static_cast<uint8_t>(imageIFD >> 24)};
    // If nothing has been flushed yet, the header is still in the buffer at offset 0, so the
    // placeholder is replaced in memory.
    if (m_FlushedBytes == 0) {
        std::memcpy(m_OutBuffer.data() + 4, offset, 4);
        return FlushFile();
    }
    // Otherwise everything is flushed first, then the four bytes at file offset 4 are overwritten
    // through the source.
    return FlushFile() && m_Accessor->SetOffset(4) && m_Accessor->Write(const_cast<uint8_t*>(offset), 4);
}
