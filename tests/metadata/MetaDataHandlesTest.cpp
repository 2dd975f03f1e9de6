// The metadata handles: a database shared by several handles or owned by one,
// typed reads and writes through value handles with their error flag, the
// read-only, writable and disabled flags, missing and malformed paths, array
// reads of fields whose count and bytes disagree, and new XMP namespaces.
#include "Ostrel/NvMetaDataBase.h"
#include "Ostrel/NvMetaObject.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "metadata/MetaDataDatabase.h"
#include "metadata/MetaDataRecord.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"
#include "tests/metadata/RecordingWriter.h"
#include "tests/support/StdoutCapture.h"

using namespace Nv::OstrelC;
using Nv::OstrelC::Testing::RecordingWriter;

namespace {

// A small database laid out the way an image's import fills one: a read-only
// and a writable TIFF text, an EXIF list, and an XMP packet with a "tiff"
// namespace.
std::unique_ptr<CMetaDataDatabase> MakeDatabase(bool withXmp = true)
{
    // Each call builds a new database from the same fixed contents, so two calls never share a
    // value; several tests rely on this to get an untouched copy.
    auto db = std::make_unique<CMetaDataDatabase>();
    db->RegisterInternalTypes();
    CMetaDataList* tiff = db->Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    // The last argument is the read-only flag as the tests see it: tag 271 reports IsReadOnly and
    // refuses every setter, while tag 305 stays modifiable.
    tiff->Insert(CTiffData(271, std::string("Make"), true));
    tiff->Insert(CTiffData(305, std::string("Soft"), false));
    CMetaDataList* exif = db->Insert("exif", std::make_shared<CMetaDataList>(MetaKind::kExif));
    exif->Insert(CExifData(36867, std::string("2024:01:02 03:04:05"), false));
    if (withXmp) {
        CXmpFile* xmp = db->Insert("xmp", std::make_shared<CXmpFile>("<head>", "<tail>"));
        CXmpNameSpace* ns = xmp->Insert("tiff", std::make_shared<CXmpNameSpace>("http://example.com/tiff/"));
        // The second argument is the property's text: "xmp:tiff:Make" reads back as "Make".
        ns->Insert(CXmpData("Make", "Make", false));
    }
    return db;
}

std::string Text(const NvMetaObject& object)
{
    // The flag starts true, so the text counts only if GetString clears it; on failure the
    // sentinel "<error>" makes any comparison against real text fail visibly.
    bool error = true;
    const std::string text = object.GetString(error);
    return error ? "<error>" : text;
}

std::size_t RecordCount(CMetaDataDatabaseBase& db, const char* list)
{
    // The named list must exist, because the LookupList result is used without a check; the tests
    // only pass "tiff", which MakeDatabase always inserts.
    return db.GetRoot().LookupList(list)->GetRecords().size();
}

// Tells whether the database was destroyed.
class WatchedDatabase : public CMetaDataDatabase {
public:
    // The caller's flag is reset on construction, so a stale true from an earlier use cannot pass
    // for a destruction.
    explicit WatchedDatabase(bool& destroyed) : m_Destroyed(destroyed) { m_Destroyed = false; }
    // Destruction through a CMetaDataDatabase pointer reaches this override, so an owning handle's
    // cleanup shows up in the caller's flag.
    ~WatchedDatabase() override { m_Destroyed = true; }

private:
    // This is a reference to a caller's local, so that bool must outlive the database.
    bool& m_Destroyed;
};

} // namespace

// ---- shared and owned databases ----

TEST(MetaDataHandles, HandlesSharingADatabaseSeeEachOthersEdits)
{
    auto image = MakeDatabase();
    {
        NvMetaDataBase first(image.get());
        NvMetaDataBase second(image.get());
        EXPECT_FALSE(first.OwnsDb());
        EXPECT_EQ(first.GetDb(), second.GetDb());

        // CreateMetaObject makes a tag that was missing, and the second handle then reads it,
        // which shows both handles reach one database.
        EXPECT_TRUE(first.CreateMetaObject("exif:42036").SetString("Lens 80"));
        EXPECT_EQ(Text(second.GetMetaObject("exif:42036")), "Lens 80");
        EXPECT_TRUE(second.GetMetaObject("tiff:305").SetString("Edited"));
        EXPECT_EQ(Text(first.GetMetaObject("tiff:305")), "Edited");
    }
    // Both handles are gone; the database they borrowed lives on with the edits.
    EXPECT_TRUE(image->Exist("exif:42036"));
    bool error = true;
    // This read goes to the database directly, not through a handle, so the edit is shown to be
    // stored in the database itself.
    EXPECT_EQ(image->LookupObjectPath("tiff:305", false)->GetString(error), "Edited");
}

TEST(MetaDataHandles, PrivateDatabaseIsIndependentOfTheSharedOne)
{
    auto image = MakeDatabase();
    NvMetaDataBase shared(image.get());
    ASSERT_TRUE(shared.CreateMetaObject("exif:42036").SetString("before the copy"));

    // A private database is read afresh, not copied from the edited one.
    NvMetaDataBase copy(MakeDatabase());
    EXPECT_TRUE(copy.OwnsDb());
    EXPECT_NE(copy.GetDb(), shared.GetDb());
    // The edit made through the shared handle before the copy existed is absent here, so the copy
    // did not inherit the shared state.
    EXPECT_FALSE(copy.Exist("exif:42036"));

    ASSERT_TRUE(copy.GetMetaObject("tiff:305").SetString("copy only"));
    ASSERT_TRUE(copy.CreateMetaObject("exif:42037").SetString("copy only"));
    // Edits flow in neither direction: the copy's change to 305 and its new tag 42037 stay
    // invisible to the shared handle.
    EXPECT_EQ(Text(shared.GetMetaObject("tiff:305")), "Soft");
    EXPECT_FALSE(shared.Exist("exif:42037"));

    ASSERT_TRUE(shared.GetMetaObject("tiff:305").SetString("shared only"));
    EXPECT_EQ(Text(copy.GetMetaObject("tiff:305")), "copy only");
}

TEST(MetaDataHandles, OnlyAnOwningHandleDestroysItsDatabaseAndMovesHandOwnershipOn)
{
    bool borrowedGone = false;
    WatchedDatabase borrowed(borrowedGone);
    { NvMetaDataBase handle(&borrowed); }
    EXPECT_FALSE(borrowedGone);

    bool ownedGone = false;
    {
        NvMetaDataBase handle(std::make_unique<WatchedDatabase>(ownedGone));
        EXPECT_TRUE(handle.OwnsDb());
    }
    EXPECT_TRUE(ownedGone);

    bool movedGone = false;
    {
        NvMetaDataBase target;
        {
            NvMetaDataBase source(std::make_unique<WatchedDatabase>(movedGone));
            target = std::move(source);
            // After the move, the source is left empty (no database, no ownership), which is why
            // its destructor at the end of the block destroys nothing.
            EXPECT_EQ(source.GetDb(), nullptr);
            EXPECT_FALSE(source.OwnsDb());
        }
        EXPECT_FALSE(movedGone) << "the moved-from handle must not destroy the database";
        EXPECT_TRUE(target.OwnsDb());

        // Assigning over an owning handle releases what it owned.
        bool replacedGone = false;
        NvMetaDataBase other(std::make_unique<WatchedDatabase>(replacedGone));
        // Move-assigning a borrowing temporary over an owning handle must destroy the owned
        // database at once, not later at scope exit.
        other = NvMetaDataBase(&borrowed);
        EXPECT_TRUE(replacedGone);
        EXPECT_FALSE(other.OwnsDb());
    }
    // The database reaches its destructor only when target, the last owner, leaves scope.
    EXPECT_TRUE(movedGone);
    EXPECT_FALSE(borrowedGone);
}

TEST(MetaDataHandles, ValueHandleStaysUsableAfterItsValueIsReplacedOrItsDatabaseIsGone)
{
    auto image = MakeDatabase();
    NvMetaDataBase shared(image.get());
    NvMetaObject old = shared.GetMetaObject("tiff:305");
    // Insert with an existing tag replaces the stored value and reports success; the old handle
    // keeps the value it already had.
    ASSERT_TRUE(image->GetRoot().LookupList("tiff")->Insert(CTiffData(305, std::string("New"), false)));
    EXPECT_EQ(Text(old), "Soft"); // detached from the list, but still a live value
    EXPECT_EQ(Text(shared.GetMetaObject("tiff:305")), "New");

    NvMetaObject survivor;
    {
        NvMetaDataBase owner(MakeDatabase());
        // The owning handle and its database are destroyed at the end of this block, yet the test
        // expects survivor to keep reading and writing, so a value handle must not depend on the
        // database staying alive.
        survivor = owner.GetMetaObject("exif:36867");
    }
    EXPECT_EQ(Text(survivor), "2024:01:02 03:04:05");
    EXPECT_TRUE(survivor.SetString("changed"));
}

// ---- typed reads and writes ----

namespace {

using Getter = std::function<bool(const NvMetaObject&)>; // returns the error flag
using Setter = std::function<bool(NvMetaObject&)>;

// Wraps any scalar getter so that only its error flag is seen. The flag starts false, so a true
// result means the getter itself set it.
template <class R>
Getter ErrorOf(R (NvMetaObject::*get)(bool&) const)
{
    return [get](const NvMetaObject& object) {
        bool error = false;
        (void)(object.*get)(error);
        return error;
    };
}

struct TypedCase {
    const char* name;
    // The number GetType must report once this row's setter has run.
    std::uint16_t type;
    Setter set;
    std::function<bool(const NvMetaObject&)> holdsValue; // reads the value back, checks it by hand
};

// Index i of Getters() and Setters() belongs to row i of TypedCases().
std::vector<Getter> Getters()
{
    // The order matches the rows of TypedCases exactly. The string row is probed with
    // GetRawString, which fails on the same types as GetString.
    return {ErrorOf(&NvMetaObject::GetUByte),     ErrorOf(&NvMetaObject::GetUWord),
            ErrorOf(&NvMetaObject::GetULong),     ErrorOf(&NvMetaObject::GetSByte),
            ErrorOf(&NvMetaObject::GetSWord),     ErrorOf(&NvMetaObject::GetSLong),
            ErrorOf(&NvMetaObject::GetFloat),     ErrorOf(&NvMetaObject::GetDouble),
            ErrorOf(&NvMetaObject::GetURational), ErrorOf(&NvMetaObject::GetSRational),
            ErrorOf(&NvMetaObject::GetRawString)};
}

std::vector<Setter> Setters()
{
    // Every setter writes 1 or "x", values that differ from those in TypedCases. If a wrongly
    // typed set got through, holdsValue would then see the changed value and fail.
    return {[](NvMetaObject& o) { return o.SetUByte(1); },
            [](NvMetaObject& o) { return o.SetUWord(1); },
            [](NvMetaObject& o) { return o.SetULong(1); },
            [](NvMetaObject& o) { return o.SetSByte(1); },
            [](NvMetaObject& o) { return o.SetSWord(1); },
            [](NvMetaObject& o) { return o.SetSLong(1); },
            [](NvMetaObject& o) { return o.SetFloat(1.0f); },
            [](NvMetaObject& o) { return o.SetDouble(1.0); },
            [](NvMetaObject& o) { return o.SetURational({1, 1}); },
            [](NvMetaObject& o) { return o.SetSRational({1, 1}); },
            [](NvMetaObject& o) { return o.SetString("x"); }};
}

std::vector<TypedCase> TypedCases()
{
    // In each checker e starts true, so a passing row also proves the getter cleared the flag.
    return {
        {"UByte", 1, [](NvMetaObject& o) { return o.SetUByte(0xAB); },
         [](const NvMetaObject& o) { bool e = true; return o.GetUByte(e) == 0xAB && !e; }},
        {"UWord", 3, [](NvMetaObject& o) { return o.SetUWord(0xBEEF); },
         [](const NvMetaObject& o) { bool e = true; return o.GetUWord(e) == 0xBEEF && !e; }},
        {"ULong", 4, [](NvMetaObject& o) { return o.SetULong(0xDEADBEEFu); },
         [](const NvMetaObject& o) { bool e = true; return o.GetULong(e) == 0xDEADBEEFu && !e; }},
        // The signed setters take the bit pattern: 0xFE is -2, 0xFF85 is -123.
        {"SByte", 6, [](NvMetaObject& o) { return o.SetSByte(0xFE); },
         [](const NvMetaObject& o) { bool e = true; return o.GetSByte(e) == -2 && !e; }},
        {"SWord", 8, [](NvMetaObject& o) { return o.SetSWord(0xFF85); },
         [](const NvMetaObject& o) { bool e = true; return o.GetSWord(e) == -123 && !e; }},
        {"SLong", 9, [](NvMetaObject& o) { return o.SetSLong(0xFFFE7960u); },
         [](const NvMetaObject& o) { bool e = true; return o.GetSLong(e) == -100000 && !e; }},
        {"Float", 11, [](NvMetaObject& o) { return o.SetFloat(1.5f); },
         [](const NvMetaObject& o) { bool e = true; return o.GetFloat(e) == 1.5f && !e; }},
        {"Double", 12, [](NvMetaObject& o) { return o.SetDouble(-2.25); },
         [](const NvMetaObject& o) { bool e = true; return o.GetDouble(e) == -2.25 && !e; }},
        {"URational", 5, [](NvMetaObject& o) { return o.SetURational({72, 1}); },
         [](const NvMetaObject& o) { bool e = true; return o.GetURational(e) == CURational{72, 1} && !e; }},
        {"SRational", 10, [](NvMetaObject& o) { return o.SetSRational({-1, 3}); },
         [](const NvMetaObject& o) { bool e = true; return o.GetSRational(e) == CSRational{-1, 3} && !e; }},
        {"String", 2, [](NvMetaObject& o) { return o.SetString("Cam"); },
         [](const NvMetaObject& o) { return Text(o) == "Cam" && o.GetCount() == 3; }},
    };
}

} // namespace

TEST(MetaDataHandles, FirstTypedSetFixesTheTypeAndOnlyTheMatchingGetterReads)
{
    NvMetaDataBase handle(MakeDatabase());
    const auto cases = TypedCases();
    const auto getters = Getters();
    const auto setters = Setters();
    for (std::size_t row = 0; row < cases.size(); ++row) {
        const TypedCase& c = cases[row];
        SCOPED_TRACE(c.name);
        // Each row gets its own fresh tag, so no row sees the type fixed by an earlier one; row 3,
        // for example, uses "exif:50003".
        const std::string path = "exif:" + std::to_string(50000 + row);
        NvMetaObject value = handle.CreateMetaObject(path);
        ASSERT_TRUE(value.IsValid());
        EXPECT_EQ(value.GetType(), 7); // UNDEFINED until the first set
        EXPECT_EQ(value.GetCount(), 0u);
        // Every getter must fail on an UNDEFINED value, including the one that will match after
        // the set.
        for (std::size_t g = 0; g < getters.size(); ++g)
            EXPECT_TRUE(getters[g](value)) << "getter " << g << " on an UNDEFINED value";

        ASSERT_TRUE(c.set(value));
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_TRUE(c.holdsValue(value));
        for (std::size_t g = 0; g < getters.size(); ++g)
            EXPECT_EQ(getters[g](value), g != row) << "getter " << g;
        for (std::size_t s = 0; s < setters.size(); ++s) {
            if (s != row) {
                // Once the type is fixed, a setter of any other type is refused, even one of the
                // same width, such as SetSByte on a UByte value.
                EXPECT_FALSE(setters[s](value)) << "setter " << s;
            }
        }
        EXPECT_EQ(value.GetType(), c.type);
        EXPECT_TRUE(c.holdsValue(value)) << "a refused set changed the value";
        // A second lookup reaches the same value.
        EXPECT_TRUE(c.holdsValue(handle.GetMetaObject(path)));
    }
}

TEST(MetaDataHandles, ScalarGettersOfAWrongTypeReturnZero)
{
    NvMetaDataBase handle(MakeDatabase());
    NvMetaObject value = handle.CreateMetaObject("exif:50100");
    // 700 fits a UWord. The flag is reset to false before each read, so a true afterwards shows
    // that each wrong getter set it.
    ASSERT_TRUE(value.SetUWord(700));
    bool error = false;
    EXPECT_EQ(value.GetULong(error), 0u);
    EXPECT_TRUE(error);
    error = false;
    EXPECT_EQ(value.GetDouble(error), 0.0);
    EXPECT_TRUE(error);
    error = false;
    // A failed string read returns an empty text, matching the zero returned by the numeric
    // getters.
    EXPECT_EQ(value.GetString(error), "");
    EXPECT_TRUE(error);
}

TEST(MetaDataHandles, StringDropsNulCharactersWhileRawStringKeepsThem)
{
    auto db = MakeDatabase();
    CMetaDataList* exif = db->GetRoot().LookupList("exif");
    // The stored count of 5 includes the trailing NUL. GetString drops it, while GetRawString
    // returns all 5 bytes.
    exif->Insert(CExifData(270, TiffType::kAscii, 5, std::vector<std::uint8_t>{'W', 'o', 'r', 'd', 0}, false));
    // The NUL sits in the middle here, and GetString removes it there too, joining the pieces into
    // "ab".
    exif->Insert(CExifData(271, TiffType::kAscii, 3, std::vector<std::uint8_t>{'a', 0, 'b'}, false));
    NvMetaDataBase handle(db.get());

    bool error = true;
    EXPECT_EQ(handle.GetMetaObject("exif:270").GetString(error), "Word");
    EXPECT_FALSE(error);
    error = true;
    // The length argument keeps the NUL in the expected string; a plain literal would stop at it
    // and compare against "Word".
    EXPECT_EQ(handle.GetMetaObject("exif:270").GetRawString(error), std::string("Word\0", 5));
    EXPECT_FALSE(error);
    EXPECT_EQ(Text(handle.GetMetaObject("exif:271")), "ab");
    // An XMP property is a text: type 2, count 1.
    NvMetaObject property = handle.GetMetaObject("xmp:tiff:Make");
    EXPECT_EQ(property.GetType(), 2);
    EXPECT_EQ(property.GetCount(), 1u);
    EXPECT_EQ(Text(property), "Make");
}

// ---- arrays ----

namespace {

template <class T>
std::function<std::vector<double>(const NvMetaObject&, bool&)> AsDoubles(std::vector<T> (NvMetaObject::*get)(bool&)
                                                                              const)
{
    return [get](const NvMetaObject& object, bool& error) {
        // The caller's error flag is passed straight through to the typed getter.
        const std::vector<T> values = (object.*get)(error);
        return std::vector<double>(values.begin(), values.end());
    };
}

} // namespace

TEST(MetaDataHandles, ArrayGettersReadCountElementsAndFailWhenTheBytesFallShort)
{
    auto db = MakeDatabase();
    CMetaDataList* exif = db->GetRoot().LookupList("exif");
    const std::uint32_t longs[] = {1, 70000, 0xFFFFFFFFu};
    const float floats[] = {0.5f, -1.25f};
    // SHORT, count 3, but only the bytes of one element (0x1234).
    exif->Insert(CExifData(1, TiffType::kShort, 3, std::vector<std::uint8_t>{0x34, 0x12}, false));
    // The typed-pointer overload takes its element type from the array, so this is a three-element
    // field read back by GetULongs.
    exif->Insert(CExifData(2, longs, 3, false));
    exif->Insert(CExifData(3, floats, 2, false));
    // The cast picks the float overload for a null pointer, which gives a FLOAT field with no
    // elements.
    exif->Insert(CExifData(4, static_cast<const float*>(nullptr), 0, false)); // FLOAT, count 0
    // SBYTE, count 2: 0xFF and 0x80 are -1 and -128.
    exif->Insert(CExifData(5, TiffType::kSByte, 2, std::vector<std::uint8_t>{0xFF, 0x80}, false));
    // SSHORT, count 1, the bytes of -2 and a stray byte.
    exif->Insert(CExifData(6, TiffType::kSShort, 1, std::vector<std::uint8_t>{0xFE, 0xFF, 0x07}, false));
    NvMetaDataBase handle(db.get());

    struct Case {
        const char* path;
        std::function<std::vector<double>(const NvMetaObject&, bool&)> get;
        std::vector<double> expected;
        bool error;
    };
    const Case cases[] = {
        {"exif:1", AsDoubles(&NvMetaObject::GetUWords), {0, 0, 0}, true},
        {"exif:2", AsDoubles(&NvMetaObject::GetULongs), {1, 70000, 4294967295.0}, false},
        {"exif:2", AsDoubles(&NvMetaObject::GetSLongs), {0, 0, 0}, true}, // no conversion between types
        {"exif:3", AsDoubles(&NvMetaObject::GetFloats), {0.5, -1.25}, false},
        {"exif:3", AsDoubles(&NvMetaObject::GetDoubles), {0, 0}, true},
        {"exif:4", AsDoubles(&NvMetaObject::GetFloats), {}, false}, // empty, of the right type
        {"exif:4", AsDoubles(&NvMetaObject::GetUBytes), {}, true},
        {"exif:5", AsDoubles(&NvMetaObject::GetSBytes), {-1, -128}, false},
        {"exif:6", AsDoubles(&NvMetaObject::GetSWords), {-2}, false},
        {"xmp:tiff:Make", AsDoubles(&NvMetaObject::GetUBytes), {0}, true}, // a text has count 1
        {"exif:999", AsDoubles(&NvMetaObject::GetUBytes), {}, true},       // no value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The flag starts as the opposite of the expected result, so the check proves the getter
        // wrote it.
        bool error = !c.error;
        EXPECT_EQ(c.get(handle.GetMetaObject(c.path), error), c.expected);
        EXPECT_EQ(error, c.error);
    }
}

TEST(MetaDataHandles, HugeCountWithoutBytesFailsWithoutAllocatingIt)
{
    auto db = MakeDatabase();
    CMetaDataList* exif = db->GetRoot().LookupList("exif");
    // A malformed field: count 4294967295, two bytes stored.
    exif->Insert(CExifData(1, TiffType::kShort, 0xFFFFFFFFu, std::vector<std::uint8_t>{1, 0}, false));
    // 0x80000000 doubles would need 2^31 × 8 bytes, that is 16 GiB, while only 8 bytes are stored.
    exif->Insert(CExifData(2, TiffType::kDouble, 0x80000000u, std::vector<std::uint8_t>(8, 0), false));
    // A long field whose bytes do back its count is read in full.
    std::vector<std::uint32_t> many(70000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint32_t>(i * 3);
    // The array overload takes its count as int, hence the cast; 70000 fits easily.
    exif->Insert(CExifData(3, many.data(), static_cast<int>(many.size()), false));
    NvMetaDataBase handle(db.get());

    bool error = false;
    // Unlike the short three-element field in the previous test, whose failed read gave three
    // zeros, this huge count must give an empty result together with the error.
    EXPECT_TRUE(handle.GetMetaObject("exif:1").GetUWords(error).empty());
    EXPECT_TRUE(error);
    error = false;
    EXPECT_TRUE(handle.GetMetaObject("exif:2").GetDoubles(error).empty());
    EXPECT_TRUE(error);
    error = true;
    EXPECT_EQ(handle.GetMetaObject("exif:3").GetULongs(error), many);
    EXPECT_FALSE(error);
}

TEST(MetaDataHandles, ArraySettersChangeNothing)
{
    NvMetaDataBase handle(MakeDatabase());
    NvMetaObject value = handle.CreateMetaObject("exif:50200");
    const std::uint8_t u8[] = {1, 2};
    const std::uint16_t u16[] = {1, 2};
    const std::uint32_t u32[] = {1, 2};
    const std::int8_t s8[] = {1, 2};
    const std::int16_t s16[] = {1, 2};
    const std::int32_t s32[] = {1, 2};
    const float f[] = {1, 2};
    const double d[] = {1, 2};
    EXPECT_FALSE(value.SetUBytes(u8, 2));
    EXPECT_FALSE(value.SetUWords(u16, 2));
    EXPECT_FALSE(value.SetULongs(u32, 2));
    EXPECT_FALSE(value.SetSBytes(s8, 2));
    EXPECT_FALSE(value.SetSWords(s16, 2));
    EXPECT_FALSE(value.SetSLongs(s32, 2));
    EXPECT_FALSE(value.SetFloats(f, 2));
    EXPECT_FALSE(value.SetDoubles(d, 2));
    // Every array setter was refused, so the value keeps its UNDEFINED type and zero count, just
    // as a fresh value has.
    EXPECT_EQ(value.GetType(), 7);
    EXPECT_EQ(value.GetCount(), 0u);
}

// ---- flags ----

TEST(MetaDataHandles, ReadOnlyValueRefusesEverySetter)
{
    NvMetaDataBase handle(MakeDatabase());
    NvMetaObject make = handle.GetMetaObject("tiff:271");
    EXPECT_TRUE(make.IsReadOnly());
    EXPECT_FALSE(make.IsDisabled());
    // A read-only value is never modifiable, even though it is not disabled.
    EXPECT_FALSE(make.IsModifiable());
    const auto setters = Setters();
    for (std::size_t s = 0; s < setters.size(); ++s)
        EXPECT_FALSE(setters[s](make)) << "setter " << s;
    EXPECT_EQ(Text(make), "Make");
}

TEST(MetaDataHandles, DisabledValueRefusesSettersUntilEnabledAgain)
{
    auto db = MakeDatabase();
    NvMetaDataBase handle(db.get());
    NvMetaObject soft = handle.GetMetaObject("tiff:305");
    EXPECT_TRUE(soft.IsModifiable());
    // SetDisabled is not an edit of the value, so it works on a modifiable value without any
    // setter.
    soft.SetDisabled(true);
    // The flag belongs to the value, so every handle on it sees it.
    NvMetaObject again = handle.GetMetaObject("tiff:305");
    EXPECT_TRUE(again.IsDisabled());
    EXPECT_FALSE(again.IsReadOnly());
    // Together with the read-only test, this shows that IsModifiable needs both the read-only and
    // the disabled flags to be clear.
    EXPECT_FALSE(again.IsModifiable());
    EXPECT_FALSE(again.SetString("refused"));
    EXPECT_EQ(Text(soft), "Soft");

    // Re-enabling through the second handle is seen at once by the first, since both handles refer
    // to the one value.
    again.SetDisabled(false);
    EXPECT_TRUE(soft.IsModifiable());
    EXPECT_TRUE(soft.SetString("accepted"));
    EXPECT_EQ(Text(again), "accepted");
}

TEST(MetaDataHandles, ClearedWritableFlagKeepsAValueOutOfTheExport)
{
    // Without XMP, the export holds only the exif and tiff lists, which keeps the expected call
    // list short.
    auto db = MakeDatabase(false);
    NvMetaDataBase handle(db.get());
    // Writable is no edit of the value: it can be cleared on a read-only value too.
    for (const char* path : {"tiff:305", "tiff:271"}) {
        NvMetaObject value = handle.GetMetaObject(path);
        EXPECT_TRUE(value.IsWritable());
        value.SetWritable(false);
        EXPECT_FALSE(handle.GetMetaObject(path).IsWritable());
    }
    RecordingWriter writer;
    db->Write(writer);
    const std::vector<std::string> expected = {"start ",      "start exif", "value exif 36867", "end exif",
                                               "start tiff", "end tiff",   "end "};
    // The root is opened with an empty name. Both tiff values are missing between the start and
    // end of their list, yet the list itself is still written, and exif comes before tiff even
    // though tiff was inserted first.
    EXPECT_EQ(writer.calls, expected);
}

TEST(MetaDataHandles, EmptyValueHandleAnswersEverythingAsMissing)
{
    NvMetaDataBase handle(MakeDatabase());
    // The loop covers three ways to get an empty handle: default construction, a lookup of an
    // absent tag, and an explicit null. Each is iterated as a copy.
    for (NvMetaObject empty : {NvMetaObject(), handle.GetMetaObject("tiff:9999"), NvMetaObject(nullptr)}) {
        EXPECT_FALSE(empty.IsValid());
        EXPECT_EQ(empty.GetType(), 0);
        EXPECT_EQ(empty.GetCount(), 0u);
        // An empty handle reports the most restrictive flags, read-only and disabled, so a caller
        // that checks flags before writing never writes through it.
        EXPECT_TRUE(empty.IsReadOnly());
        EXPECT_TRUE(empty.IsDisabled());
        EXPECT_FALSE(empty.IsWritable());
        EXPECT_FALSE(empty.IsModifiable());
        // Setting flags on an empty handle changes nothing, as the next check shows.
        empty.SetWritable(true);
        empty.SetDisabled(false);
        EXPECT_FALSE(empty.IsWritable());

        for (const Getter& get : Getters())
            EXPECT_TRUE(get(empty));
        bool error = false;
        EXPECT_EQ(empty.GetULong(error), 0u);
        error = false;
        EXPECT_EQ(empty.GetString(error), "");
        EXPECT_TRUE(error);
        error = false;
        // The array getters also fail on an empty handle and return no elements, since a missing
        // value has count 0.
        EXPECT_TRUE(empty.GetDoubles(error).empty());
        EXPECT_TRUE(error);
        for (const Setter& set : Setters())
            EXPECT_FALSE(set(empty));
    }
}

// ---- paths ----

TEST(MetaDataHandles, MissingAndMalformedPathsGiveEmptyHandles)
{
    struct Case {
        const char* path;
        bool created; // whether CreateMetaObject makes a value there
    };
    const Case cases[] = {
        {"tiff:9999", true},
        {"xmp:tiff:Model", true},
        {"nosuch:1", false},        // "nosuch" is a leaf of the root, which holds lists only
        {"271", false},             // a lone tag lies in the root too
        {"", false},                // the root itself
        {"tiff", false},            // a list, not a value
        {"tiff:", false},
        {"tiff::271", false},       // empty leaf
        {"tiff:271abc", false},     // not a number, but starts like one
        {"tiff:-1", false},
        {"tiff:0x", false},
        {"tiff:08", false},         // not octal
        {"tiff: 271", false},
        {"tiff:99999999999", false}, // beyond 32 bits
        {"xmp:other:Prop", false},  // the XMP file holds namespaces, not values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case gets a fresh database, so a value created by one case cannot make a later case
        // look valid.
        auto db = MakeDatabase();
        NvMetaDataBase handle(db.get());
        const std::size_t tiffRecords = RecordCount(*db, "tiff");
        EXPECT_FALSE(handle.GetMetaObject(c.path).IsValid());
        EXPECT_EQ(RecordCount(*db, "tiff"), tiffRecords) << "a lookup must not create";
        // Only this call may create; both lookups before and after it must leave the record count
        // unchanged.
        NvMetaObject made = handle.CreateMetaObject(c.path);
        EXPECT_EQ(made.IsValid(), c.created);
        EXPECT_EQ(handle.GetMetaObject(c.path).IsValid(), c.created);
        if (!c.created) {
            EXPECT_EQ(RecordCount(*db, "tiff"), tiffRecords);
            // A failed create must also leave the root without values; "271", for example, must
            // not become a loose record of the root.
            EXPECT_EQ(db->GetRoot().GetRecords().size(), 0u);
        }
    }
}

TEST(MetaDataHandles, DecimalHexadecimalAndOctalLeavesReachTheSameTag)
{
    auto db = MakeDatabase();
    NvMetaDataBase handle(db.get());
    // 305 = 0x131 = 0461; parts after the leaf are not read.
    ASSERT_TRUE(handle.GetMetaObject("tiff:0x131").SetString("via hex"));
    // 0461 is octal (4×64 + 6×8 + 1 = 305) and 0X131 is hex (256 + 3×16 + 1 = 305), so every path
    // names the same tag.
    for (const char* path : {"tiff:305", "tiff:0461", "tiff:0X131", "tiff:305:ignored"})
        EXPECT_EQ(Text(handle.GetMetaObject(path)), "via hex") << path;
    EXPECT_TRUE(handle.Exist("tiff:0461"));
    EXPECT_TRUE(handle.Exist("tiff"));
    // Exist accepts the root and whole lists, whereas GetMetaObject gives an empty handle for
    // both.
    EXPECT_TRUE(handle.Exist(""));
    EXPECT_FALSE(handle.Exist("tiff:530"));
    // A created tag is filed under its decimal text whatever notation made it.
    ASSERT_TRUE(handle.CreateMetaObject("exif:0xA434").SetString("Lens"));
    EXPECT_TRUE(handle.Exist("exif:42036"));
}

TEST(MetaDataHandles, CreatedXmpPropertyIsAnEmptyTextInItsNamespace)
{
    auto db = MakeDatabase();
    NvMetaDataBase handle(db.get());
    // A created XMP property starts as type 2 with empty text, unlike a created EXIF tag, which
    // starts UNDEFINED.
    NvMetaObject software = handle.CreateMetaObject("xmp:tiff:Software");
    ASSERT_TRUE(software.IsValid());
    EXPECT_EQ(software.GetType(), 2);
    bool error = true;
    EXPECT_EQ(software.GetString(error), "");
    EXPECT_FALSE(error);
    // The property's type is already fixed as text, so a numeric setter is refused, just as for
    // any typed value.
    EXPECT_FALSE(software.SetULong(1));
    // The length argument keeps the NUL inside the stored text; the read drops it, so "v\0 1"
    // comes back as "v 1".
    EXPECT_TRUE(software.SetString(std::string("v\0 1", 4)));
    EXPECT_EQ(Text(handle.GetMetaObject("xmp:tiff:Software")), "v 1");
    // This lookup goes through the lists directly to confirm the property is filed by name under
    // the "tiff" namespace.
    EXPECT_NE(db->GetRoot().LookupList("xmp")->LookupList("tiff")->Lookup(std::string("Software")), nullptr);
}

// ---- XMP namespaces ----

TEST(MetaDataHandles, NewXmpNamespaceIsAddedOnceAndTakesProperties)
{
    auto db = MakeDatabase();
    NvMetaDataBase handle(db.get());
    ASSERT_TRUE(handle.CreateXmpNamespace("survey", "http://example.com/survey/1.0/"));
    // The dynamic_cast checks that the new list is a namespace rather than a plain list, and gives
    // access to its URI.
    auto* ns = dynamic_cast<CXmpNameSpace*>(db->GetRoot().LookupList("xmp")->LookupList("survey"));
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->GetUri(), "http://example.com/survey/1.0/");
    EXPECT_TRUE(ns->GetRecords().empty());
    EXPECT_TRUE(ns->IsWritable());
    EXPECT_FALSE(ns->IsReadOnly());
    EXPECT_FALSE(ns->IsDisabled());
    EXPECT_FALSE(ns->IsMixed());

    ASSERT_TRUE(handle.CreateMetaObject("xmp:survey:Site").SetString("North"));
    // A prefix already in use is refused, whether it was just added or came with the packet, and
    // the first namespace keeps its URI and its properties.
    EXPECT_FALSE(handle.CreateXmpNamespace("survey", "http://example.com/other/"));
    EXPECT_FALSE(handle.CreateXmpNamespace("tiff", "http://example.com/other/"));
    auto* kept = dynamic_cast<CXmpNameSpace*>(db->GetRoot().LookupList("xmp")->LookupList("survey"));
    EXPECT_EQ(kept, ns);
    EXPECT_EQ(ns->GetUri(), "http://example.com/survey/1.0/");
    EXPECT_EQ(Text(handle.GetMetaObject("xmp:survey:Site")), "North");
    EXPECT_EQ(Text(handle.GetMetaObject("xmp:tiff:Make")), "Make");
}

TEST(MetaDataHandles, XmpNamespaceNeedsAnXmpPacketAndAWritablePrefix)
{
    {
        auto db = MakeDatabase(false);
        NvMetaDataBase handle(db.get());
        EXPECT_FALSE(handle.CreateXmpNamespace("survey", "http://example.com/s/"));
        // The refused call must not create the "xmp" list as a side effect.
        EXPECT_EQ(db->GetRoot().LookupList("xmp"), nullptr);
    }
    {
        // A list named "xmp" that is not an XMP packet.
        auto db = MakeDatabase(false);
        // A plain list of kind kXmp is not a CXmpFile, so the call must refuse it rather than add
        // a namespace to it.
        db->Insert("xmp", std::make_shared<CMetaDataList>(MetaKind::kXmp));
        NvMetaDataBase handle(db.get());
        EXPECT_FALSE(handle.CreateXmpNamespace("survey", "http://example.com/s/"));
        EXPECT_TRUE(db->GetRoot().LookupList("xmp")->GetLists().empty());
    }
    {
        // An XMP packet already holding properties of its own cannot take lists.
        auto db = MakeDatabase(false);
        CXmpFile* xmp = db->Insert("xmp", std::make_shared<CXmpFile>("<h>", "<t>"));
        ASSERT_TRUE(xmp->Insert(CXmpData("Loose", "1", false)));
        NvMetaDataBase handle(db.get());
        EXPECT_FALSE(handle.CreateXmpNamespace("survey", "http://example.com/s/"));
        EXPECT_TRUE(xmp->GetLists().empty());
    }
    struct Case {
        const char* prefix;
        const char* uri;
        bool accepted;
    };
    const Case cases[] = {
        {"_x", "u:1", true},     {"a-b.c1", "u:1", true}, {"", "u:1", false},     {"a:b", "u:1", false},
        {"1ab", "u:1", false},   {"a b", "u:1", false},   {"-x", "u:1", false},   {"a\"b", "u:1", false},
        {"<p", "u:1", false},    {"ok", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        auto db = MakeDatabase();
        NvMetaDataBase handle(db.get());
        EXPECT_EQ(handle.CreateXmpNamespace(c.prefix, c.uri), c.accepted);
        // MakeDatabase's packet already holds the "tiff" namespace, so an accepted prefix brings
        // the count to 2 and a refused one leaves it at 1.
        EXPECT_EQ(db->GetRoot().LookupList("xmp")->GetLists().size(), c.accepted ? 2u : 1u);
    }
}

// ---- a handle without a database ----

TEST(MetaDataHandles, HandleWithoutDatabaseAnswersAsEmpty)
{
    NvMetaDataBase none;
    // The cast selects the borrowing constructor for a null pointer; the next line passes an empty
    // owner to the owning constructor.
    NvMetaDataBase sharedNull(static_cast<CMetaDataDatabase*>(nullptr));
    NvMetaDataBase ownedNull(std::unique_ptr<CMetaDataDatabase>{});
    for (NvMetaDataBase* handle : {&none, &sharedNull, &ownedNull}) {
        EXPECT_EQ(handle->GetDb(), nullptr);
        // Even a null unique_ptr leaves the handle not owning anything.
        EXPECT_FALSE(handle->OwnsDb());
        // Without a database even the root does not exist, unlike the earlier test where Exist("")
        // is true.
        EXPECT_FALSE(handle->Exist(""));
        EXPECT_FALSE(handle->Exist("tiff:271"));
        EXPECT_FALSE(handle->GetMetaObject("tiff:271").IsValid());
        EXPECT_FALSE(handle->CreateMetaObject("exif:42036").IsValid());
        EXPECT_FALSE(handle->CreateXmpNamespace("survey", "http://example.com/s/"));
        ostrel_test::StdoutCapture capture;
        handle->Dump();
        // Dump on a handle without a database prints nothing at all, not even an empty root.
        EXPECT_EQ(capture.Finish(), "");
    }
}

TEST(MetaDataHandles, DumpPrintsTheDatabaseLists)
{
    auto db = MakeDatabase(false);
    std::string direct;
    {
        ostrel_test::StdoutCapture capture;
        db->Dump(0);
        direct = capture.Finish();
    }
    NvMetaDataBase handle(db.get());
    ostrel_test::StdoutCapture capture;
    // A handle's Dump must print exactly what the database's own Dump(0) prints.
    handle.Dump();
    const std::string printed = capture.Finish();
    EXPECT_EQ(printed, direct);
    // rfind from position 0 is a starts-with test: "exif" must be printed first.
    EXPECT_EQ(printed.rfind("exif = ", 0), 0u) << printed; // lists in name order
    EXPECT_NE(printed.find("tiff = "), std::string::npos);
    EXPECT_NE(printed.find("305 = "), std::string::npos);
}
