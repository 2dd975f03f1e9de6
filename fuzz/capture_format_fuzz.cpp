// Fuzz target: CaptureFormat reading an arbitrary memory source.
// Input: one byte choosing the capture base (0..63), then the source bytes.
// Every directory that reads is queried entry by entry, its tag data read and
// converted, image data descrambled, and the directory written back out.
#include "FuzzTarget.h"

#include "container/CaptureFormat.h"
#include "runtime/Logger.h"
#include "runtime/MemoryAccessor.h"
#include "support/XrqWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls every query on each entry and reads each entry's data at its full size and at a little
// over half of it. It then descrambles the image data and writes the directory into a buffer of
// the size BuildTagBuffer reports.
void Exercise(const CaptureFormat& cf, DataAccessor& source, std::vector<unsigned char>& buffer) {
    char name[64];
    for (unsigned i = 0; i < cf.GetTagCount(); ++i) {
        const RawCaptureTag& e = cf.GetTags()[i];
        // Names are written into a 64-byte buffer, with its size passed.
        CaptureFormat::GetTagName(name, sizeof name, e.tag);
        (void)CaptureFormat::GetTagValueType(e.tag);
        unsigned u = 0;
        float f = 0;
        (void)cf.GetValue(e.tag, u);
        (void)cf.GetValue(e.tag, f);
        const unsigned size = cf.GetDataSize(e.tag);
        if (size > buffer.size()) continue;  // larger than the source: the read must refuse anyway
        (void)cf.GetTagData(source, e.tag, buffer.data(), static_cast<int>(size));
        (void)cf.GetTagData(source, e.tag, buffer.data(), static_cast<int>(size / 2 + 1));
    }
    const unsigned imageBytes = cf.GetDataSize(271);
    // Tag 271 holds the image samples; fewer than two bytes hold no sample.
    if (imageBytes >= 2 && imageBytes <= buffer.size() && cf.GetTagData(source, 271, buffer.data(), static_cast<int>(imageBytes))) {
        // An odd last byte is dropped, e.g. 15 bytes give 7 samples.
        std::vector<unsigned short> samples(imageBytes / 2);
        std::memcpy(samples.data(), buffer.data(), samples.size() * 2);
        const unsigned count = static_cast<unsigned>(samples.size());
        // The three conversions run in turn on the same samples, the first two with the value of
        // tag 274.
        CaptureFormat::DescrampleAndByteSwap(samples.data(), count, cf.GetValue(274), cf.IsBigEndian());
        CaptureFormat::DescrampleAltAndByteSwap(samples.data(), count, cf.GetValue(274), cf.IsBigEndian());
        CaptureFormat::ByteSwapImageData(samples.data(), count, cf.IsBigEndian());
    }
    unsigned blockSize = 0;
    (void)cf.BuildTagBuffer(blockSize);
    // BuildTagBuffer set blockSize; the target holds exactly that many bytes, so a write past it
    // is caught.
    std::vector<unsigned char> out(blockSize);
    MemoryAccessor target(out.data(), blockSize);
    (void)cf.WriteTagDirectory(target);
}

// Lays out a seed as the base byte, then base filler bytes of 0xA5, then the block, so the block
// starts at offset base of the source the target builds.
std::vector<uint8_t> WithBase(unsigned base, const std::vector<uint8_t>& block) {
    std::vector<uint8_t> out(1 + base, 0xA5);
    out[0] = static_cast<uint8_t>(base);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Directories of more than 200 entries log a line each; keep the run quiet.
    static const bool quiet = [] {
        Nv::Weftlib::Logger::Instance().Initialize([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size < 1 || size > (1u << 24)) return 0;
    // Taken modulo 64, so the base lies in 0..63.
    const unsigned base = data[0] % 64;
    std::vector<unsigned char> bytes(data + 1, data + size);
    MemoryAccessor source(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Sixteen bytes beyond the source, so any entry no larger than the source fits.
    std::vector<unsigned char> buffer(bytes.size() + 16);

    CaptureFormat first(base, 0);
    if (first.ReadTagDirectory(source, 0)) {
        Exercise(first, source, buffer);
        // Only one further directory is followed; a chain beyond it is not read.
        if (first.GetNextDirectory() != 0) {
            CaptureFormat second(base, 0);
            if (second.ReadTagDirectory(source, first.GetNextDirectory())) Exercise(second, source, buffer);
        }
    }
    CaptureFormat flat(base, 0);
    if (flat.ReadFlatDirectory(source)) Exercise(flat, source, buffer);
    // The in-memory read starts at offset base and is given the whole source length, so it runs
    // only when the source holds a full flat header past base.
    if (bytes.size() >= base + CaptureFormat::kFlatHeaderSize) {
        CaptureFormat inMemory(base, static_cast<unsigned>(bytes.size()));
        if (inMemory.ReadFlatDirectory(bytes.data() + base)) Exercise(inMemory, source, buffer);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    using namespace ostrel_test;
    std::vector<std::vector<uint8_t>> seeds;
    for (bool big : {false, true}) {
        const std::vector<uint8_t> image = ScrambleSamples({1, 2, 3, 4, 5, 6, 7}, 0x5F000001, big, false);
        XrqWriter w(big);
        w.Scalar(256, 1).Scalar(274, 0x5F000001).Float(617, 2.0f).Block(271, 2, image);
        w.Words16(547, {1, 2, 3, 4}).Words32(540, {0, 14, 28}).Text(1040, "Back", 40).Scalar(256, 2);
        w.Scalar(256, 0, 1).Words16(547, {9, 8}, 1).Scalar(620, 125, 1);
        seeds.push_back(WithBase(0, w.Build().bytes));
        seeds.push_back(WithBase(13, w.Build().bytes));

        RawHFields h;
        h.frameWidth = 4;
        h.frameHeight = 2;
        h.timeStamp = 77;
        std::memcpy(h.serial, "SEED", 4);
        seeds.push_back(WithBase(0, BuildRawH(h, big, std::vector<uint8_t>(16, 0x3C), std::vector<uint8_t>(8, 1))));
        seeds.push_back(WithBase(5, BuildRawH(h, big, std::vector<uint8_t>(4, 0x3C))));
    }
    XrqWriter many(false, kXrqMagicRawC);
    // 201 entries, enough to take the many-entry logging path.
    for (unsigned i = 0; i < 201; ++i) many.Scalar(256 + i, i);
    many.Scalar(274, 1, 1);
    seeds.push_back(WithBase(0, many.Build().bytes));
    return seeds;
}
