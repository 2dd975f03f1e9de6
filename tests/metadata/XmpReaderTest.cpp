// XMP packet reader: what a camera-shaped packet becomes in the database, a
// table of accepted and rejected packets (malformed wrapper, descriptions and
// properties), and hostile packets (deep nesting, huge texts, many elements,
// random damage) that must be read or refused without harm.
#include "metadata/XmpReader.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"

using namespace Nv::OstrelC;

namespace {

// Wrapper pieces of a packet, joined in this order by Packet and used apart to build broken
// packets.
const std::string kHeader = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>";
const std::string kMeta = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>";
const std::string kRdf = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
const std::string kTail = "</rdf:RDF></x:xmpmeta>";
const std::string kTrailer = "<?xpacket end='w'?>";

// Three spaces of padding sit between the closing tags and the trailer. The reader accepts them.
std::string Packet(const std::string& body)
{
    return kHeader + kMeta + kRdf + body + kTail + "   " + kTrailer;
}

// Declares prefix with the URI "urn:" + prefix and wraps the given properties.
std::string Description(const std::string& prefix, const std::string& properties)
{
    return "<rdf:Description rdf:about='' xmlns:" + prefix + "='urn:" + prefix + "'>" + properties +
           "</rdf:Description>";
}

struct Database {
    // Internal types are registered before any parse uses the database.
    Database() { db.RegisterInternalTypes(); }

    // Each parse uses a new reader over the same database, so a second parse meets the list the
    // first one left.
    bool Parse(const std::string& text) { return InternalReadFromXRQFile(&db, nullptr).ParseXmp(text); }

    // Null when no "xmp" list exists or it is not a CXmpFile.
    CXmpFile* File() { return dynamic_cast<CXmpFile*>(db.GetRoot().LookupList("xmp")); }

    CXmpNameSpace* Space(const char* prefix)
    {
        CXmpFile* file = File();
        return file ? dynamic_cast<CXmpNameSpace*>(file->LookupList(prefix)) : nullptr;
    }

    // Prefixes come in the order GetLists yields them. The camera case expects "dc" before "exif"
    // even though exif comes first in the text.
    std::vector<std::string> Prefixes()
    {
        std::vector<std::string> prefixes;
        if (CXmpFile* file = File())
            for (const auto& [prefix, list] : file->GetLists())
                prefixes.push_back(prefix);
        return prefixes;
    }

    // The property's text, or "<none>".
    std::string Value(const char* prefix, const char* name)
    {
        CXmpNameSpace* space = Space(prefix);
        CMetaDataBaseClass* value = space ? space->Lookup(std::string(name)) : nullptr;
        bool error = true;
        return value ? value->GetString(error) : "<none>";
    }

    CMetaDataDatabase db;
};

} // namespace

TEST(XmpReaderTest, CameraPacketBecomesNamespacesAndProperties)
{
    // Two descriptions spread over indented lines. dc holds nested markup, entity references, an
    // empty element, an attribute, a property of an undeclared prefix, and mixed white space.
    const std::string packet = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                               "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                               "  <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
                               "    <rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/'>\n"
                               "      <exif:GPSLatitude>52,30.5N</exif:GPSLatitude>\n"
                               "      <exif:GPSAltitude>1234/10</exif:GPSAltitude>\n"
                               "    </rdf:Description>\n"
                               "    <rdf:Description rdf:about=\"\"\n"
                               "        xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                               "      <dc:creator>\n"
                               "        <rdf:Seq>\n"
                               "          <rdf:li>A &amp; B</rdf:li>\n"
                               "        </rdf:Seq>\n"
                               "      </dc:creator>\n"
                               "      <dc:title>Fish &amp; Chips &#x263A; &lt;&#60;&gt;</dc:title>\n"
                               "      <dc:format/>\n"
                               "      <dc:rights xml:lang='en'>Mine</dc:rights>\n"
                               "      <other:skipped>1</other:skipped>\n"
                               "      <dc:subject>two  spaces\tand\none line break</dc:subject>\n"
                               "    </rdf:Description>\n"
                               "  </rdf:RDF>\n"
                               "</x:xmpmeta>\n"
                               "<?xpacket end='w'?>";
    Database d;
    ASSERT_TRUE(d.Parse(packet));
    ASSERT_NE(d.File(), nullptr);
    // The head keeps the three opening parts joined, without the line breaks between them.
    EXPECT_EQ(d.File()->GetHead(), "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                                   "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                                   "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>");
    EXPECT_EQ(d.File()->GetTail(), "</rdf:RDF></x:xmpmeta>");
    // Only declared prefixes become namespaces, so other:skipped is not stored anywhere.
    EXPECT_EQ(d.Prefixes(), (std::vector<std::string>{"dc", "exif"}));
    EXPECT_EQ(d.Space("exif")->GetUri(), "http://ns.adobe.com/exif/1.0/");
    EXPECT_EQ(d.Space("dc")->GetUri(), "http://purl.org/dc/elements/1.1/");
    EXPECT_EQ(d.Value("exif", "GPSLatitude"), "52,30.5N");
    EXPECT_EQ(d.Value("exif", "GPSAltitude"), "1234/10");
    // Nested markup stays as written (white-space runs collapsed); plain text
    // is decoded.
    EXPECT_EQ(d.Value("dc", "creator"), " <rdf:Seq> <rdf:li>A &amp; B</rdf:li> </rdf:Seq> ");
    EXPECT_EQ(d.Value("dc", "title"), "Fish & Chips \xE2\x98\xBA <<>");
    // A self-closing element gives an empty value, and rights keeps its text without its xml:lang
    // attribute.
    EXPECT_EQ(d.Value("dc", "format"), "");
    EXPECT_EQ(d.Value("dc", "rights"), "Mine");
    // A run of two spaces becomes one, while the tab and the line break are kept.
    EXPECT_EQ(d.Value("dc", "subject"), "two spaces\tand\none line break");
    // The five records are creator, title, format, rights and subject.
    EXPECT_EQ(d.Space("dc")->GetRecords().size(), 5u);
}

namespace {
struct PacketCase {
    const char* name;
    std::string text;
    bool accepted;
    bool stored; // an "xmp" list was made
    std::vector<std::string> prefixes;
};
} // namespace

class XmpReaderPacketTest : public ::testing::TestWithParam<PacketCase> {};

TEST_P(XmpReaderPacketTest, AcceptsOrRejects)
{
    const PacketCase& c = GetParam();
    Database d;
    // accepted is what Parse returns, stored says whether an "xmp" list exists, and prefixes lists
    // the namespaces kept, including any read before a fault.
    EXPECT_EQ(d.Parse(c.text), c.accepted);
    EXPECT_EQ(d.File() != nullptr, c.stored);
    EXPECT_EQ(d.Prefixes(), c.prefixes);
}

const std::string kExifA = Description("exif", "<exif:A>1</exif:A>");

// Faults in the wrapper (no header, trailer, xmpmeta or RDF end, a longer element name, junk
// outside) store no list. Faults inside the RDF body store the list with what was read so far.
// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Packets, XmpReaderPacketTest,
    ::testing::Values(
        PacketCase{"OneLineWithPadding", Packet(kExifA), true, true, {"exif"}},
        PacketCase{"LineBreaksBetweenClosingTags",
                   kHeader + "\n" + kMeta + "\n" + kRdf + "\n" + kExifA + "\n</rdf:RDF>\n</x:xmpmeta>\n" + kTrailer,
                   true, true, {"exif"}},
        PacketCase{"NoDescriptions", Packet(""), true, true, {}},
        PacketCase{"EmptyDescriptionElement",
                   Packet("<rdf:Description xmlns:a='urn:a' a:attr='x'/>" + kExifA), true, true, {"a", "exif"}},
        PacketCase{"NoPacketHeader", kMeta + kRdf + kExifA + kTail + kTrailer, false, false, {}},
        PacketCase{"NoTrailer", kHeader + kMeta + kRdf + kExifA + kTail, false, false, {}},
        PacketCase{"NoXmpMeta", kHeader + kRdf + kExifA + "</rdf:RDF>" + kTrailer, false, false, {}},
        PacketCase{"LongerElementNameIsNotXmpMeta",
                   kHeader + "<x:xmpmetadata>" + kRdf + kExifA + kTail + kTrailer, false, false, {}},
        PacketCase{"NoRdfEnd", kHeader + kMeta + kRdf + kExifA + "</x:xmpmeta>" + kTrailer, false, false, {}},
        PacketCase{"TextBeforeHeader", "junk" + Packet(kExifA), false, false, {}},
        PacketCase{"TextAfterTrailer", Packet(kExifA) + "junk", false, false, {}},
        PacketCase{"TextBetweenDescriptions", Packet(kExifA + " junk " + Description("b", "")), false, true,
                   {"exif"}},
        PacketCase{"DescriptionWithoutXmlns", Packet("<rdf:Description rdf:about=''></rdf:Description>"), false,
                   true, {}},
        PacketCase{"PrefixThatIsNotAName", Packet(Description("1a", "")), false, true, {}},
        PacketCase{"ReservedPrefix", Packet(Description("xml", "")), false, true, {}},
        PacketCase{"AttributeWithoutValue",
                   Packet("<rdf:Description rdf:about xmlns:a='urn:a'></rdf:Description>"), false, true, {}},
        PacketCase{"UnclosedQuoteInDescription",
                   Packet("<rdf:Description xmlns:a='urn:a></rdf:Description>"), false, true, {}},
        PacketCase{"UnclosedQuoteInPropertyTag",
                   Packet(Description("exif", "<exif:A>1</exif:A><exif:B a='x>2</exif:B>")), false, true,
                   {"exif"}},
        PacketCase{"UnterminatedPropertyElement",
                   Packet(Description("exif", "<exif:A>1</exif:A><exif:B>2")), false, true, {"exif"}},
        PacketCase{"PropertyNameThatIsNotAName", Packet(Description("exif", "<exif:1x>2</exif:1x>")), false,
                   true, {"exif"}},
        PacketCase{"UnterminatedDescription",
                   Packet("<rdf:Description xmlns:exif='urn:exif'><exif:A>1</exif:A>"), false, true, {"exif"}}),
    [](const ::testing::TestParamInfo<PacketCase>& info) { return std::string(info.param.name); });

TEST(XmpReaderTest, RejectedPacketKeepsWhatWasReadBeforeTheFault)
{
    Database d;
    // Property B is never closed, so the parse fails after A was stored.
    EXPECT_FALSE(d.Parse(Packet(Description("exif", "<exif:A>1</exif:A><exif:B>2"))));
    EXPECT_EQ(d.Value("exif", "A"), "1");
    EXPECT_EQ(d.Value("exif", "B"), "<none>");
}

TEST(XmpReaderTest, UriInDoubleQuotesIsReadWholeWithItsProperties)
{
    Database d;
    // A double-quoted URI full of slashes and dots is read whole, and the description after it is
    // still read.
    ASSERT_TRUE(d.Parse(Packet("<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">"
                               "<tiff:Make>Cam</tiff:Make></rdf:Description>" +
                               Description("exif", "<exif:A>1</exif:A>"))));
    EXPECT_EQ(d.Space("tiff")->GetUri(), "http://ns.adobe.com/tiff/1.0/");
    EXPECT_EQ(d.Value("tiff", "Make"), "Cam");
    EXPECT_EQ(d.Value("exif", "A"), "1");
}

TEST(XmpReaderTest, RdfDeclarationOnADescriptionIsPassedOver)
{
    Database d;
    // The xmlns:rdf declaration on a description does not become a namespace; only dc does.
    ASSERT_TRUE(d.Parse(Packet("<rdf:Description xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
                               "rdf:about='' xmlns:dc='urn:dc'><dc:title>T</dc:title></rdf:Description>")));
    EXPECT_EQ(d.Prefixes(), (std::vector<std::string>{"dc"}));
    EXPECT_EQ(d.Value("dc", "title"), "T");
}

TEST(XmpReaderTest, UriReferencesAreDecodedAndSpacesAroundTheEqualsSignAllowed)
{
    Database d;
    // &amp; in the URI is decoded, and spaces around the equals sign are allowed.
    ASSERT_TRUE(
        d.Parse(Packet("<rdf:Description xmlns:a = 'urn:x?p=1&amp;q=2'><a:B>v</a:B></rdf:Description>")));
    EXPECT_EQ(d.Space("a")->GetUri(), "urn:x?p=1&q=2");
    EXPECT_EQ(d.Value("a", "B"), "v");
}

TEST(XmpReaderTest, OnlyTheDescriptionsOwnPrefixIsRead)
{
    // The second description's exif property must not be taken into the
    // first description, nor may the elements between be lost.
    Database d;
    ASSERT_TRUE(d.Parse(Packet(Description("tiff", "<tiff:Make>Cam</tiff:Make><exif:Stray>1</exif:Stray>") +
                               Description("exif", "<exif:A>2</exif:A>"))));
    // Only Make is counted under tiff; the stray exif element is not stored anywhere.
    EXPECT_EQ(d.Space("tiff")->GetRecords().size(), 1u);
    EXPECT_EQ(d.Value("tiff", "Make"), "Cam");
    EXPECT_EQ(d.Value("exif", "A"), "2");
    EXPECT_EQ(d.Value("exif", "Stray"), "<none>");
}

TEST(XmpReaderTest, RepeatedPrefixOrPropertyReplacesTheEarlierOne)
{
    Database d;
    // The second exif description replaces the first one's namespace entirely, so A is lost and
    // only C remains.
    ASSERT_TRUE(d.Parse(Packet(Description("exif", "<exif:A>1</exif:A><exif:B>2</exif:B><exif:B>3</exif:B>") +
                               Description("exif", "<exif:C>4</exif:C>"))));
    EXPECT_EQ(d.Value("exif", "A"), "<none>");
    EXPECT_EQ(d.Value("exif", "C"), "4");

    Database e;
    // Within one description, a repeated property keeps its last value.
    ASSERT_TRUE(e.Parse(Packet(Description("exif", "<exif:B>2</exif:B><exif:B>3</exif:B>"))));
    EXPECT_EQ(e.Value("exif", "B"), "3");
}

TEST(XmpReaderTest, SecondPacketReplacesTheXmpList)
{
    Database d;
    ASSERT_TRUE(d.Parse(Packet(Description("a", "<a:X>1</a:X>"))));
    ASSERT_TRUE(d.Parse(Packet(Description("b", "<b:Y>2</b:Y>"))));
    // Only the second packet's prefix remains.
    EXPECT_EQ(d.Prefixes(), (std::vector<std::string>{"b"}));
}

TEST(XmpReaderTest, ValuesKeepNulFreeTextAndUnknownReferences)
{
    Database d;
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL in the literal; the reader drops it from the value.
    ASSERT_TRUE(d.Parse(Packet(Description("a", "<a:N>x\0y</a:N><a:U>&nbsp;&#0;&#xD800;&amp</a:U>"s))));
    EXPECT_EQ(d.Value("a", "N"), "xy");
    // Unknown entities and references to characters XML does not allow stay
    // as written.
    EXPECT_EQ(d.Value("a", "U"), "&nbsp;&#0;&#xD800;&amp");
}

TEST(XmpReaderTest, WithoutDatabaseNothingIsRead)
{
    // A reader with a null database refuses a packet that is otherwise valid.
    EXPECT_FALSE(InternalReadFromXRQFile(nullptr, nullptr).ParseXmp(Packet(kExifA)));
}

TEST(XmpReaderTest, DeeplyNestedValueIsKeptWithoutRecursion)
{
    // 200000 nested bags with no white space between them, so the value must come back byte for
    // byte.
    constexpr int kDepth = 200000;
    std::string nested;
    for (int i = 0; i < kDepth; ++i)
        nested += "<rdf:Bag>";
    for (int i = 0; i < kDepth; ++i)
        nested += "</rdf:Bag>";
    Database d;
    ASSERT_TRUE(d.Parse(Packet(Description("a", "<a:Deep>" + nested + "</a:Deep>"))));
    EXPECT_EQ(d.Value("a", "Deep"), nested);
}

TEST(XmpReaderTest, DeepNestingWithoutEndTagsIsRejected)
{
    // 200000 open tags and no end tag, so the property is never terminated.
    std::string open;
    for (int i = 0; i < 200000; ++i)
        open += "<a:Deep>";
    Database d;
    EXPECT_FALSE(d.Parse(Packet(Description("a", open))));
}

TEST(XmpReaderTest, HugeTextsAreReadWhole)
{
    // An 8 MiB about attribute, an 8 MiB value, and 4 MiB of spaces after the description inside
    // the RDF body.
    const std::string about(8u << 20, 'q');
    const std::string value(8u << 20, 'v');
    const std::string spaces(4u << 20, ' ');
    Database d;
    ASSERT_TRUE(d.Parse(Packet("<rdf:Description rdf:about='" + about + "' xmlns:a='urn:a'><a:V>" + value +
                               "</a:V></rdf:Description>" + spaces)));
    EXPECT_EQ(d.Value("a", "V"), value);
}

TEST(XmpReaderTest, ManyPropertiesAndDescriptionsAreAllRead)
{
    std::string properties;
    // 100000 properties P0 to P99999 in one namespace, each holding its own number.
    for (int i = 0; i < 100000; ++i)
        properties += "<a:P" + std::to_string(i) + ">" + std::to_string(i) + "</a:P" + std::to_string(i) + ">";
    std::string descriptions;
    for (int i = 0; i < 20000; ++i)
        descriptions += Description("n" + std::to_string(i), "<n" + std::to_string(i) + ":X>1</n" +
                                                                  std::to_string(i) + ":X>");
    Database d;
    ASSERT_TRUE(d.Parse(Packet(Description("a", properties) + descriptions)));
    EXPECT_EQ(d.Space("a")->GetRecords().size(), 100000u);
    EXPECT_EQ(d.Value("a", "P99999"), "99999");
    // 20000 extra descriptions plus "a" give 20001 prefixes.
    EXPECT_EQ(d.Prefixes().size(), 20001u);
    EXPECT_EQ(d.Value("n19999", "X"), "1");
}

TEST(XmpReaderTest, DamagedPacketsAreReadOrRefusedWithoutHarm)
{
    // Deterministic damage to a valid packet: cut it short, flip bytes into
    // markup characters, or splice pieces of it elsewhere. The reader must
    // stay inside the text (the sanitizer build checks that) and never throw.
    const std::string valid =
        Packet(Description("exif", "<exif:GPSLatitude>52,30.5N</exif:GPSLatitude><exif:B a='1'>x</exif:B>") +
               "<rdf:Description xmlns:dc=\"urn:dc\"><dc:c><rdf:Seq><rdf:li>y</rdf:li></rdf:Seq></dc:c>"
               "<dc:e/></rdf:Description>");
    // sizeof markup - 1 below leaves out the terminating NUL.
    const char markup[] = "<>/'\"=:& \n";
    // A fixed seed makes every run apply the same damage.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        // Each round applies one to four edits and stops early if the text empties.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0: text.resize(at); break;
            case 1: text[at] = markup[random() % (sizeof markup - 1)]; break;
            // Splices up to 39 bytes taken from anywhere in the valid packet; substr shortens the
            // piece at the end of the text.
            default: text.insert(at, valid.substr(random() % valid.size(), random() % 40)); break;
            }
        }
        Database d;
        // Whether the damaged packet is accepted is not checked; only that Parse does not throw.
        EXPECT_NO_THROW(d.Parse(text));
    }
}
