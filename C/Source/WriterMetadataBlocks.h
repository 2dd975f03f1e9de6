#pragma once
// What the JPEG and JPEG 2000 writers both take from the metadata database:
// its lists, written into the binary TIFF block, and its XMP packet text.
#include <cstdint>
#include <string>

namespace Nv::OstrelC {

class CMetaDataDatabase;
class CMetaDataList;
class TiffAndExifAndGpsBinaryWriter;

// The root's list of that name, when the database has it and it is writable;
// else null.
CMetaDataList* WritableRootList(CMetaDataDatabase& database, const char* name);

// Writes the root's list of that name into the block, when there is one
// (WritableRootList); answers whether it did.
bool WriteRootList(CMetaDataDatabase& database, const char* name, TiffAndExifAndGpsBinaryWriter& block);

// The packet of the root's "xmp" list when it is an XMP file ("Found xmp
// list" on standard output), padded to minimumSize or to a multiple of 1024
// bytes; else "Did not find xmp block" and an empty text.
std::string BuildXmpPacket(CMetaDataDatabase& database, std::uint32_t minimumSize);

} // namespace Nv::OstrelC
