// Filling an image's metadata database from its raw file: the tiff, exif and
// norvale lists from the tag queries, the XMP packet and the GPS fields.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "C/Source/CaptureImage.h"
#include "container/CaptureFile.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/TiffExifTags.h"
#include "metadata/XmpReader.h"
#include "runtime/DataAccessor.h"

namespace Nv::OstrelC {

namespace {

constexpr unsigned kMakerNote = 37500;
constexpr unsigned kXmpPacket = 700;

const std::vector<unsigned> kTiffInclude = {271, 272, 282, 283, 296, 270, 33432};
const std::vector<unsigned> kExifNotWritable = {18246, 254, 256, 257, 258, 259, 262, 270, 271, 272, 273, 277,
                                                278,   279, 282, 283, 284, 296, 34665, 700, 33432, 306, 37500};
const std::vector<unsigned> kNorvaleExclude = {271}; // the stored sensor data

bool Contains(const std::vector<unsigned>& list, unsigned tag)
{
    return std::find(list.begin(), list.end(), tag) != list.end();
}

// Whether a tag's claimed size can lie inside the raw file: a larger size
// is a corrupt entry that must not size a buffer.
bool ClaimFitsSource(CaptureImage& image, std::uint64_t size)
{
    const CaptureFile* file = image.GetCaptureFile();
    return file != nullptr && file->ClaimFitsSource(size);
}

// Tag queries of the two families: TIFF and EXIF fields, or capture tags.
struct TagQuery {
    bool capture;

    bool Find(CaptureImage& image, unsigned tag, unsigned short& type, unsigned& count, unsigned& value,
              unsigned& size) const
    {
        size = 0;
        const ErrorCode code = capture ? image.GetCaptureTag(static_cast<unsigned short>(tag), &type, &count, &value, &size)
                                       : image.GetTiffTag(static_cast<unsigned short>(tag), &type, &count, &value, &size);
        return code == ErrorCode::Success && size > 0;
    }

    bool Read(CaptureImage& image, unsigned tag, std::uint8_t* buffer, std::uint64_t capacity) const
    {
        const unsigned size = static_cast<unsigned>(std::min<std::uint64_t>(capacity, 0xFFFFFFFFu));
        const ErrorCode code = capture ? image.GetCaptureTagData(static_cast<unsigned short>(tag), buffer, size)
                                       : image.GetTiffTagData(static_cast<unsigned short>(tag), buffer, size);
        return code == ErrorCode::Success;
    }
};

// The data bytes of a tag, or false when they cannot be read. TIFF data are
// always read through the data query, which puts in-place values of either
// byte order into host order; a capture tag of four bytes or less holds its
// value in the entry's value word (host order already).
bool LoadBytes(CaptureImage& image, const TagQuery& query, unsigned tag, unsigned value, std::uint64_t size,
               std::vector<std::uint8_t>& bytes)
{
    if (!ClaimFitsSource(image, size))
        return false;
    if (query.capture && size <= 4) {
        std::uint8_t word[4];
        std::memcpy(word, &value, 4);
        bytes.assign(word, word + size);
        return true;
    }
    // Whole 8-byte words, as the readers of the container fill them.
    std::vector<std::uint8_t> buffer((size + 7) / 8 * 8, 0);
    if (!query.Read(image, tag, buffer.data(), buffer.size()))
        return false;
    buffer.resize(size);
    bytes = std::move(buffer);
    return true;
}

template <class T>
T LoadTag(CaptureImage* image, int tag, bool readOnly, const TagQuery& query)
{
    unsigned short type = 0;
    unsigned count = 0;
    unsigned value = 0;
    unsigned size = 0;
    if (!query.Find(*image, static_cast<unsigned>(tag), type, count, value, size))
        return T(readOnly);
    std::vector<std::uint8_t> bytes;
    if (!LoadBytes(*image, query, static_cast<unsigned>(tag), value, size, bytes))
        return T(readOnly);

    std::uint32_t elements = 0;
    switch (type) {
    case TiffType::kByte:
    case TiffType::kSByte:
    case TiffType::kAscii:
    case TiffType::kUndefined:
        elements = static_cast<std::uint32_t>(bytes.size());
        break;
    case TiffType::kShort:
    case TiffType::kSShort:
        elements = static_cast<std::uint32_t>(bytes.size() / 2);
        break;
    case TiffType::kLong:
    case TiffType::kSLong:
    case TiffType::kFloat:
        elements = static_cast<std::uint32_t>(bytes.size() / 4);
        break;
    case TiffType::kRational:
    case TiffType::kSRational:
    case TiffType::kDouble:
        // Every rational of the field is kept, not only the first.
        elements = static_cast<std::uint32_t>(bytes.size() / 8);
        break;
    default:
        std::printf("ended here\n");
        return T(readOnly);
    }
    return T(static_cast<std::uint32_t>(tag), type, elements, bytes, readOnly);
}

const TagQuery kTiffQuery{false};
const TagQuery kCaptureQuery{true};

} // namespace

void CMetaDataDatabase::PopulateFromCaptureImage(CaptureImage& image)
{
    ReadTiffTags(image, kTiffInclude);
    ReadExifTags(image, kExifNotWritable);
    ReadNorvaleData(image, kNorvaleExclude);
    const bool packet = ReadXmpData(image);
    ExtendExifData();
    if (packet)
        GenerateGpsTags(image);
    ExtendXmpBlock();
}

void CMetaDataDatabase::ReadTiffTags(CaptureImage& image, const std::vector<unsigned>& include)
{
    const std::vector<uint32_t> ids = image.GetExifTagIds();
    if (ids.empty())
        return;
    CMetaDataList* list = Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    for (const unsigned id : ids) {
        if (id == kMakerNote || !Contains(include, id))
            continue;
        const CTiffData record = LoadTag<CTiffData>(&image, static_cast<int>(id), true, kTiffQuery);
        if (record.GetKey()->isValid())
            list->Insert(record);
    }
}

void CMetaDataDatabase::ReadExifTags(CaptureImage& image, const std::vector<unsigned>& notWritable)
{
    const std::vector<uint32_t> ids = image.GetExifTagIds();
    if (ids.empty())
        return;
    CMetaDataList* list = Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    for (const unsigned id : ids) {
        if (id == kMakerNote)
            continue;
        const CExifData record = LoadTag<CExifData>(&image, static_cast<int>(id), false, kTiffQuery);
        // Fields of the image directory (Orientation, Software, DNG fields)
        // are listed here too, but written into an EXIF directory they would
        // be fields it cannot hold.
        if (Contains(notWritable, id) || !IsExifDirectoryTag(id))
            record.GetValue()->SetWritable(false);
        if (record.GetKey()->isValid())
            list->Insert(record);
    }
}

void CMetaDataDatabase::ReadNorvaleData(CaptureImage& image, const std::vector<unsigned>& exclude)
{
    const std::vector<uint32_t> ids = image.GetCaptureTagIds();
    if (ids.empty())
        return;
    CMetaDataList* list = Insert("norvale", std::make_shared<CMetaDataList>(MetaKind::kNorvale));
    for (const unsigned id : ids) {
        if (Contains(exclude, id))
            continue;
        const CNorvaleData record = LoadTag<CNorvaleData>(&image, static_cast<int>(id), true, kCaptureQuery);
        if (record.GetKey()->isValid())
            list->Insert(record);
    }
}

bool CMetaDataDatabase::ReadXmpData(CaptureImage& image)
{
    unsigned short type = 0;
    unsigned count = 0;
    unsigned value = 0;
    unsigned size = 0;
    if (!kTiffQuery.Find(image, kXmpPacket, type, count, value, size))
        return false;
    if ((type != TiffType::kByte && type != TiffType::kAscii) || size <= 4)
        return false;
    std::vector<std::uint8_t> bytes;
    if (!LoadBytes(image, kTiffQuery, kXmpPacket, value, size, bytes))
        return false;
    // The text ends at the first NUL.
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    const std::string text(bytes.begin(), end);
    if (text.empty())
        return false;
    InternalReadFromXRQFile reader(this, &image);
    return reader.ParseXmp(text);
}

bool CMetaDataDatabase::GenerateGpsTags(CaptureImage& image)
{
    InternalReadFromXRQFile reader(this, &image);
    return reader.GenerateGpsTagsFromXmp();
}

} // namespace Nv::OstrelC
