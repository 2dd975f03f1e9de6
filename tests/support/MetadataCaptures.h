#pragma once
// Raw captures that carry metadata, for the import, calibration and writer
// tests, written with the independent test writers:
// - an XRQ capture: a 6 x 4 plain frame and the maker's capture tags
//   (serial 258, active area 268/269, capture number 275, pixel pitch 559
//   as two floats, camera description 769, lens name 1042, aperture and
//   focal-length range 1044-1047, lens serial 1328); no preview, no TIFF
//   fields;
// - a TIFF capture: a 4 x 2 RGB24 image (the stored preview, bytes 0, 1,
//   2, ...), Make, Model, Software, Orientation 6, an XMP packet, and an
//   EXIF directory with DateTimeOriginal, FocalLength 80/1, ExposureTime,
//   LensSpecification as four rationals and the MakerNote holding the same
//   capture directory as the XRQ capture;
// - a DNG: tiled main image in a SubIFD, a small preview in IFD 0 and a
//   GPS pointer.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel_test {

class XrqWriter;

// Values of the capture tags the fixtures carry.
struct CaptureTagValues {
    std::string serial = "SN-0042";
    std::string lensSerial = "LS-7781";
    std::string lensName = "Norvale Lens 80";
    std::string camera = "Back 150 fw 2.4";
    uint32_t activeWidth = 11664;
    uint32_t activeHeight = 8750;
    uint32_t captureNumber = 4711;
    float pitchX = 3.76f;
    float pitchY = 3.76f;
    bool lensRange = true; // 1044-1047 present
    float apertureMin = 10.0f; // APEX
    float apertureMax = 2.0f;
    float focalMin = 80.0f;
    float focalMax = 80.0f;
    // Text tags are stored NUL-padded to this many bytes.
    uint32_t textSize = 16;
};

// Adds the tags of `values` to a capture directory (frame 0).
void AddCaptureTags(XrqWriter& writer, const CaptureTagValues& values);

std::vector<uint8_t> MetadataXrqCapture(bool bigEndian, const CaptureTagValues& values = {});

// `xmpPacket` empty: no tag 700.
std::vector<uint8_t> MetadataTiffCapture(bool bigEndian, const std::string& xmpPacket,
                                         const CaptureTagValues& values = {});

std::vector<uint8_t> MetadataDng(bool bigEndian);

// An XMP packet with the given descriptions: each element is one
// "<rdf:Description ...>...</rdf:Description>" text.
std::string XmpPacket(const std::vector<std::string>& descriptions);

// One description of prefix and URI holding the properties name=value.
std::string XmpDescription(const std::string& prefix, const std::string& uri,
                           const std::vector<std::pair<std::string, std::string>>& properties);

} // namespace ostrel_test
