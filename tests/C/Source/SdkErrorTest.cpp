// The per-thread latest-error record: formatting and the 255-character cut,
// per-thread isolation, persistence across later successes, the fixed error
// numbers and every message text the library records.
#include "C/Source/SdkError.h"

#include <barrier>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/ErrorCodesMessages.h"

using namespace Nv::OstrelC;
namespace Text = Nv::OstrelC::ErrorText;

namespace {

// Runs f on a fresh thread and waits for it.
void OnNewThread(const std::function<void()>& f)
{
    // Each call gets a thread with no record yet, because error records are kept per thread.
    std::thread t(f);
    // Joining before returning lets the checks inside f finish within the calling test, before the
    // next statement runs.
    t.join();
}

// A core-style function: records and returns a code on failure, returns 0
// and records nothing on success.
ErrorCode Divide(int a, int b, int& out)
{
    // The macro records the code, the unit, the line and the formatted text, and returns the code,
    // so the failure path is a single statement.
    if (b == 0)
        return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, ErrorUnit::kCCaptureImage, "cannot divide %d by zero", a);
    // The success path never touches the record; LaterSuccessDoesNotClearTheRecord relies on this.
    out = a / b;
    return ErrorCode::Success;
}

// Builds a string of n letters cycling a to z, for example Pattern(28) is the alphabet followed by
// "ab". The letters make the expected cut text easy to rebuild, and because they hold no '%', the
// string can serve directly as a format.
std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>('a' + i % 26));
    return s;
}

} // namespace

// A thread that never recorded anything reads code 0, empty text, a null unit and line -1, the
// same values as the NoError constant.
TEST(SdkErrorTest, ThreadThatNeverFailedReadsNoError)
{
    OnNewThread([] {
        EXPECT_EQ(LatestErrorCode(), 0);
        EXPECT_STREQ(LatestErrorDescription(), "");
        EXPECT_EQ(SdkError::Latest().GetFile(), nullptr);
        EXPECT_EQ(SdkError::Latest().GetLine(), -1);
    });
    EXPECT_EQ(SdkError::NoError.GetCode(), 0);
    EXPECT_EQ(SdkError::NoError.GetText(), "");
    EXPECT_EQ(SdkError::NoError.GetFile(), nullptr);
    EXPECT_EQ(SdkError::NoError.GetLine(), -1);
}

TEST(SdkErrorTest, RecordsCodeMessageUnitAndLine)
{
    OnNewThread([] {
        // The macro takes its line number from the line it is written on, which is the next one,
        // hence + 1.
        const int line = __LINE__ + 1;
        ErrorCode rc = OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, ErrorUnit::kCaptureImage, "Unsupported sensor");
        // ProcessingFailed is number 13.
        EXPECT_EQ(rc, 13);
        const SdkError& e = SdkError::Latest();
        EXPECT_EQ(e.GetCode(), 13);
        EXPECT_EQ(e.GetText(), "Unsupported sensor");
        // The unit text is kept by address, not copied.
        EXPECT_EQ(e.GetFile(), ErrorUnit::kCaptureImage);
        EXPECT_STREQ(e.GetFile(), "../C/Source/CaptureImage");
        EXPECT_EQ(e.GetLine(), line);
    });
}

// Set returns its code unchanged even for numbers that have no name, such as 2 or 5, and every
// call replaces the latest record.
TEST(SdkErrorTest, SetReturnsExactlyTheCodeItWasGiven)
{
    for (int code = 1; code <= 36; ++code) {
        ErrorCode in = static_cast<ErrorCode>(code);
        EXPECT_EQ(SdkError::Set(in, ErrorUnit::kCSdkManager, 7, "code %d", code), in);
        EXPECT_EQ(LatestErrorCode(), code);
        EXPECT_EQ(std::string(LatestErrorDescription()), "code " + std::to_string(code));
    }
}

TEST(SdkErrorTest, FormatsPrintfStyle)
{
    struct Case {
        std::function<ErrorCode()> record;
        const char* expected;
    };
    // The same argument can be printed twice in different forms: 1328 appears in decimal and as
    // 0x530, since 5 x 256 + 3 x 16 = 1328. A null format and an empty "%s" both leave empty text.
    const Case cases[] = {
        {[] { return SdkError::Set(ErrorCode::TagNotFound, nullptr, 1, Text::kCaptureTagNotFound, 1328, 1328); },
         "Could not find Capture tag 1328 (0x530)"},
        {[] { return SdkError::Set(ErrorCode::FileOpenFailed, nullptr, 1, Text::kCantOpenFile, "/tmp/x.jpg"); },
         "Can't open /tmp/x.jpg\n"},
        {[] { return SdkError::Set(ErrorCode::InvalidBufferSize, nullptr, 1, Text::kCaptureTagBufferSize, 0x10fu, -3); },
         "Failed reading Capture tag data for 0x10f: check the provided buffer size (-3)"},
        {[] {
             // Four arguments of mixed types fill one message in order.
             return SdkError::Set(ErrorCode::TagDataReadFailed, nullptr, 1, Text::kTiffTagDataReadFailed, 0x2bcu, 12,
                                  0xbeefu, "short read");
         },
         "Failed reading Tiff/Exif tag data for 0x2bc (12, ptr: 0xbeef), err: short read"},
        {[] { return SdkError::Set(ErrorCode::UnsupportedParameter, nullptr, 1, Text::kOutputBitmapFormatUnsupported, 255u); },
         "The requested image output bitmap format (0xff) is unsupported"},
        {[] { return SdkError::Set(ErrorCode::WriteFailed, nullptr, 1, "%5.2f|%-4s|%03d|%%", 3.14159, "ab", 7); },
         " 3.14|ab  |007|%"},
        {[] { return SdkError::Set(ErrorCode::WriteFailed, nullptr, 1, nullptr); }, ""},
        {[] { return SdkError::Set(ErrorCode::WriteFailed, nullptr, 1, "%s", ""); }, ""},
    };
    // Each call replaces the previous record, so each case reads only its own text.
    for (const Case& c : cases) {
        c.record();
        EXPECT_STREQ(LatestErrorDescription(), c.expected);
    }
}

// The lengths sit around the 255-character cut. 254 and 255 are kept whole, while 256, 300 and
// 4000 all come back as their first 255 characters. Length 0 gives empty text.
TEST(SdkErrorTest, MessageIsCutAfter255Characters)
{
    const size_t lengths[] = {0, 1, 254, 255, 256, 300, 4000};
    for (size_t n : lengths) {
        const std::string full = Pattern(n);
        const std::string kept = full.substr(0, 255);
        // As the text argument of a format ...
        SdkError::Set(ErrorCode::ReadFailed, nullptr, 1, "%s", full.c_str());
        EXPECT_EQ(std::string(LatestErrorDescription()), kept) << n;
        // ... and as a literal format.
        SdkError::Set(ErrorCode::ReadFailed, nullptr, 1, full.c_str(), 0);
        EXPECT_EQ(std::string(LatestErrorDescription()), kept) << n;
    }
    // The cut falls inside a formatted argument.
    SdkError::Set(ErrorCode::UnhandledException, nullptr, 1, Text::kUnhandledOpeningFile, Pattern(300).c_str());
    const std::string prefix = "Unhandled exception ocurred while opening image file: ";
    EXPECT_EQ(std::string(LatestErrorDescription()), prefix + Pattern(255 - prefix.size()));
}

// SetText stores the text without formatting, so "%s", "%n" and "%d" in caught text are kept as
// literal characters and never read as conversions.
TEST(SdkErrorTest, ForeignTextWithPercentSignsIsStoredUnchanged)
{
    const char* caught = "bad value 100% at %s%n%d";
    // SetText returns the code it was given, here UnhandledException, which is 1.
    EXPECT_EQ(SdkError::SetText(ErrorCode::UnhandledException, ErrorUnit::kCCaptureImage, 3, caught), 1);
    EXPECT_STREQ(LatestErrorDescription(), caught);
    // A null text gives empty text, but the code of this call is still recorded.
    SdkError::SetText(ErrorCode::UnhandledException, nullptr, 3, nullptr);
    EXPECT_STREQ(LatestErrorDescription(), "");
    EXPECT_EQ(LatestErrorCode(), 1);
}

// A failure stays readable after later successful calls, until another failure replaces it.
TEST(SdkErrorTest, LaterSuccessDoesNotClearTheRecord)
{
    OnNewThread([] {
        int out = 0;
        EXPECT_EQ(Divide(6, 0, out), ErrorCode::InvalidArgument);
        const char* textBefore = LatestErrorDescription();
        EXPECT_EQ(Divide(6, 3, out), ErrorCode::Success);
        EXPECT_EQ(out, 2);
        // The record still holds 35, InvalidArgument, from the division by zero.
        EXPECT_EQ(LatestErrorCode(), 35);
        EXPECT_STREQ(LatestErrorDescription(), "cannot divide 6 by zero");
        // Reading does not move the text either.
        EXPECT_EQ(LatestErrorDescription(), textBefore);
    });
}

// Eight threads each record their own failure and then read it back. The barrier makes every
// thread record before any thread reads, so with a shared record all threads would see the last
// writer's text.
TEST(SdkErrorTest, EachThreadSeesOnlyItsOwnRecord)
{
    constexpr int kThreads = 8;
    // The count must equal the number of threads, or arrive_and_wait would never release them.
    std::barrier allRecorded(kThreads);
    std::vector<std::thread> threads;
    std::vector<int> codes(kThreads);
    std::vector<std::string> texts(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Long enough that the text lives on the heap: the thread-exit
            // destructor must release it (the leak checker watches).
            SdkError::Set(static_cast<ErrorCode>(i + 1), nullptr, i, "thread %d failed with a long explanatory message", i);
            allRecorded.arrive_and_wait();
            // Each thread writes only its own index, so the vectors need no lock.
            codes[i] = LatestErrorCode();
            texts[i] = LatestErrorDescription();
        });
    }
    // After the joins, every slot has been written before the main thread reads it.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(codes[i], i + 1);
        EXPECT_EQ(texts[i], "thread " + std::to_string(i) + " failed with a long explanatory message");
    }

    // A failure on this thread is invisible to a new thread.
    SdkError::Set(ErrorCode::PipelineBusy, nullptr, 1, Text::kPipelineBusy);
    OnNewThread([] {
        EXPECT_EQ(LatestErrorCode(), 0);
        EXPECT_STREQ(LatestErrorDescription(), "");
    });
    // The main thread's own record is unchanged by the other thread's checks.
    EXPECT_EQ(LatestErrorCode(), 33);
}

// The numbers are fixed because callers receive them as plain ints, and each number must map back
// to its name.
TEST(SdkErrorTest, CodeNumbersAndNames)
{
    struct Case {
        ErrorCode code;
        int number;
        const char* name;
    };
    const Case cases[] = {
        {ErrorCode::Success, 0, "Success"},
        {ErrorCode::UnhandledException, 1, "UnhandledException"},
        {ErrorCode::HistogramNotRequested, 3, "HistogramNotRequested"},
        {ErrorCode::UnsupportedParameter, 4, "UnsupportedParameter"},
        {ErrorCode::FileOpenFailed, 6, "FileOpenFailed"},
        {ErrorCode::InvalidBufferSize, 8, "InvalidBufferSize"},
        {ErrorCode::ReadFailed, 9, "ReadFailed"},
        {ErrorCode::WriteFailed, 10, "WriteFailed"},
        {ErrorCode::InconsistentState, 11, "InconsistentState"},
        {ErrorCode::SdkInstanceMissing, 12, "SdkInstanceMissing"},
        {ErrorCode::ProcessingFailed, 13, "ProcessingFailed"},
        {ErrorCode::TagNotFound, 14, "TagNotFound"},
        {ErrorCode::UnsupportedTagType, 15, "UnsupportedTagType"},
        {ErrorCode::TagDataReadFailed, 16, "TagDataReadFailed"},
        {ErrorCode::PreviewUnavailable, 17, "PreviewUnavailable"},
        {ErrorCode::NotInitialized, 19, "NotInitialized"},
        {ErrorCode::InvalidXmpValue, 20, "InvalidXmpValue"},
        {ErrorCode::InvalidConfigurationInput, 21, "InvalidConfigurationInput"},
        {ErrorCode::CompressionFailed, 30, "CompressionFailed"},
        {ErrorCode::UnsupportedImageFormat, 31, "UnsupportedImageFormat"},
        {ErrorCode::BufferTooSmall, 32, "BufferTooSmall"},
        {ErrorCode::PipelineBusy, 33, "PipelineBusy"},
        {ErrorCode::InvalidArgument, 35, "InvalidArgument"},
        {ErrorCode::HistogramStageNotIncluded, 36, "HistogramStageNotIncluded"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.code), c.number);
        EXPECT_STREQ(ErrorCodeName(c.number), c.name);
    }
    // ErrorCode has the size of a 32-bit int.
    static_assert(sizeof(ErrorCode) == 4);
    // Numbers between the defined codes, 37 above the highest code, and -1 all have the empty
    // name.
    for (int reserved : {2, 5, 7, 18, 22, 25, 29, 34, 37, -1})
        EXPECT_STREQ(ErrorCodeName(reserved), "") << reserved;
}

// Every fixed message, recorded with its code, reads back letter for letter.
TEST(SdkErrorTest, EveryFixedMessageText)
{
    struct Case {
        ErrorCode code;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {ErrorCode::UnhandledException, Text::kUnhandledInitFromBuffer, "Unhandled exception ocurred while initializing image from buffer"},
        {ErrorCode::UnhandledException, Text::kUnhandledCreatingSdk, "Unhandled exception ocurred while creating SDK instance"},
        {ErrorCode::UnhandledException, Text::kAttachFileAccessorFailed, "failed to attach file accessor to CaptureFile"},
        {ErrorCode::UnhandledException, Text::kAttachMemoryAccessorFailed, "failed to attach memory accessor to CaptureFile"},
        {ErrorCode::HistogramNotRequested, Text::kHistogramNotRequested, "Histogram not requested or not included in processing pipeline"},
        {ErrorCode::UnsupportedParameter, Text::kWhiteBalanceSampleSize, "White balance sample size must be in [1..10] range"},
        {ErrorCode::UnsupportedParameter, Text::kOutputColorSpaceUnsupported, "Only sRGB and Adobe RGB (1998) output color spaces are supported"},
        {ErrorCode::UnsupportedParameter, Text::kJpegOnly8Bits, "Bitmap format not supported. Jpeg only support 8 bits"},
        {ErrorCode::UnsupportedParameter, Text::kJpegNoIfd0, "Failed to write JPEG IFD0. Cannot retrieve image IFD0."},
        {ErrorCode::UnsupportedParameter, Text::kScalingOutOfBounds, "Scaling parameter(s) out of bounds"},
        {ErrorCode::UnsupportedParameter, Text::kUnsupportedOutputFormatPrefix, "Unsupported OutputFormat value configured. Value is "},
        {ErrorCode::UnsupportedParameter, Text::kTagTypeNotSupported, "Cannot get tag data! The TagType is not supported!"},
        {ErrorCode::UnsupportedParameter, Text::kMetaTagTypeNotSupported, "Meta tag type is not supported!"},
        {ErrorCode::InvalidBufferSize, Text::kBufferSizeMismatch, "The provided buffer size, does not match the image dimensions"},
        {ErrorCode::InvalidBufferSize, Text::kXmpBlockTooBig, "XMP block is bigger than 2^32!"},
        {ErrorCode::ReadFailed, Text::kCalibrationSetUnreadable, "Could not read calibration and compensation set"},
        {ErrorCode::ReadFailed, Text::kReadFrameFailed, "XRQ ReadFrame failed"},
        {ErrorCode::ReadFailed, Text::kCompressedDataUnreadable, "Failed to read compressed (frame) data from image handle"},
        {ErrorCode::WriteFailed, Text::kJpeg2000EncodeFailed, "Failed to encode Jpeg2000"},
        {ErrorCode::WriteFailed, Text::kCannotOpenForWriting, "Cannot open file for writing"},
        {ErrorCode::WriteFailed, Text::kFormatNotSupported, "Format is not supported"},
        {ErrorCode::WriteFailed, Text::kPgmUnknownFormat, "Unknown image format in PgmWriter"},
        {ErrorCode::WriteFailed, Text::kTiffScanlinesFailed, "Error writing scanlines"},
        {ErrorCode::WriteFailed, Text::kTiffIllegalTileSize, "Illegal tilesize"},
        {ErrorCode::WriteFailed, Text::kTiffTilesFailed, "Error writing tiff tiles"},
        {ErrorCode::InconsistentState, Text::kCaptureFileNotInitialized, "Inconsistent state: CaptureFile is not initialized!"},
        {ErrorCode::SdkInstanceMissing, Text::kSdkInstanceNull, "The SDK instance is null"},
        {ErrorCode::ProcessingFailed, Text::kBlackClampUnavailable, "Failed to get the black clamp table from image container file"},
        {ErrorCode::ProcessingFailed, Text::kUnsupportedSensor, "Unsupported sensor"},
        {ErrorCode::ProcessingFailed, Text::kWhiteBalancePickFailed, "The White Balance pick failed"},
        {ErrorCode::ProcessingFailed, Text::kPreviewGeneratorAborted, "The Preview generator aborted its processing"},
        {ErrorCode::ProcessingFailed, Text::kRawConversionFailed, "The RAW conversion failed"},
        {ErrorCode::ProcessingFailed, Text::kNoMemoryForDestination, "Not enough memory for destination bitmap"},
        {ErrorCode::ProcessingFailed, Text::kAllocationFailed, "Failed to allocate memory"},
        {ErrorCode::UnsupportedTagType, Text::kXmpTagTypeInvalid, "The XMP meta tag data is neither ASCII nor BYTE Tiff type!"},
        {ErrorCode::UnsupportedTagType, Text::kTagNotRational, "ImageTag is not a rational type"},
        {ErrorCode::UnsupportedTagType, Text::kTagNotString, "Cannot not convert to string, for tags that are not string or byte types"},
        {ErrorCode::UnsupportedTagType, Text::kUnsupportedTagType, "Unsupported tag type"},
        {ErrorCode::PreviewUnavailable, Text::kPreviewUnreadable, "Thumbnail might be missing from Tiff or Exif tags, or bitmap format might not be RGB24, or dimensions might be corrupt"},
        {ErrorCode::NotInitialized, Text::kBitmapNotRealImage, "Bitmap image is not a real image object"},
        {ErrorCode::NotInitialized, Text::kRawImageNotReal, "Raw image not referencing a real image"},
        {ErrorCode::NotInitialized, Text::kImageTagNotInitialized, "ImageTag not initialized correctly"},
        {ErrorCode::InvalidXmpValue, Text::kXmpMetricCalibration, "Failed to extract MetricCalibration tag, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsTimeStamp, "Failed to extract Gps TimeStamp, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsLatitude, "Failed to extract Gps Latitude, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsLongitude, "Failed to extract Gps Longitude, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsAltitude, "Failed to extract Gps Altitude, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsAltitudeRef, "Failed to extract GpsAltitudeRef, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsTimeScaleUndefined, "The GPS TimeScale tag has undefined value! Cannot determine UTC vs GPS time."},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsTimeScaleMissing, "Failed to extract Gps TimeScale, UTC vs GPS time tag is missing"},
        {ErrorCode::InvalidXmpValue, Text::kXmpGpsEventId, "Failed to extract GPSEventId, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpImuPitch, "Failed to extract GPSIMUPitch, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpImuRoll, "Failed to extract GPSIMURoll, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpImuYaw, "Failed to extract GPSIMUYaw, format might be invalid"},
        {ErrorCode::InvalidXmpValue, Text::kXmpImuYawRef, "Failed to extract GPSIMUYawRef, format might be invalid"},
        {ErrorCode::InvalidConfigurationInput, Text::kInputOutOfRange, "Input is out of range"},
        {ErrorCode::InvalidConfigurationInput, Text::kJsonSaveErrorPrefix, "JSON Save Error: Cannot write file at "},
        {ErrorCode::InvalidConfigurationInput, Text::kJsonParsingErrorPrefix, "JSON Parsing Error: "},
        {ErrorCode::InvalidConfigurationInput, Text::kJsonReadErrorPrefix, "JSON Parsing Error: Cannot read file at "},
        {ErrorCode::CompressionFailed, Text::kCompressBufferFailed, "Failed to compress buffer"},
        {ErrorCode::UnsupportedImageFormat, Text::kBitmapFormatNotSet, "Bitmap Image format not set\n"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerTransformAxis, "BayerTransform:: axis must be 0 (x) or 1 (y)"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerTransformNotBayer, "BayerTransform:: input bitmap is not bayer format"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerGainOffsetDimensions, "BayerGainAndOffset:: Input images' dimension do not match"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerGainOffsetGainNotFloat, "BayerGainAndOffset:: gain bitmap must be float"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerGainOffsetNotBayer, "BayerGainAndOffset:: input bitmap is not bayer format"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerGainOffsetOffsetNotFloat, "BayerGainAndOffset:: offset bitmap must be float"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerOverwriteReferenceNot16, "BayerOverwriteData:: reference bitmap must be 16 bits unsigned"},
        {ErrorCode::UnsupportedImageFormat, Text::kBayerOverwriteNotBayer, "BayerOverwriteData:: input bitmap is not bayer format"},
        {ErrorCode::UnsupportedImageFormat, Text::kImageFormatNotSupported, "Image format not supported"},
        {ErrorCode::UnsupportedImageFormat, Text::kWaitForBusyIceDeprecated, "waitForBusyICE is deprecated and must be false"},
        {ErrorCode::UnsupportedImageFormat, Text::kWaitWhenBusyDeprecated, "waitWhenBusy is deprecated and must be false"},
        {ErrorCode::BufferTooSmall, Text::kHistogramBufferTooSmall, "input buffer is not enough for histogram data"},
        {ErrorCode::PipelineBusy, Text::kPipelineBusy, "The Image Processing pipeline is busy, ignoring request\n"},
        {ErrorCode::InvalidArgument, Text::kImageArgNull, "image argument cannot be a null pointer"},
        {ErrorCode::InvalidArgument, Text::kArgNull, "argument cannot be a null pointer"},
        {ErrorCode::InvalidArgument, Text::kBufferArgNull, "buffer argument cannot be a null pointer"},
        {ErrorCode::InvalidArgument, Text::kThumbnailBitmapArgNull, "thumbnail bitmap argument cannot be a null pointer"},
        {ErrorCode::InvalidArgument, Text::kXOffsetArgNull, "xOffset argument cannot be a null pointer"},
        {ErrorCode::InvalidArgument, Text::kYOffsetArgNull, "yOffset argument cannot be a null pointer"},
        {ErrorCode::InvalidArgument, Text::kHistogramRequestTooSmall, "Request histogram with insufficient size. Ignored!!"},
        {ErrorCode::InvalidArgument, Text::kCannotCastImage, "Not able to cast image"},
        {ErrorCode::InvalidArgument, Text::kXmpOutputStringArgNull, "xmpOutputString argument cannot be a null pointer"},
        {ErrorCode::InvalidArgument, Text::kThumbnailArgNull, "thumbnail argument cannot be null"},
        {ErrorCode::InvalidArgument, Text::kTiffCompressionUnsupported, "Tiff compression scheme is not supported"},
        {ErrorCode::InvalidArgument, Text::kTiffCreateFailed, "Unable to create TIFF file\n"},
        {ErrorCode::HistogramStageNotIncluded, Text::kHistogramStageNotIncluded, "Histogram stage not not included in processing pipeline"},
        {ErrorCode::ProcessingFailed, Text::kRawHistogramRequestFailed, "Failed to request raw histogram"},
        {ErrorCode::ProcessingFailed, Text::kRawHistogramRemoveFailed, "Failed to remove raw histogram"},
        {ErrorCode::NotInitialized, Text::kGeometricCorrectionUnavailable, "GeometricCorrection data was not possible to collect"},
    };
    for (const Case& c : cases) {
        // Fixed texts contain no '%', so storing them raw or formatting them would give the same
        // result. The ASSERT stops before recording a text that would not match.
        ASSERT_EQ(std::strchr(c.text, '%'), nullptr) << c.expected; // fixed texts have no conversions
        // Every fixed message is recorded unformatted through SetText, which returns the code.
        EXPECT_EQ(SdkError::SetText(c.code, ErrorUnit::kCCaptureImage, 1, c.text), c.code);
        EXPECT_EQ(LatestErrorCode(), c.code);
        // Some texts end in "\n", and that newline is part of the stored text.
        EXPECT_STREQ(LatestErrorDescription(), c.expected);
    }
}

// The messages with conversions, filled with arguments.
TEST(SdkErrorTest, EveryFormattedMessageText)
{
    // Messages that take arguments: a string is inserted as it is.
    SdkError::Set(ErrorCode::UnhandledException, nullptr, 1, Text::kUnhandledOpeningFile, "a.xrq");
    EXPECT_STREQ(LatestErrorDescription(), "Unhandled exception ocurred while opening image file: a.xrq");
    SdkError::Set(ErrorCode::WriteFailed, nullptr, 1, Text::kLibJpegError, "Bogus marker");
    EXPECT_STREQ(LatestErrorDescription(), "Error using LibJPEG: Bogus marker");
    // The tag number is printed in hex after "0x", so 0x110u reads as "0x110", followed by the
    // fixed inconsistent-state sentence.
    SdkError::Set(ErrorCode::InconsistentState, nullptr, 1, Text::kTiffTagNoCaptureFile, 0x110u);
    EXPECT_STREQ(LatestErrorDescription(),
                 "Cannot read Tiff/Exif tag data for 0x110: Inconsistent state: CaptureFile is not initialized!");
    SdkError::Set(ErrorCode::InconsistentState, nullptr, 1, Text::kGetCaptureTagNoCaptureFile, 0x530u);
    EXPECT_STREQ(LatestErrorDescription(),
                 "Cannot get CaptureTag data for 0x530: Inconsistent state: CaptureFile is not initialized!");
    // A one-digit tag gets no leading zeros: 0x1u reads "0x1".
    SdkError::Set(ErrorCode::InconsistentState, nullptr, 1, Text::kReadCaptureTagNoCaptureFile, 0x1u);
    EXPECT_STREQ(LatestErrorDescription(),
                 "Cannot read CaptureTag data for 0x1: Inconsistent state: CaptureFile is not initialized!");
}
