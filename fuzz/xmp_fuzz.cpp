// The XMP packet of a raw file is outside input: parse it into a metadata
// database, build the GPS list from it and write the database back out as a
// packet. Any input must be read or refused without harm.
#include "FuzzTarget.h"

#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpReader.h"
#include "metadata/XmpSerializer.h"
#include "support/QuietStdout.h"

#include <string>

using namespace Nv::OstrelC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ostrel_test::QuietStdout quiet;  // the reader reports progress on stdout
    CMetaDataDatabase db;
    db.RegisterInternalTypes();
    InternalReadFromXRQFile reader(&db, nullptr);
    reader.ParseXmp(std::string(reinterpret_cast<const char*>(data), size));
    reader.GenerateGpsTagsFromXmp();
    XmpWriter writer;
    db.Write(writer);
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    const std::string head =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
    const std::string tail = "</rdf:RDF></x:xmpmeta>   <?xpacket end='w'?>";
    const std::string packets[] = {
        head + "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'>"
               "<exif:GPSLatitude>47,22.5N</exif:GPSLatitude><exif:GPSLongitude>8,32,10.25E</exif:GPSLongitude>"
               "<exif:GPSAltitudeRef>0</exif:GPSAltitudeRef><exif:GPSAltitude>4321/10</exif:GPSAltitude>"
               "<exif:GPSTimeStamp>2026-05-01T10:20:30Z</exif:GPSTimeStamp></rdf:Description>" + tail,
        head + "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='x'>"
               "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>a &amp; b</rdf:li></rdf:Alt></dc:title>"
               "</rdf:Description><rdf:Description rdf:about='' xmlns:p=\"urn:p\"/>" + tail,
        head + tail,
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const std::string& p : packets) seeds.emplace_back(p.begin(), p.end());
    return seeds;
}
