// make_sample: writes the synthetic sample capture and the profiles folder
// that goes with it, for trying the library without a camera.
//
//   make_sample <capture path> <profiles folder>
#include "tools/make_sample/SampleFiles.h"
#include "tools/make_sample/SampleProfile.h"
#include "tools/make_sample/SampleScene.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <capture path> <profiles folder>\n", argc > 0 ? argv[0] : "make_sample");
        return 2;
    }
    const ostrel_sample::SampleOptions options;
    std::string error;
    try {
        if (!ostrel_sample::WriteSample(argv[1], argv[2], options, error)) {
            std::fprintf(stderr, "make_sample: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sample: %s\n", e.what());
        return 1;
    }
    std::printf("capture: %s (%u x %u active pixels, sensor type 25)\n", argv[1], options.activeWidth,
                options.activeHeight);
    std::printf("profiles: %s (%s)\n", argv[2], ostrel_sample::kProfileFileName);
    // Where to look in a picture converted at full size (active-area
    // coordinates): the centres of the grey steps, darkest first, and of the
    // colour patches in hue order.
    const ostrel_sample::SampleScene scene(options.activeWidth, options.activeHeight);
    for (const auto& step : scene.GreySteps())
        std::printf("grey %u %u\n", (step.left + step.right) / 2, (step.top + step.bottom) / 2);
    for (const auto& patch : scene.ColourPatches())
        std::printf("patch %u %u\n", (patch.left + patch.right) / 2, (patch.top + patch.bottom) / 2);
    return 0;
}
