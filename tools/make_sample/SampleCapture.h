#pragma once
// Builds the sample capture: a TIFF whose main image is an 8-bit RGB preview
// of the scene, with TIFF and EXIF fields (a DateTimeOriginal among them), an
// XMP packet with a GPS position just south of the equator and west of the
// zero meridian (0 degrees 30.5 minutes S, 0 degrees 10.25 minutes W) and an
// altitude, and the camera's capture directory in the EXIF MakerNote. The
// capture directory holds a sensor frame of type 25 a little larger than the
// active area, stored as compressed 14-bit lines with their line index, and
// a factory calibration block of neutral gain tables (SampleCalibration.h).
//
// The container's TIFF form, not its plain header form: a file that starts
// with the capture header holds nothing but the capture directory, so the
// reader would find no preview, no TIFF or EXIF field and no XMP packet in
// it, and a converted picture would lose its thumbnail, dates and position.
//
// Everything is computed from the options alone: two builds with the same
// options give the same bytes.
#include <cstdint>
#include <vector>

namespace ostrel_sample {

struct SampleOptions {
    // The active area (even sizes, at least 64 x 48).
    uint32_t activeWidth = 2048;
    uint32_t activeHeight = 1536;
};

struct SampleGeometry {
    uint32_t frameWidth = 0, frameHeight = 0;
    uint32_t activeLeft = 0, activeTop = 0, activeWidth = 0, activeHeight = 0;
    uint32_t previewWidth = 0, previewHeight = 0;
};

// Masked columns on each side and masked rows above and below the active
// area, and the preview's reduction.
constexpr uint32_t kMaskedColumns = 16;
constexpr uint32_t kMaskedRows = 8;
constexpr uint32_t kPreviewReduction = 4;

// Throws std::invalid_argument for sizes the layout cannot take.
SampleGeometry GeometryOf(const SampleOptions& options);

std::vector<uint8_t> BuildSampleCapture(const SampleOptions& options = {});

// What the XMP packet and the EXIF fields carry.
constexpr const char* kDateTimeOriginal = "2026:03:14 09:26:53";
constexpr const char* kGpsLatitude = "0,30.5000S";
constexpr const char* kGpsLongitude = "0,10.2500W";
// 152.5 m above sea level.
constexpr const char* kGpsAltitude = "1525/10";

}  // namespace ostrel_sample
