// Image-primitive benchmarks on one core. Every primitive runs on a 2048 x
// 512 band (1 MP) and is printed beside a memcpy of the same number of
// bytes (its source image) in the same run: the "memcpy/..." line right
// after it. Rates: items_per_second counts pixels (samples for the
// conversions, arithmetic and Anscombe; blocks for the DCT), and
// bytes_per_second the source bytes.
#include "engine/foundation/ImageBuffer.h"
#include "engine/foundation/icpp/ICPP.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace Nv::IC;
using namespace Nv::IC::ICPP;

namespace {

// Every primitive runs on this 2048 × 512 band, so px = 1,048,576 pixels.
constexpr int kW = 2048, kH = 512;

// A padded engine image (32-byte row alignment, as the engine lays out its
// images) filled with reproducible noise.
class Image {
public:
    // The padding is passed to SetFormatEx with 32-byte row alignment. The noise seed depends only
    // on w and h, so two images of the same size hold identical data.
    Image(int w, int h, int padding, EPixelFormat f) {
        mBuf.SetFormatEx(w, h, padding, f, 32);
        std::mt19937 rng(uint32_t(w * 31 + h));
        uint8_t* p = mBuf.GetDataPtr();
        // Float formats get whole numbers from 0 to 65535. Every other format gets random bytes,
        // so 16-bit samples span their full range too.
        if (f == ePixelFormat_Gray32F || f == ePixelFormat_RGB32F) {
            float* q = reinterpret_cast<float*>(p);
            // GetTotalByteSize / 4 counts floats across the whole allocation, so the padding and
            // alignment bytes are filled as well as the inner pixels.
            for (int64_t i = 0; i < mBuf.GetTotalByteSize() / 4; ++i) q[i] = float(rng() % 65536);
        } else {
            for (int64_t i = 0; i < mBuf.GetTotalByteSize(); ++i) p[i] = uint8_t(rng());
        }
    }
    CImageBuffer* get() { return &mBuf; }
    // Only the inner region is counted here, excluding padding and row alignment.
    int64_t InnerBytes() const {
        return int64_t(mBuf.GetInnerWidth()) * mBuf.GetInnerHeight() * mBuf.GetPixelByteSize();
    }

private:
    CImageBuffer mBuf;
};

// The library divides these totals by elapsed time to give items_per_second and bytes_per_second.
// For example, 1,048,576 pixels × 200 iterations over 0.5 s is about 419 M items/s.
void Rates(benchmark::State& state, int64_t items, int64_t bytes) {
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// memcpy of `bytes` bytes, the reference line of the primitive above it.
void Memcpy(benchmark::State& state, int64_t items, int64_t bytes) {
    // The vectors are filled with 1 and 0 so both are written before timing starts.
    std::vector<uint8_t> a(size_t(bytes), 1), b(size_t(bytes), 0);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), size_t(bytes));
        // DoNotOptimize and ClobberMemory stop the compiler from removing a copy whose destination
        // is never read.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    Rates(state, items, bytes);
}

// Register makes two benchmarks from one factory. fn is called once per run, outside the timed
// loop, and returns the closure that is timed. The second benchmark, named "memcpy/" plus the
// name, copies the same bytes, so each primitive's line is followed by its reference.
template <class Fn>
void Register(const char* name, int64_t items, int64_t bytes, Fn fn) {
    // fn, items and bytes are captured by value because the registered lambda outlives
    // RegisterAll's locals.
    benchmark::RegisterBenchmark(name, [=](benchmark::State& state) {
        auto run = fn();  // set-up outside the timed loop
        for (auto _ : state) {
            run();
            benchmark::ClobberMemory();
        }
        Rates(state, items, bytes);
    });
    benchmark::RegisterBenchmark((std::string("memcpy/") + name).c_str(),
                                 [=](benchmark::State& state) { Memcpy(state, items, bytes); });
}

int RegisterAll() {
    const int64_t px = int64_t(kW) * kH;

    // --- conversions and arithmetic (samples) -----------------------------
    Register("Convert_16u_32f_C3", 3 * px, 6 * px, [] {
        // The buffers are held by shared_ptr so the returned closure is copyable and keeps the
        // images alive as long as the benchmark holds it.
        auto s = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB16);
        auto d = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB32F);
        return [s, d] { Convert_16u_32f(s->get(), d->get(), 1.0f); };
    });
    // Byte counts are source bytes: 12 per pixel for three float samples and 6 for three 16-bit
    // samples.
    Register("Convert_32f_16u_C3", 3 * px, 12 * px, [] {
        auto s = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB32F);
        auto d = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB16);
        return [s, d] { Convert_32f_16u(s->get(), d->get(), 1.0f); };
    });
    Register("Sub_32f_C3R", 3 * px, 12 * px, [] {
        auto a = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB32F);
        auto b = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB32F);
        auto d = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB32F);
        return [a, b, d] { Sub_32f_C3R(a->get(), b->get(), d->get()); };
    });
    // This primitive runs on one image in place, at 4 source bytes per pixel.
    Register("MulC_32f_C1IR", px, 4 * px, [] {
        auto a = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray32F);
        return [a] { MulC_32f_C1IR(1.0f, a->get()); };
    });
    Register("SqrDif_32f_C1R", px, 4 * px, [] {
        auto a = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray32F);
        auto b = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray32F);
        auto d = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray32F);
        return [a, b, d] { SqrDif_32f_C1R(a->get(), b->get(), d->get()); };
    });
    Register("Max_16u_C1IR", px, 2 * px, [] {
        auto a = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray16);
        auto b = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray16);
        return [a, b] { Max_16u_C1IR(a->get(), b->get()); };
    });
    // The forward and inverse transforms both run on the same image each iteration, and each
    // sample counts once for the pair.
    Register("Anscombe_fwd_inv_32f", px, 4 * px, [] {
        auto a = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray32F);
        return [a] {
            anscombe_fwd_32f_C1IR(a->get(), 5.0f, 1.0f, 0.0f);
            anscombe_inv_32f_C1IR(a->get(), 5.0f, 1.0f, 0.0f);
        };
    });

    // --- Gaussian (pixels) --------------------------------------------------
    struct GaussCase {
        const char* name;
        EPixelFormat f;
        int r;
        int bytes;
    };
    // Each case pads the source and temp images by its radius. The bytes field is the pixel size
    // of the format: 2, 6, 4 or 12.
    const GaussCase gauss[] = {{"FilterGauss_16u_C1R/r2", ePixelFormat_Gray16, 2, 2},
                               {"FilterGauss_16u_C1R/r3", ePixelFormat_Gray16, 3, 2},
                               {"FilterGauss_16u_C3R/r2", ePixelFormat_RGB16, 2, 6},
                               {"FilterGauss_16u_C3R/r3", ePixelFormat_RGB16, 3, 6},
                               {"FilterGauss_32f_C1R/r3", ePixelFormat_Gray32F, 3, 4},
                               {"FilterGauss_32f_C3R/r3", ePixelFormat_RGB32F, 3, 12}};
    for (const auto& g : gauss) {
        // g is captured by value because the gauss array lives only while RegisterAll runs.
        Register(g.name, px, g.bytes * px, [g] {
            auto s = std::make_shared<Image>(kW, kH, g.r, g.f);
            auto t = std::make_shared<Image>(kW, kH, g.r, g.f);
            auto d = std::make_shared<Image>(kW, kH, 0, g.f);
            return [s, t, d, g] {
                const float sigma = 0.0f;
                // The switch picks sample type and channel count from the format. The default
                // branch, the three-channel float call, is reached only by the RGB32F case.
                switch (g.f) {
                    case ePixelFormat_Gray16: FilterGauss_T_C1R<unsigned short>(s->get(), d->get(), t->get(), g.r, g.r, sigma); break;
                    case ePixelFormat_RGB16: FilterGauss_T_C3R<unsigned short>(s->get(), d->get(), t->get(), g.r, g.r, sigma); break;
                    case ePixelFormat_Gray32F: FilterGauss_T_C1R<float>(s->get(), d->get(), t->get(), g.r, g.r, sigma); break;
                    default: FilterGauss_T_C3R<float>(s->get(), d->get(), t->get(), g.r, g.r, sigma); break;
                }
            };
        });
    }

    // --- resampling (input pixels) -----------------------------------------
    Register("DownsampleX2_16u_C3R", px, 6 * px, [] {
        auto s = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB16);
        // The output is half size, 1024 × 256, but items count the 2048 × 512 input pixels.
        auto d = std::make_shared<Image>(kW / 2, kH / 2, 0, ePixelFormat_RGB16);
        return [s, d] { DownsampleX2_16u_C3R(s->get(), d->get()); };
    });
    Register("DownsampleX2_16u_C1R", px, 2 * px, [] {
        auto s = std::make_shared<Image>(kW, kH, 0, ePixelFormat_Gray16);
        auto d = std::make_shared<Image>(kW / 2, kH / 2, 0, ePixelFormat_Gray16);
        return [s, d] { DownsampleX2_16u_C1R(s->get(), d->get()); };
    });
    Register("ResizeLinear_16u_C3R/0.4", px, 6 * px, [] {
        // The source is padded by one pixel. The output is 819 × 204, which is 2/5 of each side
        // under integer division.
        auto s = std::make_shared<Image>(kW, kH, 1, ePixelFormat_RGB16);
        auto d = std::make_shared<Image>(kW * 2 / 5, kH * 2 / 5, 0, ePixelFormat_RGB16);
        return [s, d] { ResizeLinear_16u_C3R(s->get(), d->get()); };
    });
    Register("Downsample_box_16u_C3R/2.5", px, 6 * px, [] {
        auto s = std::make_shared<Image>(kW, kH, 0, ePixelFormat_RGB16);
        // The output is int(2048 / 2.5) − 1 = 818 wide by int(512 / 2.5) − 1 = 203 high.
        auto d = std::make_shared<Image>(int(kW / 2.5) - 1, int(kH / 2.5) - 1, 0, ePixelFormat_RGB16);
        return [s, d] { Downsample_box_16u_C3R(s->get(), d->get(), 2.5, 2.5, 0.25, 0.25); };
    });

    // --- DCT (blocks) -------------------------------------------------------
    constexpr int kBlocks = 4096;
    // 4096 blocks of 64 floats make 1,048,576 source bytes, and items count blocks.
    Register("DCT8x8_fwd_inv", kBlocks, kBlocks * 64 * 4, [] {
        auto buf = std::make_shared<std::vector<float>>(kBlocks * 64);
        std::mt19937 rng(1);
        for (auto& v : *buf) v = float(rng() % 1000);
        // Each block goes through a forward transform into tmp and an inverse back into the block,
        // so the buffer is overwritten on every pass.
        return [buf] {
            float tmp[64];
            for (int b = 0; b < kBlocks; ++b) {
                float* blk = buf->data() + b * 64;
                DCT::fDCT8x8_transposed(blk, tmp);
                DCT::iDCT8x8_transposed(tmp, blk);
            }
        };
    });
    // The same 262,144 floats are treated as 1024 blocks of 256. The bytes match the 8 × 8 case
    // while the item count is a quarter.
    Register("DCT16x16_fwd_inv", kBlocks / 4, kBlocks * 64 * 4, [] {
        auto buf = std::make_shared<std::vector<float>>(kBlocks * 64);
        std::mt19937 rng(1);
        for (auto& v : *buf) v = float(rng() % 1000);
        return [buf] {
            float tmp[256];
            for (int b = 0; b < kBlocks / 4; ++b) {
                float* blk = buf->data() + b * 256;
                DCT::fDCT16x16_transposed(blk, tmp);
                DCT::iDCT16x16_transposed(tmp, blk);
            }
        };
    });
    return 0;
}

// Initialising this constant runs RegisterAll during static initialisation, before
// BENCHMARK_MAIN's main runs the benchmarks. The value itself is never read.
const int kRegistered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
