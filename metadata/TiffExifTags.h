#pragma once
// Which tags belong in an EXIF directory, by libtiff's own table of EXIF
// fields (the table it uses when it writes that directory).
#include <cstdint>

namespace Nv::OstrelC {

// True when libtiff defines the tag as a field of the EXIF directory.
bool IsExifDirectoryTag(std::uint32_t tag);

} // namespace Nv::OstrelC
