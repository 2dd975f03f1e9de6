#pragma once
// TagId: names a tag that a client reads from a raw image (RawImage::GetTag):
// where the tag lives, its number, and the directory (1 for the preview's
// own tags, else 0; the lookups go by source and number only).
//
// The 37 constants are the tags the library names for clients; any other
// {source, tag} pair may be asked for as well.
#include <cstdint>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

struct OSTREL_EXPORT TagId {
    // Sources.
    static constexpr int32_t kTiff = 0;    // the file's main TIFF directory
    static constexpr int32_t kExif = 1;    // the EXIF directory
    static constexpr int32_t kCapture = 2; // the raw container's own capture directory

    int32_t source = 0;
    int32_t tag = 0;
    int32_t directory = 0;

    // All three fields compared (written out: the header compiles as C++17).
    friend bool operator==(const TagId& a, const TagId& b)
    {
        return a.source == b.source && a.tag == b.tag && a.directory == b.directory;
    }
    friend bool operator!=(const TagId& a, const TagId& b) { return !(a == b); }

    static const TagId CameraDescription;
    static const TagId CaptureNumber;
    static const TagId FocalLengthMax;
    static const TagId FocalLengthMin;
    static const TagId ApertureMax;
    static const TagId ApertureMin;
    static const TagId SensorPixelPitch;
    static const TagId OrientationMode;
    static const TagId Orientation;
    static const TagId LensSerialNumber;
    static const TagId LensName;
    static const TagId SerialNumber;
    static const TagId Rating;
    static const TagId FocalPlaneResolutionUnit;
    static const TagId FocalPlaneYResolution;
    static const TagId FocalPlaneXResolution;
    static const TagId ImageUniqueId;
    static const TagId WhiteBalance;
    static const TagId FocalLength;
    static const TagId LightSource;
    static const TagId ExposureBias;
    static const TagId ApertureValue;
    static const TagId ShutterSpeedValue;
    static const TagId DateTime;
    static const TagId IsoSpeedRatings;
    static const TagId ExposureProgram;
    static const TagId FNumber;
    static const TagId ExposureTime;
    static const TagId XmpPacket;
    static const TagId ResolutionUnit;
    static const TagId YResolution;
    static const TagId XResolution;
    static const TagId Model;
    static const TagId Make;
    static const TagId PreviewBitsPerSample;
    static const TagId PreviewHeight;
    static const TagId PreviewWidth;
};

} // namespace Nv::Ostrel
