#pragma once
// The GeoTIFF fields, made known to libtiff by a tag extender: libtiff runs
// the extender whenever it sets up a directory, so the fields stay known
// when a directory is read back (as the EXIF and GPS lists make directory 0
// be) and in every file the process writes.
//
// Fields (custom, variable count passed with the values, changeable):
// 33550 "GeoPixelScale", 34264 "GeoTransformationMatrix", 33922
// "GeoTiePoints" and 34736 "GeoDoubleParams" (DOUBLE), 34735
// "GeoKeyDirectory" (SHORT), 34737 "GeoASCIIParams" (ASCII, set as a C
// string).
#include <tiffio.h>

namespace Nv::OstrelC {

// Installs RegisterGeoTiffTags as libtiff's tag extender, chained to the one
// installed before; the first call does it, later calls do nothing.
void InstallGeoTiffTagExtender();

// Merges the six fields into the file's field list, then runs the previous
// extender.
void RegisterGeoTiffTags(TIFF* tiff);

} // namespace Nv::OstrelC
