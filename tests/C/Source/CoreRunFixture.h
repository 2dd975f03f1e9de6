#pragma once
// Shared set-up of the SDK core's run tests: small sensor-type-27 XRQ
// captures written by the test writers, a processing context just above the
// engine's arena minimum with a colour profile for that sensor, and an
// allocation callback that keeps every block it hands out.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "C/Source/CaptureImage.h"
#include "C/Source/IceContext.h"
#include "engine/core/PreviewGenerator.h"
#include "runtime/ThreadPool.h"
#include "support/SensorProfileWriter.h"
#include "support/StdoutCapture.h"
#include "support/XrqWriter.h"

namespace core_runs {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kContextArena = 160 * kMiB;
constexpr uint32_t kProfile27 = 0x3A38376F;  // colour-profile id of sensor type 27

using SampleFn = std::function<uint16_t(uint32_t x, uint32_t y)>;

struct CaptureSpec {
    uint32_t width = 272, height = 200;
    uint32_t left = 8, top = 6, activeWidth = 256, activeHeight = 184;
    uint32_t black = 256;                 // tag 541
    unsigned coding = 4;                  // tag 270: 4 plain, 1 and 2 scrambled
    bool index = true;                    // tag 540
    bool bigEndian = false;
    uint32_t timeStamp = 0x5A17C3E1;      // tag 274, the scramble key
    SampleFn sample = [](uint32_t, uint32_t) { return uint16_t(3000); };
    std::function<void(ostrel_test::XrqWriter&)> extra;  // further tags
};

// Frame samples, row by row.
inline std::vector<uint16_t> Samples(const CaptureSpec& c)
{
    std::vector<uint16_t> s;
    s.reserve(size_t(c.width) * c.height);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) s.push_back(c.sample(x, y));
    return s;
}

// The capture tags every fixture carries: sensor type 27, ISO 400,
// integration 8000, aperture 5.6, grey factors 1, identity matrix, the
// geometry and the black-clamp offset.
inline void CommonTags(ostrel_test::XrqWriter& w, const CaptureSpec& c)
{
    w.Scalar(259, 27).Scalar(261, 400).Scalar(257, 8000).Float(1025, 5.6f);
    w.Floats(263, {1.0f, 1.0f, 1.0f});
    w.Floats(262, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    w.Scalar(266, c.left).Scalar(267, c.top).Scalar(268, c.activeWidth).Scalar(269, c.activeHeight);
    w.Scalar(541, c.black).Scalar(274, c.timeStamp);
}

// An XRQ of plain 16-bit samples (optionally scrambled or big-endian).
inline std::vector<uint8_t> PlainCapture(const CaptureSpec& c)
{
    const std::vector<uint16_t> samples = Samples(c);
    std::vector<uint8_t> data;
    if (c.coding == 1 || c.coding == 2) {
        data = ostrel_test::ScrambleSamples(samples, c.timeStamp, c.bigEndian, c.coding == 2);
    } else {
        for (uint16_t v : samples) {
            const uint8_t lo = uint8_t(v & 0xFF), hi = uint8_t(v >> 8);
            data.push_back(c.bigEndian ? hi : lo);
            data.push_back(c.bigEndian ? lo : hi);
        }
    }
    ostrel_test::XrqWriter w(c.bigEndian);
    w.Scalar(264, c.width).Scalar(265, c.height).Scalar(270, c.coding);
    w.Block(271, 4, data);
    if (c.index) {
        std::vector<uint32_t> index;
        for (uint32_t y = 0; y < c.height; ++y) index.push_back(2 * c.width * y);
        w.Words32(540, index);
    }
    CommonTags(w, c);
    if (c.extra) c.extra(w);
    return w.Build().bytes;
}

// One processing context on its own pool, with the sensor-27 profile.
class CoreContext {
public:
    explicit CoreContext(unsigned threads = 2) : pool("CoreRuns", threads)
    {
        ostrel_test::StdoutCapture quiet;
        profile = ostrel_test::SensorProfileWriter(2, 1).Entry(kProfile27, 0, 0, 0).Bytes();
        context = std::make_unique<Nv::OstrelC::IceContext>(threads, kContextArena);
        context->GetPreviewGenerator()->AddSensorProfile(profile.data(), profile.size());
    }
    Nv::IC::CPreviewGenerator& Generator() { return *context->GetPreviewGenerator(); }

    ThreadPool pool;
    std::vector<uint8_t> profile;  // the engine keeps pointers into it
    std::unique_ptr<Nv::OstrelC::IceContext> context;
};

// An opened capture with its bytes.
struct OpenedCapture {
    explicit OpenedCapture(std::vector<uint8_t> b, ThreadPool* pool) : bytes(std::move(b))
    {
        image = std::make_unique<Nv::OstrelC::CaptureImage>(pool, bytes.data(), unsigned(bytes.size()));
    }
    std::vector<uint8_t> bytes;
    std::unique_ptr<Nv::OstrelC::CaptureImage> image;
};

// Keeps every block it hands out; counts the calls.
struct Blocks {
    std::vector<std::unique_ptr<unsigned char[]>> kept;
    unsigned calls = 0;
    Nv::OstrelC::OutputAllocator Allocator()
    {
        return [this](unsigned bytes) {
            ++calls;
            kept.emplace_back(new unsigned char[bytes]);
            return kept.back().get();
        };
    }
};

// The recipe of a whole-frame run at scale 1 over the active area.
inline Nv::OstrelC::IceProcessSetup Recipe(const CaptureSpec& c, int32_t format = 1)
{
    Nv::OstrelC::IceProcessSetup s;
    s.x = 0;
    s.y = 0;
    s.width = int32_t(c.activeWidth);
    s.height = int32_t(c.activeHeight);
    s.scale = 1.0f;
    s.outputFormat = format;
    return s;
}

// Bytes of a record's rows (width x bytes per pixel each), stride followed.
inline std::vector<uint8_t> Rows(const Nv::OstrelC::BitmapImageRep& r, uint32_t pixelBytes)
{
    std::vector<uint8_t> out;
    const uint64_t rowBytes = uint64_t(r.width) * pixelBytes;
    const uint64_t stride = r.stride ? r.stride : rowBytes;
    for (uint32_t y = 0; y < r.height; ++y) out.insert(out.end(), r.data + y * stride, r.data + y * stride + rowBytes);
    return out;
}

}  // namespace core_runs
