// Box, minimum and maximum filters on one core: megapixels per second of a
// 12.6 MP image (4096 x 3072, padded by the radius as callers pad), each
// printed beside a memcpy of the same image in the same run (the MP/s
// column of the memcpy rows is the copy of that many pixels of the type).
#include "engine/foundation/ICPPFilterBox.h"
#include "engine/foundation/ICPPFilterMinMax.h"
#include "engine/foundation/ImageBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;

namespace {

// The image size that every filter row and memcpy row shares. Report turns it into 4096 × 3072 =
// 12,582,912 pixels per iteration.
constexpr int32_t kWidth = 4096;
constexpr int32_t kHeight = 3072;

// Source, scratch and destination of one sample type, padded by `pad`.
struct Images {
    CImageBuffer src, scratch, dst;
    // All three buffers get the same padding, which each caller sets to its radius or window side.
    // Scratch and destination are zeroed so that their pages are written before any timing starts.
    Images(EPixelFormat format, int32_t pad) {
        src.SetFormatEx(kWidth, kHeight, pad, format, 32);
        scratch.SetFormatEx(kWidth, kHeight, pad, format, 32);
        dst.SetFormatEx(kWidth, kHeight, pad, format, 32);
        // Arbitrary bytes that are finite, normal numbers in every float
        // type (0x41 bytes: about 12.1 as float, 2.2e6 as double).
        std::memset(src.GetDataPtr(), 0x41, size_t(src.GetTotalByteSize()));
        std::memset(scratch.GetDataPtr(), 0, size_t(scratch.GetTotalByteSize()));
        std::memset(dst.GetDataPtr(), 0, size_t(dst.GetTotalByteSize()));
    }
};

// kIsRate makes the library divide the total by elapsed time, so the counter reads megapixels per
// second. For example, 100 iterations in 2 s give 12.58 × 100 / 2 ≈ 629 MP/s.
void Report(benchmark::State& state) {
    const double pixels = double(kWidth) * kHeight;
    state.counters["MP/s"] = benchmark::Counter(pixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

template <class Fn>
void Run(benchmark::State& state, EPixelFormat format, int32_t pad, Fn fn) {
    // The images are allocated and filled before the timed loop, so set-up never counts toward the
    // rate.
    Images im(format, pad);
    for (auto _ : state) {
        fn(im);
        // Calling ClobberMemory after each pass keeps the compiler from dropping or merging filter
        // writes that are never read back.
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_Memcpy(benchmark::State& state, EPixelFormat format) {
    // The byte count is 4096 × 3072 × the pixel byte size of the format. For a two-byte gray
    // sample that is 25,165,824 bytes per copy.
    const size_t bytes = size_t(kWidth) * kHeight * size_t(CImageBuffer::GetPixelByteSize(format));
    CImageBuffer a, b;
    a.SetFormatEx(kWidth, kHeight, 0, format, 32);
    b.SetFormatEx(kWidth, kHeight, 0, format, 32);
    std::memset(a.GetDataPtr(), 1, bytes);
    std::memset(b.GetDataPtr(), 0, bytes);
    for (auto _ : state) {
        std::memcpy(b.GetDataPtr(), a.GetDataPtr(), bytes);
        benchmark::ClobberMemory();
    }
    Report(state);
}

void BM_Box16uC1(benchmark::State& state) {
    // The benchmark argument is the radius, and it is also passed to Run as the padding of all
    // three images.
    const int32_t r = int32_t(state.range(0));
    Run(state, ePixelFormat_Gray16, r, [r](Images& im) { FilterBox_16u_C1R(&im.src, &im.dst, &im.scratch, r, r); });
}
void BM_Box16uC3(benchmark::State& state) {
    const int32_t r = int32_t(state.range(0));
    Run(state, ePixelFormat_RGB16, r, [r](Images& im) { FilterBox_16u_C3R(&im.src, &im.dst, &im.scratch, r); });
}
void BM_Box32fC1(benchmark::State& state) {
    const int32_t r = int32_t(state.range(0));
    Run(state, ePixelFormat_Gray32F, r, [r](Images& im) { FilterBox_32f_C1R(&im.src, &im.dst, &im.scratch, r); });
}
void BM_Box32fC3(benchmark::State& state) {
    const int32_t r = int32_t(state.range(0));
    Run(state, ePixelFormat_RGB32F, r, [r](Images& im) { FilterBox_32f_C3R(&im.src, &im.dst, &im.scratch, r); });
}
void BM_Box64fC1(benchmark::State& state) {
    const int32_t r = int32_t(state.range(0));
    // ePixelFormat_Reserved20 is also the format of the 64f memcpy row, so that reference copies
    // the same layout as this filter.
    Run(state, ePixelFormat_Reserved20, r,
        [r](Images& im) { FilterBox_64f_C1R(&im.src, &im.dst, &im.scratch, r); });
}
void BM_Max32f(benchmark::State& state) {
    // The min and max filters take the radius as uint16_t. The registered arguments (1 to 3) fit
    // without wrapping.
    const uint16_t r = uint16_t(state.range(0));
    Run(state, ePixelFormat_Gray32F, r, [r](Images& im) { FilterMax_32f_C1R(&im.src, &im.dst, &im.scratch, r); });
}
void BM_Min16u(benchmark::State& state) {
    const uint16_t r = uint16_t(state.range(0));
    Run(state, ePixelFormat_Gray16, r, [r](Images& im) { FilterMin_C1R(&im.src, &im.dst, &im.scratch, r); });
}
void BM_Min16sWindow(benchmark::State& state) {
    // Here the argument is the full window side m, not a radius, and the anchor m/2 centres the
    // window. For example, m = 5 gives a 5 × 5 window anchored at (2, 2), with the image padded by
    // 5.
    const int32_t m = int32_t(state.range(0));
    Run(state, ePixelFormat_Gray16, m, [m](Images& im) {
        FilterMin_16s_C1R(&im.src, &im.dst, IppiSize{m, m}, IppiPoint{m / 2, m / 2});
    });
}

}  // namespace

// Each memcpy row is registered just before the filters of its sample type, so the report prints
// the reference above the rows it is compared with.
BENCHMARK_CAPTURE(BM_Memcpy, 16u_C1, ePixelFormat_Gray16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box16uC1)->Arg(1)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Min16u)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Min16sWindow)->Arg(3)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, 16u_C3, ePixelFormat_RGB16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box16uC3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, 32f_C1, ePixelFormat_Gray32F)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box32fC1)->Arg(1)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Max32f)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, 32f_C3, ePixelFormat_RGB32F)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box32fC3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memcpy, 64f_C1, ePixelFormat_Reserved20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box64fC1)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// BENCHMARK_MAIN supplies main, which runs the registered rows.
BENCHMARK_MAIN();
