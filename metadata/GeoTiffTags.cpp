// The GeoTIFF tag extender.
#include "metadata/GeoTiffTags.h"

#include <mutex>

namespace Nv::OstrelC {

namespace {

// Holds the extender that was installed before this one; RegisterGeoTiffTags chains to it.
TIFFExtendProc gPreviousExtender = nullptr;
std::once_flag gInstallOnce;

// These are writable char arrays because TIFFFieldInfo stores the field name as char*.
char kPixelScale[] = "GeoPixelScale";
char kTransformation[] = "GeoTransformationMatrix";
char kTiePoints[] = "GeoTiePoints";
char kKeyDirectory[] = "GeoKeyDirectory";
char kDoubleParams[] = "GeoDoubleParams";
char kAsciiParams[] = "GeoASCIIParams";

// The last two flags are oktochange and passcount; only the ASCII field has passcount 0.
const TIFFFieldInfo kGeoTiffFields[] = {
    {33550, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kPixelScale},
    {34264, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kTransformation},
    {33922, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kTiePoints},
    {34735, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_SHORT, FIELD_CUSTOM, 1, 1, kKeyDirectory},
    {34736, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, kDoubleParams},
    {34737, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0, kAsciiParams},
};

} // namespace

void RegisterGeoTiffTags(TIFF* tiff)
{
    // The fields are merged per file, because libtiff calls the extender for each directory it
    // sets up.
    TIFFMergeFieldInfo(tiff, kGeoTiffFields, sizeof kGeoTiffFields / sizeof kGeoTiffFields[0]);
    if (gPreviousExtender)
        gPreviousExtender(tiff);
}

void InstallGeoTiffTagExtender()
{
    // call_once installs the extender only once, even under concurrent first calls, so the chain
    // never points to itself.
    std::call_once(gInstallOnce, [] { gPreviousExtender = TIFFSetTagExtender(RegisterGeoTiffTags); });
}

} // namespace Nv::OstrelC
