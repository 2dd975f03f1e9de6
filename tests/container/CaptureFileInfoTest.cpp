// Frame information, tag queries and stored data of CaptureFile: capture
// tags mapped onto the record (with the mappings and dependencies between
// them), EXIF values of TIFF-structured files (time stamps under TZ=UTC),
// the DNG image description, TIFF and capture tag queries (also from two
// threads at once), calibration blocks, stored image data, clamp and
// line-gain tables and the preview.
#include "container/CaptureFile.h"
#include "runtime/DataAccessor.h"
#include "runtime/ThreadPool.h"
#include "support/CaptureHarness.h"
#include "support/PackageWriter.h"
#include "support/StdoutCapture.h"
#include "support/TiffWriter.h"
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel_test;

namespace {

// Returns one two-thread pool shared by every test that hands it to a harness. As a function-local
// static it is built on first use, so a test that passes nullptr never needs it.
ThreadPool& Pool() {
    static ThreadPool pool("CaptureFileInfoTestPool", 2);
    return pool;
}

// This is the reset value for unsigned members whose tag is absent. Absent float members hold the
// same all-ones bit pattern, so they are compared through Bits.
constexpr uint32_t kAbsent = 0xFFFFFFFF;
// Floats are compared by bit pattern because the all-ones pattern is a NaN, and EXPECT_EQ on a NaN
// fails even against itself. The comparison also keeps 0.0f and -0.0f apart.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Builds the smallest capture used here: frame width 6 under 264, height 4 under 265, and a
// 48-byte block under 271, which is 6 x 4 samples of 2 bytes. The first test writes with big set
// and reads it back as m_BigEndian 1.
XrqWriter Frame6x4(bool big = false) {
    XrqWriter w(big);
    w.Scalar(264, 6).Scalar(265, 4).Block(271, 2, std::vector<uint8_t>(48, 0));
    return w;
}

// Opens the bytes; TIFF and DNG opens print their size, which is kept out
// of the test's output.
bool Open(CaptureHarness& h, const std::vector<uint8_t>& bytes) {
    // The capture object lives until OpenMemory returns, so the size line that TIFF and DNG opens
    // print lands in it.
    StdoutCapture quiet;
    return h.OpenMemory(bytes);
}

// ---------------------------------------------------------------- capture tags

TEST(CaptureFileInfo, CaptureTagsFillTheirMembers) {
    // Big-endian so the byte-order flag can be checked as well. Each tag written below is paired
    // with the member it fills in the expectations that follow.
    XrqWriter w = Frame6x4(true);
    w.Scalar(266, 1).Scalar(267, 2).Scalar(268, 4).Scalar(269, 2).Scalar(270, 1).Scalar(274, 0x61234567);
    w.Floats(263, {0.5f, 1.0f, 2.0f}).Floats(262, {1, 2, 3, 4, 5, 6, 7, 8, 9}).Floats(550, {9, 8, 7, 6, 5, 4, 3, 2, 1});
    w.Scalar(259, 28).Floats(559, {4.6f, 4.6f}).Scalar(768, 0x55).Scalar(772, 3).Scalar(774, 4).Scalar(775, 5);
    w.Scalar(275, 1234).Scalar(257, 8000).Scalar(620, 8000125).Float(1024, 6.5f).Float(1025, 4.0f);
    w.Float(1027, 80.0f).Float(1026, -0.5f).Float(606, 21.0f).Float(1338, 3.25f).Scalar(1028, 2);
    w.Text(1040, "Camera back", 40).Scalar(1335, 77).Scalar(1334, 66).Text(1042, "Lens 80 mm", 40);
    w.Scalar(541, 256).Scalar(523, 9).Scalar(524, 2).Float(581, 1.5f).Scalar(260, 50).Scalar(261, 400);
    w.Scalar(614, 1).Scalar(542, 3).Scalar(544, 4).Scalar(546, 3).Scalar(548, 2);
    w.Float(528, 31.5f).Float(599, 30.0f).Float(529, 32.0f).Scalar(531, 500).Scalar(530, 0x61234500);
    w.Float(545, 12.0f).Float(580, -3.0f).Float(554, 0.1f).Float(555, 0.2f).Float(556, 0.3f).Scalar(553, 1);
    w.Bytes(272, std::vector<uint8_t>(20, 1)).Bytes(588, std::vector<uint8_t>(6, 2)).Scalar(587, 42);
    w.Scalar(552, 5).Scalar(578, 10).Scalar(579, 20).Scalar(597, 11).Scalar(598, 21).Scalar(619, 2);
    w.Float(800, 1.5f).Float(801, 2.5f).Float(802, 3.5f).Scalar(526, 6).Text(258, "SN 0042", 16).Scalar(1351, 3);
    // These 16-bit tables fill the table-size members in bytes, two per word. For example, 4 words
    // of 543 give 8, 8 words of 547 give 16, 12 words of 549 give 24, and 4 words of 608 give a
    // line-gain size of 8.
    w.Words16(543, std::vector<uint16_t>(4, 0)).Words16(547, std::vector<uint16_t>(8, 0));
    w.Words16(549, std::vector<uint16_t>(12, 0)).Words16(601, std::vector<uint16_t>(8, 0));
    w.Words16(602, std::vector<uint16_t>(8, 0)).Words16(600, std::vector<uint16_t>(12, 0));
    w.Words16(618, std::vector<uint16_t>(12, 0)).Words16(608, std::vector<uint16_t>(4, 0));
    w.Float(617, 4.0f);
    CaptureHarness h(&Pool());
    // OpenMemory is called without Open because a capture file prints nothing when it opens and
    // its area fits; the active-area test shows this.
    ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
    const CaptureFile& f = h.File();
    EXPECT_EQ(f.m_ActiveLeft, 1u);
    EXPECT_EQ(f.m_ActiveTop, 2u);
    EXPECT_EQ(f.m_ActiveWidth, 4u);
    EXPECT_EQ(f.m_ActiveHeight, 2u);
    EXPECT_EQ(f.m_ImageFormat, 1u);
    EXPECT_EQ(f.m_TimeStamp, 0x61234567u);
    EXPECT_EQ(f.m_BigEndian, 1u);
    EXPECT_EQ(f.m_GrayNormFactors[2], 2.0f);
    EXPECT_EQ(f.m_TransformMatrix[8], 9.0f);
    EXPECT_EQ(f.m_NonICCTransformMatrix[0], 9.0f);
    EXPECT_EQ(f.m_SensorType, 28u);
    // m_SensorPixelPitch is an unsigned member holding the float's bits, so the expected value
    // goes through Bits. The three frame temperatures below are kept the same way.
    EXPECT_EQ(f.m_SensorPixelPitch, Bits(4.6f));
    EXPECT_EQ(f.m_ProductID, 0x55u);
    EXPECT_EQ(f.m_HardwareConfiguration, 3u);
    EXPECT_EQ(f.m_FilterId, 4u);
    EXPECT_EQ(f.m_ProfileId, 5u);
    EXPECT_EQ(f.m_CaptureNumber, 1234u);
    EXPECT_EQ(f.m_IntegrationTime, 8000u);
    EXPECT_EQ(f.m_IntegrationTimeUs, 8000125u);
    EXPECT_EQ(f.m_ShutterSpeedValue, 6.5f);
    EXPECT_EQ(f.m_ApertureValue, 4.0f);
    EXPECT_EQ(f.m_FocalLength, 80.0f);
    EXPECT_EQ(f.m_ExposureBias, -0.5f);
    EXPECT_EQ(f.m_LensEPD, 21.0f);
    EXPECT_EQ(f.m_LensFocusDistance, 3.25f);
    EXPECT_EQ(f.m_ExposureProgram, 2u);
    EXPECT_STREQ(f.m_CameraName, "Camera back");
    EXPECT_EQ(f.m_LensModelID, 77u);
    EXPECT_EQ(f.m_LensMakeID, 66u);
    EXPECT_STREQ(f.m_LensName, "Lens 80 mm");
    EXPECT_EQ(f.m_BlackClampOffset, 256u);
    EXPECT_EQ(f.m_CaptureSettingHW, 9u);
    EXPECT_EQ(f.m_CaptureSoftwareGain, 2u);
    EXPECT_EQ(f.m_AdditionalSoftwareGain, 1.5f);
    EXPECT_EQ(f.m_CameraBaseISO, 50u);
    EXPECT_EQ(f.m_CameraCaptureISO, 400u);
    EXPECT_EQ(f.m_RollingShutter, 1u);
    EXPECT_EQ(f.m_PreCompressionGain, 3u);
    EXPECT_EQ(f.m_ClampAreaExtraGain, 4u);
    EXPECT_EQ(f.m_HorizontalSplitPos, 3u);
    EXPECT_EQ(f.m_VerticalSplitPos, 2u);
    EXPECT_EQ(f.m_ImageFrameTemperature, Bits(31.5f));
    EXPECT_EQ(f.m_ImageFrameTempStart, Bits(30.0f));
    EXPECT_EQ(f.m_BlackFrameTemperature, Bits(32.0f));
    EXPECT_EQ(f.m_BlackIntegrationTime, 500u);
    EXPECT_EQ(f.m_BlackTimeStamp, 0x61234500u);
    EXPECT_EQ(f.m_CameraAngle, 12.0f);
    EXPECT_EQ(f.m_CameraPitch, -3.0f);
    EXPECT_EQ(f.m_OrientationVector[2], 0.3f);
    EXPECT_EQ(f.m_OrientationMode, 1u);
    // Sizes of stored blocks are their byte counts: 20 bytes under 272 and 6 under 588.
    EXPECT_EQ(f.m_CalibDataSize, 20u);
    EXPECT_EQ(f.m_AdditionalCalibrationSize, 6u);
    EXPECT_EQ(f.m_AdditionalCalibrationID, 42u);
    EXPECT_EQ(f.m_SubCalibrationMask, 5u);
    EXPECT_EQ(f.m_DarkCurrentFirstBottom, 11u);
    EXPECT_EQ(f.m_DarkCurrentLastBottom, 21u);
    EXPECT_EQ(f.m_SensorOperationMode, 2u);
    EXPECT_EQ(f.m_NoiseProfileFixed, 3.5f);
    EXPECT_EQ(f.m_DualExposureRatio, 4.0f);
    EXPECT_EQ(f.m_BlackClampTableSize, 8u);
    EXPECT_EQ(f.m_HSplitBlackClampTableSize, 16u);
    EXPECT_EQ(f.m_VSplitBlackClampTableSize, 24u);
    EXPECT_EQ(f.m_HSplitBlackClampTableX16Size, 16u);
    EXPECT_EQ(f.m_HAltrnBlackClampTableX16Size, 16u);
    // Only a second frame's alternating table fills the Size2 member; with a single frame it stays
    // 0.
    EXPECT_EQ(f.m_HAltrnBlackClampTableX16Size2, 0u);
    EXPECT_EQ(f.m_VSplitBlackClampTableX16Size, 24u);
    EXPECT_EQ(f.m_VAltrnBlackClampTableX16Size, 24u);
    EXPECT_EQ(f.m_LineGainTableSize, 8u);
    EXPECT_EQ(f.m_PatchVector, 6u);
    EXPECT_STREQ(f.m_SerialNumber, "SN 0042");
    EXPECT_EQ(f.m_BlackReferenceMethod, 3u);
    // The image data size is the 48 bytes of the 271 block.
    EXPECT_EQ(f.m_ImageDataSize, 48u);
}

// Only the frame tags are written, so every member listed keeps the value the file resets it to
// when its tag is missing.
TEST(CaptureFileInfo, AbsentCaptureTagsKeepTheirResetValues) {
    CaptureHarness h(&Pool());
    ASSERT_TRUE(h.OpenMemory(Frame6x4().Build().bytes));
    const CaptureFile& f = h.File();
    // These are the unsigned members whose absence reads as kAbsent.
    for (uint32_t v : {f.m_SensorPixelPitch, f.m_ProductID, f.m_HardwareConfiguration, f.m_FilterId, f.m_ProfileId,
                       f.m_ExposureProgram, f.m_LensModelID, f.m_LensMakeID, f.m_CaptureSettingHW,
                       f.m_ImageFrameTemperature, f.m_ImageFrameTempStart, f.m_BlackFrameTemperature,
                       f.m_OrientationMode, f.m_SensorOperationMode, f.m_BlackReferenceMethod})
        EXPECT_EQ(v, kAbsent);
    // These float members are reset to the all-ones pattern, which is a NaN, so only the bit
    // comparison can match it.
    for (float v : {f.m_ShutterSpeedValue, f.m_ApertureValue, f.m_FocalLength, f.m_ExposureBias, f.m_LensEPD,
                    f.m_LensFocusDistance, f.m_CameraAngle, f.m_CameraPitch, f.m_OrientationVector[0],
                    f.m_DualExposureRatio, f.m_NoiseProfileFloor, f.m_NoiseProfilePhoton, f.m_NoiseProfileFixed})
        EXPECT_EQ(Bits(v), kAbsent);
    // These members are reset to zero. m_OrientationDegrees is signed, so it is folded to 0 or 1
    // to fit this unsigned list.
    for (uint32_t v : {f.m_CaptureNumber, f.m_TimeStamp, f.m_SceneLight, f.m_BinningMode, f.m_Rating,
                       f.m_OrientationDegrees == 0 ? 0u : 1u, f.m_ImageFormat, f.m_CalibDataSize})
        EXPECT_EQ(v, 0u);
    // These two members reset to one rather than to zero or kAbsent.
    EXPECT_EQ(f.m_SubCalibrationMask, 1u);
    EXPECT_EQ(f.m_AdditionalSoftwareGain, 1.0f);
    EXPECT_EQ(f.m_GrayNormFactors[0], 0.0f);
    EXPECT_EQ(f.m_CameraName[0], '\0');
}

// Tags 256 and 533 get the same stored value, so each case checks both mappings at once. For
// example, 1 gives 90 degrees and scene light 3, 2 gives -90 and 1, and 8 gives 0 and 0, like 5.
TEST(CaptureFileInfo, OrientationAndSceneLightAreMapped) {
    const struct {
        uint32_t stored;
        int degrees;
        uint32_t scene;
    } cases[] = {{0, 0, 4}, {1, 90, 3}, {2, -90, 1}, {3, 180, 2}, {4, 0, 5}, {5, 0, 0}, {6, 0, 6}, {7, 0, 7}, {8, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        CaptureHarness h(&Pool());
        ASSERT_TRUE(h.OpenMemory(Frame6x4().Scalar(256, c.stored).Scalar(533, c.stored).Build().bytes));
        EXPECT_EQ(h.File().m_OrientationDegrees, c.degrees);
        EXPECT_EQ(h.File().m_SceneLight, c.scene);
    }
}

// Each case adds tags to a fresh 6 x 4 frame and checks a member whose value depends on another
// tag or on a second frame.
TEST(CaptureFileInfo, ValuesThatDependOnOthers) {
    struct Case {
        const char* name;
        std::function<void(XrqWriter&)> tags;
        std::function<void(const CaptureFile&)> check;
    };
    // Sensor type 19 sets a gain of 1.2 when 581 is absent, type 20 takes 581's value, and type 21
    // keeps 1.0. Binning mode 1 sets the mask to 2 unless 552 gives one. 578 and 579 fill the
    // bottom dark-current values when 597 and 598 are absent. A third argument of 1 writes into
    // the second frame: its 617 overrides the first frame's, the first frame's stays when the
    // second has none, and its 3-word 602 table gives 6 bytes.
    const Case cases[] = {
        {"sensor type 19 without 581", [](XrqWriter& w) { w.Scalar(259, 19); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_AdditionalSoftwareGain, 1.2f); }},
        {"sensor type 20 with 581", [](XrqWriter& w) { w.Scalar(259, 20).Float(581, 1.7f); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_AdditionalSoftwareGain, 1.7f); }},
        {"sensor type 21", [](XrqWriter& w) { w.Scalar(259, 21); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_AdditionalSoftwareGain, 1.0f); }},
        {"binning mode 1", [](XrqWriter& w) { w.Scalar(551, 1); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_SubCalibrationMask, 2u); }},
        {"binning mode 1 with a mask", [](XrqWriter& w) { w.Scalar(551, 1).Scalar(552, 8); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_SubCalibrationMask, 8u); }},
        {"dark current without bottom values", [](XrqWriter& w) { w.Scalar(578, 7).Scalar(579, 9); },
         [](const CaptureFile& f) {
             EXPECT_EQ(f.m_DarkCurrentFirstBottom, 7u);
             EXPECT_EQ(f.m_DarkCurrentLastBottom, 9u);
         }},
        {"dual-exposure ratio of the second frame", [](XrqWriter& w) { w.Float(617, 2.0f).Float(617, 8.0f, 1); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_DualExposureRatio, 8.0f); }},
        {"dual-exposure ratio of the first frame only", [](XrqWriter& w) { w.Float(617, 2.0f).Scalar(264, 6, 1); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_DualExposureRatio, 2.0f); }},
        {"second frame's alternating table", [](XrqWriter& w) { w.Scalar(264, 6, 1).Words16(602, {1, 2, 3}, 1); },
         [](const CaptureFile& f) { EXPECT_EQ(f.m_HAltrnBlackClampTableX16Size2, 6u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XrqWriter w = Frame6x4();
        c.tags(w);
        // A new harness per case keeps members from carrying over between cases.
        CaptureHarness h(&Pool());
        ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
        c.check(h.File());
    }
}

// The split from 548 moves only when flag 1062 is set, resolution 1056 is nonzero, and 1056, 1059
// and 1060 are all present. A split inside start 1059 to end 1060 becomes 2 x floor((split - start
// + 2r) / (2r + 2)). A split below the start or past the end becomes 0.
TEST(CaptureFileInfo, LineSkipCorrectionMovesTheSplitIntoTheCroppedLines) {
    struct Case {
        uint32_t split, flag, resolution, start, end;
        bool all;  // all of 1056, 1059, 1060 present
        uint32_t expected;
    };
    // For split 1000, r 2 and start 100: (900 + 4) / 6 = 150, times 2 = 300. In the last case r is
    // all ones and 2r + 2 exceeds 32 bits. Worked in 64 bits, (1000 + 8589934590) / 8589934592 =
    // 1, so the split is expected to be 2, which needs sums that are not cut to 32 bits.
    const Case cases[] = {
        {1000, 1, 2, 100, 2000, true, 2 * ((1000 - 100 + 4) / 6)},  // 2 x floor(904 / 6) = 300
        {1000, 1, 1, 1000, 1000, true, 2 * ((0 + 2) / 4)},          // on the crop's edge: 0
        {99, 1, 2, 100, 2000, true, 0},                              // outside the crop
        {2001, 1, 2, 100, 2000, true, 0},
        {1000, 0, 2, 100, 2000, true, 1000},                         // flag clear
        {1000, 1, 0, 100, 2000, true, 1000},                         // no resolution
        {1000, 1, 2, 100, 2000, false, 1000},                        // a tag missing
        {1000, 1, 0xFFFFFFFF, 0, 2000, true, 2 * ((1000 + 2 * 0xFFFFFFFFull) / (2 * 0xFFFFFFFFull + 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.split << " " << c.resolution << " " << c.start << ".." << c.end);
        XrqWriter w = Frame6x4();
        // Flag, resolution and start are always written, even when zero; only 1060 is left out,
        // for the case with a missing tag.
        w.Scalar(548, c.split).Scalar(1062, c.flag).Scalar(1056, c.resolution).Scalar(1059, c.start);
        if (c.all) w.Scalar(1060, c.end);
        CaptureHarness h(&Pool());
        ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
        EXPECT_EQ(h.File().m_VerticalSplitPos, c.expected);
    }
}

TEST(CaptureFileInfo, CompressModeKeepsTheCodecsModesOnly) {
    // CompressMode returns each listed mode unchanged and gives 0 for every other value tried,
    // including 4, 10 and all ones.
    for (unsigned mode : {3u, 5u, 6u, 7u, 8u, 9u, 11u, 12u}) EXPECT_EQ(CaptureFile::CompressMode(mode), mode);
    for (unsigned other : {0u, 1u, 2u, 4u, 10u, 13u, 20u, 0xFFFFFFFFu}) EXPECT_EQ(CaptureFile::CompressMode(other), 0u);
}

// ---------------------------------------------------------------- EXIF and TIFF

TiffIfd ExifWith(std::function<void(TiffIfd&)> fields) {
    // Builds an EXIF directory by letting the caller add its fields.
    TiffIfd exif;
    fields(exif);
    return exif;
}

std::vector<uint8_t> PlainTiffWithExif(TiffIfd exif, uint32_t width = 100, uint32_t height = 50) {
    TiffIfd ifd;
    // The image is a single strip of 16-bit, one-sample pixels, 2 bytes per pixel, with the EXIF
    // directory attached.
    ifd.Image(0, width, height, 16, 1, 1).Strips({std::vector<uint8_t>(2 * width * height, 0)}, height).Exif(exif);
    return TiffWriter(false).Write({ifd});
}

// EXIF fields of a plain TIFF fill the capture members. DateTimeOriginal (36867) becomes seconds
// since 1970, read as UTC, and the image unique id (42016) supplies capture number, product and
// hardware configuration.
TEST(CaptureFileInfo, ExifValuesOfTiffFiles) {
    TiffIfd exif = ExifWith([](TiffIfd& e) {
        e.Ascii(36867, "2021:03:04 05:06:07");
        e.Ascii(42016, "E0580000ABCD000123XXXXXXXX00002A");
        // Pixel dimensions 80 x 40 become the active size directly, rather than the frame minus
        // its border as in the next-but-one test.
        e.Long(40962, {80}).Short(40963, {40}).Short(18246, {4}).Short(34850, {3}).Short(34855, {800});
        // 41495 valued 104 shows up as binning mode 1, and 41987 valued 1 as scene light 1.
        e.Short(41495, {104}).Short(41987, {1});
    });
    CaptureHarness h(&Pool());
    ASSERT_TRUE(Open(h, PlainTiffWithExif(exif)));
    const CaptureFile& f = h.File();
    EXPECT_EQ(f.m_ContainerKind, kContainerTiff);
    EXPECT_EQ(f.m_TimeStamp, 1614834367u);  // 2021-03-04 05:06:07 UTC
    EXPECT_EQ(f.m_CaptureNumber, 0x2Au);
    EXPECT_EQ(f.m_ProductID, 0xABCDu);
    EXPECT_EQ(f.m_HardwareConfiguration, 0x123u);
    EXPECT_EQ(f.m_ActiveWidth, 80u);
    EXPECT_EQ(f.m_ActiveHeight, 40u);
    EXPECT_EQ(f.m_Rating, 4u);
    EXPECT_EQ(f.m_ExposureProgram, 3u);
    EXPECT_EQ(f.m_CameraCaptureISO, 800u);
    EXPECT_EQ(f.m_BinningMode, 1u);
    EXPECT_EQ(f.m_SceneLight, 1u);  // white balance as stored
}

// Each case writes one unique id or date at the edge of the accepted form. Members the case does
// not fill keep their reset values: 0 for time stamp and capture number, kAbsent for product and
// hardware.
TEST(CaptureFileInfo, UniqueIdAndDateAreTakenOnlyInTheirExactForm) {
    struct Case {
        const char* name;
        std::function<void(TiffIfd&)> fields;
        uint32_t timeStamp, captureNumber, productId, hardware;
    };
    // A zero capture number is stored as kAbsent while product 7 and hardware 9 are still taken. A
    // zero product leaves product and hardware unset but keeps capture number 5. An id whose first
    // six characters differ, or one 31 characters long, gives nothing. A date before 2000 is still
    // converted (946684799 is 1999-12-31 23:59:59 UTC); an unterminated or one-character-short
    // date leaves the time stamp 0.
    const Case cases[] = {
        {"capture number 0", [](TiffIfd& e) { e.Ascii(42016, "E05800000007000009XXXXXXXX000000"); }, 0, kAbsent, 7, 9},
        {"product 0 keeps the product", [](TiffIfd& e) { e.Ascii(42016, "E05800000000000009XXXXXXXX000005"); }, 0, 5,
         kAbsent, kAbsent},
        {"another maker", [](TiffIfd& e) { e.Ascii(42016, "E05801000007000009XXXXXXXX000005"); }, 0, 0, kAbsent,
         kAbsent},
        {"unique id one character short", [](TiffIfd& e) { e.Ascii(42016, "E05800000007000009XXXXXXXX00005"); }, 0, 0,
         kAbsent, kAbsent},
        {"date before 2000", [](TiffIfd& e) { e.Ascii(36867, "1999:12:31 23:59:59"); }, 946684799, 0, kAbsent,
         kAbsent},
        {"date without its terminator", [](TiffIfd& e) { e.Undefined(36867, {'2', '0', '2', '1'}); }, 0, 0, kAbsent,
         kAbsent},
        {"date one character short", [](TiffIfd& e) { e.Ascii(36867, "2021:03:04 05:06:0"); }, 0, 0, kAbsent,
         kAbsent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureHarness h(&Pool());
        ASSERT_TRUE(Open(h, PlainTiffWithExif(ExifWith(c.fields))));
        EXPECT_EQ(h.File().m_TimeStamp, c.timeStamp);
        EXPECT_EQ(h.File().m_CaptureNumber, c.captureNumber);
        EXPECT_EQ(h.File().m_ProductID, c.productId);
        EXPECT_EQ(h.File().m_HardwareConfiguration, c.hardware);
    }
}

// Without EXIF sizes, the active area is the frame minus 12 columns and 11 rows, stopping at 0
// instead of wrapping. So 100 x 50 gives 88 x 39, 13 x 12 gives 1 x 1, and 12 x 11 and 5 x 3 both
// give 0 x 0.
TEST(CaptureFileInfo, PlainTiffActiveAreaLeavesTheBorderAndStopsAtZero) {
    const struct {
        uint32_t width, height, activeWidth, activeHeight;
    } cases[] = {{100, 50, 88, 39}, {13, 12, 1, 1}, {12, 11, 0, 0}, {5, 3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TiffIfd ifd;
        ifd.Image(0, c.width, c.height, 16, 1, 1).Strips({std::vector<uint8_t>(2 * c.width * c.height, 0)}, c.height);
        CaptureHarness h(&Pool());
        ASSERT_TRUE(Open(h, TiffWriter(false).Write({ifd})));
        EXPECT_EQ(h.File().m_ActiveWidth, c.activeWidth);
        EXPECT_EQ(h.File().m_ActiveHeight, c.activeHeight);
    }
}

TEST(CaptureFileInfo, ActiveAreasAreFittedToTheFrameOrRefused) {
    // A 16 x 8 frame. An area that starts outside it, or that the file
    // states to be empty, refuses the capture; one that reaches past it is
    // cut to it, with one line saying so.
    auto xrq = [](std::function<void(XrqWriter&)> tags) {
        // Each capture is 16 x 8 with 2 bytes per sample (256 bytes), followed by the case's own
        // tags.
        XrqWriter w;
        w.Scalar(264, 16).Scalar(265, 8).Block(271, 2, std::vector<uint8_t>(2 * 16 * 8, 0));
        tags(w);
        return w.Build().bytes;
    };
    // Tags 266 to 269 hold left, top, width and height, as the first test's expectations show.
    auto area = [&](uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
        return xrq([=](XrqWriter& w) { w.Scalar(266, left).Scalar(267, top).Scalar(268, width).Scalar(269, height); });
    };
    auto plainTiff = [](std::function<void(TiffIfd&)> exifFields) {
        TiffIfd exif;
        exifFields(exif);
        TiffIfd ifd;
        ifd.Image(0, 16, 8, 16, 1, 1).Strips({std::vector<uint8_t>(2 * 16 * 8, 0)}, 8).Exif(exif);
        return TiffWriter(false).Write({ifd});
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;
        unsigned left, top, width, height;
        const char* printed;  // standard output of the open
        const char* logged;   // the error logged when refused
    };
    // 2^30 + 96 is printed as 1073741920. With left 3 and top 2, all-ones sizes are cut to 16 - 3
    // = 13 and 8 - 2 = 6, so the sum of left and width must not wrap. For the plain TIFF, a height
    // of 8 - 11 stops at 0 and still opens, but a height of 0 stated in 40963 refuses the open.
    // Its width, 16 - 12 = 4, appears in the message.
    const Case cases[] = {
        {"width of 2^30 + 96", area(0, 0, 0x40000060, 8), true, 0, 0, 16, 8,
         "Active area 1073741920 x 8 at 0, 0 reaches past the 16 x 8 frame: cut to 16 x 8\n", nullptr},
        {"width and height all ones", area(3, 2, 0xFFFFFFFF, 0xFFFFFFFF), true, 3, 2, 13, 6,
         "Active area 4294967295 x 4294967295 at 3, 2 reaches past the 16 x 8 frame: cut to 13 x 6\n", nullptr},
        {"one column too wide", area(1, 0, 16, 8), true, 1, 0, 15, 8,
         "Active area 16 x 8 at 1, 0 reaches past the 16 x 8 frame: cut to 15 x 8\n", nullptr},
        {"filling the frame exactly", area(2, 1, 14, 7), true, 2, 1, 14, 7, "", nullptr},
        {"no area given", xrq([](XrqWriter&) {}), true, 0, 0, 0, 0, "", nullptr},
        {"left on the right edge", area(16, 0, 4, 8), false, 0, 0, 0, 0, "",
         "Active area 4 x 8 at 16, 0 does not fit the 16 x 8 frame\n"},
        {"top far below the frame", area(0, 0xFFFFFFF0, 16, 8), false, 0, 0, 0, 0, "",
         "Active area 16 x 8 at 0, 4294967280 does not fit the 16 x 8 frame\n"},
        {"width given as 0", area(0, 0, 0, 8), false, 0, 0, 0, 0, "",
         "Active area 0 x 8 at 0, 0 does not fit the 16 x 8 frame\n"},
        {"height given as 0", area(0, 0, 16, 0), false, 0, 0, 0, 0, "",
         "Active area 16 x 0 at 0, 0 does not fit the 16 x 8 frame\n"},
        {"plain TIFF with a pixel width past the frame", plainTiff([](TiffIfd& e) { e.Long(40962, {100}); }), true,
         0, 0, 16, 0, "Tiff: 16  8\nActive area 100 x 0 at 0, 0 reaches past the 16 x 8 frame: cut to 16 x 0\n",
         nullptr},
        {"plain TIFF with a pixel height of 0", plainTiff([](TiffIfd& e) { e.Long(40963, {0}); }), false, 0, 0, 0, 0,
         "Tiff: 16  8\n", "Active area 4 x 0 at 0, 0 does not fit the 16 x 8 frame\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is set up before the open, so a refused capture's error line is in what Drain
        // returns.
        CaptureLog log;
        CaptureHarness h(&Pool());
        // This catches only what OpenMemory prints; Finish returns it for comparison.
        StdoutCapture printed;
        const bool opened = h.OpenMemory(c.bytes);
        EXPECT_EQ(printed.Finish(), c.printed);
        EXPECT_EQ(opened, c.opens);
        const std::string logged = log.Drain();
        // The error is searched for with its "Error: " prefix because other lines may surround it.
        // A refused open must leave the frame width at 0.
        if (!c.opens) {
            EXPECT_NE(logged.find(std::string("Error: ") + c.logged), std::string::npos) << logged;
            EXPECT_EQ(h.File().m_FrameWidth, 0u);
            continue;
        }
        const CaptureFile& f = h.File();
        EXPECT_EQ(f.m_ActiveLeft, c.left);
        EXPECT_EQ(f.m_ActiveTop, c.top);
        EXPECT_EQ(f.m_ActiveWidth, c.width);
        EXPECT_EQ(f.m_ActiveHeight, c.height);
    }
}

// Capture tags in the MakerNote make the file kContainerTiffCapture, and where both give a value
// the capture tag wins. Time stamp 274 replaces the EXIF date, 261 gives ISO 200 over 800, and 268
// gives width 5 over 3. Values only EXIF has, height 4 and rating 2, stay.
TEST(CaptureFileInfo, CaptureTagsOfATiffReplaceItsExifValues) {
    XrqWriter w = Frame6x4();
    w.Scalar(274, 0x12345678).Scalar(261, 200).Scalar(268, 5);
    TiffIfd exif = ExifWith([&](TiffIfd& e) {
        e.MakerNote(w.Build().bytes).Ascii(36867, "2021:03:04 05:06:07").Short(34855, {800}).Short(18246, {2});
        e.Long(40962, {3}).Long(40963, {4});
    });
    TiffIfd ifd;
    // The image is 4 x 2 with three 8-bit samples (24 bytes); the preview dimensions checked below
    // come from it.
    ifd.Image(0, 4, 2, 8, 3, 2).Strips({std::vector<uint8_t>(24, 0x40)}, 2).Exif(exif);
    CaptureHarness h(&Pool());
    ASSERT_TRUE(Open(h, TiffWriter(false).Write({ifd})));
    const CaptureFile& f = h.File();
    ASSERT_EQ(f.m_ContainerKind, kContainerTiffCapture);
    EXPECT_EQ(f.m_TimeStamp, 0x12345678u);
    EXPECT_EQ(f.m_CameraCaptureISO, 200u);
    EXPECT_EQ(f.m_ActiveWidth, 5u);   // capture tag 268
    EXPECT_EQ(f.m_ActiveHeight, 4u);  // EXIF, no capture tag 269
    EXPECT_EQ(f.m_Rating, 2u);
    EXPECT_EQ(f.m_PreviewWidth, 4u);
    EXPECT_EQ(f.m_PreviewHeight, 2u);
}

TEST(CaptureFileInfo, DngImageDescription) {
    struct Case {
        const char* name;
        std::function<void(TiffIfd&)> fields;
        unsigned left, top, width, height;
        float gray[3];
        unsigned format;
    };
    // The four ActiveArea values are read as top, left, bottom, right. So (10, 20, 30, 40) gives
    // left 20, top 10 and size 20 x 20, and an area reaching past the 64 x 48 image is ignored.
    // AsShotNeutral values are inverted: 1/2, 1, 3/4 give 2, 1, 4/3. Two values leave all factors
    // at 1, and a zero value leaves its channel at 1. Compression 7 sets format 20.
    const Case cases[] = {
        {"active area and neutral",
         [](TiffIfd& d) { d.ActiveArea(10, 20, 30, 40, true).AsShotNeutral({{1, 2}, {1, 1}, {3, 4}}); }, 20, 10, 20,
         20, {2.0f, 1.0f, 4.0f / 3.0f}, 0},
        {"no active area, neutral of two values", [](TiffIfd& d) { d.AsShotNeutral({{1, 2}, {1, 1}}); }, 0, 0, 64,
         48, {1, 1, 1}, 0},
        {"neutral with a zero", [](TiffIfd& d) { d.AsShotNeutral({{0, 2}, {1, 1}, {1, 2}}); }, 0, 0, 64, 48,
         {1, 1, 2}, 0},
        {"active area outside the image", [](TiffIfd& d) { d.ActiveArea(10, 20, 30, 400); }, 0, 0, 64, 48, {1, 1, 1},
         0},
        {"lossless-JPEG compression", [](TiffIfd& d) { d.Short(kTagCompression, {7}); }, 0, 0, 64, 48, {1, 1, 1}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffIfd dng;
        // DngVersion marks this 64 x 48 16-bit image as a DNG.
        dng.Image(0, 64, 48, 16, 1, 32803).Strips({std::vector<uint8_t>(2 * 64 * 48, 0)}, 48).DngVersion();
        c.fields(dng);
        CaptureHarness h(&Pool());
        ASSERT_TRUE(Open(h, TiffWriter(true).Write({dng})));
        const CaptureFile& f = h.File();
        ASSERT_EQ(f.m_ContainerKind, kContainerDNG);
        EXPECT_EQ(f.m_ActiveLeft, c.left);
        EXPECT_EQ(f.m_ActiveTop, c.top);
        EXPECT_EQ(f.m_ActiveWidth, c.width);
        EXPECT_EQ(f.m_ActiveHeight, c.height);
        // EXPECT_FLOAT_EQ is used because 4/3 is not exact in a float.
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(f.m_GrayNormFactors[i], c.gray[i]);
        EXPECT_EQ(f.m_ImageFormat, c.format);
    }
}

// ---------------------------------------------------------------- tag queries

TEST(CaptureFileTags, CaptureTagsArePresentedAsTiffEntries) {
    // GetCaptureTag returns a tag's size in bytes and shows it as a TIFF entry type: 11 for a
    // float, 2 for text, 4 for integers and time stamps, and 7 otherwise. It fills value only for
    // 4-byte entries.
    XrqWriter w = Frame6x4();
    w.Float(1025, 5.6f).Text(1040, "Back", 40).Scalar(274, 99).Words32(540, {0, 1, 2, 3}).Raw(9999, 4, 4, 17);
    // The count is in the entry's own elements, whatever type it is shown as.
    w.Block(262, 4, std::vector<uint8_t>(16, 1)).Block(1353, 2, std::vector<uint8_t>(6, 2));
    // A block with element size 0 still reports its 8 bytes, but with count 0.
    w.Block(9998, 0, std::vector<uint8_t>(8, 3));
    CaptureHarness h(&Pool());
    ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
    CaptureFile& f = h.File();
    struct Case {
        unsigned short tag;
        unsigned size;
        unsigned short type;
        unsigned count;
        bool hasValue;
        unsigned value;
    };
    const Case cases[] = {
        {1025, 4, 11, 1, true, Bits(5.6f)},  // float
        {1040, 40, 2, 40, false, 0},         // string: no value
        {274, 4, 4, 1, true, 99},            // time stamp
        {264, 4, 4, 1, true, 6},             // integer
        {540, 16, 7, 4, false, 0},           // binary of four 32-bit words
        {9999, 4, 7, 1, true, 17},           // no kind, one 32-bit element
        {262, 16, 7, 4, false, 0},           // 16 bytes in elements of 4
        {1353, 6, 7, 3, false, 0},           // 6 bytes in elements of 2
        {9998, 8, 7, 0, false, 0},           // element size 0: no count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        unsigned short type = 0;
        // value is preset to a pattern so that entries which do not fill it can be seen to leave
        // it untouched.
        unsigned count = 0, value = 0xCCCCCCCC;
        EXPECT_EQ(f.GetCaptureTag(c.tag, &type, &count, &value), c.size);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(value, c.hasValue ? c.value : 0xCCCCCCCCu);
    }
    // An absent tag returns 0, and null type, count and value pointers are accepted.
    EXPECT_EQ(f.GetCaptureTag(1041, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(f.GetCaptureTag(1040, nullptr, nullptr, nullptr), 40u);

    char name[48] = {};
    // A 39-byte buffer is too small for the 40-byte text, so the call fails and writes nothing
    // into name.
    EXPECT_FALSE(f.GetCaptureTagData(1040, name, 39));
    EXPECT_EQ(name[0], '\0');
    EXPECT_TRUE(f.GetCaptureTagData(1040, name, sizeof name));
    EXPECT_STREQ(name, "Back");
    EXPECT_FALSE(f.GetCaptureTagData(1041, name, sizeof name));
    // Tag ids come back in written order, frame tags first. A capture file lists no EXIF ids.
    EXPECT_EQ(f.GetCaptureTagIds(), (std::vector<unsigned>{264, 265, 271, 1025, 1040, 274, 540, 9999, 262, 1353, 9998}));
    EXPECT_TRUE(f.GetExifTagIds().empty());
}

TEST(CaptureFileTags, TiffTagsAreFoundInTheFullImageFirst) {
    TiffIfd full;
    full.Image(0, 8, 4, 16, 1, 1).Strips({std::vector<uint8_t>(64, 0)}, 4).Ascii(305, "full image");
    full.Rational(282, {{300, 1}});
    TiffIfd preview;
    // The preview is the main directory, with the full image in its SubIFD. Queries look in the
    // full image first, so 305 gives "full image": 10 characters and its zero, 11 bytes.
    preview.Image(0, 4, 2, 8, 3, 2).Strips({std::vector<uint8_t>(24, 0)}, 2).Ascii(305, "preview").SubIfds({full});
    CaptureHarness h(&Pool());
    ASSERT_TRUE(Open(h, TiffWriter(true).Write({preview})));
    CaptureFile& f = h.File();
    unsigned short type = 0;
    unsigned count = 0, value = 0;
    EXPECT_EQ(f.GetTiffTag(305, &type, &count, &value), 11u);
    EXPECT_EQ(type, 2);
    char text[16] = {};
    EXPECT_TRUE(f.GetTiffTagData(305, text, sizeof text));
    EXPECT_STREQ(text, "full image");
    // The rational 282 is 8 bytes, numerator then denominator.
    EXPECT_EQ(f.GetTiffTag(282, nullptr, nullptr, nullptr), 8u);
    uint32_t rational[2] = {};
    EXPECT_TRUE(f.GetTiffTagData(282, rational, sizeof rational));
    EXPECT_EQ(rational[0], 300u);
    EXPECT_EQ(rational[1], 1u);
    EXPECT_EQ(f.GetTiffTag(999, &type, &count, &value), 0u);

    // Unlike GetCaptureTagData, which returns false for a missing tag, GetTiffTagData throws
    // runtime_error with these messages for a null buffer, a missing tag and a buffer smaller than
    // the data.
    const struct {
        unsigned short tag;
        void* buffer;
        unsigned size;
        const char* message;
    } failures[] = {
        {282, nullptr, 8, "Provided buffer pointer is NULL"},
        {999, text, 8, "Failed to find the tag (999)"},
        {282, rational, 4, "Provided buffer is not large enough! Req: 8, provided: 4"},
    };
    for (const auto& c : failures) {
        try {
            f.GetTiffTagData(c.tag, c.buffer, c.size);
            // Reaching this line means no exception was thrown, which the case counts as a
            // failure.
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // EXIF ids list directory entries as read, starting with the preview's.
    const std::vector<unsigned> ids = f.GetExifTagIds();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 254u);  // the preview's entries come first, as read
}

// Copies of one image share its reader, so tag queries arrive from several
// threads at once. Make is only in the preview's directory and 999 nowhere:
// both are looked up past the full image, through the reader's search.
TEST(CaptureFileTags, TwoThreadsQueryingOneFileAtOnceGetEveryAnswerRight) {
    TiffIfd full;
    full.Image(0, 8, 4, 16, 1, 1).Strips({std::vector<uint8_t>(64, 0)}, 4).Ascii(305, "full image");
    TiffIfd preview;
    preview.Image(0, 4, 2, 8, 3, 2).Strips({std::vector<uint8_t>(24, 0)}, 2).Ascii(271, "Maker").SubIfds({full});
    // No pool is given; the two threads here are the test's own.
    CaptureHarness h(nullptr);
    ASSERT_TRUE(Open(h, TiffWriter(false).Write({preview})));
    CaptureFile& f = h.File();
    // Both threads add to wrong, so it is atomic.
    std::atomic<int> wrong{0};
    auto queries = [&] {
        // Each thread runs 300 rounds, so the two sets of queries have many chances to overlap.
        for (int round = 0; round < 300; ++round) {
            unsigned short type = 0;
            unsigned count = 0, value = 0;
            char text[16] = {};
            // "Maker" and its terminating zero: 6 ASCII elements.
            const bool ok = f.GetTiffTag(271, &type, &count, &value) == 6u && type == 2 && count == 6u &&
                            f.GetTiffTag(999, &type, &count, &value) == 0u &&
                            f.GetTiffTag(305, nullptr, nullptr, nullptr) == 11u &&
                            f.GetTiffTagData(271, text, sizeof text) && std::string(text) == "Maker";
            if (!ok) ++wrong;
        }
    };
    // The second thread starts before the main thread runs the same queries. It is joined before
    // wrong is read.
    std::thread other(queries);
    queries();
    other.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---------------------------------------------------------------- stored data

TEST(CaptureFileData, CalibrationBlocksAndTagDataOfCaptureFiles) {
    std::vector<uint8_t> calib(30);
    // The byte values i * 3 are all distinct, so bytes read from the wrong place would show.
    for (size_t i = 0; i < calib.size(); ++i) calib[i] = static_cast<uint8_t>(i * 3);
    XrqWriter w = Frame6x4();
    w.Bytes(272, calib).Bytes(588, {9, 8, 7}).Text(1042, "Lens", 40);
    const XrqFile xrq = w.Build();
    // The same capture wrapped in a package must read exactly as the bare file does.
    const std::vector<uint8_t> package = MakePackage(xrq.bytes);
    for (bool packaged : {false, true}) {
        SCOPED_TRACE(packaged ? "package" : "file");
        CaptureHarness h(&Pool());
        ASSERT_TRUE(h.OpenMemory(packaged ? package : xrq.bytes));
        CaptureFile& f = h.File();
        std::vector<uint8_t> buffer(30);
        // The buffer receives the 30 bytes stored under 272; a null buffer is refused.
        ASSERT_TRUE(f.ReadCalibrationData(buffer.data()));
        EXPECT_EQ(buffer, calib);
        EXPECT_FALSE(f.ReadCalibrationData(nullptr));
        std::vector<uint8_t> extra(3);
        ASSERT_TRUE(f.ReadAdditionalCalibrationData(extra.data()));
        EXPECT_EQ(extra, (std::vector<uint8_t>{9, 8, 7}));
        std::vector<uint8_t> lens(40);
        // The function returns the number of bytes copied: 40 here, and 0 for a 39-byte buffer or
        // a missing tag.
        EXPECT_EQ(f.ReadCaptureFormatTagData(1042, lens.data(), 40), 40u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(lens.data())), "Lens");
        EXPECT_EQ(f.ReadCaptureFormatTagData(1042, lens.data(), 39), 0u);
        EXPECT_EQ(f.ReadCaptureFormatTagData(1043, lens.data(), 40), 0u);
        const unsigned base = f.m_CaptureFormat[0]->GetCaptureBase();
        // The offset is the capture base plus the value stored for 272. Index 3 picks 272 as the
        // fourth tag written into frame 0, after 264, 265 and 271.
        EXPECT_EQ(f.GetCalibrationDataOffset(), base + xrq.valueWords[0][3]);
    }
    CaptureHarness tiff(&Pool());
    TiffIfd ifd;
    ifd.Image(0, 4, 4, 16, 1, 1).Strips({std::vector<uint8_t>(32, 5)}, 4);
    ASSERT_TRUE(Open(tiff, TiffWriter(false).Write({ifd})));
    std::vector<uint8_t> buffer(30);
    // A plain TIFF has no calibration block: reading fails and the offset is 0.
    EXPECT_FALSE(tiff.File().ReadCalibrationData(buffer.data()));
    EXPECT_EQ(tiff.File().GetCalibrationDataOffset(), 0u);
}

TEST(CaptureFileData, StoredImageDataOfEveryKind) {
    const std::vector<uint16_t> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TiffIfd ifd;
    ifd.Image(0, 4, 3, 16, 1, 1).Strips({Samples16(samples, false)}, 3);
    TiffLayout layout;
    // layout records where the writer placed the strip data; that position is the expected image
    // offset.
    const std::vector<uint8_t> tiff = TiffWriter(false).Write({ifd}, &layout);
    XrqWriter dual;
    // One 271 block of 24 samples serves both 4 x 3 frames. The second frame adds only its width
    // and height.
    dual.Scalar(264, 4).Scalar(265, 3).Block(271, 2, Samples16(std::vector<uint16_t>(24, 7), false));
    dual.Scalar(264, 4, 1).Scalar(265, 3, 1);
    const XrqFile dualFile = dual.Build();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        unsigned offset;
        std::vector<uint16_t> data;
    };
    // Headerless data starts at offset 4, a plain TIFF at its strip, and the dual capture at the
    // value of 271, the third tag written.
    const Case cases[] = {
        {"headerless", MakeHeaderless(4, 3, samples), 4, samples},
        {"plain TIFF", tiff, layout.ifds[0].stripData, samples},
        {"both frames of a capture file", dualFile.bytes, dualFile.valueWords[0][2], std::vector<uint16_t>(24, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureHarness h(&Pool());
        ASSERT_TRUE(Open(h, c.bytes));
        CaptureFile& f = h.File();
        EXPECT_EQ(f.GetImageDataOffset(), c.offset);
        ASSERT_TRUE(f.GoToFrameStart());
        EXPECT_EQ(h.Source().GetPosition(), c.offset);
        // The stored size is 2 bytes per sample; for the dual capture that is 48, covering both
        // frames.
        ASSERT_EQ(f.m_ImageDataSize, 2 * c.data.size());
        // Two extra words preset to 0xAAAA reveal any read past m_ImageDataSize.
        std::vector<uint16_t> data(c.data.size() + 2, 0xAAAA);
        ASSERT_TRUE(f.ReadCompressedData(reinterpret_cast<unsigned*>(data.data())));
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), data.begin()));
        EXPECT_EQ(data.back(), 0xAAAA);
    }
}

// ---------------------------------------------------------------- clamp and gain tables

TEST(CaptureFileData, CombinedClampTableJoinsTheTablesOfItsKind) {
    const std::vector<uint16_t> h602 = {1, 2, 3, 4, 5, 6, 7, 8}, v618 = {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const std::vector<uint16_t> second602 = {21, 22, 23, 24, 25, 26, 27, 28};
    XrqWriter w = Frame6x4();
    // The first frame holds an 8-word 602 and a 12-word 618; the second frame holds an 8-word 602.
    w.Words16(602, h602).Words16(618, v618).Scalar(264, 6, 1).Words16(602, second602, 1);
    CaptureHarness h(&Pool());
    ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
    CaptureFile& f = h.File();
    unsigned kind = 0;
    // This combination gives kind 7, and the size is in bytes: 2 x (8 + 12 + 8) = 56.
    const unsigned size = f.GetCombinedClampTableSize(kind);
    EXPECT_EQ(kind, 7u);
    ASSERT_EQ(size, 2u * (8 + 12 + 8));
    std::vector<short> table(size / 2);
    // The combined table is joined as the first frame's 602, then its 618, then the second frame's
    // 602.
    ASSERT_TRUE(f.GetClampTable(table.data(), size, kind));
    std::vector<short> expected(h602.begin(), h602.end());
    expected.insert(expected.end(), v618.begin(), v618.end());
    expected.insert(expected.end(), second602.begin(), second602.end());
    EXPECT_EQ(table, expected);
    // A buffer 2 bytes short is refused.
    EXPECT_FALSE(f.GetClampTable(table.data(), size - 2, kind));
}

TEST(CaptureFileData, ClampAndGainTablesThatDoNotFitTheFrameAreRefused) {
    XrqWriter w = Frame6x4(true);
    // 547 alone gives kind 2. Neither its 6 words nor the 5 gains fit the frame's 4 rows.
    w.Words16(547, {1, 2, 3, 4, 5, 6}).Words16(608, {16384, 16385, 16386, 16387, 16388});
    CaptureHarness h(&Pool());
    ASSERT_TRUE(h.OpenMemory(w.Build().bytes));
    CaptureFile& f = h.File();
    unsigned kind = 0;
    const unsigned size = f.GetCombinedClampTableSize(kind);
    ASSERT_EQ(kind, 2u);
    std::vector<short> table(size / 2);
    EXPECT_FALSE(f.GetClampTable(table.data(), size, kind));  // 3 rows for a frame of 4
    std::vector<unsigned short> gains(5);
    EXPECT_FALSE(f.GetLineGainTable(gains.data(), 10));      // 5 gains for 4 rows

    XrqWriter good = Frame6x4(true);
    good.Words16(608, {16384, 16385, 16386, 8192});
    // Opening a second capture on the same harness replaces the first.
    ASSERT_TRUE(h.OpenMemory(good.Build().bytes));
    kind = 0;
    // With no clamp tables, the size and kind are both 0.
    EXPECT_EQ(h.File().GetCombinedClampTableSize(kind), 0u);
    EXPECT_EQ(kind, 0u);
    // Four gains need 8 bytes, so 6 is refused and 8 succeeds.
    EXPECT_FALSE(h.File().GetLineGainTable(gains.data(), 6));
    ASSERT_TRUE(h.File().GetLineGainTable(gains.data(), 8));
    EXPECT_EQ(std::vector<unsigned short>(gains.begin(), gains.begin() + 4),
              (std::vector<unsigned short>{16384, 16385, 16386, 8192}));
}

// ---------------------------------------------------------------- preview

TEST(CaptureFileData, PreviewOfTiffFiles) {
    std::vector<uint8_t> pixels(4 * 2 * 3);
    // The pixel values 10 upward are distinct, so misplaced bytes would show.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(10 + i);
    TiffIfd full;
    full.Image(0, 8, 4, 16, 1, 1).Strips({std::vector<uint8_t>(64, 0)}, 4);
    TiffIfd preview;
    // The preview is a 4 x 2 image with three 8-bit samples, and the full 8 x 4 image sits in its
    // SubIFD.
    preview.Image(0, 4, 2, 8, 3, 2).Strips({pixels}, 2).SubIfds({full});
    CaptureHarness h(&Pool());
    ASSERT_TRUE(Open(h, TiffWriter(false).Write({preview})));
    CaptureFile& f = h.File();
    ASSERT_EQ(f.m_ContainerKind, kContainerTiff);
    // The frame is the full image (width 8), not the preview.
    EXPECT_EQ(f.m_FrameWidth, 8u);
    unsigned width = 0, height = 0;
    f.GetPreviewDimensions(&width, &height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    std::vector<uint8_t> out(pixels.size() + 4, 0);
    ASSERT_TRUE(f.ReadCapturePreview(reinterpret_cast<unsigned*>(out.data()), 4, 2));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin()));
    std::fill(out.begin(), out.end(), 0);
    // Passing 0 x 0 reads at the stored preview size.
    ASSERT_TRUE(f.ReadCapturePreview(reinterpret_cast<unsigned*>(out.data()), 0, 0));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin()));
    // A size other than the stored one is refused, and so is a null buffer.
    EXPECT_FALSE(f.ReadCapturePreview(reinterpret_cast<unsigned*>(out.data()), 4, 3));
    EXPECT_FALSE(f.ReadCapturePreview(nullptr, 4, 2));
    std::fill(out.begin(), out.end(), 0);
    // ReadPreview takes no size and returns the same bytes.
    ASSERT_TRUE(f.ReadPreview(out.data()));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin()));
    // A preview size that the file cannot hold is refused, not read past.
    f.SetPreviewDimensions(400, 300, 2);
    EXPECT_FALSE(f.ReadPreview(out.data()));
    EXPECT_FALSE(f.ReadCapturePreview(reinterpret_cast<unsigned*>(out.data()), 0, 0));
}

}  // namespace
