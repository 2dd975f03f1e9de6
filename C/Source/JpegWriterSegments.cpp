// The JPEG file's metadata segments.
#include "C/Source/JpegWriterSegments.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/ImageExportCommon.h"
#include "C/Source/JpegWriterMemory.h"
#include "C/Source/SdkError.h"
#include "C/Source/WriterMetadataBlocks.h"
#include "metadata/BinaryMetaData.h"
#include "metadata/BinaryTiffSerializer.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataList.h"
#include "metadata/MetaDataRecord.h"

namespace Nv::OstrelC {

namespace {

// Six bytes, the last two NUL, that Payload places before the TIFF block.
constexpr char kExifHead[6] = {'E', 'x', 'i', 'f', 0, 0};
// The namespace URI that identifies an XMP segment, with its NUL.
constexpr std::string_view kXmpHead{"http://ns.adobe.com/xap/1.0/\0", 29};
// BuildXmpSegment trims padding only in a packet that ends with exactly this text.
constexpr std::string_view kXmpTrailer{"<?xpacket end='w'?>"};
constexpr int kThumbnailQuality = 80;

// The elements' bytes are copied in host order, and the count given is the number of elements, not
// of bytes.
template <class T>
CBinaryMetaData Value(std::uint16_t type, std::initializer_list<T> elements)
{
    std::vector<std::uint8_t> bytes(elements.size() * sizeof(T));
    std::memcpy(bytes.data(), std::data(elements), bytes.size());
    return CBinaryMetaData(type, static_cast<std::uint32_t>(elements.size()), std::move(bytes), false);
}

// The thumbnail's pixels (new[]) freed with the record.
struct Thumbnail {
    // Zero-initialised, so the destructor deletes a null pointer when no thumbnail was made.
    BitmapImageRep rep{};
    ~Thumbnail() { delete[] rep.data; }
    // The current pixels are freed before the new record is adopted, so each halving step holds
    // one pixel buffer.
    void Replace(const BitmapImageRep& other)
    {
        delete[] rep.data;
        rep = other;
    }
};

// Deleter for the malloc block from encode_jpeg_to_memory, which must go back through free.
struct FreeBytes {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};

// The lists of the database written into a new block.
void WriteLists(CMetaDataList& ifd0, CMetaDataDatabase& database, const Nv::Ostrel::JpegConfig& options,
                TiffAndExifAndGpsBinaryWriter& block)
{
    // Runs once for the block without a thumbnail and again for each trial with one, so every
    // block carries the same lists in the same order.
    ifd0.Write("tiff", block);
    WriteRootList(database, "geotiff", block);
    if (options.exif)
        WriteRootList(database, "exif", block);
    if (options.gps)
        WriteRootList(database, "gps", block);
}

// IFD1 of a JPEG thumbnail whose bytes go into the block's data area.
bool AddThumbnail(TiffAndExifAndGpsBinaryWriter& block, const unsigned char* bytes, unsigned long size)
{
    const std::optional<std::uint32_t> position = block.GetData().Add(bytes, size);
    // A data area that refuses the bytes leaves IFD1 empty, and the caller falls back to halving
    // or to no thumbnail.
    if (!position)
        return false;
    BinaryMeta& ifd1 = block.GetIfd1();
    const CBinaryMetaData compression = Value<std::uint16_t>(TiffType::kShort, {6});
    const CBinaryMetaData resolution = Value<std::uint32_t>(TiffType::kRational, {72, 1});
    const CBinaryMetaData unit = Value<std::uint16_t>(TiffType::kShort, {3});
    const CBinaryMetaData where = Value<std::uint32_t>(TiffType::kLong, {*position});
    const CBinaryMetaData length = Value<std::uint32_t>(TiffType::kLong, {static_cast<std::uint32_t>(size)});
    const CBinaryMetaData positioning = Value<std::uint16_t>(TiffType::kShort, {1});
    // The rational resolutions use the data area to store their values; the other items need none.
    // Tag 513 gets the thumbnail's position in the data area and 514 its byte count. The chain
    // stops at the first refused item.
    return ifd1.AddItem(259, &compression, nullptr) && ifd1.AddItem(282, &resolution, &block.GetData()) &&
           ifd1.AddItem(283, &resolution, &block.GetData()) && ifd1.AddItem(296, &unit, nullptr) &&
           ifd1.AddItem(513, &where, nullptr) && ifd1.AddItem(514, &length, nullptr) &&
           ifd1.AddItem(531, &positioning, nullptr);
}

std::vector<std::uint8_t> Payload(const std::vector<std::uint8_t>& block)
{
    // For example, a 1000-byte block gives a 1006-byte payload.
    std::vector<std::uint8_t> payload(sizeof kExifHead + block.size());
    std::memcpy(payload.data(), kExifHead, sizeof kExifHead);
    std::copy(block.begin(), block.end(), payload.begin() + sizeof kExifHead);
    return payload;
}

} // namespace

ErrorCode BuildExifSegment(BitmapImageRep& image, void* sourceImage, CMetaDataDatabase& database,
                           Nv::Ostrel::JpegConfig& options, std::vector<std::uint8_t>& payload)
{
    CImageExportCommon common(&image, sourceImage, &options, &database);
    CMetaDataList* ifd0 = common.GetJPEGIFD0();
    if (!ifd0)
        return OSTREL_SDK_ERROR(ErrorCode::UnsupportedParameter, ErrorUnit::kCJpegWriter, ErrorText::kJpegNoIfd0);
    // The record is inserted before any block is written, so the bare block and every trial block
    // carry it.
    if (image.format == BitmapImageRepFormat_RGB8 && options.exif) {
        // Y, Cb, Cr stored from RGB input; the record stays in the database.
        if (CMetaDataList* exif = database.GetRoot().LookupList("exif"))
            exif->Insert(MakeIntegerKeyRecord(
                37121, std::make_shared<CBinaryMetaData>(TiffType::kUndefined, 4, std::vector<std::uint8_t>{4, 5, 6, 0}, false),
                MetaKind::kExif));
    }

    TiffAndExifAndGpsBinaryWriter plain;
    WriteLists(*ifd0, database, options, plain);
    // Serialised once, both as the fallback answer and as the size used by the room check.
    const std::vector<std::uint8_t> withoutThumbnail = plain.GetBinaryFormat();

    ErrorCode previewError = ErrorCode::Success;
    Thumbnail thumbnail;
    thumbnail.rep = common.CreateThumbnail(previewError, true, true);
    // A thumbnail that does not fit the segment is halved until it does; the
    // block without one is the answer when none fits.
    while (previewError == ErrorCode::Success && thumbnail.rep.data && thumbnail.rep.width > 0 &&
           thumbnail.rep.height > 0) {
        unsigned long size = 0;
        unsigned char* raw = nullptr;
        // A failed compression ends the whole build with the recorded code; the build does not
        // fall back to a block without a thumbnail.
        if (!encode_jpeg_to_memory(thumbnail.rep.data, static_cast<int>(thumbnail.rep.width),
                                   static_cast<int>(thumbnail.rep.height), kThumbnailQuality,
                                   thumbnail.rep.samplesPerPixel, &size, &raw))
            return LatestErrorCode();
        const std::unique_ptr<unsigned char, FreeBytes> bytes(raw);
        // The block has room for the thumbnail only beside everything else.
        if (withoutThumbnail.size() + size <= kMaxSegmentPayload) {
            TiffAndExifAndGpsBinaryWriter block;
            WriteLists(*ifd0, database, options, block);
            if (AddThumbnail(block, bytes.get(), size)) {
                std::vector<std::uint8_t> bytesWithThumbnail = block.GetBinaryFormat();
                // The full check uses the real serialisation plus the six header bytes, since IFD1
                // adds entries beyond the thumbnail's own bytes.
                if (!bytesWithThumbnail.empty() && sizeof kExifHead + bytesWithThumbnail.size() <= kMaxSegmentPayload) {
                    payload = Payload(bytesWithThumbnail);
                    return ErrorCode::Success;
                }
            }
        }
        // The longer side is halved each round; for example, 160 gives 80, then 40. At 40 the half
        // is 20, which is under the limit, so 40 is the last size tried.
        const std::uint32_t longer = std::max(thumbnail.rep.width, thumbnail.rep.height) / 2;
        if (longer < kSmallestThumbnail)
            break;
        thumbnail.Replace(DownSampleBitmap(&thumbnail.rep, static_cast<int>(longer)));
    }
    payload = Payload(withoutThumbnail);
    return ErrorCode::Success;
}

std::vector<std::uint8_t> BuildXmpSegment(CMetaDataDatabase& database, std::uint32_t minimumSize)
{
    std::string packet = BuildXmpPacket(database, minimumSize);
    // Room left for the packet: 65533 less the 29 header bytes, which is 65504.
    const std::size_t room = kMaxSegmentPayload - kXmpHead.size();
    // A packet without the trailer, or one still too long after trimming, is written as it is, and
    // the library refuses the marker.
    if (packet.size() > room && packet.ends_with(kXmpTrailer)) {
        // The padding is the run of spaces before the trailer: it may shrink
        // as far as the segment needs.
        const std::size_t trailerAt = packet.size() - kXmpTrailer.size();
        // If only spaces precede the trailer, npos plus one gives 0 and everything before the
        // trailer counts as padding. For example, with content ending at 65000, 2000 spaces and
        // the 19-byte trailer, the packet is 67019 bytes, so cut is min(2000, 1515) = 1515, which
        // leaves 65504.
        const std::size_t contentEnd = packet.find_last_not_of(' ', trailerAt - 1) + 1;
        const std::size_t padding = trailerAt - contentEnd;
        const std::size_t cut = std::min(padding, packet.size() - room);
        // Only spaces next to the trailer are erased, so the content and the trailer stay whole.
        packet.erase(trailerAt - cut, cut);
    }
    std::vector<std::uint8_t> payload(kXmpHead.size() + packet.size());
    std::copy(kXmpHead.begin(), kXmpHead.end(), payload.begin());
    std::copy(packet.begin(), packet.end(), payload.begin() + kXmpHead.size());
    return payload;
}

} // namespace Nv::OstrelC
