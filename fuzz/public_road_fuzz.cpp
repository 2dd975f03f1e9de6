// A raw capture handed to the public interface is outside input, and the
// public interface promises one kind of failure: an SdkException. The whole
// road a client takes (support/PublicRoad.h: open from memory, every
// published tag with its data and values, preview, XMP packet and the values
// read from it, a conversion at a tenth of the size with crop and rotation,
// each of the four writers into a temporary folder) must take any input
// with nothing else escaping, and without a crash, a hang or an allocation
// beyond the run's limit.
#include "FuzzTarget.h"

#include "Ostrel/Sdk.h"
#include "support/PublicRoad.h"
#include "support/QuietStdout.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"
#include "tools/make_sample/SampleCapture.h"
#include "tools/make_sample/SampleProfile.h"

namespace {

// Far above what a small capture needs and below the fuzzer's allocation
// limit, which the default processing memory alone would exceed.
constexpr unsigned long kProcessingMemory = 256ul << 20;

// Set up once per process: the folder for the written files, holding the
// profile of the sample's sensor so that conversions pass the sensor gate
// and reach the engine.
struct Setting {
    ostrel_test::QuietStdout quiet;  // the engine and the writers report progress
    ostrel_test::TempDir folder;
    ostrel_test::PublicRoad road{folder.Path().string()};

    Setting() {
        ostrel_test::WriteFile(folder.File(ostrel_sample::kProfileFileName), ostrel_sample::BuildSensorProfile());
        Nv::Ostrel::SetThreadPoolThreadCount(2);
        Nv::Ostrel::SetProcessingMemoryUsage(kProcessingMemory);
        Nv::Ostrel::SetSensorProfilesLocation(folder.Path().string() + "/");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setting setting;
    setting.road.Walk(data, size);
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    // The smallest sample and one with a wider frame: small enough for many
    // runs a second.
    ostrel_sample::SampleOptions small;
    small.activeWidth = 64;
    small.activeHeight = 48;
    ostrel_sample::SampleOptions wide;
    wide.activeWidth = 128;
    wide.activeHeight = 64;
    return {ostrel_sample::BuildSampleCapture(small), ostrel_sample::BuildSampleCapture(wide)};
}
