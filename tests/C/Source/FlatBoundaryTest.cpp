// The boundary of the flat interface, swept function by function.
//
// One row per exported flat function, named exactly as the exports list
// (tests/install/flat_exports.txt) prints it; the export check fails when a
// listed RawImage_ or Bayer function has no row here. A row's cases call the
// function with one required argument missing at a time, and, for functions
// that take an allocation callback, with a callback that returns nothing or
// throws. Every case must return its non-zero code and leave its text as the
// calling thread's latest error (and nothing on a fresh thread), and the
// processing lock must be free afterwards: a run that does not wait for it
// succeeds.
//
// Adding a function: add its row to Rows(); a callback-taking function adds
// AllocationCases with the code its Part gives for a callback without memory.
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_CaptureImage.h"
#include "C/Source/C_NvBayerModifier.h"
#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCaptureFixture.h"
#include "C/Source/FlatRunFixture.h"
#include "C/Source/SdkError.h"
#include "Ostrel/SdkException.h"

using namespace Nv::OstrelC;
using namespace flat_test;
namespace Text = Nv::OstrelC::ErrorText;

namespace {

// One call to make and what it must leave behind: the code it returns, which must also be the
// thread's latest error code, and the exact latest error text.
struct Case {
    // Label shown in the trace when a check fails, such as "image null".
    std::string what;
    // Runs the flat function with the faulty argument; it is called once per sweep, after the
    // thread's error has been reset.
    std::function<ErrorCode()> call;
    ErrorCode code;
    std::string text;
};

// All cases of one exported function; the test requires at least one case per row and no two rows
// with the same function name.
struct Row {
    // Also feeds ShortName, which gives the function name the int-throwing case expects in its
    // text.
    std::string function;  // as the exports list prints it
    std::vector<Case> cases;
};

// What a misbehaving allocation callback does.
enum class Misbehaviour { ReturnsNull, ThrowsBadAlloc, ThrowsRuntimeError, ThrowsSdkException, ThrowsInt };

// Returns or throws as the misbehaviour says, so one switch serves both the raw-pointer callbacks
// and the std::function ones. Pointer is unsigned char* for output buffers and char* for the XMP
// packet.
template <class Pointer>
Pointer Misbehave(Misbehaviour m)
{
    // Each thrown kind maps to a different expected code in AllocationCases, so adding a
    // misbehaviour means adding a case there too.
    switch (m) {
    case Misbehaviour::ReturnsNull: return nullptr;
    case Misbehaviour::ThrowsBadAlloc: throw std::bad_alloc();
    // The message holds a percent sequence, and the expected text is the message unchanged, so the
    // sweep checks that the text is carried through as written.
    case Misbehaviour::ThrowsRuntimeError: throw std::runtime_error("boom %n");
    case Misbehaviour::ThrowsSdkException:
        // Carries InvalidConfigurationInput and the text "bad", which the case expects back as
        // code and description.
        throw Nv::Ostrel::SdkException(ErrorCode::InvalidConfigurationInput, "bad", "", -1);
    case Misbehaviour::ThrowsInt: throw 7;
    }
    // Reached only for a value outside the enumerators; keeps every path of the function returning
    // a value.
    return nullptr;
}

// The plain function-pointer callbacks of the preview, one per misbehaviour.
template <Misbehaviour M>
unsigned char* PlainAllocator(unsigned)
{
    // One instantiation per enumerator gives a distinct plain function, because a capturing lambda
    // cannot convert to the raw pointer type the preview and decode functions take.
    return Misbehave<unsigned char*>(M);
}

using PlainCallback = unsigned char* (*)(unsigned);

// Maps a run-time misbehaviour to its compile-time instantiation. For example, ThrowsInt yields
// &PlainAllocator<ThrowsInt>.
PlainCallback PlainAllocatorFor(Misbehaviour m)
{
    switch (m) {
    case Misbehaviour::ReturnsNull: return &PlainAllocator<Misbehaviour::ReturnsNull>;
    case Misbehaviour::ThrowsBadAlloc: return &PlainAllocator<Misbehaviour::ThrowsBadAlloc>;
    case Misbehaviour::ThrowsRuntimeError: return &PlainAllocator<Misbehaviour::ThrowsRuntimeError>;
    case Misbehaviour::ThrowsSdkException: return &PlainAllocator<Misbehaviour::ThrowsSdkException>;
    case Misbehaviour::ThrowsInt: return &PlainAllocator<Misbehaviour::ThrowsInt>;
    }
    // Reached only for a value outside the enumerators; callers then get a null callback.
    return nullptr;
}

// "Nv::OstrelC::RawImage_GetPreview(void*, ...)" -> "RawImage_GetPreview".
std::string ShortName(const std::string& function)
{
    // The namespace prefix the exports list puts before every function.
    const std::string scope = "Nv::OstrelC::";
    // rfind with position 0 only matches at the start, so this is a prefix test: the prefix is
    // stripped only when the name begins with it.
    const size_t start = function.rfind(scope, 0) == 0 ? scope.size() : 0;
    // Takes the text up to the first parenthesis. For "Nv::OstrelC::RawImage_GetPreview(void*,
    // ...)", start is 13 and '(' sits at 32, so substr(13, 19) gives "RawImage_GetPreview".
    // Without '(' the count is huge and substr stops at the end.
    return function.substr(start, function.find('(') - start);
}

// The five callback cases of a function; nullCode and nullText are what the
// function gives when the callback returns no memory.
std::vector<Case> AllocationCases(const std::string& function, std::function<ErrorCode(Misbehaviour)> call,
                                  ErrorCode nullCode, const std::string& nullText)
{
    // Binds one misbehaviour into a no-argument call. call is captured by value, so each returned
    // case stays valid after AllocationCases returns.
    const auto with = [call](Misbehaviour m) { return [call, m] { return call(m); }; };
    // Only the null-returning case varies by function; bad_alloc, runtime_error, the SDK exception
    // and a thrown int expect the same codes and texts for every function.
    return {
        {"callback returns null", with(Misbehaviour::ReturnsNull), nullCode, nullText},
        {"callback throws bad_alloc", with(Misbehaviour::ThrowsBadAlloc), ErrorCode::ProcessingFailed,
         Text::kAllocationFailed},
        {"callback throws runtime_error", with(Misbehaviour::ThrowsRuntimeError), ErrorCode::UnhandledException,
         "boom %n"},
        {"callback throws the public exception", with(Misbehaviour::ThrowsSdkException),
         ErrorCode::InvalidConfigurationInput, "bad"},
        {"callback throws an int", with(Misbehaviour::ThrowsInt), ErrorCode::UnhandledException,
         "Unknown exception caught in " + ShortName(function)},
    };
}

// Builds the usual case: the label is the argument name plus " null", and the code defaults to
// InvalidArgument unless a row passes another.
Case Null(const std::string& argument, std::function<ErrorCode()> call, const char* text,
          ErrorCode code = ErrorCode::InvalidArgument)
{
    // The call is moved in, so the lambda and its captures end up owned by the case.
    return {argument + " null", std::move(call), code, text};
}

// Valid arguments the cases start from.
struct Arguments {
    // Members initialise in declaration order, so image must be declared before h, and runSpec
    // before run and setup; moving these lines would read unopened images.
    OpenImage image{CaptureWithPacket("<x:xmpmeta>packet</x:xmpmeta>")};
    // A valid handle, used when some other argument is the one left out.
    void* h = image.Handle();
    // The missing image argument of every "image null" case.
    void* noImage = nullptr;
    std::vector<uint8_t> bytes = Capture();
    // Output slot for the create functions; it must still be null at the end of the test.
    void* handle = nullptr;
    // Scratch outputs shared by many cases; one int may serve as both width and height because
    // every call is expected to fail.
    int i = 0;
    unsigned u = 0;
    unsigned short type = 0;
    double d = 0;
    // 64 bytes, matching the size the tag-data cases pass.
    char buffer[64] = {};
    // Output of the XMP cases; checked null at the end of the test.
    char* text = nullptr;
    BitmapImageRep rep;
    GeometricCorrection correction;
    GpsData gps;
    ImuData imu;
    // Four samples, one per pixel of the 2 by 2 records below.
    std::vector<uint16_t> bayerSamples = std::vector<uint16_t>(4, 100);
    std::vector<float> floatSamples = std::vector<float>(4, 1.0f);
    // With 2 bytes per sample: 16 bits per sample and 8 bytes in all.
    BitmapImageRep bayer = Record(BitmapImageRepFormat_Bayer16, bayerSamples.data(), 2);
    // With 4 bytes per sample: 32 bits and 16 bytes. Gain and offset share floatSamples.
    BitmapImageRep gain = Record(BitmapImageRepFormat_Float32, floatSamples.data(), 4);
    BitmapImageRep offset = Record(BitmapImageRepFormat_Float32, floatSamples.data(), 4);
    // Storage that Xmp() hands out; it lives as long as the Arguments.
    std::vector<char> xmpBlock;
    // An image the runs can process, and a decoded frame of it.
    core_runs::CaptureSpec runSpec;
    // Default spec: a 272 by 200 frame with a 256 by 184 active area, plain coding, every sample
    // 3000.
    OpenImage run{core_runs::PlainCapture(runSpec)};
    // The processable image; the run cases use it rather than h, the image opened with the XMP
    // packet.
    void* r = run.Handle();
    // Whole active area at scale 1 with output format 1.
    IceProcessSetup setup = core_runs::Recipe(runSpec);
    // Filled by the successful decode at the start of the test; the colour run takes it as its
    // input record.
    BitmapImageRep frame;
    // Does nothing; its address is passed so the allocation cases supply a stage callback.
    StageImageCallback stageImages = [](const char*, BitmapImageRep*) {};

    // Describes a 2 by 2 single-sample record over caller-owned data: byteSize is 4 pixels times
    // sampleBytes. The record does not own the data, so the vectors must outlive it.
    static BitmapImageRep Record(BitmapImageRepFormat format, void* data, unsigned sampleBytes)
    {
        BitmapImageRep r;
        r.width = 2;
        r.height = 2;
        r.format = format;
        r.samplesPerPixel = 1;
        r.bitsPerSample = uint16_t(8 * sampleBytes);
        r.byteSize = 4 * sampleBytes;
        r.data = static_cast<unsigned char*>(data);
        return r;
    }
    // The keeping allocator as a std::function, for the functions whose callback is an
    // OutputAllocator.
    static OutputAllocator Keeping() { return &flat_runs::KeepingAllocate; }
    // std::function form of Misbehave for OutputAllocator parameters, where a capturing lambda is
    // allowed.
    static OutputAllocator Misbehaving(Misbehaviour m)
    {
        return [m](unsigned) { return Misbehave<unsigned char*>(m); };
    }
    // Each call resizes xmpBlock to the requested size and returns its start, so a later call can
    // move an earlier block. It captures this, so the Arguments must outlive the callback.
    XmpAllocator Xmp()
    {
        return [this](std::size_t n) {
            xmpBlock.resize(n);
            return xmpBlock.data();
        };
    }
};

// Case calls capture a by reference, so the Arguments must outlive the rows; the locals below only
// fill in expected texts.
std::vector<Row> Rows(Arguments& a)
{
    // The text most functions give for a null image handle.
    const char* const imageNull = Text::kImageArgNull;
    // A null path is reported as an unhandled exception with this exact text, not as
    // InvalidArgument.
    const std::string openNull = "Unhandled exception ocurred while opening image file: (null)";
    // Functions without an allocation callback get only null-argument cases.
    // GetUserGeometricCorrection and GetNominalFocalLength expect the cannot-cast text for a null
    // image instead of imageNull.
    std::vector<Row> rows = {
        {"Nv::OstrelC::RawImage_CreateImageFromFile(char const*, void**)",
         {{"path null", [&] { return RawImage_CreateImageFromFile(static_cast<const char*>(nullptr), &a.handle); },
           ErrorCode::UnhandledException, openNull},
          Null("handle", [&] { return RawImage_CreateImageFromFile("x.tif", nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_CreateImageFromFile(wchar_t const*, void**)",
         {{"path null", [&] { return RawImage_CreateImageFromFile(static_cast<const wchar_t*>(nullptr), &a.handle); },
           ErrorCode::UnhandledException, openNull},
          Null("handle", [&] { return RawImage_CreateImageFromFile(L"x.tif", nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_CreateImageFromBuffer(unsigned char const*, unsigned int, void**)",
         {Null("data", [&] { return RawImage_CreateImageFromBuffer(nullptr, 4, &a.handle); }, Text::kBufferArgNull),
          Null("handle",
               [&] { return RawImage_CreateImageFromBuffer(a.bytes.data(), unsigned(a.bytes.size()), nullptr); },
               Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_Retain(void*)", {Null("image", [&] { return RawImage_Retain(a.noImage); }, imageNull)}},
        {"Nv::OstrelC::RawImage_Release(void*)",
         {Null("image", [&] { return RawImage_Release(a.noImage); }, imageNull)}},
        {"Nv::OstrelC::RawImage_AbortIceProcessing(void*)",
         {Null("image", [&] { return RawImage_AbortIceProcessing(a.noImage); }, imageNull)}},
        {"Nv::OstrelC::RawImage_GetDimensions(void*, int*, int*)",
         {Null("image", [&] { return RawImage_GetDimensions(a.noImage, &a.i, &a.i); }, imageNull),
          Null("width", [&] { return RawImage_GetDimensions(a.h, nullptr, &a.i); }, Text::kArgNull),
          Null("height", [&] { return RawImage_GetDimensions(a.h, &a.i, nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_GetRawSensorWidth(void*, unsigned int*)",
         {Null("image", [&] { return RawImage_GetRawSensorWidth(a.noImage, &a.u); }, imageNull),
          Null("width", [&] { return RawImage_GetRawSensorWidth(a.h, nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_GetRawSensorHeight(void*, unsigned int*)",
         {Null("image", [&] { return RawImage_GetRawSensorHeight(a.noImage, &a.u); }, imageNull),
          Null("height", [&] { return RawImage_GetRawSensorHeight(a.h, nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_GetExposedOffsets(void*, int*, int*)",
         {Null("image", [&] { return RawImage_GetExposedOffsets(a.noImage, &a.i, &a.i); }, imageNull),
          Null("x", [&] { return RawImage_GetExposedOffsets(a.h, nullptr, &a.i); }, Text::kXOffsetArgNull),
          Null("y", [&] { return RawImage_GetExposedOffsets(a.h, &a.i, nullptr); }, Text::kYOffsetArgNull)}},
        {"Nv::OstrelC::RawImage_GetTiffTag(void*, unsigned short, unsigned short*, unsigned int*, unsigned int*, unsigned int*)",
         {Null("image", [&] { return RawImage_GetTiffTag(a.noImage, 700, &a.type, &a.u, &a.u, &a.u); }, imageNull)}},
        {"Nv::OstrelC::RawImage_GetTiffTagData(void*, unsigned short, void*, unsigned int)",
         {Null("image", [&] { return RawImage_GetTiffTagData(a.noImage, 700, a.buffer, 64); }, imageNull),
          Null("buffer", [&] { return RawImage_GetTiffTagData(a.h, 700, nullptr, 64); }, Text::kBufferArgNull)}},
        {"Nv::OstrelC::RawImage_GetCaptureTag(void*, unsigned short, unsigned short*, unsigned int*, unsigned int*, unsigned int*)",
         {Null("image", [&] { return RawImage_GetCaptureTag(a.noImage, 264, &a.type, &a.u, &a.u, &a.u); },
               imageNull)}},
        {"Nv::OstrelC::RawImage_GetCaptureTagData(void*, unsigned short, void*, unsigned int)",
         {Null("image", [&] { return RawImage_GetCaptureTagData(a.noImage, 271, a.buffer, 64); }, imageNull),
          Null("buffer", [&] { return RawImage_GetCaptureTagData(a.h, 271, nullptr, 64); }, Text::kBufferArgNull)}},
        {"Nv::OstrelC::RawImage_GetUserGeometricCorrection(void*, Nv::OstrelC::GeometricCorrection&)",
         {Null("image", [&] { return RawImage_GetUserGeometricCorrection(a.noImage, a.correction); },
               Text::kCannotCastImage)}},
        {"Nv::OstrelC::RawImage_GetNominalFocalLength(void*, double&)",
         {Null("image", [&] { return RawImage_GetNominalFocalLength(a.noImage, a.d); }, Text::kCannotCastImage)}},
        {"Nv::OstrelC::RawImage_LoadUserCalibrationAndCompensationFromExternalFile(void*, char const*)",
         {Null("image",
               [&] { return RawImage_LoadUserCalibrationAndCompensationFromExternalFile(a.noImage, "x.txt"); },
               imageNull),
          Null("path", [&] { return RawImage_LoadUserCalibrationAndCompensationFromExternalFile(a.h, nullptr); },
               Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_CreateBitmapRep(Nv::OstrelC::BitmapImageRep*, int, int, Nv::OstrelC::BitmapImageRepFormat, int)",
         {Null("record", [&] { return RawImage_CreateBitmapRep(nullptr, 2, 2, BitmapImageRepFormat_RGB8, 4); },
               Text::kArgNull)}},
        {"Nv::OstrelC::RawImage_GetGpsData(void*, Nv::OstrelC::GpsData&)",
         {Null("image", [&] { return RawImage_GetGpsData(a.noImage, a.gps); }, imageNull)}},
        {"Nv::OstrelC::RawImage_GetGpsEventId(void*, int&)",
         {Null("image", [&] { return RawImage_GetGpsEventId(a.noImage, a.i); }, imageNull)}},
        {"Nv::OstrelC::RawImage_GetImuData(void*, Nv::OstrelC::ImuData&)",
         {Null("image", [&] { return RawImage_GetImuData(a.noImage, a.imu); }, imageNull)}},
        {"Nv::OstrelC::RawImage_GetGeometricCorrection(void*, Nv::OstrelC::GeometricCorrection&)",
         {Null("image", [&] { return RawImage_GetGeometricCorrection(a.noImage, a.correction); }, imageNull)}},
        {"Nv::OstrelC::BayerTransformPolynomial(Nv::OstrelC::BitmapImageRep*, float, float, float, int)",
         {Null("Bayer record", [&] { return BayerTransformPolynomial(nullptr, 0, 0, 1, 0); }, Text::kArgNull)}},
        {"Nv::OstrelC::BayerTransformPolynomial(Nv::OstrelC::BitmapImageRep*, float, float, float, float, float, float)",
         {Null("Bayer record", [&] { return BayerTransformPolynomial(nullptr, 0, 0, 1, 0, 0, 1); },
               Text::kArgNull)}},
        {"Nv::OstrelC::BayerGainAndOffset(Nv::OstrelC::BitmapImageRep*, Nv::OstrelC::BitmapImageRep*, Nv::OstrelC::BitmapImageRep*)",
         {Null("Bayer record", [&] { return BayerGainAndOffset(nullptr, &a.gain, &a.offset); }, Text::kArgNull),
          Null("gain record", [&] { return BayerGainAndOffset(&a.bayer, nullptr, &a.offset); }, Text::kArgNull),
          Null("offset record", [&] { return BayerGainAndOffset(&a.bayer, &a.gain, nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::BayerOverwriteData(Nv::OstrelC::BitmapImageRep*, Nv::OstrelC::BitmapImageRep*)",
         {Null("Bayer record", [&] { return BayerOverwriteData(nullptr, &a.bayer); }, Text::kArgNull),
          Null("reference record", [&] { return BayerOverwriteData(&a.bayer, nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::GetSdk(void**)", {Null("out", [] { return GetSdk(nullptr); }, Text::kArgNull)}},
        {"Nv::OstrelC::SetSensorProfilesLocation(char const*)",
         {Null("folder", [] { return SetSensorProfilesLocation(nullptr); }, Text::kArgNull)}},
    };

    // Its null-image and null-record cases still pass a real callback, so only the named argument
    // is missing.
    Row preview{"Nv::OstrelC::RawImage_GetPreview(void*, unsigned char* (*)(unsigned int), Nv::OstrelC::BitmapImageRep*)",
                {Null("image", [&] { return RawImage_GetPreview(a.noImage, PlainAllocatorFor(Misbehaviour::ReturnsNull),
                                                                &a.rep); },
                      imageNull),
                 Null("record", [&] { return RawImage_GetPreview(a.h, PlainAllocatorFor(Misbehaviour::ReturnsNull),
                                                                 nullptr); },
                      Text::kThumbnailBitmapArgNull),
                 Null("callback", [&] { return RawImage_GetPreview(a.h, nullptr, &a.rep); }, Text::kArgNull)}};
    // The preview keeps its own code for a callback without memory.
    for (Case& c : AllocationCases(
             preview.function,
             [&](Misbehaviour m) { return RawImage_GetPreview(a.h, PlainAllocatorFor(m), &a.rep); },
             ErrorCode::PreviewUnavailable, Text::kPreviewUnreadable))
        preview.cases.push_back(std::move(c));
    // Moved in only after its allocation cases are appended.
    rows.push_back(std::move(preview));

    // The null-callback case passes a default-constructed XmpAllocator, an empty std::function.
    Row xmp{"Nv::OstrelC::RawImage_GetXmpPacket(void*, std::function<char* (unsigned long)>, char**)",
            {Null("image", [&] { return RawImage_GetXmpPacket(a.noImage, a.Xmp(), &a.text); }, imageNull),
             Null("output", [&] { return RawImage_GetXmpPacket(a.h, a.Xmp(), nullptr); }, Text::kXmpOutputStringArgNull),
             Null("callback", [&] { return RawImage_GetXmpPacket(a.h, XmpAllocator(), &a.text); }, Text::kArgNull)}};
    // Here a callback that returns null expects the same code and text as one that throws
    // bad_alloc.
    for (Case& c : AllocationCases(
             xmp.function,
             [&](Misbehaviour m) {
                 // Misbehave<char*> because the XMP callback returns char*.
                 return RawImage_GetXmpPacket(a.h, [m](std::size_t) { return Misbehave<char*>(m); }, &a.text);
             },
             ErrorCode::ProcessingFailed, Text::kAllocationFailed))
        xmp.cases.push_back(std::move(c));
    rows.push_back(std::move(xmp));

    // The first case has both too few bins (9) and a null image and expects the bin-count text, so
    // the bin count is checked before the image; with 10 bins the null image is what gets
    // reported.
    rows.push_back(
        {"Nv::OstrelC::RawImage_RequestHistogram(void*, int, int)",
         {{"too few bins, image null", [&] { return RawImage_RequestHistogram(a.noImage, 1, 9); },
           ErrorCode::InvalidArgument, Text::kHistogramRequestTooSmall},
          Null("image", [&] { return RawImage_RequestHistogram(a.noImage, 1, 10); }, imageNull)}});
    // Only the image argument is swept for this one.
    rows.push_back({"Nv::OstrelC::RawImage_RemoveHistogram(void*, int)",
                    {Null("image", [&] { return RawImage_RemoveHistogram(a.noImage, 1); }, imageNull)}});
    // Only the image argument is swept for this one.
    rows.push_back({"Nv::OstrelC::RawImage_GetHistogramInfo(void*, int, int&, int&, int&)",
                    {Null("image", [&] { return RawImage_GetHistogramInfo(a.noImage, 1, a.i, a.i, a.i); },
                          imageNull)}});
    // Only the image argument is swept for this one.
    rows.push_back({"Nv::OstrelC::RawImage_GetHistogramData(void*, int, int*, int, bool)",
                    {Null("image", [&] { return RawImage_GetHistogramData(a.noImage, 1, &a.i, 4, false); },
                          imageNull)}});
    // The white-balance outputs are references, so only the image case exists.
    rows.push_back(
        {"Nv::OstrelC::RawImage_PickWhiteBalance(void*, float, float, int, Nv::OstrelC::IceProcessSetup, float&, float&, float&)",
         {Null("image", [&] {
              // Fresh outputs on every call, kept inside the lambda.
              float red = 0, green = 0, blue = 0;
              return RawImage_PickWhiteBalance(a.noImage, 1, 1, 2, a.setup, red, green, blue);
          }, imageNull)}});
    // A null image gives kArgNull here, not imageNull. The width and height cases use r so that
    // only the named output is missing.
    rows.push_back({"Nv::OstrelC::RawImage_GetCanvasSize(void*, Nv::OstrelC::IceProcessSetup, int*, int*)",
                    {Null("image", [&] { return RawImage_GetCanvasSize(a.noImage, a.setup, &a.i, &a.i); },
                          Text::kArgNull),
                     Null("width", [&] { return RawImage_GetCanvasSize(a.r, a.setup, nullptr, &a.i); },
                          Text::kArgNull),
                     Null("height", [&] { return RawImage_GetCanvasSize(a.r, a.setup, &a.i, nullptr); },
                          Text::kArgNull)}});

    // The text the three processing functions give when their callback returns no memory.
    const auto noMemory = Text::kNoMemoryForDestination;
    Row decode{"Nv::OstrelC::RawImage_ProcessToBuffer(void*, Nv::OstrelC::IceDecodeSetup, Nv::OstrelC::IceProcessSetup, unsigned char* (*)(unsigned int), Nv::OstrelC::BitmapImageRep*, bool)",
               {Null("image", [&] {
                    // Passes the keeping allocator, so only the image is missing.
                    return RawImage_ProcessToBuffer(a.noImage, {}, a.setup, &flat_runs::KeepingAllocate, &a.rep, false);
                }, imageNull),
                Null("callback", [&] { return RawImage_ProcessToBuffer(a.r, {}, a.setup, nullptr, &a.rep, false); },
                     Text::kArgNull),
                Null("record", [&] {
                    return RawImage_ProcessToBuffer(a.r, {}, a.setup, &flat_runs::KeepingAllocate, nullptr, false);
                }, Text::kArgNull)}};
    // The allocation cases pass true as the last argument, unlike the null cases.
    for (Case& c : AllocationCases(
             decode.function,
             [&](Misbehaviour m) {
                 // A local record per call keeps a failed run from writing into a.rep.
                 BitmapImageRep out;
                 return RawImage_ProcessToBuffer(a.r, {}, a.setup, PlainAllocatorFor(m), &out, true);
             },
             ErrorCode::ProcessingFailed, noMemory))
        decode.cases.push_back(std::move(c));
    // Moved in only after its allocation cases are appended.
    rows.push_back(std::move(decode));

    // Takes the decoded frame as its input, so these cases need the decode at the start of the
    // test to have succeeded.
    Row colour{"Nv::OstrelC::RawImage_IceProcessBuffer(void*, std::function<unsigned char* (unsigned int)>, Nv::OstrelC::IceProcessSetup, Nv::OstrelC::BitmapImageRep*, Nv::OstrelC::BitmapImageRep*, Nv::OstrelC::BitmapImageRep*, bool, std::function<void (char const*, Nv::OstrelC::BitmapImageRep*)> const*)",
               {Null("image", [&] {
                    return RawImage_IceProcessBuffer(a.noImage, a.Keeping(), a.setup, &a.frame, &a.rep, nullptr, false,
                                                     nullptr);
                }, imageNull),
                Null("callback", [&] {
                    // An empty OutputAllocator counts as a missing callback.
                    return RawImage_IceProcessBuffer(a.r, OutputAllocator(), a.setup, &a.frame, &a.rep, nullptr, false,
                                                     nullptr);
                }, Text::kArgNull),
                Null("Bayer record", [&] {
                    // Leaves out the input record, the frame.
                    return RawImage_IceProcessBuffer(a.r, a.Keeping(), a.setup, nullptr, &a.rep, nullptr, false,
                                                     nullptr);
                }, Text::kArgNull),
                Null("record", [&] {
                    return RawImage_IceProcessBuffer(a.r, a.Keeping(), a.setup, &a.frame, nullptr, nullptr, false,
                                                     nullptr);
                }, Text::kArgNull)}};
    // The allocation cases add a mask record, true and the stage callback, so the misbehaving
    // allocator is called under that setup.
    for (Case& c : AllocationCases(
             colour.function,
             [&](Misbehaviour m) {
                 // Local records for each call, as in the decode row.
                 BitmapImageRep out, mask;
                 return RawImage_IceProcessBuffer(a.r, a.Misbehaving(m), a.setup, &a.frame, &out, &mask, true,
                                                  &a.stageImages);
             },
             ErrorCode::ProcessingFailed, noMemory))
        colour.cases.push_back(std::move(c));
    // Moved in only after its allocation cases are appended.
    rows.push_back(std::move(colour));

    // Same shape as the colour row, without an input record.
    Row convert{"Nv::OstrelC::RawImage_IceProcessImageToRGB(void*, std::function<unsigned char* (unsigned int)>, Nv::OstrelC::IceProcessSetup, Nv::OstrelC::BitmapImageRep*, Nv::OstrelC::BitmapImageRep*, bool, std::function<void (char const*, Nv::OstrelC::BitmapImageRep*)> const*)",
                {Null("image", [&] {
                     return RawImage_IceProcessImageToRGB(a.noImage, a.Keeping(), a.setup, &a.rep, nullptr, false,
                                                          nullptr);
                 }, imageNull),
                 Null("callback", [&] {
                     // An empty OutputAllocator counts as a missing callback.
                     return RawImage_IceProcessImageToRGB(a.r, OutputAllocator(), a.setup, &a.rep, nullptr, false,
                                                          nullptr);
                 }, Text::kArgNull),
                 Null("record", [&] {
                     return RawImage_IceProcessImageToRGB(a.r, a.Keeping(), a.setup, nullptr, nullptr, false, nullptr);
                 }, Text::kArgNull)}};
    for (Case& c : AllocationCases(
             convert.function,
             [&](Misbehaviour m) {
                 // A local record per call keeps a failed run from writing into a.rep.
                 BitmapImageRep out;
                 return RawImage_IceProcessImageToRGB(a.r, a.Misbehaving(m), a.setup, &out, nullptr, false,
                                                      &a.stageImages);
             },
             ErrorCode::ProcessingFailed, noMemory))
        convert.cases.push_back(std::move(c));
    // Moved in only after its allocation cases are appended.
    rows.push_back(std::move(convert));
    return rows;
}

// Reads the latest description from a thread that has never called the SDK. An empty result shows
// the error stored by a case belongs only to the thread that made the call.
std::string DescriptionOnFreshThread()
{
    // Starting from "unset" means an empty result can only come from LatestErrorDescription.
    std::string text = "unset";
    // join() comes before the return, so the write to text is finished when it is read.
    std::thread([&text] { text = LatestErrorDescription(); }).join();
    return text;
}

// A run that refuses to wait for the processing lock: it succeeds only when
// nothing holds the lock.
bool TryRunSucceeds(Arguments& a)
{
    // A fresh record each time, so repeated checks leave the shared records untouched.
    BitmapImageRep out;
    // Any code other than Success makes the check fail, so a case that left the lock held shows up
    // on its row.
    return RawImage_ProcessToBuffer(a.r, {}, a.setup, &flat_runs::KeepingAllocate, &out, false) == ErrorCode::Success;
}

// Sweeps every row and case against one SDK instance and one set of arguments.
TEST(FlatBoundary, EveryRowEveryCase)
{
    // Declared before a, so it is destroyed after the images and records are gone.
    flat_runs::ProfiledSdk sdk;
    Arguments a;
    // Status 0 for both opens; otherwise the cases would fail for the wrong reason.
    ASSERT_EQ(a.image.Status(), 0);
    ASSERT_EQ(a.run.Status(), 0);
    // Decodes a frame for the colour row's input; this also shows the lock is free before the
    // sweep starts.
    ASSERT_EQ(RawImage_ProcessToBuffer(a.r, {}, a.setup, &flat_runs::KeepingAllocate, &a.frame, true),
              ErrorCode::Success);
    // Catches two rows with the same function name.
    std::set<std::string> seen;
    for (const Row& row : Rows(a)) {
        SCOPED_TRACE(row.function);
        EXPECT_TRUE(seen.insert(row.function).second) << "two rows for one function";
        // A row with no cases would check nothing for its function.
        ASSERT_FALSE(row.cases.empty());
        for (const Case& c : row.cases) {
            SCOPED_TRACE(c.what);
            // Resets this thread's error to Success with empty text, so a case that reports
            // nothing fails the checks below instead of passing on the previous case's error.
            SdkError::Set(ErrorCode::Success, nullptr, -1, "%s", "");
            // Called once; the code returned and the stored error must agree.
            const ErrorCode code = c.call();
            EXPECT_NE(code, ErrorCode::Success);
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(LatestErrorCode(), c.code);
            // Checked apart from the exact text, so an empty expected text cannot pass unnoticed.
            EXPECT_NE(std::string(LatestErrorDescription()), "");
            EXPECT_EQ(std::string(LatestErrorDescription()), c.text);
            // Runs after every case, not once per row.
            EXPECT_EQ(DescriptionOnFreshThread(), "");
        }
        // Checked after each row's cases, so a failing case that leaves the lock held is traced to
        // its row.
        EXPECT_TRUE(TryRunSucceeds(a));
    }
    // Nothing the sweep did created an image or left one behind.
    EXPECT_EQ(a.handle, nullptr);
    // Every XMP call failed, so no packet pointer was ever written.
    EXPECT_EQ(a.text, nullptr);
}

} // namespace
