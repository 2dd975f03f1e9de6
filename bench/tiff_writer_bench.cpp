// TIFF writer on a 151 MP 16-bit RGB bitmap (14204 x 10652, 908 MB),
// uncompressed, beside a plain libtiff write of the same pixels to the same
// folder and a memcpy of the same bytes, in one run. Targets: the writer
// within 0.6 s and 1.15 x the plain write; peak memory beyond the bitmap
// (the process's high-water mark during the write) within 64 MiB. The
// writer is measured first, so the high-water mark shows its own use.
#include "MemcpyBaseline.h"
#include "C/Source/TiffWriter.h"
#include "metadata/MetaDataDatabase.h"
#include "support/QuietStdout.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Nv::OstrelC;

namespace {

constexpr std::uint32_t kWidth = 14204;
constexpr std::uint32_t kHeight = 10652;
constexpr std::size_t kRowBytes = std::size_t(kWidth) * 6;
constexpr std::size_t kBytes = kRowBytes * kHeight;

std::vector<unsigned char>& Pixels()
{
    static std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(kBytes);
        auto* s = reinterpret_cast<std::uint16_t*>(p.data());
        for (std::size_t i = 0; i < kBytes / 2; ++i) s[i] = std::uint16_t(i * 2654435761u >> 16);
        return p;
    }();
    return pixels;
}

ostrel_test::TempDir& Folder()
{
    static ostrel_test::TempDir dir;
    return dir;
}

// Resident and peak resident memory of the process in KiB.
long StatusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}

void BM_TiffWriter(benchmark::State& state)
{
    std::vector<unsigned char>& pixels = Pixels();
    BitmapImageRep rep;
    rep.width = kWidth;
    rep.height = kHeight;
    rep.bitsPerSample = 16;
    rep.samplesPerPixel = 3;
    rep.format = BitmapImageRepFormat_RGB16;
    rep.colorSpace = 1;
    rep.byteSize = kBytes;
    rep.data = pixels.data();
    CMetaDataDatabase db;
    db.RegisterInternalTypes();
    TiffConfig options;
    const std::string path = Folder().File("writer.tif");
    ostrel_test::QuietStdout quiet; // "Could not cast capture image": no source image here
    const long before = StatusKiB("VmRSS:");
    for (auto _ : state) {
        if (CTiffWriter().WriteTiff(path.c_str(), &rep, nullptr, &db, &options) != 0)
            state.SkipWithError("write failed");
    }
    state.counters["peak_beyond_bitmap_MiB"] = double(StatusKiB("VmHWM:") - before) / 1024.0;
    state.counters["target_s"] = 0.6;
    state.counters["target_peak_MiB"] = 64;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
    std::remove(path.c_str());
}

void BM_PlainLibtiff(benchmark::State& state)
{
    std::vector<unsigned char>& pixels = Pixels();
    const std::string path = Folder().File("plain.tif");
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        for (std::uint32_t y = 0; y < kHeight; ++y) TIFFWriteScanline(tif, pixels.data() + y * kRowBytes, y, 0);
        TIFFClose(tif);
    }
    state.counters["target_ratio_writer_to_this"] = 1.15;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
    std::remove(path.c_str());
}

void BM_Memcpy(benchmark::State& state)
{
    bench::MemcpyBaseline(state, Pixels());
}

} // namespace

BENCHMARK(BM_TiffWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainLibtiff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
