// A raw file's tags are outside input: open the file, import its metadata
// (TIFF, EXIF and capture tags, the XMP packet, the derived EXIF values and
// the GPS fields) and write the result as a TIFF file's fields and an XMP
// packet. Any input must be read or refused without harm.
#include "FuzzTarget.h"

#include "C/Source/CaptureImage.h"
#include "C/Source/C_SdkManager.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpSerializer.h"
#include "support/MetadataCaptures.h"
#include "support/QuietStdout.h"

#include <exception>
#include <string>

using namespace Nv::OstrelC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ostrel_test::QuietStdout quiet;  // the import and the reader print progress
    CaptureImage* image = nullptr;
    try {
        image = new CaptureImage(Sdk::Instance(), data, unsigned(size));
    } catch (...) {
        return 0;  // refused while opening: no metadata to import
    }
    if (CMetaDataDatabase* db = image->GetMetaDataDatabase()) {
        XmpWriter writer;
        db->Write(writer);
    }
    image->Release();
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    const std::string packet = ostrel_test::XmpPacket(
        {ostrel_test::XmpDescription("exif", "http://ns.adobe.com/exif/1.0/",
                                     {{"GPSLatitude", "48,8.5N"}, {"GPSLongitude", "11,34.25E"}}),
         ostrel_test::XmpDescription("metriccalibration", "http://example.com/mc/", {{"C", "80.1"}})});
    std::vector<std::vector<uint8_t>> seeds;
    for (bool big : {false, true}) {
        seeds.push_back(ostrel_test::MetadataXrqCapture(big));
        seeds.push_back(ostrel_test::MetadataTiffCapture(big, packet));
        seeds.push_back(ostrel_test::MetadataDng(big));
    }
    return seeds;
}
