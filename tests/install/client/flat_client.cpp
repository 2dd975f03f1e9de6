// A client of the flat core interface, built as C++17 against the installed
// package only: it opens the sample capture, converts it with
// RawImage_IceProcessImageToRGB, checks that the pixels equal the public
// road's for the same recipe, reads the code and text of a refused call
// from the latest-error record, and takes a calibration record through its
// JSON members and back (with the nlohmann JSON type the library uses).
//
//   flat_client <raw file> <profiles folder>
#include <Ostrel/C/OstrelC.h>

#include <Ostrel/BitmapImage.h>
#include <Ostrel/ConvertConfig.h>
#include <Ostrel/RawImage.h>
#include <Ostrel/SdkException.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#if __cplusplus != 201703L
#error "this client checks the headers as C++17"
#endif

namespace {

using namespace Nv::OstrelC;

int Fail(const char* what)
{
    std::fprintf(stderr, "flat client: %s (latest error %d: %s)\n", what, static_cast<int>(LatestErrorCode()),
                 LatestErrorDescription());
    return 1;
}

// The recipe both roads run: contrast raised, half size, 8-bit RGB.
constexpr float kContrast = 0.25f;
constexpr float kScale = 0.5f;

IceProcessSetup FlatRecipe()
{
    IceProcessSetup setup;
    setup.x = 0;
    setup.y = 0;
    setup.width = INT_MAX; // the whole canvas
    setup.height = INT_MAX;
    setup.scale = kScale;
    setup.outputFormat = BitmapImageRepFormat_RGB8;
    setup.contrastEnabled = true;
    setup.contrast = kContrast;
    return setup;
}

// The calibration record written with toJSON, checked by key, read back
// with fromJSON; an object without "h" is refused with an SdkException.
int CalibrationJson()
{
    GeometricCorrection g;
    g.xp = 0.125;
    g.yp = -0.25;
    g.k0 = 0.75; // not written: read back as 1.0
    g.k1 = 2e-5;
    g.k2 = -3e-9;
    g.k3 = 4e-13;
    g.p1 = 1e-6;
    g.p2 = -2e-6;
    g.b1 = 3e-5;
    g.b2 = -4e-5;
    g.c = 35.5;
    g.h = 0.0045;
    g.orientation = 180;
    try {
        nlohmann::json j;
        g.toJSON(j);
        if (!j.is_object() || j.size() != 12 || j.contains("k0") || j.at("c") != 35.5 || j.at("h") != 0.0045 ||
            j.at("yp") != -0.25 || j.at("orientation") != 180)
            return Fail("calibration JSON members");

        GeometricCorrection back;
        if (!back.fromJSON(j)) return Fail("calibration JSON not read");
        if (back.xp != g.xp || back.yp != g.yp || back.k0 != 1.0 || back.k1 != g.k1 || back.k2 != g.k2 ||
            back.k3 != g.k3 || back.p1 != g.p1 || back.p2 != g.p2 || back.b1 != g.b1 || back.b2 != g.b2 ||
            back.c != g.c || back.h != g.h || back.orientation != g.orientation)
            return Fail("calibration JSON round trip");

        j.erase("h");
        try {
            back.fromJSON(j);
            return Fail("calibration JSON without h read");
        } catch (const Nv::Ostrel::SdkException& e) {
            if (e.GetErrorCode() != Nv::Ostrel::InvalidConfigurationInput ||
                std::strcmp(e.what(), "JSON Parsing Error: the geometric correction lacks its member 'h'") != 0) {
                std::fprintf(stderr, "flat client: calibration JSON without h: %d %s\n",
                             static_cast<int>(e.GetErrorCode()), e.what());
                return 1;
            }
        }
        if (back.h != g.h) return Fail("calibration changed by a refused read");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "flat client: calibration JSON: %s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <raw file> <profiles folder>\n", argv[0]);
        return 2;
    }
    const SdkVersion version = GetSdkVersion();
    if (version.major != 3 || version.minor != 1 || version.build != 93) return Fail("version");
    if (SetProcessingMemoryUsage(1ul << 30) != 0 || SetSensorProfilesLocation(argv[2]) != 0) return Fail("settings");
    if (CalibrationJson() != 0) return 1;

    void* image = nullptr;
    if (RawImage_CreateImageFromFile(argv[1], &image) != 0 || image == nullptr) return Fail("open");

    // The flat road: the output block comes from this client's allocator
    // and is the client's to free.
    std::vector<unsigned char*> blocks;
    const auto allocate = [&blocks](unsigned bytes) {
        blocks.push_back(static_cast<unsigned char*>(std::malloc(bytes)));
        return blocks.back();
    };
    BitmapImageRep flat;
    const ErrorCode converted = RawImage_IceProcessImageToRGB(image, allocate, FlatRecipe(), &flat, nullptr,
                                                              false, nullptr);
    if (converted != 0) return Fail("conversion");
    if (flat.format != BitmapImageRepFormat_RGB8 || flat.samplesPerPixel != 3 || flat.data == nullptr)
        return Fail("output record");

    // A refused call: an output format the colour run has no converter for.
    IceProcessSetup bad = FlatRecipe();
    bad.outputFormat = BitmapImageRepFormat_Gray8;
    BitmapImageRep unused;
    if (RawImage_IceProcessImageToRGB(image, allocate, bad, &unused, nullptr, false, nullptr) !=
            ErrorCode::UnsupportedParameter ||
        LatestErrorCode() != ErrorCode::UnsupportedParameter ||
        std::strcmp(LatestErrorDescription(), "The requested image output bitmap format (0x5) is unsupported") != 0)
        return Fail("unsupported format not reported");
    void* none = nullptr;
    if (RawImage_GetDimensions(none, nullptr, nullptr) != ErrorCode::InvalidArgument ||
        std::strcmp(LatestErrorDescription(), "image argument cannot be a null pointer") != 0)
        return Fail("null handle not reported");

    // The public road with the same recipe gives the same bytes.
    int status = 0;
    try {
        Nv::Ostrel::RawImage publicImage(argv[1]);
        Nv::Ostrel::ConvertConfig recipe;
        recipe.SetContrast(kContrast);
        recipe.SetOutputScale(kScale);
        const Nv::Ostrel::BitmapImage rgb = publicImage.Convert(recipe);
        const std::size_t rowBytes = std::size_t(flat.width) * 3;
        if (rgb.Width() != int(flat.width) || rgb.Height() != int(flat.height)) {
            status = Fail("sizes of the two roads differ");
        } else {
            const unsigned char* pixels = rgb.Data().get();
            for (unsigned y = 0; y < flat.height && status == 0; ++y) {
                if (std::memcmp(pixels + y * rgb.Stride(), flat.data + std::size_t(y) * flat.stride, rowBytes) != 0)
                    status = Fail("pixels of the two roads differ");
            }
        }
        if (status == 0)
            std::printf("flat client: %u x %u, equal to the public road's\n", flat.width, flat.height);
    } catch (const Nv::Ostrel::SdkException& e) {
        std::fprintf(stderr, "flat client: public road failed: %s\n", e.what());
        status = 1;
    }

    for (unsigned char* block : blocks) std::free(block);
    if (RawImage_Release(image) != 0) return Fail("release");
    return status;
}
