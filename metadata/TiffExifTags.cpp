// libtiff's EXIF fields, read once from a directory libtiff sets up for
// EXIF: libtiff offers its table only through a handle, so a handle on a
// file that is never written serves to ask it.
#include "metadata/TiffExifTags.h"

#include <bitset>

#include <tiffio.h>

namespace Nv::OstrelC {

namespace {

tmsize_t NoRead(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t NoWrite(thandle_t, void*, tmsize_t size) { return size; }
toff_t NoSeek(thandle_t, toff_t, int) { return 0; }
int NoClose(thandle_t) { return 0; }
toff_t NoSize(thandle_t) { return 0; }

std::bitset<65536> LoadExifTags()
{
    std::bitset<65536> tags;
    TIFFErrorHandler error = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler warning = TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFClientOpen("exif-fields", "w", nullptr, NoRead, NoWrite, NoSeek, NoClose, NoSize, nullptr, nullptr);
    if (tif) {
        if (TIFFCreateEXIFDirectory(tif) == 0) {
            for (std::uint32_t tag = 1; tag < 65536; ++tag)
                if (TIFFFindField(tif, tag, TIFF_ANY))
                    tags.set(tag);
        }
        // Nothing is to be written: the handle is dropped, not closed.
        TIFFCleanup(tif);
    }
    TIFFSetErrorHandler(error);
    TIFFSetWarningHandler(warning);
    return tags;
}

} // namespace

bool IsExifDirectoryTag(std::uint32_t tag)
{
    static const std::bitset<65536> tags = LoadExifTags();
    return tag < 65536 && tags.test(tag);
}

} // namespace Nv::OstrelC
