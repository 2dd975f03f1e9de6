// The public file writers and the metadata handle, on client-made bitmaps and
// a RawImage opened on a written capture. Every file is read back by an
// outside tool (tiffinfo, tifftopnm, djpeg, opj_decompress, exiftool); the
// PGM text is read here, as plain numbers.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/WriterTestTools.h"
#include "Ostrel/ImageWriters.h"
#include "api/RawImageFixture.h"
#include "api/SdkExceptionCheck.h"
#include "support/TempDir.h"

using namespace Nv::Ostrel;
using namespace writer_test;
using namespace api_test;

namespace {

// A capture written to the folder and opened as a RawImage.
class Opened {
public:
    // Runs in the body after all members exist: the capture is written to disk first, and only
    // then is RawImage opened on that path. The default-constructed image is replaced by
    // assignment.
    Opened()
    {
        path = dir.File("capture.tif");
        raw_image_test::WriteFile(path, raw_image_test::Capture());
        image = RawImage(path);
    }
    // Output files go into the same temporary folder as the capture. Members are destroyed in
    // reverse order, so image goes before dir.
    std::string Out(const std::string& name) const { return dir.File(name); }

    ostrel_test::TempDir dir;
    std::string path;
    RawImage image;
};

using SampleAt = std::function<unsigned(int x, int y, int c)>;

// A client bitmap of the format with every sample from value; its samples,
// packed, in expected.
template <typename T>
MutableBitmapImage<T> MakeBitmap(int width, int height, BitmapFormat format, int channels, int rowAlignment,
                                 const SampleAt& value, std::vector<std::uint16_t>* expected = nullptr)
{
    // The bitmap is indexed by sample, not by pixel: pixel x, channel c sits at column x *
    // channels + c. With rowAlignment above 1, a row may carry padding bytes that expected never
    // records.
    MutableBitmapImage<T> bitmap(width, height, format, rowAlignment);
    // Clearing matters because callers may reuse one vector: the padded-rows test passes
    // rgbExpected a second time for the JPEG bitmap.
    if (expected)
        expected->clear();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // T(...) keeps only what fits in T, while expected records the value as 16 bits. A
                // caller with an 8-bit T and larger values must cut expected itself, as the
                // padded-rows test does.
                bitmap(x * channels + c, y) = T(value(x, y, c));
                if (expected)
                    expected->push_back(std::uint16_t(value(x, y, c)));
            }
    return bitmap;
}

// A smooth picture, 8 bits.
unsigned Smooth(int x, int y, int c)
{
    // Stays within 8 bits for every bitmap made here. The largest, 64 x 48 at x = 63, y = 47, c =
    // 2, gives 20 + 126 + 47 + 60 = 253.
    return unsigned(20 + 2 * x + y + 30 * c);
}

// Samples that differ from pixel to pixel, scaled to 16 bits.
unsigned Varied16(int x, int y, int c)
{
    // The modulo keeps results in 0..65535. For example, x = 1, y = 1, c = 1 gives 7919 + 104729 +
    // 15485 = 128133, and 128133 - 65536 = 62597.
    return unsigned((x * 7919 + y * 104729 + c * 15485) % 65536);
}

// Turns a tool's captured standard output into bytes for ParsePnm, so the tifftopnm and djpeg
// results are read without an extra file.
Pnm PnmOf(const std::string& text)
{
    return ParsePnm(Bytes(text.begin(), text.end()));
}

Pnm TiffPixels(const std::string& path)
{
    // stderr is discarded so that tool messages cannot mix into the PNM bytes read from stdout.
    return PnmOf(RunTool("tifftopnm " + Quote(path) + " 2>/dev/null").output);
}

Pnm Jp2Pixels(const std::string& path, const std::string& pnmPath)
{
    // opj_decompress writes to a file rather than to stdout, so the caller supplies pnmPath; its
    // .ppm or .pgm extension picks the output form.
    const ToolRun run = RunTool("opj_decompress -i " + Quote(path) + " -o " + Quote(pnmPath) + " >/dev/null 2>&1");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(run.status, 0);
    return ParsePnm(ReadFile(pnmPath));
}

Pnm JpegPixels(const std::string& path)
{
    return PnmOf(RunTool("djpeg -pnm " + Quote(path) + " 2>/dev/null").output);
}

// The numbers of a plain PGM: width, height, maximum, then the samples.
std::vector<unsigned> PlainPgm(const std::string& path)
{
    // The file is read as text and split into whitespace-separated tokens; the magic "P2" must
    // come first.
    const Bytes bytes = ReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string magic;
    in >> magic;
    EXPECT_EQ(magic, "P2");
    std::vector<unsigned> numbers;
    std::string token;
    while (in >> token) {
        // A token starting with '#' opens a comment; getline drops the rest of that line, so its
        // words are not read as numbers.
        if (token[0] == '#') {
            std::getline(in, token);
            continue;
        }
        // stoul throws on any other non-numeric token, so a malformed file fails the test with an
        // exception instead of giving a wrong list.
        numbers.push_back(unsigned(std::stoul(token)));
    }
    return numbers;
}

// Artist and Make of each file, read in one exiftool run ("-" where a file
// has none).
std::vector<std::pair<std::string, std::string>> ArtistAndMake(const std::string& exiftool,
                                                               const std::vector<std::string>& paths)
{
    // -T prints one tab-separated line per file. Callers rely on values[i] belonging to paths[i]
    // and compare the count against the number of paths.
    std::string command = exiftool + " -T -Artist -Make";
    for (const auto& path : paths)
        command += " " + Quote(path);
    std::istringstream lines(RunTool(command + " 2>/dev/null").output);
    std::vector<std::pair<std::string, std::string>> values;
    std::string line;
    while (std::getline(lines, line)) {
        // A line without a tab keeps the whole line as Artist and an empty Make.
        const std::size_t tab = line.find('\t');
        values.emplace_back(line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1));
    }
    return values;
}

// The wide form of a UTF-8 name (one wchar_t per code point).
std::wstring Widen(const std::string& utf8)
{
    // The lead byte gives the number of continuation bytes: none below 0x80, one below 0xE0, two
    // below 0xF0, otherwise three.
    std::wstring wide;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The lead mask narrows as extra grows: 0x1F, 0x0F, 0x07. Example: ä is C3 A4, so point =
        // 0xC3 & 0x1F = 0x03, then (0x03 << 6) | (0xA4 & 0x3F) = 0xE4.
        std::uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        wide.push_back(wchar_t(point));
        // Skipping the lead byte and its continuation bytes together leaves i on the next lead
        // byte.
        i += std::size_t(extra) + 1;
    }
    return wide;
}

// One way to write a file, for the cases every writer shares.
struct Writer {
    // Used in traces and also matched as text: RefusedInputsMakeNoFile skips every entry whose
    // name contains MetaDataBase.
    const char* name;
    const char* extension;
    // Each entry builds a default config of its own. The image is passed to every form, PgmWriter
    // included.
    std::function<void(const std::string& path, BitmapImage& bitmap, RawImage& image)> write;
};

const std::vector<Writer>& AllWriters()
{
    // The function-local static is built once, on first use, and the same list is returned by
    // reference to each test.
    static const std::vector<Writer> writers = {
        {"TiffWriter", ".tif",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             TiffConfig options;
             TiffWriter(path, bitmap, image, options);
         }},
        {"TiffWriter, wide path", ".tif",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             TiffConfig options;
             // The same name as a wide string; Utf8PathNamesTheFile checks that the file on disk
             // gets the same bytes as with the narrow forms.
             TiffWriter(Widen(path), bitmap, image, options);
         }},
        {"TiffWriter with MetaDataBase", ".tif",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             // The second argument picks the kind of handle: false is private, true is shared, as
             // the MetaDataBase tests below show.
             MetaDataBase metadata(image, false);
             TiffConfig options;
             TiffWriter(path, bitmap, image, metadata, options);
         }},
        {"TiffWriter with MetaDataBase, wide path", ".tif",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             MetaDataBase metadata(image, true);
             TiffConfig options;
             TiffWriter(Widen(path), bitmap, image, metadata, options);
         }},
        {"JpegWriter", ".jpg",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             JpegConfig options;
             JpegWriter(path, bitmap, image, options);
         }},
        {"JpegWriter with MetaDataBase", ".jpg",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             MetaDataBase metadata(image, false);
             JpegConfig options;
             JpegWriter(path, bitmap, image, metadata, options);
         }},
        {"Jp2Writer", ".jp2",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             Jp2Config options;
             Jp2Writer(path, bitmap, image, options);
         }},
        {"Jp2Writer with MetaDataBase", ".jp2",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) {
             MetaDataBase metadata(image, false);
             Jp2Config options;
             Jp2Writer(path, bitmap, image, metadata, options);
         }},
        {"PgmWriter", ".pgm",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image) { PgmWriter(path, bitmap, image); }},
    };
    return writers;
}

TEST(TiffWriterFacade, CompressionAndTileOptions)
{
    // The first argument becomes a variable holding the tool's command, which is used below to
    // build the RunTool string.
    OSTREL_REQUIRE_TOOL(tiffinfo, "tiffinfo");
    OSTREL_REQUIRE_TOOL(tifftopnm, "tifftopnm");
    Opened opened;
    std::vector<std::uint16_t> expected;
    // expected gets the 40 x 30 x 3 = 3600 samples in row order, pixel by pixel, which is the
    // order tifftopnm returns them.
    auto bitmap = MakeBitmap<unsigned char>(40, 30, BitmapFormat::RGB8, 3, 1, Smooth, &expected);

    // LZW in 1024-pixel tiles: what libtiff reports, and the pixels back.
    {
        const std::string path = opened.Out("tiled.tif");
        TiffConfig options;
        // The test expects compression 1 to come out as LZW. A 1024 tile is larger than the 40 x
        // 30 picture, so one tile covers it.
        options.compression = 1;
        options.tileSize = TiffTileSize_1024;
        TiffWriter(path, bitmap, opened.image, options);
        // stderr is kept in info, so any message libtiff prints shows up with a failing check.
        const std::string info = RunTool(tiffinfo + " " + Quote(path) + " 2>&1").output;
        EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
        EXPECT_NE(info.find("Tile Width: 1024 Tile Length: 1024"), std::string::npos) << info;
        const Pnm pnm = TiffPixels(path);
        ASSERT_TRUE(pnm.valid);
        EXPECT_EQ(pnm.width, 40);
        EXPECT_EQ(pnm.height, 30);
        // LZW is lossless, so the samples must match exactly.
        EXPECT_EQ(pnm.samples, expected);
    }

    const struct {
        const char* name;
        std::uint32_t tileSize;
        std::uint32_t compression;
        ErrorCode code;
        const char* text;
    } refused[] = {
        {"tile size 4", 4, 0, ErrorCode(10), "Error writing tiff tiles"},
        {"compression 2", 0, 2, ErrorCode(35), "Tiff compression scheme is not supported"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        TiffConfig options;
        // The raw number is cast into the enum, so sizes outside the named ones, such as 4, can be
        // tried.
        options.tileSize = TiffTileSize(c.tileSize);
        options.compression = c.compression;
        // ExpectThrows is given the code and text that the thrown error must carry.
        ExpectThrows([&] { TiffWriter(opened.Out(std::string(c.name) + ".tif"), bitmap, opened.image, options); },
                     c.code, c.text);
    }
}

// The writers that take a MetaDataBase, for the cases about its database.
struct MetadataWriter {
    const char* name;
    const char* extension;
    // Unlike Writer, a null metadata pointer selects the overload without a handle, so one entry
    // writes both forms.
    std::function<void(const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase* metadata)>
        write;
};

const std::vector<MetadataWriter>& MetadataWriters()
{
    // exif is on in every entry, and the tests read Artist and Make back from each file with
    // exiftool.
    static const std::vector<MetadataWriter> writers = {
        {"TiffWriter", ".tif",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase* metadata) {
             TiffConfig options;
             options.exif = true;
             if (metadata)
                 TiffWriter(path, bitmap, image, *metadata, options);
             else
                 TiffWriter(path, bitmap, image, options);
         }},
        {"JpegWriter", ".jpg",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase* metadata) {
             JpegConfig options;
             options.exif = true;
             if (metadata)
                 JpegWriter(path, bitmap, image, *metadata, options);
             else
                 JpegWriter(path, bitmap, image, options);
         }},
        {"Jp2Writer", ".jp2",
         [](const std::string& path, BitmapImage& bitmap, RawImage& image, MetaDataBase* metadata) {
             Jp2Config options;
             options.exif = true;
             if (metadata)
                 Jp2Writer(path, bitmap, image, *metadata, options);
             else
                 Jp2Writer(path, bitmap, image, options);
         }},
    };
    return writers;
}

// An edit made through a private MetaDataBase goes into every file written
// with it, and neither into the image's own metadata nor into a file
// written without it.
TEST(MetaDataBaseFacade, PrivateEditReachesEveryFileWrittenWithIt)
{
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    Opened opened;
    auto bitmap = MakeBitmap<unsigned char>(16, 8, BitmapFormat::RGB8, 3, 1, Smooth);
    // A private handle. The last check makes sure its edit never reaches the image's own database.
    MetaDataBase metadata(opened.image, false);
    // The edit is made before any file is written. Files written with the handle should then
    // report it as Artist.
    ASSERT_TRUE(metadata.Database().CreateMetaObject("tiff:315").SetString("Client edit"));

    std::vector<std::string> paths;
    for (const auto& w : MetadataWriters()) {
        SCOPED_TRACE(w.name);
        // Three files per writer, in a fixed order. which[1] is 'w' only for "-without", which
        // passes a null handle.
        for (const char* which : {"-1", "-2", "-without"}) {
            paths.push_back(opened.Out(std::string(w.name) + which + w.extension));
            w.write(paths.back(), bitmap, opened.image, which[1] == 'w' ? nullptr : &metadata);
        }
    }
    const auto values = ArtistAndMake(exiftool, paths);
    ASSERT_EQ(values.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        // Paths were pushed three per writer, so an index with remainder 2 is always the
        // "-without" file. exiftool prints "-" for a missing tag.
        const bool withHandle = i % 3 != 2;
        EXPECT_EQ(values[i].first, withHandle ? "Client edit" : "-");
        // The capture's own values come along either way.
        EXPECT_EQ(values[i].second, "Maker");
    }
    // A fresh shared handle sees the image's own database, which must not hold the private edit.
    EXPECT_FALSE(MetaDataBase(opened.image, true).Database().GetMetaObject("tiff:315").IsValid());
}

// A shared handle edits the image's own database; it stays usable after
// the RawImage it was built on is gone (here one read from a memory block,
// whose database has not been read yet) and after it was moved.
TEST(MetaDataBaseFacade, SharedHandleOutlivesItsImageAndMoves)
{
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    Opened opened;
    auto bitmap = MakeBitmap<unsigned char>(16, 8, BitmapFormat::RGB8, 3, 1, Smooth);
    // The capture is used a second time, as a memory block, so the shared handle is built on an
    // image other than opened.image.
    const std::vector<std::uint8_t> bytes = raw_image_test::Capture();
    std::unique_ptr<MetaDataBase> metadata;
    {
        // new[] is paired with a delete[] deleter in the shared_ptr. The block is freed once its
        // last owner lets go.
        auto* copy = new unsigned char[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), copy);
        RawImage fromMemory(std::shared_ptr<const unsigned char>(copy, [](const unsigned char* p) { delete[] p; }),
                            unsigned(bytes.size()));
        // Held by unique_ptr so the moved-from handle can be destroyed at a chosen point, right
        // after the move.
        metadata = std::make_unique<MetaDataBase>(fromMemory, true);
    }
    // The image's database is first built here, from the block the handle
    // keeps alive.
    ASSERT_TRUE(metadata->Database().CreateMetaObject("tiff:315").SetString("Shared edit"));
    // After the move the source is destroyed at once, so the check that follows shows moved no
    // longer depends on it.
    MetaDataBase moved(std::move(*metadata));
    metadata.reset();
    EXPECT_EQ(moved.Database().GetMetaObject("tiff:315").IsValid(), true);

    const std::string path = opened.Out("shared.tif");
    TiffConfig options;
    // The handle built on the memory image supplies the metadata for a file of opened.image.
    TiffWriter(path, bitmap, opened.image, moved, options);


    // Move assignment hands the database on as well.
    MetaDataBase other(opened.image, false);
    // other first held a private database of opened.image. After the assignment it carries the
    // moved handle's database, so both files should report "Shared edit".
    other = std::move(moved);
    const std::string again = opened.Out("assigned.tif");
    TiffWriter(again, bitmap, opened.image, other, options);
    // One exiftool run covers both files; values keep the order of this list.
    const auto values = ArtistAndMake(exiftool, {path, again});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, "Shared edit");
    EXPECT_EQ(values[1].first, "Shared edit");
}

// A MetaDataBase built on an empty RawImage holds no database: a writer
// given it with a real image refuses before making a file.
TEST(MetaDataBaseFacade, HandleOnEmptyImageIsRefused)
{
    Opened opened;
    auto bitmap = MakeBitmap<unsigned char>(8, 4, BitmapFormat::RGB8, 3, 1, Smooth);
    // A default RawImage refers to no image. The handle built on it reports a null database.
    RawImage empty;
    MetaDataBase metadata(empty, false);
    EXPECT_EQ(metadata.Database().GetDb(), nullptr);

    // TIFF gives a different message from JPEG and JPEG 2000, but all three throw code 35.
    const struct {
        const char* name;
        std::function<void(const std::string&)> write;
        const char* text;
    } cases[] = {
        {"TiffWriter",
         [&](const std::string& path) {
             TiffConfig options;
             TiffWriter(path, bitmap, opened.image, metadata, options);
         },
         "Unable to create TIFF file\n"},
        {"JpegWriter",
         [&](const std::string& path) {
             JpegConfig options;
             JpegWriter(path, bitmap, opened.image, metadata, options);
         },
         "argument cannot be a null pointer"},
        {"Jp2Writer",
         [&](const std::string& path) {
             Jp2Config options;
             Jp2Writer(path, bitmap, opened.image, metadata, options);
         },
         "argument cannot be a null pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The .out extension is fine here: only the absence of a file is checked.
        const std::string path = opened.Out(std::string(c.name) + ".out");
        ExpectThrows([&] { c.write(path); }, ErrorCode(35), c.text);
        EXPECT_FALSE(FileExists(path));
    }
}

// Bitmaps without a file form, a bitmap without state and an empty RawImage
// are refused by every writer before a file is made.
TEST(WriterFacades, RefusedInputsMakeNoFile)
{
    Opened opened;
    // Bayer16 and Float32 have no file form, so every writer is expected to refuse them with code
    // 31.
    MutableBitmapImage<unsigned short> bayer(8, 4, BitmapFormat::Bayer16, 1);
    MutableBitmapImage<float> floats(8, 4, BitmapFormat::Float32, 1);
    // Default-constructed, so it holds no state.
    BitmapImage noState;
    auto rgb = MakeBitmap<unsigned char>(8, 4, BitmapFormat::RGB8, 3, 1, Smooth);
    RawImage empty;

    const struct {
        const char* name;
        BitmapImage* bitmap;
        RawImage* image;
        ErrorCode code;
        const char* text;
    } cases[] = {
        {"Bayer bitmap", &bayer, &opened.image, ErrorCode(31), "Image format not supported"},
        {"float bitmap", &floats, &opened.image, ErrorCode(31), "Image format not supported"},
        {"bitmap without state", &noState, &opened.image, ErrorCode(19), "Bitmap image is not a real image object"},
        {"empty RawImage", &rgb, &empty, ErrorCode(19), "Raw image not referencing a real image"},
    };
    for (const auto& w : AllWriters()) {
        if (std::string(w.name).find("MetaDataBase") != std::string::npos)
            continue; // the handle itself needs a real image; its writers are covered below
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            // Each writer reuses one path for all its cases. The FileExists check after each case
            // catches any file left behind.
            const std::string path = opened.Out(std::string("refused") + w.extension);
            ExpectThrows([&] { w.write(path, *c.bitmap, *c.image); }, c.code, c.text);
            EXPECT_FALSE(FileExists(path));
        }
    }
    // The forms with a MetaDataBase check the bitmap first as well.
    for (const auto& w : MetadataWriters()) {
        SCOPED_TRACE(std::string(w.name) + " with MetaDataBase");
        // A fresh handle per writer, built on the real capture. A handle on the empty image would
        // be refused for a different reason, as HandleOnEmptyImageIsRefused shows.
        MetaDataBase metadata(opened.image, false);
        const std::string path = opened.Out(std::string("refused-db") + w.extension);
        // The bad bitmap is refused with code 31, and an empty RawImage with code 19, even when a
        // valid handle is given.
        ExpectThrows([&] { w.write(path, bayer, opened.image, &metadata); }, ErrorCode(31),
                     "Image format not supported");
        ExpectThrows([&] { w.write(path, rgb, empty, &metadata); }, ErrorCode(19),
                     "Raw image not referencing a real image");
        EXPECT_FALSE(FileExists(path));
    }
}

TEST(JpegWriterFacade, QualityNinetyIsCloseToTheBitmap)
{
    OSTREL_REQUIRE_TOOL(djpeg, "djpeg");
    Opened opened;
    std::vector<std::uint16_t> expected;
    auto bitmap = MakeBitmap<unsigned char>(64, 48, BitmapFormat::RGB8, 3, 1, Smooth, &expected);
    const std::string path = opened.Out("q90.jpg");
    JpegConfig options;
    // Quality 90 is lossy. The check is therefore a PSNR floor of 35 dB against a peak of 255, not
    // equality.
    options.quality = 90;
    JpegWriter(path, bitmap, opened.image, options);
    const Pnm pnm = JpegPixels(path);
    ASSERT_TRUE(pnm.valid);
    ASSERT_EQ(pnm.width, 64);
    ASSERT_EQ(pnm.height, 48);
    EXPECT_GE(Psnr(pnm.samples, expected, 255.0), 35.0);
}

TEST(JpegWriterFacade, SixteenBitBitmapIsRefused)
{
    Opened opened;
    // RGB16 samples are refused with code 4, since the writer accepts 8-bit bitmaps only, and no
    // file must appear.
    auto bitmap = MakeBitmap<unsigned short>(8, 4, BitmapFormat::RGB16, 3, 1, Varied16);
    const std::string path = opened.Out("deep.jpg");
    JpegConfig options;
    ExpectThrows([&] { JpegWriter(path, bitmap, opened.image, options); }, ErrorCode(4),
                 "Bitmap format not supported. Jpeg only support 8 bits");
    EXPECT_FALSE(FileExists(path));
}

TEST(Jp2WriterFacade, LosslessGivesBackEverySample)
{
    OSTREL_REQUIRE_TOOL(decompress, "opj_decompress");
    Opened opened;
    const struct {
        const char* name;
        BitmapFormat format;
        int channels;
        const char* pnm;
    } cases[] = {
        {"RGB16", BitmapFormat::RGB16, 3, "rgb16.ppm"},
        {"Gray16", BitmapFormat::Gray16, 1, "gray16.pgm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> expected;
        // Varied16 spreads samples over the full 16-bit range, so an exact match shows that no low
        // bits were dropped.
        auto bitmap = MakeBitmap<unsigned short>(37, 23, c.format, c.channels, 1, Varied16, &expected);
        const std::string path = opened.Out(std::string(c.name) + ".jp2");
        Jp2Config options;
        // The test expects compressionLevel 0 to be lossless, which the exact comparison below
        // checks.
        options.compressionLevel = 0;
        Jp2Writer(path, bitmap, opened.image, options);
        // The decoded file name ends in .ppm for RGB and .pgm for grey, matching the channel
        // count.
        const Pnm pnm = Jp2Pixels(path, opened.Out(c.pnm));
        ASSERT_TRUE(pnm.valid);
        EXPECT_EQ(pnm.width, 37);
        EXPECT_EQ(pnm.height, 23);
        EXPECT_EQ(pnm.samples, expected);
    }
}

// Grey is 0.2126 R + 0.7152 G + 0.0722 B, cut toward zero:
// (100, 200, 50) -> 21.26 + 143.04 + 3.61 = 167.91 -> 167.
TEST(PgmWriterFacade, WritesTheLuminance)
{
    Opened opened;
    auto bitmap = MakeBitmap<unsigned char>(1, 1, BitmapFormat::RGB8, 3, 1,
                                            [](int, int, int c) { return unsigned(c == 0 ? 100 : c == 1 ? 200 : 50); });
    const std::string path = opened.Out("luminance.pgm");
    PgmWriter(path, bitmap, opened.image);
    // The expected list is the header numbers 1, 1 and 255, then the single grey value 167.
    EXPECT_EQ(PlainPgm(path), (std::vector<unsigned>{1, 1, 255, 167}));
}

// Rows padded to 16 bytes (width 5: 15 bytes of pixels per row) reach every
// file as the packed picture.
TEST(WriterFacades, PaddedRowsAreWrittenPacked)
{
    OSTREL_REQUIRE_TOOL(tifftopnm, "tifftopnm");
    OSTREL_REQUIRE_TOOL(decompress, "opj_decompress");
    Opened opened;
    std::vector<std::uint16_t> rgbExpected, greyExpected;
    // Width 5 with 16-byte alignment: 5 x 3 = 15 bytes per RGB row and 5 bytes per grey row, each
    // padded to 16.
    auto rgb = MakeBitmap<unsigned char>(5, 3, BitmapFormat::RGB8, 3, 16, Varied16, &rgbExpected);
    // Varied16 goes up to 16 bits, but the 8-bit bitmap stored only the low byte. For example,
    // 62597 becomes 62597 & 255 = 133.
    for (auto& s : rgbExpected)
        s = std::uint8_t(s); // the bitmap kept the low byte
    // Grey values 10x + 50y reach at most 40 + 100 = 140, so greyExpected needs no cut.
    auto grey = MakeBitmap<unsigned char>(5, 3, BitmapFormat::Gray8, 1, 16,
                                          [](int x, int y, int) { return unsigned(10 * x + 50 * y); }, &greyExpected);
    // Stride is in bytes: both the 15-byte and the 5-byte rows round up to 16.
    ASSERT_EQ(rgb.Stride(), 16u);
    ASSERT_EQ(grey.Stride(), 16u);

    {
        SCOPED_TRACE("TiffWriter");
        const std::string path = opened.Out("padded.tif");
        TiffConfig options;
        TiffWriter(path, rgb, opened.image, options);
        const Pnm pnm = TiffPixels(path);
        ASSERT_TRUE(pnm.valid);
        EXPECT_EQ(pnm.samples, rgbExpected);
    }
    {
        SCOPED_TRACE("Jp2Writer");
        const std::string path = opened.Out("padded.jp2");
        Jp2Config options;
        Jp2Writer(path, rgb, opened.image, options);
        const Pnm pnm = Jp2Pixels(path, opened.Out("padded.ppm"));
        ASSERT_TRUE(pnm.valid);
        EXPECT_EQ(pnm.samples, rgbExpected);
    }
    {
        SCOPED_TRACE("PgmWriter");
        const std::string path = opened.Out("padded.pgm");
        PgmWriter(path, grey, opened.image);
        // The header numbers come first (width 5, height 3, maximum 255), then the 15 grey samples
        // in row order.
        std::vector<unsigned> expected = {5, 3, 255};
        expected.insert(expected.end(), greyExpected.begin(), greyExpected.end());
        EXPECT_EQ(PlainPgm(path), expected);
    }
    {
        SCOPED_TRACE("JpegWriter");
        // Placed here, so the TIFF, JPEG 2000 and PGM checks above do not need djpeg.
        OSTREL_REQUIRE_TOOL(djpeg, "djpeg");
        // 21 x 3 = 63 bytes per row, padded to 64. MakeBitmap clears rgbExpected before refilling
        // it.
        auto smooth = MakeBitmap<unsigned char>(21, 16, BitmapFormat::RGB8, 3, 16, Smooth, &rgbExpected);
        ASSERT_EQ(smooth.Stride(), 64u);
        const std::string path = opened.Out("padded.jpg");
        JpegConfig options;
        options.quality = 95;
        JpegWriter(path, smooth, opened.image, options);
        const Pnm pnm = JpegPixels(path);
        ASSERT_TRUE(pnm.valid);
        EXPECT_GE(Psnr(pnm.samples, rgbExpected, 255.0), 35.0);
    }
}

// A UTF-8 path names the file exactly, through every writer (the wide TIFF
// forms with the same name as a wide string).
TEST(WriterFacades, Utf8PathNamesTheFile)
{
    Opened opened;
    auto bitmap = MakeBitmap<unsigned char>(8, 4, BitmapFormat::RGB8, 3, 1, Smooth);
    const std::string stem = "Ausgabe \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC"; // "Ausgabe äöü 日本"
    // The index keeps names distinct, because four entries share the .tif extension.
    int index = 0;
    for (const auto& w : AllWriters()) {
        SCOPED_TRACE(w.name);
        const std::string name = stem + " " + std::to_string(index++) + w.extension;
        w.write(opened.Out(name), bitmap, opened.image);
        bool found = false;
        // Each directory entry's raw name bytes are compared with the UTF-8 name, so a name stored
        // in another encoding is not found.
        for (const auto& entry : std::filesystem::directory_iterator(opened.dir.Path()))
            found = found || entry.path().filename().native() == name;
        EXPECT_TRUE(found) << name;
        // The file must also hold data, not merely exist under the right name.
        EXPECT_GT(ReadFile(opened.Out(name)).size(), 0u);
    }
}

} // namespace
