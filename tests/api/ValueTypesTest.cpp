// The small public value types: the 37 tag ids, rational value and text,
// the geometry records' text forms, and histogram shape and channel access.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Ostrel/Histogram.h"
#include "Ostrel/Rational.h"
#include "Ostrel/Rect.h"
#include "Ostrel/TagId.h"

using namespace Nv::Ostrel;

// The table fixes the numbering that clients depend on. A changed constant fails here under its
// own name.
TEST(TagIdConstants, AllThirtySevenWithSourceNumberAndDirectory)
{
    struct Case {
        // The id is held by reference so that the checks read the library's constant objects
        // themselves.
        const TagId& id;
        const char* name;
        int32_t source;
        int32_t tag;
        int32_t directory;
    } cases[] = {
        {TagId::CameraDescription, "CameraDescription", 2, 769, 0},
        {TagId::CaptureNumber, "CaptureNumber", 2, 275, 0},
        {TagId::FocalLengthMax, "FocalLengthMax", 2, 1047, 0},
        {TagId::FocalLengthMin, "FocalLengthMin", 2, 1046, 0},
        {TagId::ApertureMax, "ApertureMax", 2, 1045, 0},
        {TagId::ApertureMin, "ApertureMin", 2, 1044, 0},
        {TagId::SensorPixelPitch, "SensorPixelPitch", 2, 559, 0},
        {TagId::OrientationMode, "OrientationMode", 2, 553, 0},
        {TagId::Orientation, "Orientation", 2, 256, 0},
        {TagId::LensSerialNumber, "LensSerialNumber", 2, 1328, 0},
        {TagId::LensName, "LensName", 2, 1042, 0},
        {TagId::SerialNumber, "SerialNumber", 2, 258, 0},
        {TagId::Rating, "Rating", 1, 18246, 0},
        {TagId::FocalPlaneResolutionUnit, "FocalPlaneResolutionUnit", 1, 41488, 0},
        {TagId::FocalPlaneYResolution, "FocalPlaneYResolution", 1, 41487, 0},
        {TagId::FocalPlaneXResolution, "FocalPlaneXResolution", 1, 41486, 0},
        {TagId::ImageUniqueId, "ImageUniqueId", 1, 42016, 0},
        {TagId::WhiteBalance, "WhiteBalance", 1, 41987, 0},
        {TagId::FocalLength, "FocalLength", 1, 37386, 0},
        {TagId::LightSource, "LightSource", 1, 37384, 0},
        {TagId::ExposureBias, "ExposureBias", 1, 37380, 0},
        {TagId::ApertureValue, "ApertureValue", 1, 37378, 0},
        {TagId::ShutterSpeedValue, "ShutterSpeedValue", 1, 37377, 0},
        {TagId::DateTime, "DateTime", 1, 36867, 0},
        {TagId::IsoSpeedRatings, "IsoSpeedRatings", 1, 34855, 0},
        {TagId::ExposureProgram, "ExposureProgram", 1, 34850, 0},
        {TagId::FNumber, "FNumber", 1, 33437, 0},
        {TagId::ExposureTime, "ExposureTime", 1, 33434, 0},
        {TagId::XmpPacket, "XmpPacket", 0, 700, 0},
        {TagId::ResolutionUnit, "ResolutionUnit", 0, 296, 0},
        {TagId::YResolution, "YResolution", 0, 283, 0},
        {TagId::XResolution, "XResolution", 0, 282, 0},
        {TagId::Model, "Model", 0, 272, 0},
        {TagId::Make, "Make", 0, 271, 0},
        {TagId::PreviewBitsPerSample, "PreviewBitsPerSample", 0, 258, 1},
        {TagId::PreviewHeight, "PreviewHeight", 0, 257, 1},
        {TagId::PreviewWidth, "PreviewWidth", 0, 256, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.id.source, c.source) << c.name;
        EXPECT_EQ(c.id.tag, c.tag) << c.name;
        EXPECT_EQ(c.id.directory, c.directory) << c.name;
    }
    // The three preview tags share their numbers with capture tags and a
    // TIFF tag; source and directory keep them apart.
    EXPECT_FALSE(TagId::PreviewWidth == TagId::Orientation);
    // Both ids use tag number 258, but their source (0 against 2) and directory (1 against 0)
    // differ, so == has to compare all three fields.
    EXPECT_FALSE(TagId::PreviewBitsPerSample == TagId::SerialNumber);
    // An id built from braces with the same three numbers equals the constant, so == compares
    // values, not object identity.
    EXPECT_TRUE((TagId{2, 769, 0}) == TagId::CameraDescription);
}

TEST(RationalValue, DoubleAndTextWorkedByHand)
{
    struct Case {
        Rational r;
        double value;
        const char* text;
    } cases[] = {
        {{1, 3}, 0.3333333333333333, "1 / 3"},
        {{-7, 2}, -3.5, "-7 / 2"},
        {{345, 10}, 34.5, "345 / 10"},
        {{0, 5}, 0.0, "0 / 5"},
        {{2147483647, 1}, 2147483647.0, "2147483647 / 1"},
        {{-2147483647 - 1, 2}, -1073741824.0, "-2147483648 / 2"},
    };
    for (const Case& c : cases) {
        // DoubleValue divides numerator by denominator as doubles. For example, 345/10 gives 34.5,
        // and -2147483648/2 gives -1073741824 without int overflow. ToString writes both parts
        // unreduced with " / " between them, so 345/10 stays "345 / 10".
        EXPECT_DOUBLE_EQ(c.r.DoubleValue(), c.value) << c.text;
        EXPECT_EQ(c.r.ToString(), c.text);
    }
    // A default Rational prints its zero denominator as is, with no special text.
    const Rational zero{}; // both parts start at 0
    EXPECT_EQ(zero.ToString(), "0 / 0");
}

TEST(RationalValue, ZeroDenominatorGivesInfinityOrNan)
{
    // A zero denominator is not checked. Floating division gives +infinity for 3/0, -infinity for
    // -3/0 and NaN for 0/0.
    EXPECT_EQ((Rational{3, 0}).DoubleValue(), std::numeric_limits<double>::infinity());
    EXPECT_EQ((Rational{-3, 0}).DoubleValue(), -std::numeric_limits<double>::infinity());
    // NaN never compares equal to itself, so std::isnan is used instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan((Rational{0, 0}).DoubleValue()));
}

TEST(GeometryText, RectSizePoint)
{
    // A Rect's text is two parenthesised pairs inside braces, position then size. Negative
    // positions keep their sign.
    EXPECT_EQ(Rect(1, 2, 3, 4).ToString(), "{ (1, 2), (3, 4) }");
    EXPECT_EQ(Rect().ToString(), "{ (0, 0), (0, 0) }");
    EXPECT_EQ(Rect(-10, -20, 6000, 4000).ToString(), "{ (-10, -20), (6000, 4000) }");
    EXPECT_EQ(Size(640, 480).ToString(), "(640, 480)");
    EXPECT_EQ(Size().ToString(), "(0, 0)");
    EXPECT_EQ(Point(-5, 12).ToString(), "(-5, 12)");
    // The constructor's argument order is x, y, width, height.
    const Rect r(7, 8, 9, 10);
    EXPECT_EQ(r.x, 7);
    EXPECT_EQ(r.y, 8);
    EXPECT_EQ(r.width, 9);
    EXPECT_EQ(r.height, 10);
}

TEST(HistogramShape, DefaultHoldsNothing)
{
    Histogram h;
    EXPECT_EQ(h.GetBins(), 0);
    EXPECT_EQ(h.GetChannels(), 0);
    EXPECT_EQ(h.GetType(), HistogramType::None);
    EXPECT_TRUE(h.GetData().empty());
    // With no channels, GetChannel(0) is null rather than a pointer into an empty vector.
    EXPECT_EQ(h.GetChannel(0), nullptr);
}

TEST(HistogramShape, ChannelsFollowEachOther)
{
    Histogram h(HistogramType::Bayer, 256, 4);
    EXPECT_EQ(h.GetType(), HistogramType::Bayer);
    EXPECT_EQ(h.GetBins(), 256);
    EXPECT_EQ(h.GetChannels(), 4);
    // The counts live in one flat vector of bins times channels entries: 256 × 4 = 1024, all
    // starting at 0.
    ASSERT_EQ(h.GetData().size(), 1024u);
    for (int count : h.GetData())
        ASSERT_EQ(count, 0);

    // Channel c starts at c × bins, so channel 3 is at 768. Any index outside 0..channels-1,
    // negative or far too large, gives null.
    const int* base = h.GetData().data();
    struct Case {
        int channel;
        std::ptrdiff_t offset; // -1: null
    } cases[] = {{0, 0}, {1, 256}, {3, 768}, {4, -1}, {-1, -1}, {1000000, -1}};
    for (const Case& c : cases) {
        // The cast calls GetChannel through a const Histogram, while the write below uses the
        // non-const call, so both access paths are checked.
        const int* p = static_cast<const Histogram&>(h).GetChannel(c.channel);
        EXPECT_EQ(p, c.offset < 0 ? nullptr : base + c.offset) << c.channel;
    }

    // Writing through a channel lands at channel x bins + bin.
    h.GetChannel(2)[5] = 42;
    EXPECT_EQ(h.GetData()[2 * 256 + 5], 42);
}

TEST(HistogramShape, RawHistogramShape)
{
    const Histogram h(HistogramType::RgbLuma, 512, 4);
    // 512 bins × 4 channels make 2048 ints, which is 8192 bytes with a 4-byte int. Channel 3
    // starts at 3 × 512 = 1536.
    EXPECT_EQ(h.GetData().size() * sizeof(int), 8192u);
    EXPECT_EQ(h.GetChannel(3), h.GetData().data() + 1536);
}

TEST(HistogramShape, NonPositiveSizesHoldNoCounts)
{
    // -2 x -3 must not turn into six counts, and a negative size must not
    // reach the allocation.
    struct Case {
        int bins;
        int channels;
    } cases[] = {{-2, -3}, {0, 4}, {256, 0}, {-1, 4}};
    // Each case has at least one size that is not positive and must yield no counts and a null
    // channel 0. The case -2 × -3 has a positive product of 6, so checking the product alone would
    // not be enough.
    for (const Case& c : cases) {
        const Histogram h(HistogramType::Bayer, c.bins, c.channels);
        EXPECT_TRUE(h.GetData().empty()) << c.bins << " " << c.channels;
        EXPECT_EQ(h.GetChannel(0), nullptr);
    }
}
