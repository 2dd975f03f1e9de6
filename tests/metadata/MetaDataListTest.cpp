// Lists: which records and sub-lists they accept, lookups, the serialiser
// walk (sub-lists first, keys in text order, only writable entries) and the
// dump formats, XMP lists included.
#include "metadata/MetaDataList.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "tests/metadata/RecordingWriter.h"

using namespace Nv::OstrelC;
using Nv::OstrelC::Testing::RecordingWriter;
using Calls = std::vector<std::string>;

namespace {
std::string Text(CMetaDataBaseClass* value)
{
    bool error = true;
    // A missing value gives "<null>"; GetString's error flag is ignored.
    return value ? value->GetString(error) : "<null>";
}
} // namespace

TEST(MetaDataListTest, InsertAcceptsOnlyRecordsOfTheListsKind)
{
    // A kExif list takes only kExif records; TIFF and XMP records are refused and leave it empty.
    CMetaDataList exif(MetaKind::kExif);
    EXPECT_FALSE(exif.Insert(CTiffData(271, std::string("Cam"), false)));
    EXPECT_FALSE(exif.Insert(CXmpData("Make", "Cam", false)));
    EXPECT_TRUE(exif.GetRecords().empty());
    EXPECT_TRUE(exif.Insert(CExifData(271, std::string("Cam"), false)));
    EXPECT_EQ(Text(exif.Lookup(271u)), "Cam");
}

TEST(MetaDataListTest, InsertUnderAnExistingKeyReplacesTheValue)
{
    CMetaDataList tiff(MetaKind::kTiff);
    ASSERT_TRUE(tiff.Insert(CTiffData(271, std::string("Old"), false)));
    ASSERT_TRUE(tiff.Insert(CTiffData(271, std::string("New"), false)));
    // Records are keyed by tag, so a second insert under 271 replaces the value and the count
    // stays at 1.
    EXPECT_EQ(tiff.GetRecords().size(), 1u);
    EXPECT_EQ(Text(tiff.Lookup(271u)), "New");
}

TEST(MetaDataListTest, RecordsWithoutValidKeyOrValueAreRefused)
{
    CMetaDataList exif(MetaKind::kExif);
    EXPECT_FALSE(exif.Insert(CExifData(false))); // all-ones tag
    // A record with a key but a null value, then one with a value but a null key, are both
    // refused.
    EXPECT_FALSE(exif.Insert(CMetaDataRecord(std::make_shared<CMetaKeyInteger>(1), nullptr, MetaKind::kExif)));
    EXPECT_FALSE(exif.Insert(
        CMetaDataRecord(nullptr, std::make_shared<CBinaryMetaData>(), MetaKind::kExif)));
    CMetaDataList ns(MetaKind::kXmp);
    // An empty XMP name is no valid key.
    EXPECT_FALSE(ns.Insert(CXmpData("", "x", false)));
    EXPECT_TRUE(exif.GetRecords().empty());
    EXPECT_TRUE(ns.GetRecords().empty());
}

// Without the second constructor argument a list holds either records or sub-lists, whichever came
// first, and refuses the other kind; with true, both are kept side by side.
TEST(MetaDataListTest, ListHoldsRecordsOrSubListsUnlessMixed)
{
    CMetaDataList withLists(MetaKind::kXmp);
    ASSERT_NE(withLists.Insert("tiff", std::make_shared<CXmpNameSpace>("uri")), nullptr);
    EXPECT_FALSE(withLists.Insert(CXmpData("Make", "Cam", false)));

    CMetaDataList withRecords(MetaKind::kXmp);
    ASSERT_TRUE(withRecords.Insert(CXmpData("Make", "Cam", false)));
    EXPECT_EQ(withRecords.Insert("tiff", std::make_shared<CXmpNameSpace>("uri")), nullptr);
    EXPECT_TRUE(withRecords.GetLists().empty());

    CMetaDataList mixed(MetaKind::kXmp, true);
    EXPECT_TRUE(mixed.Insert(CXmpData("Make", "Cam", false)));
    EXPECT_NE(mixed.Insert("tiff", std::make_shared<CXmpNameSpace>("uri")), nullptr);
    EXPECT_TRUE(mixed.Insert(CXmpData("Model", "M", false)));
    EXPECT_EQ(mixed.GetRecords().size(), 2u);
    EXPECT_EQ(mixed.GetLists().size(), 1u);
}

// A sub-list insert returns the stored list, typed as the argument's class, and replaces any list
// under the same name.
TEST(MetaDataListTest, SubListInsertReplacesAndReturnsTheList)
{
    CMetaDataList root(MetaKind::kRoot);
    auto first = std::make_shared<CMetaDataList>(MetaKind::kExif);
    auto second = std::make_shared<CMetaDataList>(MetaKind::kExif);
    EXPECT_EQ(root.Insert("exif", first), first.get());
    EXPECT_EQ(root.Insert("exif", second), second.get());
    EXPECT_EQ(root.LookupList("exif"), second.get());
    EXPECT_EQ(root.GetLists().size(), 1u);

    auto file = std::make_shared<CXmpFile>("head", "tail");
    CXmpFile* stored = root.Insert("xmp", file);
    EXPECT_EQ(stored, file.get());
    EXPECT_EQ(stored->GetHead(), "head");

    // An empty name or a null list gives nullptr and leaves the lists unchanged, still exif and
    // xmp.
    EXPECT_EQ(root.Insert("", std::make_shared<CMetaDataList>(MetaKind::kGps)), nullptr);
    EXPECT_EQ(root.Insert("gps", std::shared_ptr<CMetaDataList>()), nullptr);
    EXPECT_EQ(root.GetLists().size(), 2u);
}

TEST(MetaDataListTest, Lookups)
{
    CMetaDataList root(MetaKind::kRoot);
    CMetaDataList* exif = root.Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    ASSERT_TRUE(exif->Insert(CExifData(33432, std::string("(c)"), false)));
    CMetaDataList* ns = root.Insert("aux", std::make_shared<CXmpNameSpace>("uri"));
    ASSERT_TRUE(ns->Insert(CXmpData("Lens", "80mm", false)));

    EXPECT_EQ(root.LookupList("exif"), exif);
    EXPECT_EQ(root.LookupList("gps"), nullptr);
    EXPECT_EQ(root.LookupList(""), nullptr);
    // A null name is accepted and simply finds nothing.
    EXPECT_EQ(root.LookupList(nullptr), nullptr);

    EXPECT_EQ(Text(exif->Lookup(33432u)), "(c)");
    EXPECT_EQ(exif->Lookup(33433u), nullptr);
    // On a tag-keyed list a string key is read as the tag number.
    EXPECT_EQ(Text(exif->Lookup(std::string("33432"))), "(c)");
    EXPECT_EQ(Text(ns->Lookup(std::string("Lens"))), "80mm");
    EXPECT_EQ(ns->Lookup(std::string("")), nullptr);
    EXPECT_EQ(ns->Lookup(std::string("lens")), nullptr); // names compare exactly

    // The two-part lookup takes a list name, then a tag; a missing list or a missing tag gives
    // null.
    EXPECT_EQ(Text(root.Lookup("exif", 33432)), "(c)");
    EXPECT_EQ(root.Lookup("exif", 1), nullptr);
    EXPECT_EQ(root.Lookup("gps", 33432), nullptr);
}

// Sub-lists come before records; both go in byte-wise text order, so tags
// sort as text (1000 before 271 before 33432).
TEST(MetaDataListTest, WalkVisitsSubListsFirstThenRecordsInTextOrder)
{
    CMetaDataList root(MetaKind::kRoot, true);
    CMetaDataList* tiff = root.Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    CMetaDataList* exif = root.Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    for (std::uint32_t tag : {33432u, 271u, 1000u})
        ASSERT_TRUE(tiff->Insert(CTiffData(tag, std::string("v"), false)));
    ASSERT_TRUE(exif->Insert(CExifData(36864, std::vector<std::uint8_t>{'0', '2', '3', '0'}, false)));

    RecordingWriter writer;
    // The root is written under the name "", which yields the "start " and "end " calls.
    root.Write("", writer);
    // exif comes before tiff by name, and inside tiff "1000" sorts before "271", which sorts
    // before "33432", because they compare as text.
    const Calls expected = {
        "start ",
        "start exif", "value exif 36864", "end exif",
        "start tiff", "value tiff 1000", "value tiff 271", "value tiff 33432", "end tiff",
        "end ",
    };
    EXPECT_EQ(writer.calls, expected);
}

TEST(MetaDataListTest, WalkSkipsEntriesWhoseWritableFlagIsClear)
{
    CMetaDataList root(MetaKind::kRoot);
    CMetaDataList* exif = root.Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    CMetaDataList* xmp = root.Insert("xmp", std::make_shared<CXmpFile>("h", "t"));
    CMetaDataList* aux = xmp->Insert("aux", std::make_shared<CXmpNameSpace>("a"));
    CMetaDataList* tiffNs = xmp->Insert("tiff", std::make_shared<CXmpNameSpace>("t"));
    ASSERT_TRUE(exif->Insert(CExifData(700, std::string("x"), false)));
    ASSERT_TRUE(exif->Insert(CExifData(271, std::string("x"), false)));
    ASSERT_TRUE(aux->Insert(CXmpData("Lens", "l", false)));
    ASSERT_TRUE(tiffNs->Insert(CXmpData("Make", "m", false)));

    // A clear writable flag on a value drops only that value; on a sub-list it drops the sub-list
    // and everything below it.
    exif->Lookup(700u)->SetWritable(false); // a value
    tiffNs->SetWritable(false);             // a sub-list and all below it
    // Read-only and disabled entries are still written.
    exif->Lookup(271u)->SetDisabled(true);

    RecordingWriter writer;
    root.Write("", writer);
    const Calls expected = {
        "start ",
        "start exif", "value exif 271", "end exif",
        "start xmp", "start aux", "value aux Lens", "end aux", "end xmp",
        "end ",
    };
    EXPECT_EQ(writer.calls, expected);

    // The walk of a list is started by its owner whatever its own flag.
    RecordingWriter direct;
    // Writing tiffNs directly still emits it, even though its own flag is clear.
    tiffNs->Write("tiff", direct);
    EXPECT_EQ(direct.calls, (Calls{"start tiff", "value tiff Make", "end tiff"}));
}

TEST(MetaDataListTest, DumpFormats)
{
    CMetaDataList root(MetaKind::kRoot);
    CMetaDataList* tiff = root.Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    // Format 3 is the TIFF SHORT type with count 1; the string "Cam" dumps as format 2 (ASCII)
    // with count 3, so the list adds no terminator.
    ASSERT_TRUE(tiff->Insert(CTiffData(296, std::uint16_t(2), false)));
    ASSERT_TRUE(tiff->Insert(CTiffData(271, std::string("Cam"), false)));
    CXmpFile* xmp = root.Insert("xmp", std::make_shared<CXmpFile>("<head>", "</tail>"));
    CXmpNameSpace* ns = xmp->Insert("aux", std::make_shared<CXmpNameSpace>("http://ns/aux"));
    ASSERT_TRUE(ns->Insert(CXmpData("Lens", "80mm", false)));

    testing::internal::CaptureStdout();
    root.Dump(0);
    // The flush pushes output held in stdio's buffer into the capture before it is read.
    std::fflush(stdout);
    // The first record prints on the same line as its list name and later ones are indented by
    // two; an XMP file prints its head and tail after "Start:" and "End:", and a namespace prints
    // its URI and closes with "End!".
    const std::string expected =
        "tiff =   271 =     format=2 count=3 <data>\n"
        "  296 =     format=3 count=1 <data>\n"
        "\n"
        "xmp = Start: <head>\n"
        "  aux = Start: http://ns/aux\n"
        "    Lens =       80mm\n"
        "End!\n"
        "\n"
        "End: </tail>\n"
        "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}
