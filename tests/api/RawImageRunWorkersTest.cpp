// A conversion and the raw-stage histogram it counts do not depend on the
// number of workers. The worker count is fixed when the library's SDK object
// is built, so each count runs in a child process of its own; this process
// never builds the SDK object itself.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/CoreRunFixture.h"
#include "api/RunProfileFixture.h"
#include "Ostrel/RawImage.h"
#include "Ostrel/Sdk.h"
#include "support/TempDir.h"
#include "support/WholeFile.h"

using namespace Nv::Ostrel;

namespace {

using ostrel_test::ReadFile;
using ostrel_test::WriteFile;

// In the child: the histogram's shape and counts, then the converted bytes,
// into result. Exit status 0 when everything worked.
int ConvertWith(unsigned workers, const std::string& folder, const std::string& capture, const std::string& result)
{
    try {
        SetThreadPoolThreadCount(workers);
        SetProcessingMemoryUsage(core_runs::kContextArena);
        SetSensorProfilesLocation(folder);
        RawImage image(capture);
        image.RequestHistogram(HistogramStage::Raw, 512);
        ConvertConfig recipe;
        recipe.SetOutputFormat(BitmapFormat::RGB16).SetSharpening(1.0f, 0.8f, 0.0f, 0.0f);
        const BitmapImage converted = image.Convert(recipe);
        Histogram histogram;
        image.GetHistogramStage(&histogram, HistogramStage::Raw, false);
        std::ofstream out(result, std::ios::binary);
        const int shape[3] = {int(histogram.GetType()), histogram.GetBins(), histogram.GetChannels()};
        out.write(reinterpret_cast<const char*>(shape), sizeof shape);
        out.write(reinterpret_cast<const char*>(histogram.GetData().data()),
                  std::streamsize(histogram.GetData().size() * sizeof(int)));
        out.write(reinterpret_cast<const char*>(converted.Data().get()), std::streamsize(converted.ByteSize()));
        return out.good() ? 0 : 1;
    } catch (...) {
        return 2;
    }
}

} // namespace

TEST(RawImageRunWorkers, HistogramAndOutputAreTheSameForAnyWorkerCount)
{
    ostrel_test::TempDir dir;
    api_runs::WriteProfile27(dir);
    core_runs::CaptureSpec spec;
    spec.sample = [](uint32_t x, uint32_t y) {
        return uint16_t(1000 + (x * 37 + y * 101 + (x * y) % 97 * 53) % 20000);
    };
    const std::string capture = dir.File("capture.xrq");
    WriteFile(capture, core_runs::PlainCapture(spec));

    std::vector<uint8_t> first;
    for (unsigned workers : {1u, 8u}) {
        SCOPED_TRACE(workers);
        const std::string result = dir.File("result" + std::to_string(workers));
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout); // the runs report their progress
            _exit(ConvertWith(workers, dir.Path(), capture, result));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        const std::vector<uint8_t> bytes = ReadFile(result);
        // Bayer kind 3, 512 bins, 4 channels, then the counts and the output.
        const int shape[3] = {3, 512, 4};
        ASSERT_EQ(bytes.size(), sizeof shape + 512 * 4 * sizeof(int) + 256 * 184 * 6);
        EXPECT_EQ(std::memcmp(bytes.data(), shape, sizeof shape), 0);
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first);
    }
}
