// The metadata database: prototypes by kind, lookup and creation by path
// (malformed paths included), typed lookup, the order in which a
// serialiser sees the named lists, and the copy a write completes.
#include "metadata/MetaDataDatabase.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/BinaryMetaData.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/TextualMetaData.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "tests/metadata/RecordingWriter.h"

using namespace Nv::OstrelC;
using Nv::OstrelC::Testing::RecordingWriter;
using Calls = std::vector<std::string>;

namespace {

std::string Text(const CMetaDataBaseClass* value)
{
    bool error = true;
    return value ? value->GetString(error) : "<null>";
}

// A database filled the way the import fills one, on a small scale.
class MetaDataDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.RegisterInternalTypes();
        tiff = db.Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
        ASSERT_TRUE(tiff->Insert(CTiffData(271, std::string("Cam"), true)));
        ASSERT_TRUE(tiff->Insert(CTiffData(33432, std::string("(c)"), true)));
        exif = db.Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
        ASSERT_TRUE(exif->Insert(CExifData(272, std::string("Model"), false)));
        norvale = db.Insert("norvale", std::make_shared<CMetaDataList>(MetaKind::kNorvale));
        ASSERT_TRUE(norvale->Insert(CNorvaleData(344, std::string("octal"), true)));
        ASSERT_TRUE(norvale->Insert(CNorvaleData(530, std::string("decimal"), true)));
        ASSERT_TRUE(norvale->Insert(CNorvaleData(1328, std::string("LSN-1"), true)));
        xmp = db.Insert("xmp", std::make_shared<CXmpFile>("<h>", "<t>"));
        metric = xmp->Insert("metriccalibration", std::make_shared<CXmpNameSpace>("http://m/"));
        ASSERT_TRUE(metric->Insert(CXmpData("C", "100.5", false)));
    }

    CMetaDataDatabase db;
    CMetaDataList* tiff = nullptr;
    CMetaDataList* exif = nullptr;
    CMetaDataList* norvale = nullptr;
    CXmpFile* xmp = nullptr;
    CXmpNameSpace* metric = nullptr;
};

} // namespace

TEST_F(MetaDataDatabaseTest, InternalTypesGiveEachKindItsPrototype)
{
    for (std::uint32_t kind : {1u, 2u, 3u, 5u, 7u}) {
        auto* binary = dynamic_cast<const CBinaryMetaData*>(db.GetPrototype(kind));
        ASSERT_NE(binary, nullptr) << kind;
        EXPECT_EQ(binary->GetType(), 7);
        EXPECT_EQ(binary->GetCount(), 0u);
        EXPECT_FALSE(binary->IsReadOnly());
        EXPECT_TRUE(binary->IsWritable());
    }
    auto* text = dynamic_cast<const CTextualMetaData*>(db.GetPrototype(4));
    ASSERT_NE(text, nullptr);
    bool error = true;
    EXPECT_EQ(text->GetString(error), "");
    EXPECT_EQ(db.GetPrototype(0), nullptr);
    EXPECT_EQ(db.GetPrototype(6), nullptr);
}

TEST_F(MetaDataDatabaseTest, SecondRegistrationOfAKindKeepsTheFirst)
{
    testing::internal::CaptureStdout();
    db.RegisterMetaType(MetaKind::kTiff, CTextualMetaData("other"));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Key is already here\n");
    EXPECT_NE(dynamic_cast<const CBinaryMetaData*>(db.GetPrototype(MetaKind::kTiff)), nullptr);
}

TEST_F(MetaDataDatabaseTest, ExistAndLookupByPath)
{
    struct Case {
        std::string path;
        bool exists;
        std::string found; // text of the value found, "<null>" for none
    };
    const Case cases[] = {
        {"", true, "<null>"}, // ends on the root
        {"tiff", true, "<null>"},
        {"tiff:", true, "<null>"},
        {"xmp:metriccalibration", true, "<null>"},
        {"tiff:271", true, "Cam"},
        {"tiff:0x10F", true, "Cam"},
        {"tiff:0x010f", true, "Cam"},
        {"tiff:271:anything", true, "Cam"},
        {"norvale:0x0530", true, "LSN-1"},
        {"norvale:0530", true, "octal"},
        {"norvale:530", true, "decimal"},
        {"xmp:metriccalibration:C", true, "100.5"},
        {"xmp:metriccalibration:c", false, "<null>"},
        {"exif:272", true, "Model"},
        {"exif:271", false, "<null>"},
        {"gps", false, "<null>"}, // no such list: "gps" is a leaf of the root
        {"gps:1", false, "<null>"},
        {"271", false, "<null>"},
        // Malformed leaves address nothing.
        {"tiff::271", false, "<null>"},
        {":tiff:271", false, "<null>"},
        {"tiff:271junk", false, "<null>"},
        {"tiff:4294967567", false, "<null>"},
        {"tiff:-1", false, "<null>"},
        {"tiff: 271", false, "<null>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db.Exist(c.path), c.exists) << c.path;
        EXPECT_EQ(Text(db.LookupObjectPath(c.path, false)), c.found) << c.path;
        EXPECT_EQ(Text(db.GetMetaObjectByString(c.path)), c.found) << c.path;
    }
    EXPECT_EQ(db.LookupObjectPath("tiff:271", false), db.LookupObjectPath("tiff:0x10F", false));
    EXPECT_EQ(db.LookupObjectPath("tiff:271", false), tiff->Lookup(271u));
}

TEST_F(MetaDataDatabaseTest, TypedLookupAnswersOnlyForThatClass)
{
    EXPECT_NE(db.LookupObjectPath<CBinaryMetaData>("tiff:271", false), nullptr);
    EXPECT_EQ(db.LookupObjectPath<CTextualMetaData>("tiff:271", false), nullptr);
    EXPECT_NE(db.LookupObjectPath<CTextualMetaData>("xmp:metriccalibration:C", false), nullptr);
}

TEST_F(MetaDataDatabaseTest, CreateAddsAnUndefinedValueThatTakesTheFirstType)
{
    EXPECT_EQ(db.LookupObjectPath("exif:42000", false), nullptr);
    CMetaDataBaseClass* created = db.LookupObjectPath("exif:42000", true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created, exif->Lookup(42000u));
    EXPECT_EQ(created->GetType(), 7);
    EXPECT_EQ(created->GetCount(), 0u);
    EXPECT_TRUE(created->IsWritable());
    EXPECT_FALSE(created->IsReadOnly());

    ASSERT_TRUE(created->SetString("Body 7"));
    EXPECT_EQ(created->GetType(), 2);
    EXPECT_EQ(created->GetCount(), 6u);
    EXPECT_EQ(db.LookupObjectPath("exif:0xA410", true), created); // same tag, same value
    EXPECT_EQ(exif->GetRecords().size(), 2u);

    // A created value is written with the rest of its list.
    RecordingWriter writer;
    exif->Write("exif", writer);
    EXPECT_EQ(writer.calls, (Calls{"start exif", "value exif 272", "value exif 42000", "end exif"}));
}

TEST_F(MetaDataDatabaseTest, CreateInAnXmpNamespaceAddsAText)
{
    CMetaDataBaseClass* created = db.LookupObjectPath("xmp:metriccalibration:Software", true);
    ASSERT_NE(dynamic_cast<CTextualMetaData*>(created), nullptr);
    EXPECT_EQ(metric->Lookup(std::string("Software")), created);
    EXPECT_TRUE(created->SetString("Ostrel"));
    EXPECT_EQ(Text(db.GetMetaObjectByString("xmp:metriccalibration:Software")), "Ostrel");
}

TEST_F(MetaDataDatabaseTest, CreateKeepsAnExistingValue)
{
    CMetaDataBaseClass* existing = tiff->Lookup(271u);
    EXPECT_EQ(db.LookupObjectPath("tiff:271", true), existing);
    EXPECT_EQ(Text(existing), "Cam");
    EXPECT_FALSE(existing->SetString("Other")); // tiff values are read-only
}

TEST_F(MetaDataDatabaseTest, CreateRefusesWhereNoValueCanLive)
{
    const std::string paths[] = {
        "42000",            // the root holds lists only
        "xmp:Software",     // the XMP file holds namespaces
        "tiff",             // names a list
        "",                 // names the root
        "exif::x",          // empty leaf
        "exif:12abc",       // malformed number
        "exif:4294967295",  // the invalid tag
        "exif:0x1FFFFFFFF", // beyond 32 bits
    };
    for (const std::string& path : paths)
        EXPECT_EQ(db.LookupObjectPath(path, true), nullptr) << path;
    EXPECT_TRUE(db.GetRoot().GetRecords().empty());
    EXPECT_EQ(exif->GetRecords().size(), 1u);
    EXPECT_TRUE(xmp->GetRecords().empty());
}

TEST(MetaDataDatabaseNoTypesTest, CreateNeedsAPrototypeForTheListsKind)
{
    CMetaDataDatabase db; // no RegisterInternalTypes
    CMetaDataList* exif = db.Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    EXPECT_EQ(db.LookupObjectPath("exif:42000", true), nullptr);
    EXPECT_TRUE(exif->GetRecords().empty());
    EXPECT_FALSE(db.IsLensRangeValid());
    EXPECT_EQ(db.GetFocalLengthMin(), 0.0f);
    EXPECT_EQ(db.GetMinApertureFNumber(), 0.0f);
}

TEST_F(MetaDataDatabaseTest, WriteWalksTheNamedListsInNameOrder)
{
    CMetaDataList* gps = db.Insert("gps", std::make_shared<CMetaDataList>(MetaKind::kGps));
    ASSERT_TRUE(gps->Insert(CGpsData(5, std::uint8_t(0), false)));
    CMetaDataList* geo = db.Insert("geotiff", std::make_shared<CMetaDataList>(MetaKind::kGeoTiff));
    const std::uint8_t keys[4] = {1, 0, 1, 0};
    ASSERT_TRUE(geo->Insert(CGeoTiffData(34735, 3, 2, keys, 4, false)));
    norvale->SetWritable(false);

    RecordingWriter writer;
    db.Write(writer);
    const Calls expected = {
        "start ",
        "start exif", "value exif 272", "end exif",
        "start geotiff", "value geotiff 34735", "end geotiff",
        "start gps", "value gps 5", "end gps",
        "start tiff", "value tiff 271", "value tiff 33432", "end tiff",
        "start xmp", "start metriccalibration", "value metriccalibration C", "end metriccalibration", "end xmp",
        "end ",
    };
    EXPECT_EQ(writer.calls, expected);
}

TEST_F(MetaDataDatabaseTest, DumpPrintsTheRootsEntries)
{
    CMetaDataDatabase small;
    CMetaDataList* gps = small.Insert("gps", std::make_shared<CMetaDataList>(MetaKind::kGps));
    ASSERT_TRUE(gps->Insert(CGpsData(5, std::uint8_t(1), false)));
    testing::internal::CaptureStdout();
    small.Dump(0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gps =   5 =     format=1 count=1 <data>\n\n");
}

// The copy a write completes: lists of its own (of the same classes, texts
// and flags), the same values; whatever goes into the copy, at any depth,
// stays out of the original.
TEST_F(MetaDataDatabaseTest, CopyHasListsOfItsOwnAndSharesTheValues)
{
    norvale->SetWritable(false);
    const std::unique_ptr<CMetaDataDatabase> copy = db.Copy();
    RecordingWriter original;
    db.Write(original);
    RecordingWriter copied;
    copy->Write(copied);
    // The same walk (the norvale list still skipped): the same files.
    EXPECT_EQ(copied.calls, original.calls);

    CMetaDataList* copyTiff = copy->GetRoot().LookupList("tiff");
    ASSERT_NE(copyTiff, nullptr);
    EXPECT_NE(copyTiff, tiff);
    EXPECT_EQ(copyTiff->Lookup(271u), tiff->Lookup(271u));
    auto* file = dynamic_cast<CXmpFile*>(copy->GetRoot().LookupList("xmp"));
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file, xmp);
    EXPECT_EQ(file->GetHead(), "<h>");
    EXPECT_EQ(file->GetTail(), "<t>");
    auto* space = dynamic_cast<CXmpNameSpace*>(file->LookupList("metriccalibration"));
    ASSERT_NE(space, nullptr);
    EXPECT_NE(space, metric);
    EXPECT_EQ(space->GetUri(), "http://m/");

    // A value replaced, one added two lists down, a list added to the root,
    // and one made by path from the copied prototypes.
    ASSERT_TRUE(copyTiff->Insert(CTiffData(271, std::string("Other"), false)));
    ASSERT_TRUE(space->Insert(CXmpData("H", "0.5", false)));
    ASSERT_NE(copy->Insert("geotiff", std::make_shared<CMetaDataList>(MetaKind::kGeoTiff)), nullptr);
    EXPECT_EQ(Text(copy->LookupObjectPath("exif:40962", true)), "");
    EXPECT_EQ(Text(copy->LookupObjectPath("tiff:271", false)), "Other");
    EXPECT_EQ(Text(db.LookupObjectPath("tiff:271", false)), "Cam");
    EXPECT_FALSE(db.Exist("xmp:metriccalibration:H"));
    EXPECT_FALSE(db.Exist("geotiff"));
    EXPECT_FALSE(db.Exist("exif:40962"));
    RecordingWriter after;
    db.Write(after);
    EXPECT_EQ(after.calls, original.calls);
}

TEST(MetaDataDatabaseCopyTest, CopyKeepsTheLensRange)
{
    struct WithLensRange : CMetaDataDatabase {
        WithLensRange()
        {
            m_FocalLengthMin = 24.0f;
            m_FocalLengthMax = 70.0f;
            m_MaxApertureFNumber = 2.8f;
            m_MinApertureFNumber = 22.0f;
            m_LensRangeValid = true;
        }
    } db;
    const std::unique_ptr<CMetaDataDatabase> copy = db.Copy();
    EXPECT_EQ(copy->GetFocalLengthMin(), 24.0f);
    EXPECT_EQ(copy->GetFocalLengthMax(), 70.0f);
    EXPECT_EQ(copy->GetMaxApertureFNumber(), 2.8f);
    EXPECT_EQ(copy->GetMinApertureFNumber(), 22.0f);
    EXPECT_TRUE(copy->IsLensRangeValid());
}
