// The capture-tag vocabulary: names and value kinds of sample tags, the
// shared and missing names, the totals per kind, and the bounded name copy.
#include "container/CaptureFormat.h"
#include "container/CaptureTagTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Each case pairs a tag number with the name GetTagName must copy out and the kind GetTagValueType
// must return. Tags 1342 and 1349 share a name but differ in kind, and 1051, 1052 and 1353 have an
// empty name with a nonzero kind. Numbers outside the table (0, 255, 276, 0xFFFFFFFF) give an
// empty name and kind 0.
TEST(CaptureTagTable, NamesAndKindsOfSampleTags) {
    const struct {
        unsigned tag;
        const char* name;
        int kind;
    } cases[] = {
        {256, "Orientation", 1},
        {1342, "LensFocusPosition", 1},
        {1349, "LensFocusPosition", 2},
        {1051, "", 2},
        {1052, "", 2},
        {1353, "", 4},
        {274, "TimeStamp", 3},
        {530, "BlackTimeStamp", 3},
        {586, "CalibrationTimeStamp", 3},
        {258, "SerialNumber", 5},
        {1352, "Style", 5},
        {259, "SensorType", 0},
        {271, "ImageData", 0},
        {273, "FilmCurve", 0},
        {771, "ICCProfile", 0},
        {540, "LineIndex", 4},
        {559, "SensorPixelPitch", 4},
        {617, "DualExposureRatio", 2},
        {1377, "PtpStateOrLastAdjustmentNs", 1},
        {1376, "PtpTimeStampNanoSeconds", 4},
        {0, "", 0},
        {255, "", 0},
        {276, "", 0},
        {0xFFFFFFFFu, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        char name[64];
        // Prefilling with 'x' means the comparison fails if GetTagName leaves the buffer unwritten
        // or unterminated, instead of passing by chance on leftover zeros.
        std::memset(name, 'x', sizeof name);
        CaptureFormat::GetTagName(name, sizeof name, c.tag);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(CaptureFormat::GetTagValueType(c.tag), c.kind);
    }
}

TEST(CaptureTagTable, TotalsPerKind) {
    std::map<int, int> perKind;
    int named = 0, namedKindZero = 0;
    // Every entry must be the exact one FindCaptureTag returns for its own number, so the check
    // would fail if a tag number appeared twice in the table.
    for (const CaptureTagInfo* t = CaptureTagTableBegin(); t != CaptureTagTableEnd(); ++t) {
        ++perKind[t->valueType];
        // An empty name marks an unnamed entry. Such an entry counts toward its kind but not
        // toward named.
        if (*t->name) ++named;
        if (*t->name && t->valueType == 0) ++namedKindZero;
        EXPECT_EQ(FindCaptureTag(t->tag), t);
    }
    // Kind 0 is not totalled, because unnamed entries can also carry it. Only its named members
    // are counted, in namedKindZero.
    EXPECT_EQ(named, 207);
    EXPECT_EQ(namedKindZero, 24);
    EXPECT_EQ(perKind[1], 105);
    EXPECT_EQ(perKind[2], 38);
    EXPECT_EQ(perKind[3], 3);
    EXPECT_EQ(perKind[4], 24);
    EXPECT_EQ(perKind[5], 16);
}

TEST(CaptureTagTable, NameCopyIsBoundedByTheBuffer) {
    char name[8];
    std::memset(name, 'x', sizeof name);
    // A size of 5 leaves room for four characters and the terminator, giving "Orie" with the
    // terminator at index 4. The 'x' at index 5 shows nothing was written past the given size.
    CaptureFormat::GetTagName(name, 5, 256);
    EXPECT_STREQ(name, "Orie");
    EXPECT_EQ(name[5], 'x');
    // Size 1 leaves room only for the terminator. Size 0 must write nothing at all, not even a
    // terminator, and a null buffer must be tolerated without a write.
    CaptureFormat::GetTagName(name, 1, 256);
    EXPECT_STREQ(name, "");
    std::memset(name, 'x', sizeof name);
    CaptureFormat::GetTagName(name, 0, 256);
    EXPECT_EQ(name[0], 'x');
    CaptureFormat::GetTagName(nullptr, 8, 256);  // nothing to write into
}

}  // namespace
