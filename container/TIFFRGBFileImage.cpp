// Image information, image positions, texts and byte-order helpers of the
// TIFF reader, answered from the directory table.
#include "container/TIFFRGBFile.h"

#include "runtime/ByteStream.h"
#include "runtime/DataAccessor.h"

#include <climits>
#include <cstring>

namespace {

constexpr uint16_t kPhotometricGrey = 1;  // BlackIsZero
constexpr uint16_t kPhotometricRGB = 2;
constexpr uint16_t kPhotometricCFA = 32803;
constexpr uint16_t kPhotometricLinearRaw = 34892;

}  // namespace

// Looks the tag up in the given directory and returns false when it is absent there or GetValue
// cannot read it as a short, so callers can chain it with &&.
bool CTIFFRGBFile::GetShortOf(unsigned short tag, unsigned ifd, unsigned short& value) {
    const CDirectoryEntry* e = FindTag(tag, ifd);
    return e && e->GetValue(value);
}

bool CTIFFRGBFile::GetWidth(unsigned short& width) {
    // A full-image directory of 0 falls back to directory 1. GetHeight and GetActiveArea use the
    // same rule.
    return GetShortOf(kTiffTagImageWidth, m_FullImageIFD ? m_FullImageIFD : 1, width);
}

bool CTIFFRGBFile::GetHeight(unsigned short& height) {
    return GetShortOf(kTiffTagImageLength, m_FullImageIFD ? m_FullImageIFD : 1, height);
}

bool CTIFFRGBFile::GetPreviewWidth(unsigned short& width) {
    // A preview directory of 0 means there is none, and the && returns false before any lookup.
    // The thumbnail getters below follow the same rule.
    return m_PreviewIFD && GetShortOf(kTiffTagImageWidth, m_PreviewIFD, width);
}

bool CTIFFRGBFile::GetPreviewHeight(unsigned short& height) {
    return m_PreviewIFD && GetShortOf(kTiffTagImageLength, m_PreviewIFD, height);
}

bool CTIFFRGBFile::GetThumbnailWidth(unsigned short& width) {
    return m_ThumbnailIFD && GetShortOf(kTiffTagImageWidth, m_ThumbnailIFD, width);
}

bool CTIFFRGBFile::GetThumbnailHeight(unsigned short& height) {
    return m_ThumbnailIFD && GetShortOf(kTiffTagImageLength, m_ThumbnailIFD, height);
}

bool CTIFFRGBFile::GetBitsPerSample(unsigned short& bits) {
    // Read from the preview directory when there is one, else from directory 1.
    const CDirectoryEntry* e = FindTag(kTiffTagBitsPerSample, m_PreviewIFD ? m_PreviewIFD : 1);
    if (!e) return false;
    unsigned short value = 0;
    // A single value is read from the entry itself. With several values (one per sample, e.g.
    // 8,8,8) only the first is read, through the accessor, because the values lie elsewhere in the
    // file.
    if (e->m_Count == 1) {
        if (!e->GetValue(value)) return false;
    } else {
        uint32_t first = 0;
        if (!m_Accessor || !e->GetFirstElement(*m_Accessor, m_BigEndian, first)) return false;
        value = static_cast<unsigned short>(first);
    }
    // A bit count of zero is refused. `bits` is written only on success, so on every false return
    // it keeps the caller's value.
    if (value == 0) return false;
    bits = value;
    return true;
}

bool CTIFFRGBFile::GetImageInfo(TIFFImageInfo* info) {
    if (!info) return false;
    *info = TIFFImageInfo{};
    GetWidth(info->width);
    GetHeight(info->height);
    GetBitsPerSample(info->bitsPerSample);
    // Three samples when directory 1 passes IsRGBImage, else one.
    info->samplesPerPixel = IsRGBImage(1) ? 3 : 1;
    // Resolution is not read from the file: every answer is 300 per unit over 1, with unit 2
    // (inches in TIFF).
    info->xResolutionNumerator = info->yResolutionNumerator = 300;
    info->xResolutionDenominator = info->yResolutionDenominator = 1;
    info->resolutionUnit = 2;
    info->bigEndian = m_BigEndian ? 1 : 0;
    return true;
}

bool CTIFFRGBFile::IsGrayscaleImage() {
    unsigned short value = 0;
    const CDirectoryEntry* bits = FindTag(kTiffTagBitsPerSample);
    // BitsPerSample must exist. A value that reads must be 8 or 16, while one that does not read
    // is let through.
    if (!bits || (bits->GetValue(value) && value != 8 && value != 16)) return false;
    const CDirectoryEntry* photometric = FindTag(kTiffTagPhotometric);
    if (!photometric) return false;
    // An unreadable Photometric counts as grey, and a readable one must be BlackIsZero.
    return !photometric->GetValue(value) || value == kPhotometricGrey;
}

bool CTIFFRGBFile::IsCFAImage() {
    unsigned short value = 0;
    const CDirectoryEntry* bits = FindTag(kTiffTagBitsPerSample, m_FullImageIFD);
    // All three tags come from the full-image directory: 16 bits and 1 sample when readable, and a
    // Photometric that must read as CFA or LinearRaw.
    if (!bits || (bits->GetValue(value) && value != 16)) return false;
    const CDirectoryEntry* samples = FindTag(kTiffTagSamplesPerPixel, m_FullImageIFD);
    if (!samples || (samples->GetValue(value) && value != 1)) return false;
    const CDirectoryEntry* photometric = FindTag(kTiffTagPhotometric, m_FullImageIFD);
    if (!photometric || !photometric->GetValue(value)) return false;
    return value == kPhotometricCFA || value == kPhotometricLinearRaw;
}

bool CTIFFRGBFile::IsRGBImage(unsigned ifd) {
    unsigned short value = 0;
    const CDirectoryEntry* samples = FindTag(kTiffTagSamplesPerPixel, ifd);
    // SamplesPerPixel of the given directory must be 3 when readable. Photometric is looked up
    // without a directory argument and, as in IsGrayscaleImage, an unreadable value passes.
    if (!samples || (samples->GetValue(value) && value != 3)) return false;
    const CDirectoryEntry* photometric = FindTag(kTiffTagPhotometric);
    if (!photometric) return false;
    return !photometric->GetValue(value) || value == kPhotometricRGB;
}

bool CTIFFRGBFile::IsRGBThumbnail() { return IsRGBImage(m_ThumbnailIFD ? 2 : 0); }

bool CTIFFRGBFile::GetActiveArea(unsigned& left, unsigned& top, unsigned& width, unsigned& height) {
    const unsigned ifd = m_FullImageIFD ? m_FullImageIFD : 1;
    const CDirectoryEntry* area = FindTag(kTiffTagActiveArea, ifd);
    if (!area || !m_Accessor) return false;
    // top, left, bottom, right: exactly four, inside the image they describe.
    if ((area->m_Type != kTiffTypeShort && area->m_Type != kTiffTypeLong) || area->m_Count != 4) return false;
    // Values as read are v[0] top, v[1] left, v[2] bottom and v[3] right, widened to 32 bits when
    // stored as shorts.
    uint32_t v[4] = {};
    if (area->m_Type == kTiffTypeShort) {
        uint16_t s[4];
        if (!area->GetData(*m_Accessor, s, m_BigEndian, sizeof s)) return false;
        for (int i = 0; i < 4; ++i) v[i] = s[i];
    } else if (!area->GetData(*m_Accessor, v, m_BigEndian, sizeof v)) {
        return false;
    }
    uint32_t frameWidth = 0, frameHeight = 0;
    const CDirectoryEntry* w = FindTag(kTiffTagImageWidth, ifd);
    const CDirectoryEntry* h = FindTag(kTiffTagImageLength, ifd);
    if (!w || !h || !w->GetFirstElement(*m_Accessor, m_BigEndian, frameWidth) ||
        !h->GetFirstElement(*m_Accessor, m_BigEndian, frameHeight))
        return false;
    const uint32_t t = v[0], l = v[1], b = v[2], r = v[3];
    // Both spans must be non-empty and end inside the frame. E.g. {10, 20, 110, 220} in a 300 x
    // 200 frame gives left 20, top 10, width 200, height 100.
    if (!(l < r && r <= frameWidth && t < b && b <= frameHeight)) return false;
    left = l;
    top = t;
    width = r - l;
    height = b - t;
    return true;
}

unsigned CTIFFRGBFile::GetOffsetToFirstStrip(unsigned ifd) {
    const CDirectoryEntry* e = FindTag(kTiffTagStripOffsets, ifd);
    // Strip offsets come first. A tiled file falls back to TileOffsets, looked up without the
    // directory argument.
    if (!e) e = FindTag(kTiffTagTileOffsets);
    // With neither tag the answer is 8, the first byte after the 8-byte TIFF header. A value that
    // cannot be read gives 0, which SeekTo refuses.
    if (!e) return 8;
    uint32_t first = 0;
    if (!m_Accessor || !e->GetFirstElement(*m_Accessor, m_BigEndian, first)) return 0;
    return first;
}

unsigned CTIFFRGBFile::GetOffsetToFullImage() { return GetOffsetToFirstStrip(m_FullImageIFD); }

bool CTIFFRGBFile::ThumbnailIsUnique() {
    const unsigned thumbnail = GetOffsetToFirstStrip(m_ThumbnailIFD);
    // Unique means a readable first strip that differs from the preview's first strip, so a
    // thumbnail stored at the preview's place counts as not unique.
    return thumbnail != 0 && thumbnail != GetOffsetToFirstStrip(m_PreviewIFD);
}

bool CTIFFRGBFile::SeekTo(uint32_t offset) {
    // A position the source cannot hold (at or past its end, or beyond the
    // signed range that SetOffset counts from the start) is refused.
    if (!m_Accessor || offset == 0 || offset >= m_Accessor->GetSize() || offset > uint32_t(INT32_MAX)) return false;
    // The cast is exact because offset was checked to be at most INT32_MAX.
    return m_Accessor->SetOffset(static_cast<int32_t>(offset));
}

bool CTIFFRGBFile::GotoFrameStart() {
    // The Goto methods fail when the directory is missing or its first-strip offset cannot be
    // sought. On success the accessor stands at the image data.
    return m_Accessor && SeekTo(GetOffsetToFirstStrip(m_FullImageIFD ? m_FullImageIFD : 1));
}

bool CTIFFRGBFile::GotoPreviewStart() { return m_Accessor && m_PreviewIFD && SeekTo(GetOffsetToFirstStrip(m_PreviewIFD)); }

bool CTIFFRGBFile::GotoThumbnailStart() {
    return m_Accessor && m_ThumbnailIFD && SeekTo(GetOffsetToFirstStrip(m_ThumbnailIFD));
}

bool CTIFFRGBFile::ReadImageData(unsigned char* buffer, unsigned size) {
    if (!m_Accessor || !buffer) return false;
    // The whole read must lie between the current position and the end of the source, so a short
    // source fails before any byte is copied.
    if (!RangeInside(m_Accessor->GetPosition(), size, m_Accessor->GetSize())) return false;
    if (!m_Accessor->Read(buffer, size)) return false;
    // 16-bit big-endian samples are byte-swapped in place, pair by pair: 0x12 0x34 becomes 0x34
    // 0x12. An odd final byte stays as it is.
    if (m_ImageInfo && m_ImageInfo->bitsPerSample == 16 && m_BigEndian)
        for (unsigned i = 0; i + 1 < size; i += 2) std::swap(buffer[i], buffer[i + 1]);
    return true;
}

bool CTIFFRGBFile::GetMaker(char* buffer) {
    const CDirectoryEntry* e = FindTag(kTiffTagMake);
    // Returns false when the tag is absent or no source is bound. GetString writes the text into
    // the caller's buffer, as it does for model and description.
    return e && m_Accessor && e->GetString(*m_Accessor, buffer);
}

bool CTIFFRGBFile::GetModel(char* buffer) {
    const CDirectoryEntry* e = FindTag(kTiffTagModel);
    return e && m_Accessor && e->GetString(*m_Accessor, buffer);
}

bool CTIFFRGBFile::GetImageDescription(char* buffer) {
    const CDirectoryEntry* e = FindTag(kTiffTagImageDescription);
    return e && m_Accessor && e->GetString(*m_Accessor, buffer);
}

void CTIFFRGBFile::CopyLocalInformation(CTIFFRGBFile* other) {
    if (!other || !m_Accessor) return;
    // 256 bytes, matching the setters, which keep at most 255 characters and a terminator.
    char text[256];
    const struct {
        unsigned short tag;
        void (CTIFFRGBFile::*set)(const char*);
    } copies[] = {
        {kTiffTagImageDescription, &CTIFFRGBFile::SetImageDescription},
        {kTiffTagArtist, &CTIFFRGBFile::SetArtist},
        {kTiffTagHostComputer, &CTIFFRGBFile::SetComputer},
        {kTiffTagCopyright, &CTIFFRGBFile::SetCopyright},
    };
    // Each tag that is found and read is passed to the matching setter of other. A missing tag
    // leaves other's text as it was.
    for (const auto& c : copies) {
        const CDirectoryEntry* e = FindTag(c.tag);
        if (e && e->GetString(*m_Accessor, text)) (other->*c.set)(text);
    }
}

bool CTIFFRGBFile::GetImageWidthHeight(unsigned& width, unsigned& height) {
    width = height = 0;
    uint8_t unused[4];
    return m_Accessor && ReadSourceRange(*m_Accessor, 4, unused, sizeof unused);
}

// E.g. 0x11223344 becomes 0x44332211.
unsigned CTIFFRGBFile::EndianSwap(unsigned value) { return __builtin_bswap32(value); }

unsigned short CTIFFRGBFile::EndianSwap(unsigned short value) {
    // The left shift is done in int, and the cast drops the bits above 16: 0x1234 gives 0x0012 |
    // 0x123400, truncated to 0x3412.
    return static_cast<unsigned short>((value >> 8) | (value << 8));
}

bool CTIFFRGBFile::ReadValue(unsigned& value) {
    uint8_t bytes[4];
    // Reads four bytes at the current position and decodes them in the file's byte order: 01 00 00
    // 00 gives 1 for little-endian and 0x01000000 for big-endian.
    if (!m_Accessor || !ReadSourceRange(*m_Accessor, m_Accessor->GetPosition(), bytes, sizeof bytes)) return false;
    value = LoadU32(bytes, m_BigEndian ? Endian::Big : Endian::Little);
    return true;
}

bool CTIFFRGBFile::ReadValue(unsigned short& value) {
    uint8_t bytes[2];
    if (!m_Accessor || !ReadSourceRange(*m_Accessor, m_Accessor->GetPosition(), bytes, sizeof bytes)) return false;
    value = LoadU16(bytes, m_BigEndian ? Endian::Big : Endian::Little);
    return true;
}
