#pragma once
// Reads the XMP packet of a raw file into the metadata database, and derives
// the EXIF GPS fields from the packet's exif namespace.
//
// The reader is a scanner for packets of the shape the camera and this
// library's own packet writer produce: the packet wrapper, x:xmpmeta, rdf:RDF
// and inside it a sequence of rdf:Description elements, each naming its
// namespace by its first xmlns attribute and holding that namespace's
// properties as elements (a declaration of the rdf prefix is passed over). The result is a CXmpFile "xmp" in the database root
// (head = packet header + x:xmpmeta and rdf:RDF start tags, tail =
// "</rdf:RDF></x:xmpmeta>") with one CXmpNameSpace per description and one
// text value per property, under the property's local name.
//
// What the reader makes of the text:
// - Runs of two or more white-space characters become one space, in values
//   too. White space between elements is insignificant.
// - A property's value is its element content. Content without nested markup
//   is text: entity and character references are decoded, so a value holds
//   the characters it means (the packet writer escapes them again). Content
//   with nested markup (rdf:Seq, rdf:Alt, structures) is kept as written, so
//   the writer can put it back unchanged.
// - Attribute-form properties are not read; attributes of a property element
//   are ignored; an empty property element (<p:n/>) has an empty value.
// - Elements of other prefixes inside a description are skipped.
//
// Untrusted input: the packet is scanned in one bounded pass without
// recursion. A packet that cannot be read is rejected (ParseXmp answers
// false): a missing wrapper part, an unterminated tag or element, a
// description without an xmlns declaration or with a malformed attribute, a
// prefix or property name that is not an XML name, or text other than white
// space between descriptions. Namespaces stored before a rejection stay in
// the database; the import then skips the GPS step.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Nv::OstrelC {

class CaptureImage;
class CMetaDataDatabaseBase;
class CTextualMetaData;

class InternalReadFromXRQFile {
public:
    // Only the database is used; the image names the raw file being read.
    InternalReadFromXRQFile(CMetaDataDatabaseBase* database, CaptureImage* image);

    // Parses the packet into the database's "xmp" list (replacing one there).
    // True when the whole packet was read.
    bool ParseXmp(const std::string& text);

    // Builds the database's "gps" list (replacing one there) from the
    // properties GPSLatitude, GPSLongitude, GPSAltitudeRef, GPSAltitude,
    // GPSTimeStamp, GPSDateStamp, GPSSpeed(Ref) and GPSTrack(Ref) of the
    // packet's exif namespace; a property that is missing or malformed adds
    // no field. Prints "Generate Gps tags...done". False only without a
    // database or when the root refuses the list.
    bool GenerateGpsTagsFromXmp();

    // The steps of ParseXmp. Each takes the text still to be read and returns
    // the text left after its part, or nullopt when the part is not there or
    // is malformed. White space around a part is skipped.
    //
    // Opening parts are read from the front of the text and the rest behind
    // them is returned: "<?xpacket ...?>", "<x:xmpmeta ...>", "<rdf:RDF ...>".
    static std::optional<std::string_view> ParsePreXmpPacket(std::string_view text, std::string& piece);
    static std::optional<std::string_view> ParsePreXmpMeta(std::string_view text, std::string& piece);
    static std::optional<std::string_view> ParsePreXmpMainRdf(std::string_view text, std::string& piece);
    // Closing parts are read from the back and the text before them is
    // returned: the "<?xpacket ...?>" trailer, "</x:xmpmeta>", "</rdf:RDF>".
    static std::optional<std::string_view> ParsePostXmpPacket(std::string_view text, std::string& piece);
    static std::optional<std::string_view> ParsePostXmpMeta(std::string_view text, std::string& piece);
    static std::optional<std::string_view> ParsePostXmpMainRdf(std::string_view text, std::string& piece);

    // The rdf:Description start tag at the front: the prefix and the
    // (decoded) URI of its first xmlns declaration; hasBody is false for an
    // empty element (<rdf:Description .../>), which has neither properties
    // nor an end tag.
    static std::optional<std::string_view> ParsePreDescription(std::string_view text, std::string& prefix,
                                                               std::string& uri, bool& hasBody);
    // The next property element of the prefix before the description's end
    // tag: its local name and value. An empty name means the description has
    // no further property; the text then starts at "</rdf:Description" (or
    // is what was left when that tag is missing).
    static std::optional<std::string_view> ParseVariable(std::string_view text, const std::string& prefix,
                                                         std::string& name, std::string& value);
    // The "</rdf:Description>" end tag at the front.
    static std::optional<std::string_view> ParsePostDescription(std::string_view text);

    // XMP GPS coordinate "DDD,MM.mmk" or "DDD,MM,SSk" (k the reference
    // letter; fractions of minutes or seconds optional, cut to six digits).
    // out = degrees/1, minutes/1000000, then seconds/1000000 for the second
    // form and 0/1 for the first. Returns the letter followed by a NUL, or
    // the empty text (out all 0) when the text is malformed: no reference
    // letter of the two, degrees above 90 (latitude: 'N' or 'S') or 180,
    // minutes or seconds of 60 or more, fractional minutes before seconds,
    // anything behind the letter.
    static std::string DecodeLatLongGpsTag(const std::string& text, std::array<std::uint32_t, 6>& out, char positive,
                                           char negative);
    // Rational "N/D", whole number "N" (N/1) or decimal "N.F" (NF/10^digits),
    // unsigned 32-bit parts with a denominator above 0. Returns "0" for a
    // value read (the altitude reference it implies: above sea level) and the
    // empty text, out unchanged, for a malformed one.
    static std::string DecodeRationalGpsTag(const std::string& text, std::array<std::uint32_t, 2>& out);
    // Time "HH:MM:SS[.s]" with hours 0-23, minutes 0-59, seconds below 61:
    // out = hours/1, minutes/1, seconds/1000000; returns "0", or the empty
    // text with out unchanged for anything else.
    static std::string DecodeTimeGpsTag(const std::string& text, std::array<std::uint32_t, 6>& out);

    // The text value of the property name in the "exif" namespace of the
    // database's XMP file, or null.
    static CTextualMetaData* LookupXmpExifProperty(CMetaDataDatabaseBase* database, const char* name);

private:
    CMetaDataDatabaseBase* m_Database;
    CaptureImage* m_Image;
};

} // namespace Nv::OstrelC
