// XMP properties derived from the EXIF and capture values: tiff Make and
// Model, the aux lens, serial, image number and firmware, dates, rating and
// the creator tool.
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"

namespace Nv::OstrelC {

namespace {

// Namespace URIs of the standard XMP schemas.
constexpr char kTiffUri[] = "http://ns.adobe.com/tiff/1.0/";
constexpr char kAuxUri[] = "http://ns.adobe.com/exif/1.0/aux/";
constexpr char kPhotoshopUri[] = "http://ns.adobe.com/photoshop/1.0/";
constexpr char kXmpBasicUri[] = "http://ns.adobe.com/xap/1.0/";

constexpr char kToolName[] = "Ostrel";
constexpr char kToolVersion[] = "3.1.93";

// The text of a binary value: its characters for ASCII, else empty.
std::string TextOf(const CMetaDataBaseClass* value)
{
    const auto* binary = dynamic_cast<const CBinaryMetaData*>(value);
    if (!binary || binary->GetType() != TiffType::kAscii)
        return std::string();
    bool error = false;
    return binary->GetString(error);
}

// The value plus one half, truncated to a whole number. The lens range comes
// from the file: a damaged one can hold values no int can take, which are
// held to the int's range (NaN gives 0) so the text stays well formed.
int Rounded(float value)
{
    const float v = value + 0.5f;
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return INT_MAX;
    if (v < -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

std::string StandardXmpPacketHead()
{
    return std::string("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>") +
           "<x:xmpmeta  xmlns:x='adobe:ns:meta/' x:xmptk='" + kToolName + " " + kToolVersion + "'>" +
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
}

void CMetaDataDatabase::ExtendXmpBlock()
{
    auto* file = dynamic_cast<CXmpFile*>(GetRoot().LookupList("xmp"));
    if (!file)
        file = Insert("xmp", std::make_shared<CXmpFile>(StandardXmpPacketHead(), kStandardXmpPacketTail));
    if (!file)
        return;
    const CMetaDataList* exif = GetRoot().LookupList("exif");

    auto tiff = std::make_shared<CXmpNameSpace>(kTiffUri);
    if (exif) {
        if (const CMetaDataBaseClass* make = exif->Lookup(271u))
            tiff->Insert(CXmpData("Make", TextOf(make), false));
        if (const CMetaDataBaseClass* model = exif->Lookup(272u))
            tiff->Insert(CXmpData("Model", TextOf(model), false));
    }

    auto aux = std::make_shared<CXmpNameSpace>(kAuxUri);
    if (m_LensRangeValid) {
        char info[96];
        std::snprintf(info, sizeof info, "%d/1 %d/1 %d/10 %d/10", Rounded(m_FocalLengthMin), Rounded(m_FocalLengthMax),
                      Rounded(10.0f * m_MaxApertureFNumber), Rounded(10.0f * m_MinApertureFNumber));
        aux->Insert(CXmpData("LensInfo", info, false));
    }
    if (const CBinaryMetaData* lens = LookupNorvaleTag(1042))
        aux->Insert(CXmpData("Lens", TextOf(lens), false));
    if (const CBinaryMetaData* serial = LookupNorvaleTag(1328))
        aux->Insert(CXmpData("LensSerialNumber", TextOf(serial), false));
    if (const CBinaryMetaData* number = LookupNorvaleTag(275)) {
        bool error = false;
        const std::uint32_t n = number->GetULong(error);
        if (!error)
            aux->Insert(CXmpData("ImageNumber", std::to_string(n), false));
    }
    if (const CBinaryMetaData* firmware = LookupNorvaleTag(769))
        aux->Insert(CXmpData("Firmware", TextOf(firmware), false));

    auto photoshop = std::make_shared<CXmpNameSpace>(kPhotoshopUri);
    auto basic = std::make_shared<CXmpNameSpace>(kXmpBasicUri);
    basic->Insert(CXmpData("CreatorTool", kToolName, false));
    // A capture that carries its own date and rating under the EXIF numbers
    // hands them on as the creation dates and the rating.
    if (const CBinaryMetaData* date = LookupNorvaleTag(36867)) {
        const std::string text = TextOf(date);
        photoshop->Insert(CXmpData("DateCreated", text, false));
        basic->Insert(CXmpData("CreateDate", text, false));
    }
    if (const CBinaryMetaData* rating = LookupNorvaleTag(18246)) {
        bool error = false;
        const std::uint16_t stars = rating->GetUWord(error);
        if (!error)
            basic->Insert(CXmpData("Rating", std::to_string(stars), false));
    }

    file->Insert("tiff", tiff);
    file->Insert("aux", aux);
    file->Insert("photoshop", photoshop);
    file->Insert("xmp", basic);
}

} // namespace Nv::OstrelC
