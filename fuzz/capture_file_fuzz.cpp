// Fuzz target: CaptureFile attached to a memory source holding arbitrary
// bytes, of any container kind (XRQ, fixed-layout header, TIFF with a capture
// directory, DNG with plain or lossless-JPEG tiles, plain TIFF, package,
// headerless). A file that opens is queried as the SDK core would query it
// (tags, calibration blocks, clamp and gain tables, stored data, preview)
// and, when its frame is small, decoded through the threaded window reader,
// the single-threaded reader and the in-memory preview decoder.
#include "FuzzTarget.h"

#include "container/BlackClamp_SC.h"
#include "container/CaptureFile.h"
#include "container/LosslessJpeg.h"
#include "runtime/Logger.h"
#include "runtime/MemoryAccessor.h"
#include "runtime/ThreadPool.h"
#include "support/CaptureHarness.h"
#include "support/PackageWriter.h"
#include "support/TiffWriter.h"
#include "support/XrqWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

// Frames above 1,048,576 samples, such as 1024 by 1024, are not decoded, which bounds the output
// buffer at 2 MiB.
constexpr uint64_t kMaxDecodedSamples = 1u << 20;

// Opens print the frame size or a refusal to standard output; sent to
// /dev/null while one input runs.
class QuietStdout {
public:
    // The /dev/null descriptor is opened once per process and kept. Each instance saves the
    // current standard output in m_Saved before pointing descriptor 1 at /dev/null, and the flush
    // first sends anything already buffered to the real output.
    QuietStdout() {
        static const int null = open("/dev/null", O_WRONLY);
        std::fflush(stdout);
        m_Saved = dup(1);
        dup2(null, 1);
    }
    ~QuietStdout() {
        // Flushing before the restore sends output buffered during the run to /dev/null rather
        // than to the restored stream.
        std::fflush(stdout);
        dup2(m_Saved, 1);
        close(m_Saved);
    }

private:
    int m_Saved = -1;
};

ThreadPool& Pool() {
    // One pool of three threads, created on first use and shared by every run and every harness.
    static ThreadPool pool("CaptureFileFuzzPool", 3);
    return pool;
}

// Reads everything the file exposes into buffers sized from the file's own reported sizes. Any
// size above 16 MiB is skipped so a forged size cannot exhaust memory. The results are discarded;
// only the reads matter.
void Query(CaptureFile& f) {
    std::vector<unsigned char> buffer;
    for (unsigned tag : f.GetCaptureTagIds()) {
        unsigned short type = 0;
        unsigned count = 0, value = 0;
        const unsigned size = f.GetCaptureTag(static_cast<unsigned short>(tag), &type, &count, &value);
        if (size > (16u << 20)) continue;
        buffer.assign(size + 4, 0);
        f.GetCaptureTagData(static_cast<unsigned short>(tag), buffer.data(), size);
        f.ReadCaptureFormatTagData(tag, buffer.data(), size);
    }
    for (unsigned tag : f.GetExifTagIds()) {
        const unsigned size = f.GetTiffTag(static_cast<unsigned short>(tag), nullptr, nullptr, nullptr);
        if (size > (16u << 20)) continue;
        // Here the whole buffer, eight bytes above the reported size, is passed as the capacity,
        // unlike the capture tags above, which pass the exact size.
        buffer.assign(size + 8, 0);
        // A runtime_error from one tag is swallowed so the remaining tags are still read.
        try {
            f.GetTiffTagData(static_cast<unsigned short>(tag), buffer.data(), static_cast<unsigned>(buffer.size()));
        } catch (const std::runtime_error&) {
        }
    }
    if (f.m_CalibDataSize <= (16u << 20)) {
        buffer.assign(f.m_CalibDataSize, 0);
        f.ReadCalibrationData(buffer.data());
    }
    if (f.m_AdditionalCalibrationSize <= (16u << 20)) {
        buffer.assign(f.m_AdditionalCalibrationSize, 0);
        f.ReadAdditionalCalibrationData(buffer.data());
    }
    if (f.m_LineGainTableSize <= (16u << 20)) {
        // m_LineGainTableSize counts bytes; half of it plus one shorts always covers it, e.g. 7
        // bytes give 4 shorts, which is 8 bytes.
        std::vector<unsigned short> gains(f.m_LineGainTableSize / 2 + 1);
        f.GetLineGainTable(gains.data(), f.m_LineGainTableSize);
    }
    // Width times height times three, computed in 64 bits so two large 32-bit fields cannot wrap;
    // e.g. 10 by 10 gives 300 bytes.
    const uint64_t preview = uint64_t{f.m_PreviewWidth} * f.m_PreviewHeight * 3;
    if (preview <= (16u << 20)) {
        // Rounded to 32-bit words plus one: 300 bytes give 76 words, which is 304 bytes. Both
        // preview reads share this buffer.
        std::vector<unsigned> pixels(preview / 4 + 1);
        f.ReadCapturePreview(pixels.data(), 0, 0);
        f.ReadPreview(reinterpret_cast<unsigned char*>(pixels.data()));
    }
    f.GetImageDataOffset();
    f.GetCalibrationDataOffset();
}

// Only frames of 1 to kMaxDecodedSamples samples are decoded. The clamp, the frame and window
// readers and the stored-data decompression then run in turn on one shared output buffer.
void Decode(CaptureFile& f, ostrel_test::CaptureHarness& h) {
    const uint64_t samples = uint64_t{f.m_FrameWidth} * f.m_FrameHeight;
    if (samples == 0 || samples > kMaxDecodedSamples) return;

    // The black clamp with the capture's own table, as the SDK core lends it.
    BlackClamp_SC clamp;
    clamp.m_nFrameWidth = f.m_FrameWidth;
    clamp.m_nFrameHeight = f.m_FrameHeight;
    clamp.m_nHSplit = f.m_HorizontalSplitPos;
    clamp.m_nVSplit = f.m_VerticalSplitPos;
    clamp.m_nActiveWidth = f.m_ActiveWidth;
    clamp.m_nActiveHeight = f.m_ActiveHeight;
    clamp.m_nActiveLeft = f.m_ActiveLeft;
    clamp.m_nActiveTop = f.m_ActiveTop;
    unsigned kind = 0;
    // Returns the table's byte count and sets kind through its reference.
    const unsigned tableBytes = f.GetCombinedClampTableSize(kind);
    std::vector<short> table;
    if (tableBytes <= (16u << 20)) {
        table.assign(tableBytes / 2 + 1, 0);
        // A failed or oversized table read leaves kind at 0, and the table is still passed with
        // its reported byte count.
        if (!f.GetClampTable(table.data(), tableBytes, kind)) kind = 0;
    } else {
        kind = 0;
    }
    clamp.SetBlackClampTable(table.data(), kind, static_cast<unsigned short>(f.m_BlackClampOffset), tableBytes);
    // The file keeps a pointer to the local clamp, so the pointer must be reset at the end, before
    // clamp goes out of scope.
    f.m_StaticCalibration = &clamp;

    // One 16-bit sample per frame position, lent to the readers as 32-bit words.
    std::vector<uint16_t> out(samples);
    unsigned* words = reinterpret_cast<unsigned*>(out.data());
    f.ReadFrame(words);
    f.ReadSecondFrame(words);
    // Read marks are cleared before each further read of the same frame.
    h.ClearReadMarks();
    f.ReadWindow(words, f.m_FrameHeight, -3, 1);
    h.ClearReadMarks();
    f.ReadWindow_SingleThread(words, f.m_FrameHeight, 1, 0);

    // Stored data is not read back for containers of kind kContainerTiffExamined.
    if (f.m_ImageDataSize <= (16u << 20) && f.m_ContainerKind != kContainerTiffExamined) {
        std::vector<unsigned> stored(f.m_ImageDataSize / 4 + 1);
        if (f.ReadCompressedData(stored.data())) {
            h.ClearReadMarks();
            // The file decompresses from the local buffer, so the pointer is reset right after
            // DecompressRest, before stored is freed.
            f.m_CompressedData = stored.data();
            f.DecompressRest(words);
            f.m_CompressedData = nullptr;
        }
    }
    f.m_StaticCalibration = nullptr;
}

// Builds a DNG whose 30 by 14 frame is covered by four 16 by 8 lossless-JPEG tiles, two across and
// two down, so the right and bottom tiles reach past the frame.
std::vector<uint8_t> TiledDng() {
    using namespace ostrel_test;
    std::vector<std::vector<uint8_t>> tiles;
    for (int t = 0; t < 4; ++t) {
        std::vector<uint16_t> tile(16 * 8);
        // Each tile differs through t and uses predictor 1 + t, so four predictors appear.
        for (size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<uint16_t>(1000 + 37 * i + t);
        uint8_t* encoded = nullptr;
        int length = 0;
        // A tile whose encoding fails is left out, so the DNG can hold fewer than four tiles. The
        // encoder's buffer is freed with std::free after copying.
        if (lj92_encode_with(tile.data(), 16, 8, 1, 1 + t, 16, 16, 0, nullptr, 0, &encoded, &length) == 0) {
            tiles.emplace_back(encoded, encoded + length);
            std::free(encoded);
        }
    }
    TiffIfd ifd;
    ifd.Image(0, 30, 14, 16, 1, 32803).Short(kTagCompression, {7}).Tiles(16, 8, tiles).DngVersion();
    ifd.ActiveArea(1, 1, 13, 29);
    return TiffWriter(false).Write({ifd});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser installs, once per process, a logger sink that drops every line.
    static const bool quiet = [] {
        Nv::Weftlib::Logger::Instance().Initialize([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size > (1u << 24)) return 0;
    // Standard output is silenced for this input only and restored when silence is destroyed.
    QuietStdout silence;
    // A fresh harness per input, on the shared pool.
    ostrel_test::CaptureHarness h(&Pool());
    try {
        if (h.OpenMemory(std::vector<uint8_t>(data, data + size))) {
            Query(h.File());
            Decode(h.File(), h);
        }
    } catch (const std::invalid_argument&) {
        // Requests the container kind cannot serve.
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    using namespace ostrel_test;
    std::vector<std::vector<uint8_t>> seeds;
    // Each seed shape is built in both byte orders.
    for (bool big : {false, true}) {
        for (unsigned mode : {3u, 6u, 9u, 5u}) {
            CompressedXrqSpec spec;
            spec.width = 21;
            spec.height = 10;
            spec.mode = mode;
            spec.bigEndian = big;
            // Only mode 3 is built without a second frame. Mode 6 lays its lines out split, mode 9
            // shuffled, and the others in sequence.
            spec.secondFrame = mode != 3;
            spec.order = mode == 6 ? LineOrder::Split : mode == 9 ? LineOrder::Shuffled : LineOrder::Sequential;
            spec.extra = [](XrqWriter& w) {
                w.Scalar(266, 1).Scalar(267, 2).Scalar(268, 18).Scalar(269, 6).Scalar(541, 30);
                w.Words16(602, std::vector<uint16_t>(20, 5)).Words16(618, std::vector<uint16_t>(42, 3));
                w.Words16(608, std::vector<uint16_t>(10, 16384)).Bytes(272, std::vector<uint8_t>(16, 1));
                w.Scalar(548, 5).Scalar(1062, 1).Scalar(1056, 2).Scalar(1059, 0).Scalar(1060, 9);
            };
            seeds.push_back(BuildCompressedXrq(spec).bytes);
        }
        XrqWriter plain(big);
        plain.Scalar(264, 6).Scalar(265, 4).Scalar(270, 1).Scalar(274, 0x5F000001);
        // The samples are scrambled with the same value the file carries in tag 274.
        plain.Block(271, 2, ScrambleSamples(std::vector<uint16_t>(24, 300), 0x5F000001, big, false));
        plain.Words16(547, std::vector<uint16_t>(8, 2)).Words16(549, std::vector<uint16_t>(12, 1)).Scalar(546, 3);
        seeds.push_back(plain.Build().bytes);

        RawHFields raw;
        raw.frameWidth = 4;
        raw.frameHeight = 2;
        raw.scramble = 2;
        seeds.push_back(BuildRawH(raw, big, std::vector<uint8_t>(16, 0x3C), std::vector<uint8_t>(8, 1)));

        TiffIfd exif;
        // An EXIF directory whose maker note is the plain capture above.
        exif.MakerNote(plain.Build().bytes).Ascii(36867, "2021:03:04 05:06:07");
        exif.Ascii(42016, "E0580000ABCD000123XXXXXXXX00002A").Short(41495, {102});
        TiffIfd preview;
        // A 4 by 2 preview of three samples per pixel, 24 bytes in one strip.
        preview.Image(0, 4, 2, 8, 3, 2).Strips({std::vector<uint8_t>(24, 0x40)}, 2).Exif(exif);
        seeds.push_back(TiffWriter(big).Write({preview}));

        TiffIfd dng;
        // An 8 by 6 DNG, 48 samples in one strip.
        dng.Image(0, 8, 6, 16, 1, 32803).Strips({Samples16(std::vector<uint16_t>(48, 900), big)}, 6).DngVersion();
        dng.ActiveArea(1, 2, 5, 8).AsShotNeutral({{1, 2}, {1, 1}, {3, 4}});
        seeds.push_back(TiffWriter(big).Write({dng}));

        TiffIfd grey;
        // 20 by 15 grey samples, 300 in all.
        grey.Image(0, 20, 15, 16, 1, 1).Strips({Samples16(std::vector<uint16_t>(300, 7), big)}, 15);
        seeds.push_back(TiffWriter(big).Write({grey}));
    }
    seeds.push_back(TiledDng());
    CompressedXrqSpec packaged;
    // A default compressed capture wrapped as a package, then a headerless 5 by 3 frame of 15
    // samples.
    seeds.push_back(MakePackage(BuildCompressedXrq(packaged).bytes));
    seeds.push_back(MakeHeaderless(5, 3, std::vector<uint16_t>(15, 1234)));
    return seeds;
}
