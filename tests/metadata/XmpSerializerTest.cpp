// XMP packet writer: the exact packet of a small XMP file, the padding rule,
// escaping of texts against markup kept as written, what is left out, the
// round trip through the reader, and an independent reading by exiftool.
#include "metadata/XmpSerializer.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "metadata/MetaDataDatabase.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "metadata/XmpReader.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::OstrelC;

namespace {

// The trailer that ends every written packet; its 19 characters count toward the padded size, as
// in 198 + 807 + 19 = 1024 below.
const std::string kTrailer = "<?xpacket end='w'?>";

// The namespace is created under the URI and registered in the file under the prefix. The same
// shared object is returned so the caller's later inserts land in the list the file writes.
std::shared_ptr<CXmpNameSpace> Space(CXmpFile& file, const std::string& prefix, const std::string& uri)
{
    auto space = std::make_shared<CXmpNameSpace>(uri);
    file.Insert(prefix, space);
    return space;
}

// The defaults mean no minimum size and 1024-byte blocks. Block 0 turns padding off apart from the
// minimum. The file is written under the key "xmp", the only key the writer accepts as a list
// start for an XmpFile in these tests.
std::string WritePacket(CXmpFile& file, std::uint32_t minimum = 0, std::uint32_t block = 1024)
{
    XmpWriter writer(minimum, block);
    file.Write("xmp", writer);
    return writer.GetText();
}

// The text between a property's tags in a packet of one namespace "p".
std::string WrittenContent(const std::string& text)
{
    // An empty head and tail and no padding leave only one Description element and the trailer
    // around the property.
    CXmpFile file("", "");
    Space(file, "p", "urn:p")->Insert(CXmpData("v", text, false));
    const std::string packet = WritePacket(file, 0, 0);
    const std::string open = "<p:v>", close = "</p:v>";
    // The content runs from the first opening tag to the last closing tag, so kept markup inside
    // the value cannot cut it short.
    const std::size_t start = packet.find(open) + open.size();
    return packet.substr(start, packet.rfind(close) - start);
}

} // namespace

// The records are inserted B before A, and exif before dc, yet the packet has dc first and A
// before B. So the expected text shows namespaces written in prefix order and records in name
// order. Each namespace gets its own rdf:Description with rdf:about='' and its own xmlns
// attribute, and the head and tail are copied unchanged around them.
TEST(XmpSerializerTest, SmallFileGivesTheExactPacket)
{
    CXmpFile file("HEAD", "TAIL");
    auto exif = Space(file, "exif", "urn:e");
    exif->Insert(CXmpData("B", "2", false));
    exif->Insert(CXmpData("A", "1", false));
    Space(file, "dc", "urn:d")->Insert(CXmpData("title", "x", false));

    const std::string content = "HEAD"
                                "<rdf:Description rdf:about='' xmlns:dc='urn:d'><dc:title>x</dc:title>"
                                "</rdf:Description>"
                                "<rdf:Description rdf:about='' xmlns:exif='urn:e'><exif:A>1</exif:A>"
                                "<exif:B>2</exif:B></rdf:Description>"
                                "TAIL";
    // 198 characters of content and 19 of trailer: 807 spaces to 1024.
    ASSERT_EQ(content.size(), 198u);
    // With the default block of 1024, the padding tops 198 + 19 = 217 characters up to the next
    // block boundary.
    const std::string packet = WritePacket(file);
    EXPECT_EQ(packet, content + std::string(807, ' ') + kTrailer);
    EXPECT_EQ(packet.size(), 1024u);
}

TEST(XmpSerializerTest, PaddingReachesTheMinimumOrTheNextBlock)
{
    // content is the number of 'h' characters used as the head, and spaces is the padding expected
    // before the trailer. Traced: 1005 + 19 is exactly 1024, yet the table expects a full extra
    // block (2048 in all). With a minimum of 4096, 1000 + 19 + 3077 reaches exactly 4096 and no
    // extra block is added. With block 0, 10 + 19 + 71 = 100 only meets the minimum.
    const struct {
        std::uint32_t minimum;
        std::uint32_t block;
        std::size_t content;
        std::size_t spaces;
    } cases[] = {
        {0, 1024, 1000, 5},    // 1000 + 19 -> 1024
        {0, 1024, 1005, 1024}, // exactly a block already: a whole block more
        {4096, 1024, 1000, 3077},
        {0, 1024, 0, 1005},
        {100, 0, 10, 71},
        {0, 0, 10, 0}, // no block: no padding beyond the minimum
    };
    for (const auto& c : cases) {
        // With no namespaces and an empty tail, the packet is just head, padding and trailer, so
        // the table's arithmetic can be checked directly.
        CXmpFile file(std::string(c.content, 'h'), "");
        const std::string packet = WritePacket(file, c.minimum, c.block);
        EXPECT_EQ(packet, std::string(c.content, 'h') + std::string(c.spaces, ' ') + kTrailer)
            << c.minimum << " " << c.block << " " << c.content;
    }
}

// Plain text has &, < and > replaced by entities, even where the text already looks like an
// entity. CR becomes &#13; while tab and newline pass through, other control characters are
// dropped, and a byte that is not valid UTF-8 is replaced by the three bytes shown. Markup is
// copied as written only when the whole value is well formed: balanced tags, comments, CDATA and
// quoted attributes. An unclosed or mismatched tag, an unquoted attribute, a '<' inside a value, a
// processing instruction or a dropped control character makes the whole value be escaped as text.
TEST(XmpSerializerTest, TextsAreEscapedAndMarkupIsKept)
{
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"a&b", "a&amp;b"},
        {"x < y > z", "x &lt; y &gt; z"},
        {"AT&amp;T", "AT&amp;amp;T"}, // a plain text that looks like a reference
        {"<3", "&lt;3"},
        {"]]>", "]]&gt;"},
        {"a\rb\tc\nd", "a&#13;b\tc\nd"},
        {"a\x01" "b\x1F" "c", "abc"},           // characters XML cannot carry
        {"caf\xE9", "caf\xEF\xBF\xBD"},           // not UTF-8
        {"\xE2\x98\xBA", "\xE2\x98\xBA"},         // UTF-8 stays
        {"<rdf:Seq><rdf:li>A &amp; B</rdf:li></rdf:Seq>", "<rdf:Seq><rdf:li>A &amp; B</rdf:li></rdf:Seq>"},
        {" <rdf:Alt> <rdf:li xml:lang='x-default'>T</rdf:li> </rdf:Alt> ",
         " <rdf:Alt> <rdf:li xml:lang='x-default'>T</rdf:li> </rdf:Alt> "},
        {"<!-- c --><b a=\"1\" c='2'/><![CDATA[<x>]]>", "<!-- c --><b a=\"1\" c='2'/><![CDATA[<x>]]>"},
        {"<b>x", "&lt;b&gt;x"},
        {"<b>x</c>", "&lt;b&gt;x&lt;/c&gt;"},
        {"<b>a & b</b>", "&lt;b&gt;a &amp; b&lt;/b&gt;"},
        {"<b x=1/>", "&lt;b x=1/&gt;"},
        {"<b x='<'/>", "&lt;b x='&lt;'/&gt;"},
        {"<?pi x?>", "&lt;?pi x?&gt;"},
        {"<b>\x01</b>", "&lt;b&gt;&lt;/b&gt;"},
    };
    // Each case writes the text as the only property of one namespace and compares just what lies
    // between its tags.
    for (const auto& c : cases)
        EXPECT_EQ(WrittenContent(c.text), c.written) << c.text;
}

TEST(XmpSerializerTest, DeepMarkupIsCheckedWithoutRecursion)
{
    // 200000 levels of nesting: a check that used one stack frame per level would need that many
    // frames.
    constexpr int kDepth = 200000;
    std::string open, close;
    for (int i = 0; i < kDepth; ++i) {
        open += "<rdf:Bag>";
        close += "</rdf:Bag>";
    }
    EXPECT_EQ(WrittenContent(open + close), open + close);
    // One end tag short: not markup, so every '<' is escaped.
    const std::string unbalanced = open + close.substr(10);
    const std::string written = WrittenContent(unbalanced);
    EXPECT_EQ(written.find('<'), std::string::npos);
    // Each '<' grows to "&lt;" and each '>' to "&gt;", 3 characters each. The 2 * 200000 - 1 =
    // 399999 tags have one of each, so the text grows by 3 * 399999 * 2 = 2399994.
    EXPECT_EQ(written.size(), unbalanced.size() + 3 * (2 * kDepth - 1) * 2);
}

TEST(XmpSerializerTest, UriIsEscapedAsAnAttributeValue)
{
    CXmpFile file("", "");
    // A namespace with no records is still written as an empty Description. Its URI sits in a
    // single-quoted attribute, so all four of ' & < " must become named entities.
    Space(file, "p", "urn:a'b&c<d\"e");
    EXPECT_EQ(WritePacket(file, 0, 0),
              "<rdf:Description rdf:about='' xmlns:p='urn:a&apos;b&amp;c&lt;d&quot;e'></rdf:Description>" + kTrailer);
}

TEST(XmpSerializerTest, WhatCannotBeWrittenIsLeftOut)
{
    // Left out, as the expected packet shows: a namespace marked not writable, the prefix "1bad",
    // the prefix "rdf" bound to another URI, a record name with spaces, and a record marked not
    // writable. Only p:ok remains.
    CXmpFile file("H", "T");
    auto hidden = Space(file, "hidden", "urn:h");
    hidden->Insert(CXmpData("X", "1", false));
    hidden->SetWritable(false);
    Space(file, "1bad", "urn:b")->Insert(CXmpData("X", "1", false));
    Space(file, "rdf", "urn:not-rdf")->Insert(CXmpData("X", "1", false));
    auto mixed = Space(file, "p", "urn:p");
    mixed->Insert(CXmpData("ok", "1", false));
    mixed->Insert(CXmpData("not a name", "2", false));
    mixed->Insert(CXmpData("off", "3", false));
    mixed->Lookup(std::string("off"))->SetWritable(false);
    EXPECT_EQ(WritePacket(file, 0, 0), "H<rdf:Description rdf:about='' xmlns:p='urn:p'><p:ok>1</p:ok>"
                                       "</rdf:Description>T" + kTrailer);

    // Direct calls show the writer's state rules. A plain exif list is refused at its start and
    // end. No record is accepted until a namespace list has been opened inside the xmp file.
    // Within the namespace, binary data is refused and text is accepted.
    XmpWriter writer;
    CBinaryMetaData binary(TiffType::kAscii, 1, {'x'}, false);
    CTextualMetaData text("v");
    CMetaDataList plain(MetaKind::kExif);
    EXPECT_FALSE(writer.WriteListStart("exif", plain));
    EXPECT_FALSE(writer.Write("exif", "A", text)); // not inside a namespace
    EXPECT_FALSE(writer.WriteListEnd("exif", plain));
    EXPECT_TRUE(writer.WriteListStart("xmp", file));
    EXPECT_FALSE(writer.Write("xmp", "A", text)); // in the file, outside a namespace
    EXPECT_TRUE(writer.WriteListStart("p", *mixed));
    EXPECT_FALSE(writer.Write("p", "B", binary));
    EXPECT_TRUE(writer.Write("p", "A", text));
}

TEST(XmpSerializerTest, NamespaceOutsideAnXmpFileWritesNothing)
{
    // Written alone, without the file's list start around it, a namespace produces no text at all,
    // not even the trailer.
    CXmpNameSpace space("urn:p");
    space.Insert(CXmpData("A", "1", false));
    XmpWriter writer;
    space.Write("p", writer);
    EXPECT_EQ(writer.GetText(), "");
}

TEST(XmpSerializerTest, DatabaseWalkWritesOnlyItsXmpFile)
{
    // The database holds both an exif list and the xmp file, yet the output has only the xmp
    // file's packet.
    CMetaDataDatabase db;
    db.RegisterInternalTypes();
    auto exif = std::make_shared<CMetaDataList>(MetaKind::kExif);
    exif->Insert(CExifData(271, std::string("Cam"), false));
    db.Insert("exif", exif);
    auto file = std::make_shared<CXmpFile>("H", "T");
    Space(*file, "p", "urn:p")->Insert(CXmpData("A", "1", false));
    db.Insert("xmp", file);

    XmpWriter writer(0, 0);
    db.Write(writer);
    EXPECT_EQ(writer.GetText(),
              "H<rdf:Description rdf:about='' xmlns:p='urn:p'><p:A>1</p:A></rdf:Description>T" + kTrailer);
}

namespace {

// A common packet opening and closing, used as the file's head and tail; the reader must give both
// back unchanged.
const std::string kHead = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                          "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                          "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
const std::string kTail = "</rdf:RDF></x:xmpmeta>";

// The sample covers text needing escapes, UTF-8 text, kept markup, an empty value, and a namespace
// with no records whose URI holds '&'.
std::shared_ptr<CXmpFile> SampleFile()
{
    auto file = std::make_shared<CXmpFile>(kHead, kTail);
    auto tiff = Space(*file, "tiff", "http://ns.adobe.com/tiff/1.0/");
    tiff->Insert(CXmpData("Make", "a&b <c> \"q\" 'r'", false));
    tiff->Insert(CXmpData("Model", "\xE2\x98\xBA 50mm", false));
    auto dc = Space(*file, "dc", "http://purl.org/dc/elements/1.1/");
    dc->Insert(CXmpData("creator", "<rdf:Seq><rdf:li>A &amp; B</rdf:li></rdf:Seq>", false));
    dc->Insert(CXmpData("format", "", false));
    Space(*file, "empty", "urn:x?a=1&b=2");
    return file;
}

} // namespace

TEST(XmpSerializerTest, WrittenPacketReadsBackToTheSameNamespaces)
{
    auto original = SampleFile();
    // A minimum of 2048 pads this packet to exactly that size, which the next line checks.
    const std::string packet = WritePacket(*original, 2048);
    ASSERT_EQ(packet.size(), 2048u);

    CMetaDataDatabase db;
    db.RegisterInternalTypes();
    // The reader parses the packet into the database, where the file is expected under the key
    // "xmp".
    ASSERT_TRUE(InternalReadFromXRQFile(&db, nullptr).ParseXmp(packet));
    auto* read = dynamic_cast<CXmpFile*>(db.GetRoot().LookupList("xmp"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetHead(), kHead);
    EXPECT_EQ(read->GetTail(), kTail);
    ASSERT_EQ(read->GetLists().size(), original->GetLists().size());
    for (const auto& [prefix, list] : original->GetLists()) {
        auto* want = dynamic_cast<CXmpNameSpace*>(list.get());
        auto* got = dynamic_cast<CXmpNameSpace*>(read->LookupList(prefix.c_str()));
        ASSERT_NE(got, nullptr) << prefix;
        EXPECT_EQ(got->GetUri(), want->GetUri()) << prefix;
        ASSERT_EQ(got->GetRecords().size(), want->GetRecords().size()) << prefix;
        // Every record of the original is looked up by name in the read namespace and compared
        // through GetString. Together with the equal counts, this proves no record was added or
        // lost.
        for (const auto& [name, value] : want->GetRecords()) {
            bool error = true;
            CMetaDataBaseClass* gotValue = got->Lookup(name);
            ASSERT_NE(gotValue, nullptr) << prefix << ":" << name;
            EXPECT_EQ(gotValue->GetString(error), value->GetString(error)) << prefix << ":" << name;
        }
    }
    // Written again, the packet is the same.
    EXPECT_EQ(WritePacket(*read, 2048), packet);
}

TEST(XmpSerializerTest, ExiftoolReadsTheWrittenPacket)
{
    // The shell's "command -v" tells whether exiftool is on the PATH, and the test is skipped when
    // it is not.
    if (std::system("command -v exiftool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "exiftool is not installed";
    ostrel_test::TempDir dir;
    const std::string path = dir.File("sidecar.xmp");
    ostrel_test::WriteTextFile(path, WritePacket(*SampleFile()));

    // -S prints "Tag: value" lines and -q quiets extra messages. The Error and Warning tags are
    // requested so that any complaint appears in the output and spoils the exact match. The path
    // is single-quoted for the shell.
    const std::string command = "exiftool -q -S -Make -Model -Creator -Error -Warning '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // A non-zero exit status fails the test and shows whatever exiftool printed.
    ASSERT_EQ(pclose(pipe), 0) << output;
    // The Creator line shows the kept rdf:Seq markup read as a list and "&amp;" decoded to '&'.
    EXPECT_EQ(output, "Make: a&b <c> \"q\" 'r'\n"
                      "Model: \xE2\x98\xBA 50mm\n"
                      "Creator: A & B\n");
}
