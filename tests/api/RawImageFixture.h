#pragma once
// Written captures for the public raw-image tests, in either byte order: a
// TIFF whose EXIF MakerNote holds an XRQ capture directory, with Make and
// Model, a 4 x 2 8-bit RGB preview (bytes 0, 1, 2, ...) and an XMP packet in
// tag 700 carrying position (0,30.5000S / 0,10.2500W), flight event,
// attitude and a metric calibration.
//
// The preview's size and depth can be changed.
//
// The capture's frame is 6 x 4 samples with the active area at left 1,
// top 2, 4 wide and 2 high; capture tag 1286 (GPS time scale) is 1, and the
// camera's raw histogram (capture tag 626) is there on request.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/TiffWriter.h"
#include "support/WholeFile.h"
#include "support/XrqWriter.h"

namespace raw_image_test {

using namespace ostrel_test;

inline constexpr unsigned kFrameWidth = 6, kFrameHeight = 4;
inline constexpr int kActiveWidth = 4, kActiveHeight = 2;
inline constexpr unsigned kPreviewWidth = 4, kPreviewHeight = 2;
inline constexpr int kHistogramCounts = 512 * 4;

// One line, single spaces: the packet reads back exactly as written.
inline const std::string kPacket =
    "<x:xmpmeta> <rdf:Description>"
    " <exif:GPSDateStamp>2023-08-28</exif:GPSDateStamp>"
    " <exif:GPSTimeStamp>12:30:05.25+02:00</exif:GPSTimeStamp>"
    " <exif:GPSLatitude>0,30.5000S</exif:GPSLatitude>"
    " <exif:GPSLongitude>0,10.2500W</exif:GPSLongitude>"
    " <exif:GPSAltitude>-5/1</exif:GPSAltitude> <exif:GPSAltitudeRef>1</exif:GPSAltitudeRef>"
    " <aerialgps:GPSEventID>4711</aerialgps:GPSEventID>"
    " <aerialgps:GPSIMUPitch>-15/10</aerialgps:GPSIMUPitch>"
    " <aerialgps:GPSIMURoll>3/100</aerialgps:GPSIMURoll>"
    " <aerialgps:GPSIMUYaw>2700/10</aerialgps:GPSIMUYaw>"
    " <aerialgps:GPSIMUYawRef>T</aerialgps:GPSIMUYawRef>"
    " <metriccalibration:XP>0.25</metriccalibration:XP> <metriccalibration:YP>-0.125</metriccalibration:YP>"
    " <metriccalibration:K1>0.5</metriccalibration:K1> <metriccalibration:K2>0.5</metriccalibration:K2>"
    " <metriccalibration:K3>0.5</metriccalibration:K3> <metriccalibration:P1>0.5</metriccalibration:P1>"
    " <metriccalibration:P2>0.5</metriccalibration:P2> <metriccalibration:B1>0.5</metriccalibration:B1>"
    " <metriccalibration:B2>0.5</metriccalibration:B2> <metriccalibration:C>50</metriccalibration:C>"
    " <metriccalibration:H>0.0046</metriccalibration:H>"
    " </rdf:Description> </x:xmpmeta>";

struct Spec {
    bool bigEndian = false;
    bool withPacket = true;
    bool withHistogram = false;
    uint16_t previewBits = 8;
    unsigned previewWidth = kPreviewWidth;
    unsigned previewHeight = kPreviewHeight;
};

// Count i of the raw histogram.
inline uint32_t HistogramCount(int i)
{
    return uint32_t(3 * i + 1);
}

inline std::vector<uint8_t> CaptureDirectory(const Spec& spec)
{
    std::vector<uint16_t> samples(kFrameWidth * kFrameHeight);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(100 + 7 * i);
    XrqWriter w(spec.bigEndian);
    w.Scalar(264, kFrameWidth).Scalar(265, kFrameHeight).Scalar(270, 0);
    w.Scalar(266, 1).Scalar(267, 2).Scalar(268, kActiveWidth).Scalar(269, kActiveHeight);
    w.Scalar(256, 0).Scalar(1286, 1);
    w.Block(271, 2, Samples16(samples, spec.bigEndian));
    if (spec.withHistogram) {
        std::vector<uint32_t> counts(kHistogramCounts);
        for (int i = 0; i < kHistogramCounts; ++i)
            counts[size_t(i)] = HistogramCount(i);
        w.Words32(626, counts);
    }
    return w.Build().bytes;
}

inline std::vector<uint8_t> Capture(const Spec& spec = {})
{
    const unsigned bytesPerSample = spec.previewBits / 8;
    std::vector<uint8_t> rgb(spec.previewWidth * spec.previewHeight * 3 * bytesPerSample);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i);
    TiffIfd exif;
    exif.MakerNote(CaptureDirectory(spec));
    TiffIfd ifd;
    ifd.Image(0, spec.previewWidth, spec.previewHeight, spec.previewBits, 3, 2).Strips({rgb}, spec.previewHeight);
    ifd.Ascii(271, "Maker").Ascii(272, "Model X").Exif(exif);
    if (spec.withPacket)
        ifd.Ascii(700, kPacket);
    return TiffWriter(spec.bigEndian).Write({ifd});
}

} // namespace raw_image_test
