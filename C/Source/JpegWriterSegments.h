#pragma once
// The payloads of the JPEG file's two APP1 segments: the EXIF block with its
// thumbnail, and the XMP packet. Both are kept within the 65533 bytes that a
// segment holds wherever that can be done without losing metadata: the
// thumbnail shrinks, the packet's padding is cut.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/ErrorCodes.h"
#include "Ostrel/WriterOptions.h"

namespace Nv::OstrelC {

class CMetaDataDatabase;

// Bytes a marker segment carries after its length field.
inline constexpr std::size_t kMaxSegmentPayload = 65533;
// Below this longer side a thumbnail is not worth keeping.
inline constexpr std::uint32_t kSmallestThumbnail = 40;

// "Exif" 00 00 and the block: IFD0 from the completed tiff list and the
// geotiff list, the exif list (option exif; ComponentsConfiguration added
// for format 1), the gps list (option gps), IFD1 with the thumbnail when
// one can be made. Completes the database (CImageExportCommon). 0, or 4
// with "Failed to write JPEG IFD0. Cannot retrieve image IFD0." when the
// database has no tiff list, or the code of a failed thumbnail compression;
// the failure is recorded.
ErrorCode BuildExifSegment(BitmapImageRep& image, void* sourceImage, CMetaDataDatabase& database,
                           Nv::Ostrel::JpegConfig& options, std::vector<std::uint8_t>& payload);

// The XMP namespace URI, a NUL, and the packet (BuildXmpPacket), its padding
// cut as far as the segment needs.
std::vector<std::uint8_t> BuildXmpSegment(CMetaDataDatabase& database, std::uint32_t minimumSize);

} // namespace Nv::OstrelC
