// The JPEG writer on a 151 MP frame (14204 x 10652, smooth 8-bit RGB),
// quality 90, EXIF, GPS and XMP on, thumbnail from the image, into a
// RAM-backed folder (/dev/shm); beside it, in the same run, a plain
// libjpeg-turbo encode of the same rows with the same settings into the same
// folder, and a memcpy of the bitmap's bytes.
//
// Targets: the writer <= 1.0 s per file and <= 1.1 x the plain encode; the
// process's peak memory grows by less than 5 % of the bitmap during the
// writer's runs (counter peak_growth_%). The writer runs first, so that the
// other two cannot raise the peak it is measured against.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include "MemcpyBaseline.h"
#include "ProcessFigures.h"
#include "C/Source/C_SdkManager.h"
#include "C/Source/CaptureImage.h"
#include "C/Source/JpegWriter.h"
#include "support/MetadataCaptures.h"
#include "support/QuietStdout.h"

namespace {

using namespace Nv::OstrelC;

constexpr std::uint32_t kWidth = 14204;
constexpr std::uint32_t kHeight = 10652;
constexpr std::size_t kBytes = std::size_t(kWidth) * kHeight * 3;
constexpr int kQuality = 90;

using bench::PeakResidentMB;

// Smooth ramps with a gentle wave: the kind of picture a converted capture
// is, which compresses the way real ones do.
std::vector<std::uint8_t>& Pixels()
{
    static std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> p(kBytes);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                std::uint8_t* px = &p[(std::size_t(y) * kWidth + x) * 3];
                px[0] = std::uint8_t(x * 200 / kWidth + 20);
                px[1] = std::uint8_t(y * 180 / kHeight + 30);
                px[2] = std::uint8_t(((x + y) / 97) % 64 + 100);
            }
        return p;
    }();
    return pixels;
}

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        path = std::filesystem::path("/dev/shm") / ("ostrel_jpeg_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

struct Source {
    std::vector<std::uint8_t> bytes = ostrel_test::MetadataXrqCapture(false);
    CaptureImage* image = new CaptureImage(Sdk::Instance(), bytes.data(), unsigned(bytes.size()));
    ~Source() { image->Release(); }
};

double g_PlainSeconds = 0;
double g_WriterSeconds = 0;

void BM_JpegWriter(benchmark::State& state)
{
    std::vector<std::uint8_t>& pixels = Pixels();
    Source source;
    BitmapImageRep bitmap;
    bitmap.width = kWidth;
    bitmap.height = kHeight;
    bitmap.bitsPerSample = 8;
    bitmap.samplesPerPixel = 3;
    bitmap.format = BitmapImageRepFormat_RGB8;
    bitmap.colorSpace = 1;
    bitmap.byteSize = kBytes;
    bitmap.data = pixels.data();
    JpegConfig options;
    options.exif = options.gps = options.xmp = options.thumbnailFromImage = true;
    options.quality = kQuality;
    const std::string path = (TheFolder().path / "writer.jpg").string();
    const double peakBefore = PeakResidentMB();
    double seconds = 0;
    for (auto _ : state) {
        ostrel_test::QuietStdout quiet;
        const auto start = std::chrono::steady_clock::now();
        const ErrorCode code = CJpegWriter::WriteJpeg(path.c_str(), &bitmap, source.image,
                                                      source.image->GetMetaDataDatabase(), &options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != ErrorCode::Success)
            state.SkipWithError("write failed");
    }
    g_WriterSeconds = seconds / double(state.iterations());
    state.counters["ms/file"] = g_WriterSeconds * 1e3;
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak_growth_%"] = (PeakResidentMB() - peakBefore) * 1024.0 * 1024.0 * 100.0 / double(kBytes);
    state.SetLabel("target <= 1000 ms and <= 1.1 x plain encode; peak growth < 5 %");
}

void BM_PlainLibjpegEncode(benchmark::State& state)
{
    std::vector<std::uint8_t>& pixels = Pixels();
    const std::string path = (TheFolder().path / "plain.jpg").string();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr error;
        c.err = jpeg_std_error(&error);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, file);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, kQuality, TRUE);
        jpeg_start_compress(&c, TRUE);
        JSAMPROW rows[16];
        while (c.next_scanline < c.image_height) {
            const JDIMENSION n = std::min<JDIMENSION>(16, c.image_height - c.next_scanline);
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = pixels.data() + std::size_t(c.next_scanline + i) * kWidth * 3;
            jpeg_write_scanlines(&c, rows, n);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(file);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_PlainSeconds = seconds / double(state.iterations());
    state.counters["ms/file"] = g_PlainSeconds * 1e3;
    if (g_WriterSeconds > 0)
        state.counters["writer/plain"] = g_WriterSeconds / g_PlainSeconds;
}

void BM_MemcpyBitmap(benchmark::State& state)
{
    bench::MemcpyBaseline(state, Pixels());
}

} // namespace

BENCHMARK(BM_JpegWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainLibjpegEncode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MemcpyBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
