// The path grammar: how a leaf reads (tag number, name or nothing) and
// where a walk through the lists ends.
#include "metadata/MetaDataPath.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "metadata/MetaDataList.h"
#include "metadata/XmpFile.h"
#include "metadata/XmpNameSpace.h"

using namespace Nv::OstrelC;

TEST(MetaDataPathTest, LeafReading)
{
    struct Case {
        std::string part;
        SMetaPathLeaf::EKind kind;
        std::uint32_t tag;
        std::string keyText;
    };
    const auto tag = SMetaPathLeaf::eTag;
    const auto name = SMetaPathLeaf::eName;
    const auto none = SMetaPathLeaf::eNone;
    // Tags are read as decimal, as hex after 0x or 0X, or as octal after a leading 0 ("0530" =
    // 5*64 + 3*8 = 344), with an optional +. The whole part must be a number that fits in 32 bits;
    // "-1", spaces, trailing letters, an embedded NUL, "08" or a bare "0x" give eNone with an
    // empty key. keyText is always the decimal form.
    const Case cases[] = {
        {"271", tag, 271, "271"},
        {"0x10F", tag, 271, "271"},
        {"0X10f", tag, 271, "271"},
        {"0530", tag, 344, "344"}, // octal
        {"0x0530", tag, 1328, "1328"},
        {"+271", tag, 271, "271"},
        {"0", tag, 0, "0"},
        {"00", tag, 0, "0"},
        {"0x0", tag, 0, "0"},
        {"4294967295", tag, 4294967295u, "4294967295"},
        {"0xFFFFFFFF", tag, 4294967295u, "4294967295"},
        // Starts like a number but is not one within 32 bits: addresses nothing.
        {"4294967296", none, 0, ""},
        {"4294967567", none, 0, ""}, // 2^32 + 271 must not reach tag 271
        {"0x100000010F", none, 0, ""},
        {"99999999999999999999999", none, 0, ""},
        {"-1", none, 0, ""},
        {"271abc", none, 0, ""},
        {"271 ", none, 0, ""},
        {" 271", none, 0, ""},
        {"0x", none, 0, ""},
        {"08", none, 0, ""},
        {"+", none, 0, ""},
        {std::string("27\0" "1", 4), none, 0, ""},
        {"", none, 0, ""},
        // Names.
        {"Make", name, 0, "Make"},
        {"C", name, 0, "C"},
        {"x271", name, 0, "x271"},
        {"_1", name, 0, "_1"},
    };
    for (const Case& c : cases) {
        const SMetaPathLeaf leaf = ParseMetaPathLeaf(c.part);
        EXPECT_EQ(leaf.kind, c.kind) << '"' << c.part << '"';
        EXPECT_EQ(leaf.keyText, c.keyText) << '"' << c.part << '"';
        // The tag is compared only for tag leaves; for the other kinds it is left unchecked.
        if (c.kind == tag) {
            EXPECT_EQ(leaf.tag, c.tag) << '"' << c.part << '"';
        }
    }
}

TEST(MetaDataPathTest, WalkEndsOnAListOrAtTheFirstLeaf)
{
    // The walk descends while each part names a sub-list of the current list. The first part that
    // does not becomes the leaf, and anything after it is ignored.
    CMetaDataList root(MetaKind::kRoot);
    CMetaDataList* tiff = root.Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    CXmpFile* xmp = root.Insert("xmp", std::make_shared<CXmpFile>("", ""));
    CXmpNameSpace* aux = xmp->Insert("aux", std::make_shared<CXmpNameSpace>("uri"));

    struct Case {
        std::string path;
        CMetaDataList* list;
        bool hasLeaf;
        SMetaPathLeaf::EKind kind;
        std::string keyText;
    };
    const auto tag = SMetaPathLeaf::eTag;
    const auto name = SMetaPathLeaf::eName;
    const auto none = SMetaPathLeaf::eNone;
    const Case cases[] = {
        {"", &root, false, none, ""},
        {"tiff", tiff, false, none, ""},
        {"tiff:", tiff, false, none, ""},
        {"tiff:271", tiff, true, tag, "271"},
        {"tiff:271:anything", tiff, true, tag, "271"},
        {"tiff::271", tiff, true, none, ""},
        {":tiff", &root, true, none, ""},
        {"tiff:tiff", tiff, true, name, "tiff"},
        {"xmp:aux", aux, false, none, ""},
        {"xmp:aux:Lens", aux, true, name, "Lens"},
        {"xmp:tiff:Make", xmp, true, name, "tiff"}, // no such namespace: "tiff" is the leaf
        {"gps:1", &root, true, name, "gps"},
        {"271", &root, true, tag, "271"},
    };
    for (const Case& c : cases) {
        const SMetaPathTarget t = WalkMetaPath(root, c.path);
        EXPECT_EQ(t.list, c.list) << c.path;
        // hasLeaf tells a walk that ended on a list apart from one that ended at a leaf, even a
        // leaf that addresses nothing.
        EXPECT_EQ(t.hasLeaf, c.hasLeaf) << c.path;
        if (c.hasLeaf) {
            EXPECT_EQ(t.leaf.kind, c.kind) << c.path;
            EXPECT_EQ(t.leaf.keyText, c.keyText) << c.path;
        }
    }
}
