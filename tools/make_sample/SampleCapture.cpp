// The sample capture's sensor frame, preview and file structure; see
// SampleCapture.h.
#include "tools/make_sample/SampleCapture.h"

#include "support/ByteWriter.h"
#include "support/LineEncoder.h"
#include "support/TiffWriter.h"
#include "support/XrqWriter.h"
#include "tools/make_sample/SampleCalibration.h"
#include "tools/make_sample/SampleCamera.h"
#include "tools/make_sample/SampleScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ostrel_sample {

using ostrel_test::TiffIfd;
using ostrel_test::TiffWriter;
using ostrel_test::XrqWriter;

namespace {

// Large enough for a real frame, small enough that one line index of the
// reader holds every line.
constexpr uint32_t kMaximumSide = 8192;

// A reproducible sensor noise of -2 to +2 codes: a hash of the position, so
// that every run and every machine gives the same frame.
int Noise(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return int(h % 5u) - 2;
}

uint32_t Code(double linear, float whiteBalance, int noise) {
    const double above = std::max(0.0, linear) / double(whiteBalance) * kFullScaleCodes;
    const double code = double(kBlackCode) + std::round(above) + noise;
    return uint32_t(std::clamp(code, 0.0, double(kMaxCode)));
}

// Colour-filter channel of an active-area position: red on even rows and
// columns, blue on odd rows and columns, green elsewhere.
int Channel(uint32_t x, uint32_t y) {
    if ((y & 1u) == 0) return (x & 1u) == 0 ? 0 : 1;
    return (x & 1u) == 0 ? 1 : 2;
}

// The stored lines of the frame, one after the other, and the offset of
// each from the first.
struct StoredFrame {
    std::vector<uint8_t> data;
    std::vector<uint32_t> index;
};

StoredFrame EncodeFrame(const SampleGeometry& g, const SampleScene& scene) {
    StoredFrame frame;
    frame.index.reserve(g.frameHeight);
    std::vector<uint32_t> values(g.frameWidth);
    for (uint32_t y = 0; y < g.frameHeight; ++y) {
        const bool activeRow = y >= g.activeTop && y < g.activeTop + g.activeHeight;
        for (uint32_t x = 0; x < g.frameWidth; ++x) {
            const bool active = activeRow && x >= g.activeLeft && x < g.activeLeft + g.activeWidth;
            if (!active) {
                // Masked pixels see no light.
                values[x] = Code(0.0, 1.0f, Noise(x, y));
                continue;
            }
            const uint32_t ax = x - g.activeLeft, ay = y - g.activeTop;
            const SceneRgb rgb = scene.At(ax, ay);
            const int c = Channel(ax, ay);
            const double linear = c == 0 ? rgb.r : (c == 1 ? rgb.g : rgb.b);
            values[x] = Code(linear, kWhiteBalance[c], Noise(x, y));
        }
        frame.index.push_back(uint32_t(frame.data.size()));
        ostrel_test::ByteWriter line(false);
        for (uint32_t word : ostrel_test::EncodeLine(kCodingMode, values)) line.U32(word);
        const std::vector<uint8_t>& bytes = line.Bytes();
        frame.data.insert(frame.data.end(), bytes.begin(), bytes.end());
    }
    return frame;
}

// Linear ProPhoto RGB to linear sRGB, both referred to the D50 white:
// ProPhoto to XYZ, then XYZ to sRGB adapted to D50.
std::array<double, 9> ProPhotoToSrgb() {
    const double toXyz[9] = {0.7976749, 0.1351917, 0.0313534, 0.2880402, 0.7118741,
                             0.0000857, 0.0000000, 0.0000000, 0.8252100};
    const double toSrgb[9] = {3.1338561, -1.6168667, -0.4906146, -0.9787684, 1.9161415,
                              0.0334540, 0.0719453,  -0.2289914, 1.4052427};
    std::array<double, 9> m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[3 * r + c] += toSrgb[3 * r + k] * toXyz[3 * k + c];
    return m;
}

uint8_t SrgbByte(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return uint8_t(std::lround(encoded * 255.0));
}

// The preview: the scene through the camera's matrix at every fourth pixel,
// as the camera would show it on its screen.
std::vector<uint8_t> RenderPreview(const SampleGeometry& g, const SampleScene& scene) {
    const std::array<double, 9> toSrgb = ProPhotoToSrgb();
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(g.previewWidth) * g.previewHeight * 3);
    for (uint32_t py = 0; py < g.previewHeight; ++py)
        for (uint32_t px = 0; px < g.previewWidth; ++px) {
            const uint32_t half = kPreviewReduction / 2;
            const SceneRgb s = scene.At(px * kPreviewReduction + half, py * kPreviewReduction + half);
            const double camera[3] = {s.r * kSensorGain, s.g * kSensorGain, s.b * kSensorGain};
            double proPhoto[3];
            for (int r = 0; r < 3; ++r)
                proPhoto[r] = kColourMatrix[3 * r] * camera[0] + kColourMatrix[3 * r + 1] * camera[1] +
                              kColourMatrix[3 * r + 2] * camera[2];
            for (int r = 0; r < 3; ++r)
                rgb.push_back(SrgbByte(toSrgb[3 * r] * proPhoto[0] + toSrgb[3 * r + 1] * proPhoto[1] +
                                       toSrgb[3 * r + 2] * proPhoto[2]));
        }
    return rgb;
}

std::string XmpPacket() {
    // One line: the packet reader keeps single line breaks as text.
    return std::string("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>") +
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>" +
           "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'>" +
           "<exif:GPSLatitude>" + kGpsLatitude + "</exif:GPSLatitude>" +
           "<exif:GPSLongitude>" + kGpsLongitude + "</exif:GPSLongitude>" +
           "<exif:GPSAltitudeRef>0</exif:GPSAltitudeRef>" +
           "<exif:GPSAltitude>" + kGpsAltitude + "</exif:GPSAltitude>" +
           "<exif:GPSTimeStamp>09:26:53</exif:GPSTimeStamp>" +
           "<exif:GPSDateStamp>2026-03-14</exif:GPSDateStamp>" +
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// The camera's capture directory for the MakerNote.
std::vector<uint8_t> CaptureDirectory(const SampleGeometry& g, const StoredFrame& frame) {
    XrqWriter w;
    w.Scalar(256, 0);                 // orientation: as shot
    w.Scalar(257, 4000);              // integration time, microseconds
    w.Text(258, "SMP-0000025", 16);   // serial number
    w.Scalar(259, kSensorType);
    w.Scalar(260, 100).Scalar(261, 100);
    w.Floats(262, std::vector<float>(std::begin(kColourMatrix), std::end(kColourMatrix)));
    w.Floats(263, std::vector<float>(std::begin(kWhiteBalance), std::end(kWhiteBalance)));
    w.Scalar(264, g.frameWidth).Scalar(265, g.frameHeight);
    w.Scalar(266, g.activeLeft).Scalar(267, g.activeTop);
    w.Scalar(268, g.activeWidth).Scalar(269, g.activeHeight);
    w.Scalar(270, kCodingMode);
    w.Block(271, 4, frame.data);
    w.Bytes(272, BuildCalibrationBlock(g));  // neutral gain tables
    w.Scalar(274, 1773480413);        // 2026-03-14 09:26:53 UTC
    w.Scalar(275, 1);                 // capture number
    w.Scalar(523, 0);                 // hardware gain code: none
    w.Scalar(524, 1);                 // software gain
    w.Words32(540, frame.index);
    w.Scalar(541, kBlackSample);
    w.Scalar(542, 1);                 // no gain before compression
    w.Float(581, 1.0f);               // no additional software gain
    w.Text(1040, "Ostrel Sample 25", 40);
    w.Float(1024, 7.965784f);         // shutter speed value: 1/250 s
    w.Float(1025, 6.0f);              // aperture value: f/8
    w.Float(1027, 50.0f);             // focal length, millimetres
    w.Text(1042, "Sample 50 mm", 40);
    w.Scalar(1286, 0);                // GPS time counts in UTC
    return w.Build().bytes;
}

}  // namespace

SampleGeometry GeometryOf(const SampleOptions& options) {
    const uint32_t w = options.activeWidth, h = options.activeHeight;
    if (w % 2 != 0 || h % 2 != 0 || w < SampleScene::kMinimumWidth || h < SampleScene::kMinimumHeight ||
        w > kMaximumSide || h > kMaximumSide)
        throw std::invalid_argument("the active area must have even sides of 64 x 48 to 8192 x 8192 pixels");
    SampleGeometry g;
    g.activeLeft = kMaskedColumns;
    g.activeTop = kMaskedRows;
    g.activeWidth = w;
    g.activeHeight = h;
    g.frameWidth = w + 2 * kMaskedColumns;
    g.frameHeight = h + 2 * kMaskedRows;
    g.previewWidth = w / kPreviewReduction;
    g.previewHeight = h / kPreviewReduction;
    return g;
}

std::vector<uint8_t> BuildSampleCapture(const SampleOptions& options) {
    const SampleGeometry g = GeometryOf(options);
    const SampleScene scene(g.activeWidth, g.activeHeight);
    const StoredFrame frame = EncodeFrame(g, scene);

    TiffIfd exif;
    exif.Rational(33434, {{1, 250}})      // ExposureTime
        .Rational(33437, {{8, 1}})        // FNumber
        .Short(34855, {100})              // ISOSpeedRatings
        .Undefined(36864, {'0', '2', '3', '0'})  // ExifVersion
        .Ascii(36867, kDateTimeOriginal)  // DateTimeOriginal
        .Ascii(36868, kDateTimeOriginal)  // DateTimeDigitized
        .Rational(37386, {{50, 1}})       // FocalLength
        .Long(40962, {g.activeWidth})     // PixelXDimension
        .Long(40963, {g.activeHeight})    // PixelYDimension
        .MakerNote(CaptureDirectory(g, frame));

    const std::string xmp = XmpPacket();
    const uint32_t rowsPerStrip = 16;
    const std::vector<uint8_t> preview = RenderPreview(g, scene);
    const size_t stripBytes = size_t(g.previewWidth) * 3 * rowsPerStrip;
    std::vector<std::vector<uint8_t>> strips;
    for (size_t at = 0; at < preview.size(); at += stripBytes)
        strips.emplace_back(preview.begin() + at, preview.begin() + std::min(preview.size(), at + stripBytes));

    TiffIfd main;
    main.Image(0, g.previewWidth, g.previewHeight, 8, 3, 2)
        .Short(259, {1})                  // Compression: none
        .Ascii(271, "Ostrel")             // Make
        .Ascii(272, "Ostrel Sample 25")   // Model
        .Short(274, {1})                  // Orientation: top left
        .Short(284, {1})                  // PlanarConfiguration: chunky
        .Rational(282, {{72, 1}})         // XResolution
        .Rational(283, {{72, 1}})         // YResolution
        .Short(296, {2})                  // ResolutionUnit: inch
        .Ascii(305, "make_sample")        // Software
        .Ascii(306, kDateTimeOriginal)    // DateTime
        .Byte(700, std::vector<uint8_t>(xmp.begin(), xmp.end()))
        .Strips(strips, rowsPerStrip)
        .Exif(exif);
    return TiffWriter(false).Write({main});
}

}  // namespace ostrel_sample
