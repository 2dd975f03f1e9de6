#pragma once
// Raw captures opened as the core's image object, for the JPEG and JPEG 2000
// writer tests: the metadata fixtures of support/MetadataCaptures.h (an XRQ
// capture and a TIFF-form capture with an XMP packet holding GPS values),
// and a TIFF-form capture with a large stored preview.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "support/MetadataCaptures.h"
#include "support/TiffWriter.h"

namespace writer_test {

// An image opened on its own copy of the bytes, which it reads in place.
struct OpenedCapture {
    std::vector<std::uint8_t> bytes;
    Nv::OstrelC::CaptureImage* image;

    explicit OpenedCapture(std::vector<std::uint8_t> b)
        : bytes(std::move(b)),
          image(new Nv::OstrelC::CaptureImage(Nv::OstrelC::Sdk::Instance(), bytes.data(), unsigned(bytes.size())))
    {
    }
    ~OpenedCapture() { image->Release(); }
    OpenedCapture(const OpenedCapture&) = delete;
    OpenedCapture& operator=(const OpenedCapture&) = delete;
};

inline const std::string kExifNs = "http://ns.adobe.com/exif/1.0/";

// The XMP packet of the TIFF capture: a position and an altitude.
inline std::string CaptureXmpPacket()
{
    return ostrel_test::XmpPacket(
        {ostrel_test::XmpDescription("exif", kExifNs,
                                     {{"GPSLatitude", "52,30.5N"}, {"GPSLongitude", "13,24.5E"},
                                      {"GPSAltitude", "1234/10"}})});
}

inline std::unique_ptr<OpenedCapture> XrqCapture()
{
    return std::make_unique<OpenedCapture>(ostrel_test::MetadataXrqCapture(false));
}

inline std::unique_ptr<OpenedCapture> TiffCapture()
{
    return std::make_unique<OpenedCapture>(ostrel_test::MetadataTiffCapture(false, CaptureXmpPacket()));
}

// A TIFF-form capture whose stored preview (IFD 0, 8-bit RGB) is width x
// height of smooth ramps, or of noise (which compresses badly).
inline std::unique_ptr<OpenedCapture> CaptureWithPreview(std::uint32_t width, std::uint32_t height,
                                                         bool noise = false)
{
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    std::uint32_t state = 7;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                state = state * 1664525u + 1013904223u;
                p[c] = noise ? static_cast<std::uint8_t>(state >> 24)
                             : static_cast<std::uint8_t>(c == 0 ? x * 255 / width : c == 1 ? y * 255 / height : 128);
            }
        }
    ostrel_test::TiffIfd exif;
    exif.MakerNote(ostrel_test::MetadataXrqCapture(false));
    ostrel_test::TiffIfd ifd;
    ifd.Image(0, width, height, 8, 3, 2).Strips({rgb}, height).Exif(exif);
    ifd.Ascii(271, "Norvale").Ascii(272, "Back 150");
    return std::make_unique<OpenedCapture>(ostrel_test::TiffWriter(false).Write({ifd}));
}

} // namespace writer_test
