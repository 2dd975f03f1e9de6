// Raw captures carrying metadata, for the import and writer tests.
#include "support/MetadataCaptures.h"

#include "support/TiffWriter.h"
#include "support/XrqWriter.h"

namespace ostrel_test {

namespace {

// For example, n = 24 gives 100, 107, ..., 261.
std::vector<uint16_t> Ramp(size_t n)
{
    std::vector<uint16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint16_t>(100 + 7 * i);
    return v;
}

// The block under 271 holds these 24 ramp samples, written through Samples16 with the same `big`
// flag as the directory.
XrqWriter CaptureDirectory(bool big, const CaptureTagValues& values)
{
    XrqWriter w(big);
    w.Scalar(264, 6).Scalar(265, 4).Scalar(270, 0).Block(271, 2, Samples16(Ramp(24), big));
    AddCaptureTags(w, values);
    return w;
}

} // namespace

// serial and lensSerial are padded to textSize, and camera and lensName to twice that. Tags
// 1044-1047 are written only when lensRange is set.
void AddCaptureTags(XrqWriter& w, const CaptureTagValues& v)
{
    w.Text(258, v.serial, v.textSize);
    w.Scalar(268, v.activeWidth).Scalar(269, v.activeHeight).Scalar(275, v.captureNumber);
    w.Floats(559, {v.pitchX, v.pitchY});
    w.Text(769, v.camera, v.textSize * 2);
    w.Text(1042, v.lensName, v.textSize * 2);
    if (v.lensRange)
        w.Float(1044, v.apertureMin).Float(1045, v.apertureMax).Float(1046, v.focalMin).Float(1047, v.focalMax);
    w.Text(1328, v.lensSerial, v.textSize);
}

std::vector<uint8_t> MetadataXrqCapture(bool big, const CaptureTagValues& values)
{
    return CaptureDirectory(big, values).Build().bytes;
}

// The 24 bytes are 4 x 2 pixels of 3 channels, holding the values 0..23.
std::vector<uint8_t> MetadataTiffCapture(bool big, const std::string& xmpPacket, const CaptureTagValues& values)
{
    std::vector<uint8_t> rgb(24);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i);
    TiffIfd exif;
    // The MakerNote embeds a complete capture directory, built with the same byte order as the
    // outer file.
    exif.MakerNote(CaptureDirectory(big, values).Build().bytes)
        .Ascii(36867, "2021:07:14 22:12:48")
        .Rational(37386, {{80, 1}})
        .Rational(33434, {{1, 125}})
        .Rational(42034, {{80, 1}, {80, 1}, {2, 1}, {32, 1}});
    TiffIfd ifd;
    ifd.Image(0, 4, 2, 8, 3, 2).Strips({rgb}, 2).Exif(exif);
    ifd.Ascii(271, "Norvale").Ascii(272, "Back 150").Ascii(305, "Capture 9.1").Short(274, {6});
    if (!xmpPacket.empty())
        ifd.Byte(700, std::vector<uint8_t>(xmpPacket.begin(), xmpPacket.end()));
    return TiffWriter(big).Write({ifd});
}

// With 4-row tiles, the second tile holds rows 4..7 of a 6-row frame. Both tiles carry the same 32
// samples, 1000..1031.
std::vector<uint8_t> MetadataDng(bool big)
{
    // 8 x 6 Bayer frame in two 8 x 4 tiles (the second half empty).
    std::vector<uint16_t> tile(32);
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint16_t(1000 + i);
    TiffIfd raw;
    raw.Image(0, 8, 6, 16, 1, 32803).Tiles(8, 4, {Samples16(tile, big), Samples16(tile, big)});
    std::vector<uint8_t> preview(2 * 2 * 3, 50);
    TiffIfd ifd;
    ifd.Image(1, 2, 2, 8, 3, 2).Strips({preview}, 2).DngVersion().Ascii(271, "Norvale").Ascii(272, "Dng Back");
    ifd.Long(34853, {8}); // GPSInfo pointing at the header: an offset into this file only
    // The raw image sits only in the SubIFD, while IFD 0 holds the 2 x 2 preview of bytes set to
    // 50.
    ifd.SubIfds({raw});
    return TiffWriter(big).Write({ifd});
}

// Descriptions are concatenated as given, in order, with nothing escaped.
std::string XmpPacket(const std::vector<std::string>& descriptions)
{
    std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
    for (const std::string& d : descriptions) packet += d;
    packet += "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    return packet;
}

std::string XmpDescription(const std::string& prefix, const std::string& uri,
                           const std::vector<std::pair<std::string, std::string>>& properties)
{
    // The prefix, URI, names and values go into the markup unescaped, so callers must pass text
    // that is already valid XML.
    std::string d = "<rdf:Description rdf:about='' xmlns:" + prefix + "='" + uri + "'>";
    for (const auto& [name, value] : properties) d += "<" + prefix + ":" + name + ">" + value + "</" + prefix + ":" + name + ">";
    return d + "</rdf:Description>";
}

} // namespace ostrel_test
