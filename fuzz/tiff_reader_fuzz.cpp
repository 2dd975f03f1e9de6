// Fuzz target: the TIFF directory reader on a memory source. Walks the
// directories with and without EXIF, then asks every question the container
// reader asks and reads every entry's data, texts and values.
#include "FuzzTarget.h"

#include "container/TIFFRGBFile.h"
#include "runtime/MemoryAccessor.h"
#include "support/TiffWriter.h"

#include <stdexcept>

using namespace ostrel_test;

namespace {

void Query(CTIFFRGBFile& tiff, MemoryAccessor& source) {
    TIFFImageInfo info;
    tiff.GetImageInfo(&info);
    tiff.SetImageInfo(&info);
    unsigned short s = 0;
    tiff.GetWidth(s);
    tiff.GetPreviewHeight(s);
    tiff.GetThumbnailWidth(s);
    tiff.GetBitsPerSample(s);
    tiff.IsGrayscaleImage();
    tiff.IsCFAImage();
    tiff.IsRGBThumbnail();
    unsigned l, t, w, h;
    tiff.GetActiveArea(l, t, w, h);
    tiff.ThumbnailIsUnique();
    for (unsigned ifd = 0; ifd < 4; ++ifd) tiff.GetOffsetToFirstStrip(ifd);
    uint8_t pixels[64];
    if (tiff.GotoFrameStart()) tiff.ReadImageData(pixels, sizeof pixels);
    if (tiff.GotoPreviewStart()) tiff.ReadImageData(pixels, 6);
    tiff.GotoThumbnailStart();
    char text[256];
    tiff.GetMaker(text);
    tiff.GetModel(text);
    tiff.GetImageDescription(text);

    static uint8_t data[1 << 16];
    for (unsigned i = 0; i < tiff.GetEntryCount(); ++i) {
        const CDirectoryEntry& e = tiff.GetEntry(i);
        unsigned value = 0;
        e.GetValue(value);
        RATIONAL r{0, 1};
        e.GetValue(source, r);
        e.GetString(source, text);
        uint32_t first = 0;
        e.GetFirstElement(source, tiff.IsBigEndian(), first);
        try {
            e.GetData(source, data, tiff.IsBigEndian(), sizeof data);
        } catch (const std::runtime_error&) {
            // Unknown element types are reported by exception.
        }
    }
    for (auto* e = tiff.FindTag(kTiffTagBitsPerSample); e; e = tiff.FindNextTag()) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    std::vector<uint8_t> copy(data, data + size);
    MemoryAccessor source(copy.data(), static_cast<uint32_t>(copy.size()));
    CTIFFRGBFile tiff;
    tiff.SetAccessor(&source);
    for (bool withExif : {false, true}) {
        tiff.ReadTagDirectory(withExif);
        Query(tiff, source);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OstrelFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    const std::vector<uint8_t> captureHeader = {'I', 'I', 'I', 'I', 0x54, 0x77, 0x61, 0x52, 12, 0, 0, 0,
                                                1, 0, 0, 0, 0, 0, 0, 0, 0x0E, 1, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0};
    for (bool big : {false, true}) {
        TiffWriter writer(big);
        // TIFF with the capture header in its MakerNote, a preview strip and EXIF.
        TiffIfd exif, preview;
        exif.MakerNote(captureHeader).Short(34855, {200}).Ascii(36867, "2024:01:02 03:04:05")
            .Ascii(42016, "E05800000001000002000000000000FF");
        preview.Image(0, 4, 2, 8, 3, 2).Ascii(kTagMake, "Maker").Ascii(kTagModel, "Model")
            .Strips({std::vector<uint8_t>(24, 0x80)}, 2).Exif(exif);
        seeds.push_back(writer.Write({preview}));

        // DNG: thumbnail IFD with a tiled CFA image and a preview as SubIFDs.
        TiffIfd raw, dngPreview, thumbnail;
        raw.Image(0, 16, 8, 16, 1, 32803).Short(kTagCompression, {7}).ActiveArea(1, 2, 7, 14, true)
            .Tiles(8, 8, {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 2)});
        dngPreview.Image(1, 4, 2, 8, 3, 2).Strips({std::vector<uint8_t>(24, 3)}, 2);
        thumbnail.Image(1, 2, 1, 8, 3, 2).Strips({std::vector<uint8_t>(6, 4)}, 1).DngVersion()
            .AsShotNeutral({{1, 2}, {1, 1}, {2, 3}}).SubIfds({raw, dngPreview});
        seeds.push_back(writer.Write({thumbnail}));

        // Plain 16-bit grey image in two strips, and a chain of three IFDs.
        TiffIfd grey;
        grey.Image(0, 4, 2, 16, 1, 1).Strips({Samples16({1, 2, 3, 4}, big), Samples16({5, 6, 7, 8}, big)}, 1);
        TiffIfd second, third;
        second.Image(1, 2, 1, 8, 3, 2).Double(50000, {1.5}).SRational(50001, {{-1, 2}});
        third.Image(65537, 1, 1, 8, 3, 2).Float(50002, {2.5f});
        seeds.push_back(writer.Write({grey, second, third}));
    }
    return seeds;
}
