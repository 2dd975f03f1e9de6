// convert_raw: turns one raw capture into a TIFF and a JPEG file through the
// installed public API only.
//
//   convert_raw <raw file> <profiles folder> <output stem> [recipe.json]
#include <Ostrel/ConvertConfig.h>
#include <Ostrel/ImageWriters.h>
#include <Ostrel/RawImage.h>
#include <Ostrel/Sdk.h>
#include <Ostrel/SdkException.h>
#include <Ostrel/WriterOptions.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace Nv::Ostrel;
    // Exit codes: 2 for a usage error, 1 for an SDK error, 0 for success.
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s <raw file> <profiles folder> <output stem> [recipe.json]\n", argv[0]);
        return 2;
    }
    const std::string stem = argv[3];
    try {
        const SdkVersion version = GetSdkVersion();
        std::printf("libOstrelCpp %d.%d.%d (%s)\n", version.major, version.minor, version.build,
                    GetSdkBuildHash().c_str());

        SetSensorProfilesLocation(argv[2]);
        Initialize();

        RawImage image(argv[1]);
        std::printf("capture: %u x %u sensor, %d x %d processed\n", image.RawSensorWidth(), image.RawSensorHeight(),
                    image.Width(), image.Height());

        // Without a fourth argument, the default-constructed recipe is used.
        const ConvertConfig recipe = argc == 5 ? ConvertConfig::LoadFromFile(argv[4]) : ConvertConfig();
        // The timing covers only Convert, not loading the capture or writing the files.
        const auto start = std::chrono::steady_clock::now();
        BitmapImage rgb = image.Convert(recipe);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("output: %d x %d in %.0f ms\n", rgb.Width(), rgb.Height(), took.count());

        TiffConfig tiff;
        tiff.exif = tiff.gps = tiff.xmp = true;
        tiff.thumbnailFromImage = false;  // the thumbnail comes from the stored preview
        TiffWriter(stem + ".tif", rgb, image, tiff);

        JpegConfig jpeg;
        jpeg.exif = jpeg.gps = jpeg.xmp = true;
        jpeg.thumbnailFromImage = false;
        // Only the JPEG gets a quality setting; the TIFF keeps its configuration's defaults.
        jpeg.quality = 90;
        JpegWriter(stem + ".jpg", rgb, image, jpeg);

        std::printf("wrote %s.tif and %s.jpg\n", stem.c_str(), stem.c_str());
        return 0;
    } catch (const SdkException& e) {
        std::fprintf(stderr, "error %d: %s\n", static_cast<int>(e.GetErrorCode()), e.what());
        return 1;
    }
}
