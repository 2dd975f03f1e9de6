#pragma once
// Options of the file writers (TIFF, JPEG, JPEG 2000), and the GeoTIFF tags
// and keys a client may add to a written file.
//
// - ImageExportCommonConfig is the head every writer reads: which metadata
//   to complete and write, where the thumbnail comes from, the minimum XMP
//   packet size, an ICC profile (TIFF only) and the GeoTIFF entries.
// - TiffConfig, JpegConfig and Jp2Config add their own settings behind it.
//   A writer reads the whole record it is given: its metadata stage the
//   head, the writer its own settings (TIFF tile size and compression, JPEG
//   quality, JPEG 2000 compression level and encoder threads).
// - Pointers are borrowed for the duration of one write; the library never
//   frees them. Every field starts false, 0 or null (JPEG quality 90).
// - A default-built record still writes metadata that no field turns off:
//   the raw file's TIFF tags (Make, Model, the resolution, and
//   ImageDescription and Copyright when the file has them) with
//   Orientation, PlanarConfiguration and Software; in TIFF and JPEG files a
//   thumbnail in a second directory (the raw file's stored preview at half
//   its size, when the file has one); in JPEG files the JFIF segment,
//   YCbCrPositioning and empty EXIF and GPS directories; and in JPEG 2000
//   files the image's imported EXIF and GPS lists (the GPS list read from
//   the XMP packet), whatever exif and gps say (exif decides only whether
//   the EXIF list is completed).
#include <cstdint>

namespace Nv::Ostrel {

// One GeoTIFF tag (33550 ModelPixelScale, 33922 ModelTiepoint, 34264
// ModelTransformation) or one GeoTIFF key (its key id in tag).
struct GeoTiffEntry {
    std::int32_t tag = 0;
    std::int32_t type = 0;        // TIFF field type of the values: 3 SHORT, 12 DOUBLE, 2 ASCII
    std::uint16_t value = 0;      // a SHORT key's value when count is 0
    const void* data = nullptr;   // count SHORTs, DOUBLEs or characters, or null
    std::uint32_t count = 0;      // number of values in data
};

struct ImageExportCommonConfig {
    bool exif = false;               // complete the EXIF list and write it
    bool gps = false;                // write the GPS directory
    bool xmp = false;                // complete and write the XMP packet
    bool iptc = false;               // write the IPTC block (TIFF)
    bool thumbnailFromImage = false; // thumbnail from the written bitmap, not the stored preview
    std::uint32_t xmpPacketMinSize = 0;
    const std::uint8_t* iccProfile = nullptr; // ICC profile to embed (TIFF), or null
    std::int32_t iccProfileSize = 0;          // embedded only when above 0
    const GeoTiffEntry* geoTiffEntries = nullptr;
    std::uint32_t geoTiffEntryCount = 0; // 0: no GeoTIFF tags
};

// Square tiles of 512, 1024 or 2048 pixels, or rows (none).
enum TiffTileSize : std::uint32_t {
    TiffTileSize_None = 0,
    TiffTileSize_512 = 1,
    TiffTileSize_1024 = 2,
    TiffTileSize_2048 = 3,
};

struct TiffConfig : ImageExportCommonConfig {
    TiffTileSize tileSize = TiffTileSize_None;
    std::uint32_t compression = 0; // 0 none, 1 LZW
};

struct JpegConfig : ImageExportCommonConfig {
    std::uint32_t quality = 90; // of the main image; the thumbnail always uses 80
};

struct Jp2Config : ImageExportCommonConfig {
    std::uint32_t compressionLevel = 0; // 0 lossless, 1 ratio 4, 3 ratio 16, others by size
    std::uint32_t threads = 0;          // encoder worker threads
};

} // namespace Nv::Ostrel
