// make_sample: writes the synthetic sample capture and the profiles folder
// that goes with it, for trying the library without a camera.
//
//   make_sample <capture path> <profiles folder>
#include "tools/make_sample/SampleFiles.h"
#include "tools/make_sample/SampleProfile.h"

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
    return 0;
}
