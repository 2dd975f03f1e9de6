// JP2 files: the boxes byte for byte, lossless codestreams that
// opj_decompress gives back sample for sample in every format and size, the
// rate of each compression level, the same bytes for any thread count, the
// comment, metadata that exiftool reads from the uuid boxes, refused records
// without a file, and full disks ending in a code with the process alive.
#include "C/Source/Jp2Writer.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "C/Source/SdkError.h"
#include "C/Source/WriterCaptures.h"
#include "C/Source/WriterTestTools.h"
#include "metadata/MetaDataDatabase.h"
#include "support/StdoutCapture.h"
#include "support/TempDir.h"

using namespace Nv::OstrelC;
using namespace writer_test;
using nlohmann::json;

namespace {

// The 16-byte id that opens the payload of the uuid box holding the TIFF-structured metadata; the
// tests compare the first 16 payload bytes of a uuid box against it.
const Bytes kExifUuid = {0x05, 0x37, 0xCD, 0xAB, 0x9D, 0x0C, 0x44, 0x31, 0xA7, 0x2A, 0xFA, 0x56, 0x1F, 0x2A, 0x11, 0x3E};
// The id that opens the XMP uuid box; the XMP packet follows directly after these 16 bytes, so a
// payload of exactly 16 bytes holds no packet.
const Bytes kXmpUuid = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8, 0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// Reads four bytes from at as one big-endian value, which is how JP2 box lengths are stored: bytes
// 0, 0, 0, 45 give 45. The at() calls throw std::out_of_range instead of reading past the end.
std::uint32_t Big32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b.at(at)) << 24 | b.at(at + 1) << 16 | b.at(at + 2) << 8 | b.at(at + 3);
}

// One top-level box as Boxes finds it: the type and length from its 8-byte header, and where its
// payload lies in the file.
struct Box {
    std::string type;
    std::uint32_t length = 0; // as stored
    std::size_t start = 0;    // of the payload
    std::size_t size = 0;     // of the payload
};

// The top-level boxes; a length of 0 runs to the end of the file.
std::vector<Box> Boxes(const Bytes& file)
{
    std::vector<Box> boxes;
    std::size_t at = 0;
    // The walk stops when fewer than 8 bytes remain, so trailing bytes too short for a header are
    // ignored.
    while (at + 8 <= file.size()) {
        Box box;
        box.length = Big32(file, at);
        box.type.assign(file.begin() + at + 4, file.begin() + at + 8);
        box.start = at + 8;
        // A stored length counts the 8-byte header too, so a box at 0 with length 12 ends at 12
        // and has a 4-byte payload. A length of 0 takes the rest of the file.
        const std::size_t end = box.length == 0 ? file.size() : at + box.length;
        // A nonzero length below 8 cannot hold its own header, and one that ends past the file
        // cannot be measured. Either one stops the walk, and the boxes found so far are returned
        // instead of a failure.
        if (box.length != 0 && (box.length < 8 || end > file.size()))
            break;
        box.size = end - box.start;
        boxes.push_back(box);
        // A length-0 box moves at to the file size, so it is always the last box found.
        at = end;
    }
    return boxes;
}

std::vector<std::string> Types(const std::vector<Box>& boxes)
{
    std::vector<std::string> types;
    for (const Box& b : boxes)
        types.push_back(b.type == "uuid" ? "uuid" : b.type);
    return types;
}

// Builds a database with the internal types registered and an empty list inserted under tiff. With
// this database the XMP box is written with no packet (see GreyHeaderAndTheXmpBox).
std::unique_ptr<CMetaDataDatabase> TiffOnlyDatabase()
{
    auto db = std::make_unique<CMetaDataDatabase>();
    db->RegisterInternalTypes();
    db->Insert("tiff", std::make_shared<CMetaDataList>(MetaKind::kTiff));
    return db;
}

// Each call uses a new writer, so nothing carries over between writes. options is taken by value,
// so a test can change its Jp2Config between calls. source goes to Export as the argument after
// the bitmap.
ErrorCode Write(const std::string& path, TestBitmap& bitmap, CMetaDataDatabase* db, Jp2Config options,
                void* source = nullptr)
{
    CJp2Writer writer;
    return writer.Export(path.c_str(), &bitmap.rep, source, db, &options);
}

// Sample c of pixel (x, y) in the format's memory order, from a hash, so
// that every sample differs from its neighbours.
std::uint16_t NoiseSample(std::uint32_t format, std::uint32_t x, std::uint32_t y, int c)
{
    // Mixes the coordinates, the component and the format into one 32-bit value. Unsigned
    // arithmetic wraps, so the products cannot overflow into undefined behaviour. Because the
    // format is mixed in, each format gets its own pattern.
    std::uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (std::uint32_t(c + 1) * 83492791u) ^ format;
    // The shift, multiply and shift rounds spread each input bit over the word, so neighbouring
    // coordinates do not give near values.
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // For 16-bit formats the cast keeps the low 16 bits; for the others the mask keeps 8, so the
    // value fits the sample.
    return static_cast<std::uint16_t>(FormatBits(format) == 16 ? h : h & 0xFF);
}

// Ramps with a little noise in the low bits: every sample still differs
// from its neighbours, at a cost the lossless tests can afford for large
// images.
std::uint16_t PatternSample(std::uint32_t format, std::uint32_t x, std::uint32_t y, int c)
{
    // For 16 bits the ramp climbs 301 per column and 199 per row, and the cast wraps it at 65536,
    // with 0 to 63 of noise added. For 8 bits: pixel (2, 1), component 1, noise 5 gives (6 + 2 +
    // 40 + 5) & 0xFF = 53.
    const std::uint32_t noise = NoiseSample(format, x, y, c);
    if (FormatBits(format) == 16)
        return static_cast<std::uint16_t>(x * 301 + y * 199 + std::uint32_t(c) * 9000 + (noise & 0x3F));
    return static_cast<std::uint16_t>((x * 3 + y * 2 + std::uint32_t(c) * 40 + (noise & 7)) & 0xFF);
}

// Component c of the codestream (R, G, B, then the alpha) in memory order.
int SourceSample(std::uint32_t format, int component)
{
    // Maps a codestream component to its index in memory. Format 3 reads R (component 0) from
    // sample 2. Formats 4 and 7 read the alpha (component 3) from sample 0 and R from sample 1.
    // Every other format keeps the order.
    switch (format) {
    case 3: return 2 - component;                        // B, G, R
    case 4: case 7: return component == 3 ? 0 : component + 1; // A, R, G, B
    default: return component;
    }
}

// The planes opj_decompress writes as raw little-endian samples.
std::vector<std::uint16_t> DecodePlanes(const std::string& path, const std::string& raw, int bytesPerSample)
{
    // 2>&1 folds the tool's errors into output, which is shown when the status is not 0. EXPECT
    // rather than ASSERT lets the function still return what was read, so a failed decode shows up
    // again as a size mismatch in the caller.
    const ToolRun run = RunTool("opj_decompress -threads 2 -i " + Quote(path) + " -o " + Quote(raw) + " 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    const Bytes bytes = ReadFile(raw);
    // In two-byte mode the integer division drops an odd trailing byte.
    std::vector<std::uint16_t> samples(bytes.size() / bytesPerSample);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = bytesPerSample == 2 ? static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8) : bytes[i];
    return samples;
}

// Returns the payload size of the last box when it is jp2c, which is the codestream without its
// 8-byte header. Returns 0 when the file does not end in a codestream box.
std::size_t CodestreamSize(const std::string& path)
{
    const Bytes file = ReadFile(path);
    const std::vector<Box> boxes = Boxes(file);
    return boxes.empty() || boxes.back().type != "jp2c" ? 0 : boxes.back().size;
}

// The texts of the COM segments of the codestream's main header (markers
// from SIZ to the first SOT, each with its big-endian length).
std::vector<std::string> Comments(const Bytes& file)
{
    std::vector<std::string> comments;
    const std::vector<Box> boxes = Boxes(file);
    if (boxes.empty() || boxes.back().type != "jp2c")
        return comments;
    // Each marker is 0xFF and a code byte, followed by a two-byte length that counts itself but
    // not the marker, so the next marker is 2 + length ahead.
    std::size_t at = boxes.back().start + 2; // after SOC
    // The walk stops at SOT (0xFF90), at a byte that does not start a marker, or when fewer than 4
    // bytes remain.
    while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0x90) {
        const std::size_t length = std::size_t(file[at + 2]) << 8 | file[at + 3];
        // 0x64 is COM. Its text starts 6 bytes after the marker, past the length and the two-byte
        // registration field, so length 4 gives empty text and length 22 gives 18 bytes.
        if (file[at + 1] == 0x64 && length >= 4 && at + 2 + length <= file.size())
            comments.emplace_back(file.begin() + at + 6, file.begin() + at + 2 + length);
        // A corrupt length of 0 or 1 still moves the walk forward by at least 2 bytes, so the loop
        // cannot stall.
        at += 2 + length;
    }
    return comments;
}

} // namespace

TEST(Jp2WriterTest, BoxesOfASmallRgbImage)
{
    ostrel_test::TempDir dir;
    auto db = TiffOnlyDatabase();
    // Format 1, 3 columns by 2 rows. The sample values are small and only the header layout is
    // checked, not the pixels.
    TestBitmap bitmap = MakeBitmap(1, 3, 2, [](std::uint32_t x, std::uint32_t y, int c) { return x + y + c; });
    Jp2Config options;
    const std::string path = dir.File("a.jp2");
    ASSERT_EQ(Write(path, bitmap, db.get(), options), ErrorCode::Success) << LatestErrorDescription();
    const Bytes file = ReadFile(path);
    // jp2h's length of 45 is its own 8 bytes plus ihdr's 22 and colr's 15. ihdr stores height
    // before width, then 3 components, then bits per component as depth minus one, so the 7 means
    // 8 bits.
    const Bytes head = {
        0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A,                          // signature
        0, 0, 0, 20, 'f', 't', 'y', 'p', 'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' ', // file type
        0, 0, 0, 45, 'j', 'p', '2', 'h',                                                  // header superbox
        0, 0, 0, 22, 'i', 'h', 'd', 'r', 0, 0, 0, 2, 0, 0, 0, 3, 0, 3, 7, 7, 1, 0,        // 2 rows, 3 columns
        0, 0, 0, 15, 'c', 'o', 'l', 'r', 1, 0, 0, 0, 0, 0, 16,                            // sRGB
    };
    ASSERT_GE(file.size(), head.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + head.size()), head);

    const std::vector<Box> boxes = Boxes(file);
    // With the default options one uuid box, the Exif one, lies between the header superbox and
    // the codestream.
    EXPECT_EQ(Types(boxes), (std::vector<std::string>{"jP  ", "ftyp", "jp2h", "uuid", "jp2c"}));
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(Bytes(file.begin() + boxes[3].start, file.begin() + boxes[3].start + 16), kExifUuid);
    // The block after the id is a little-endian TIFF structure.
    EXPECT_EQ(std::string(file.begin() + boxes[3].start + 16, file.begin() + boxes[3].start + 20),
              std::string("II*\0", 4));
    EXPECT_EQ(boxes[4].length, 0u); // to the end of the file
    // The codestream starts with SOC and SIZ.
    EXPECT_EQ(Bytes(file.begin() + boxes[4].start, file.begin() + boxes[4].start + 4), (Bytes{0xFF, 0x4F, 0xFF, 0x51}));
}

TEST(Jp2WriterTest, GreyHeaderAndTheXmpBox)
{
    ostrel_test::TempDir dir;
    auto capture = TiffCapture();
    // Format 6 gives one 16-bit component, as ihdr shows below. The bitmap is 5 columns by 4 rows,
    // and x * 4000 pushes the values well past 8 bits.
    TestBitmap grey = MakeBitmap(6, 5, 4, [](std::uint32_t x, std::uint32_t y, int) { return x * 4000 + y; });
    Jp2Config options;
    const std::string path = dir.File("g.jp2");
    ASSERT_EQ(Write(path, grey, capture->image->GetMetaDataDatabase(), options, capture->image), ErrorCode::Success);
    Bytes file = ReadFile(path);
    // ihdr: 4 rows, 5 columns, one component of 16 bits; colr greyscale.
    EXPECT_EQ(Bytes(file.begin() + 48, file.begin() + 62), (Bytes{0, 0, 0, 4, 0, 0, 0, 5, 0, 1, 15, 7, 1, 0}));
    // colr starts at 62 and its payload at 70. After the method, precedence and approximation
    // bytes, the enumerated colour space is at 73. Here it is 17, greyscale, where the RGB file
    // held 16.
    EXPECT_EQ(Big32(file, 73), 17u);
    EXPECT_EQ(Types(Boxes(file)), (std::vector<std::string>{"jP  ", "ftyp", "jp2h", "uuid", "jp2c"}));

    options.xmp = true;
    ostrel_test::StdoutCapture out;
    // The second write goes to the same path and replaces the file. With xmp on, a second uuid box
    // follows the Exif one, and the writer prints that it found the XMP list.
    ASSERT_EQ(Write(path, grey, capture->image->GetMetaDataDatabase(), options, capture->image), ErrorCode::Success);
    EXPECT_NE(out.Finish().find("Found xmp list\n"), std::string::npos);
    file = ReadFile(path);
    const std::vector<Box> boxes = Boxes(file);
    ASSERT_EQ(Types(boxes), (std::vector<std::string>{"jP  ", "ftyp", "jp2h", "uuid", "uuid", "jp2c"}));
    EXPECT_EQ(Bytes(file.begin() + boxes[4].start, file.begin() + boxes[4].start + 16), kXmpUuid);
    const std::string packet(file.begin() + boxes[4].start + 16, file.begin() + boxes[4].start + boxes[4].size);
    EXPECT_TRUE(packet.starts_with("<?xpacket begin="));
    EXPECT_TRUE(packet.ends_with("<?xpacket end='w'?>"));
    // The whole packet, padding included, is a multiple of 1024 bytes long.
    EXPECT_EQ(packet.size() % 1024, 0u);

    // Without an XMP file the box is there, empty.
    auto db = TiffOnlyDatabase();
    ASSERT_EQ(Write(path, grey, db.get(), options), ErrorCode::Success);
    file = ReadFile(path);
    const std::vector<Box> bare = Boxes(file);
    ASSERT_EQ(bare.size(), 6u);
    // 16 bytes is the id alone: the XMP box is still written when the database has no XMP list.
    EXPECT_EQ(bare[4].size, 16u);
}

namespace {

// Every format at each size, level 0: opj_decompress gives back the samples,
// R, G, B (and the alpha) in component order.
void ExpectLossless(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes)
{
    OSTREL_REQUIRE_TOOL(decompress, "opj_decompress");
    ostrel_test::TempDir dir;
    auto db = TiffOnlyDatabase();
    // Runs formats 1 to 7 at every size. All runs share one output path, and each write replaces
    // the last file.
    for (std::uint32_t format = 1; format <= 7; ++format) {
        for (const auto& [width, height] : sizes) {
            SCOPED_TRACE("format " + std::to_string(format) + " " + std::to_string(width) + " x " +
                         std::to_string(height));
            TestBitmap bitmap = MakeBitmap(format, width, height, [format](std::uint32_t x, std::uint32_t y, int c) {
                return PatternSample(format, x, y, c);
            });
            Jp2Config options;
            // Level 0 is what these exact-sample checks depend on. Other levels are checked by
            // size instead, in CompressionLevelsGiveTheirRatio.
            options.compressionLevel = 0;
            options.threads = 2;
            const std::string path = dir.File("l.jp2");
            ASSERT_EQ(Write(path, bitmap, db.get(), options), ErrorCode::Success) << LatestErrorDescription();
            // The format's bit depth sets the bytes per decoded sample, 1 or 2, which DecodePlanes
            // uses to rebuild the samples.
            const int bytes = FormatBits(format) / 8;
            const std::vector<std::uint16_t> planes = DecodePlanes(path, dir.File("l.rawl"), bytes);
            std::vector<std::uint16_t> expected;
            // The expected planes follow codestream order: all of component 0 row by row, then
            // component 1, and so on. Each value is taken from the memory sample that SourceSample
            // maps the component to.
            for (int c = 0; c < FormatSamples(format); ++c)
                for (std::uint32_t y = 0; y < height; ++y)
                    for (std::uint32_t x = 0; x < width; ++x)
                        expected.push_back(PatternSample(format, x, y, SourceSample(format, c)));
            ASSERT_EQ(planes.size(), expected.size());
            // mismatch finds the first differing sample, so a failure reports one index instead of
            // two whole vectors. The assertion just before guarantees the sizes are equal.
            const auto mismatch = std::mismatch(planes.begin(), planes.end(), expected.begin());
            EXPECT_TRUE(mismatch.first == planes.end()) << "first difference at sample " << mismatch.first - planes.begin();
        }
    }
}

} // namespace

TEST(Jp2WriterTest, LosslessCodestreamGivesBackEverySample)
{
    // One pixel has a single resolution; 31 pixels five.
    ExpectLossless({{1, 1}, {31, 31}, {37, 23}});
}

TEST(Jp2WriterTest, LosslessCodestreamOfALargerImage)
{
    // A single size, but run through all seven formats, so this larger image is encoded and
    // decoded seven times.
    ExpectLossless({{601, 601}});
}

TEST(Jp2WriterTest, CompressionLevelsGiveTheirRatio)
{
    ostrel_test::TempDir dir;
    auto db = TiffOnlyDatabase();
    // Each case gives a level, an image size, and the ratio of raw bytes to codestream bytes that
    // the level should reach.
    const struct {
        std::uint32_t level;
        std::uint32_t width, height;
        double ratio;
    } cases[] = {
        {1, 400, 300, 4}, {3, 400, 300, 16}, {2, 601, 601, 8}, {2, 600, 800, 6}, {7, 800, 601, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        // Noise leaves little to compress, so the codestream size is set by the level's rate
        // rather than by the content.
        TestBitmap bitmap =
            MakeBitmap(1, c.width, c.height, [](std::uint32_t x, std::uint32_t y, int s) { return NoiseSample(1, x, y, s); });
        Jp2Config options;
        options.compressionLevel = c.level;
        const std::string path = dir.File("r.jp2");
        ASSERT_EQ(Write(path, bitmap, db.get(), options), ErrorCode::Success);
        // The raw size is width * height * 3 bytes. For example, level 1 at 400 x 300 gives 360000
        // / 4 = 90000 target bytes.
        const double target = double(c.width) * c.height * 3 / c.ratio;
        const double size = double(CodestreamSize(path));
        // The codestream, header markers included, must land between 80% and 100% of the target
        // and never above it.
        EXPECT_GE(size, 0.8 * target) << size << " of " << target;
        EXPECT_LE(size, 1.0 * target) << size << " of " << target;
    }
}

TEST(Jp2WriterTest, ThreadCountDoesNotChangeTheFile)
{
    ostrel_test::TempDir dir;
    auto db = TiffOnlyDatabase();
    TestBitmap bitmap =
        MakeBitmap(2, 300, 200, [](std::uint32_t x, std::uint32_t y, int c) { return NoiseSample(2, x, y, c); });
    // One lossless level and one rated level, so both encoding paths are compared across thread
    // counts.
    for (const std::uint32_t level : {0u, 1u}) {
        Bytes first;
        for (const std::uint32_t threads : {1u, 2u, 8u}) {
            Jp2Config options;
            options.compressionLevel = level;
            options.threads = threads;
            const std::string path = dir.File("t.jp2");
            ASSERT_EQ(Write(path, bitmap, db.get(), options), ErrorCode::Success);
            const Bytes file = ReadFile(path);
            // The first file written, with one thread, is the reference that the 2- and 8-thread
            // files must equal byte for byte.
            if (first.empty())
                first = file;
            else
                EXPECT_EQ(file, first) << "level " << level << ", " << threads << " threads";
        }
    }
}

TEST(Jp2WriterTest, CommentAndMetadataAsOutsideToolsReadThem)
{
    OSTREL_REQUIRE_TOOL(dump, "opj_dump");
    OSTREL_REQUIRE_TOOL(exiftool, "exiftool");
    ostrel_test::TempDir dir;
    auto capture = TiffCapture();
    TestBitmap bitmap =
        MakeBitmap(1, 40, 30, [](std::uint32_t x, std::uint32_t y, int c) { return NoiseSample(1, x, y, c); });
    Jp2Config options;
    // All three options are on, so the file carries the Exif, GPS and XMP values that exiftool
    // reads below.
    options.exif = options.gps = options.xmp = true;
    const std::string path = dir.File("m.jp2");
    ASSERT_EQ(Write(path, bitmap, capture->image->GetMetaDataDatabase(), options, capture->image), ErrorCode::Success);

    // opj_dump reads the codestream's main header; the comment segment
    // (COM, Latin text) is read by hand from it.
    const ToolRun dumped = RunTool("opj_dump -i " + Quote(path) + " 2>&1");
    EXPECT_EQ(dumped.status, 0) << dumped.output;
    // x1=40, y1=30 in the dump is the image's extent, which matches the 40 by 30 bitmap.
    EXPECT_NE(dumped.output.find("x1=40, y1=30"), std::string::npos) << dumped.output;
    EXPECT_EQ(Comments(ReadFile(path)), (std::vector<std::string>{"Exported by Ostrel"}));

    const ToolRun run = RunTool("exiftool -j -n -G1 -a " + Quote(path) + " 2>&1");
    // With no callback and exceptions off, parse returns a discarded value instead of throwing on
    // bad output, so the is_array assertion can print the raw text.
    const json parsed = json::parse(run.output, nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << run.output;
    // exiftool -j writes an array with one object per file. -G1 puts the group before each tag
    // name, -n keeps numbers unformatted, and -a keeps duplicate tags.
    const json& tags = parsed[0];
    // value() with a default turns a missing tag into a failed comparison instead of an exception.
    EXPECT_EQ(tags.value("IFD0:Make", ""), "Norvale") << run.output;
    EXPECT_EQ(tags.value("IFD0:Software", ""), "Norvale Ostrel");
    EXPECT_EQ(tags.value("ExifIFD:SerialNumber", ""), "SN-0042");
    EXPECT_EQ(tags.value("ExifIFD:LensInfo", ""), "80 80 2 32");
    EXPECT_NEAR(tags.value("GPS:GPSLatitude", 0.0), 52.5083333, 1e-6);
    EXPECT_NEAR(tags.value("GPS:GPSAltitude", 0.0), 123.4, 1e-9);
    EXPECT_EQ(tags.value("XMP-aux:SerialNumber", ""), "SN-0042");
    EXPECT_EQ(tags.value("Jpeg2000:ImageWidth", 0), 40);
    EXPECT_FALSE(tags.contains("ExifTool:Warning")) << tags.value("ExifTool:Warning", "");
}

TEST(Jp2WriterTest, RefusedRecordsMakeNoFile)
{
    ostrel_test::TempDir dir;
    auto db = TiffOnlyDatabase();
    const std::string path = dir.File("refused.jp2");
    // Each record is claimed through ClaimedBitmap with its format, bit depth and sample count.
    // Every one must fail with WriteFailed and the same message, be traced to the Jp2 writer's
    // unit, and leave no file at the path.
    const struct {
        const char* name;
        std::uint32_t format;
        std::uint16_t bits;
        std::uint16_t samples;
    } cases[] = {
        {"format 0", 0, 8, 3},         {"float stage image", 8, 32, 3}, {"Bayer", 10, 16, 1},
        {"RGB8 of 12 bits", 1, 12, 3}, {"BGR8 of 16 bits", 3, 16, 3},   {"RGBX16 of 3 samples", 7, 16, 3},
    };
    for (const auto& c : cases) {
        TestBitmap bitmap = ClaimedBitmap(c.format, c.bits, c.samples);
        EXPECT_EQ(Write(path, bitmap, db.get(), Jp2Config{}), ErrorCode::WriteFailed) << c.name;
        EXPECT_STREQ(LatestErrorDescription(), "Format is not supported") << c.name;
        EXPECT_EQ(SdkError::Latest().GetFile(), std::string(ErrorUnit::kCJp2Writer)) << c.name;
        EXPECT_FALSE(FileExists(path)) << c.name;
    }
    TestBitmap bitmap = MakeBitmap(1, 4, 4, [](std::uint32_t, std::uint32_t, int) { return 1; });
    // A null database gives InvalidArgument, a code different from the format refusals.
    EXPECT_EQ(Write(path, bitmap, nullptr, Jp2Config{}), ErrorCode::InvalidArgument);
    EXPECT_STREQ(LatestErrorDescription(), "argument cannot be a null pointer");
    Jp2Config options;
    CJp2Writer writer;
    // The four-argument form takes the source image instead of a database. A null image is refused
    // in the same way and also leaves no file.
    EXPECT_EQ(writer.Export(path.c_str(), &bitmap.rep, nullptr, &options), ErrorCode::InvalidArgument);
    EXPECT_FALSE(FileExists(path));
    // The path passes the format checks but fails when the file is opened, because the folder does
    // not exist.
    EXPECT_EQ(Write(dir.File("no/folder.jp2"), bitmap, db.get(), options), ErrorCode::WriteFailed);
    EXPECT_STREQ(LatestErrorDescription(), "Cannot open file for writing");
}

TEST(Jp2WriterTest, FullDiskGivesACodeAndTheProcessGoesOn)
{
    ostrel_test::TempDir dir;
    auto db = TiffOnlyDatabase();
    TestBitmap bitmap =
        MakeBitmap(1, 256, 256, [](std::uint32_t x, std::uint32_t y, int c) { return NoiseSample(1, x, y, c); });
    const std::string path = dir.File("limited.jp2");
    Jp2Config options;
    options.threads = 2;
    // The write is wrapped in a lambda so the helper decides when it runs and under which limits.
    // Its code is returned as an int.
    ExpectWriteFailsUnderLimits(path, [&] { return int(Write(path, bitmap, db.get(), options)); });
}

TEST(Jp2WriterTest, WidePathAndFreshDatabase)
{
    ostrel_test::TempDir dir;
    auto capture = XrqCapture();
    TestBitmap bitmap = MakeBitmap(5, 8, 8, [](std::uint32_t x, std::uint32_t, int) { return x; });
    Jp2Config options;
    options.exif = true;
    // Goes through the wide-string overload. The check below looks for the same name spelled in
    // UTF-8 bytes, so the wide path must reach the file system as that name.
    const std::wstring wide = dir.Path().wstring() + L"/\u00e9t\u00e9-\u6771.jp2";
    CJp2Writer writer;
    // This form is given the image rather than a database, and the write builds its own database
    // from it, as the check below on the image's database shows.
    ASSERT_EQ(writer.Export(wide.c_str(), &bitmap.rep, capture->image, &options), ErrorCode::Success);
    EXPECT_TRUE(FileExists(dir.Path().string() + "/\xC3\xA9t\xC3\xA9-\xE6\x9D\xB1.jp2"));
    // The image's own database did not see the write's completions.
    EXPECT_EQ(capture->image->GetMetaDataDatabase()->GetRoot().LookupList("exif")->Lookup(40962u), nullptr);
}

TEST(Jp2WriterTest, StreamWritesReportAFullDevice)
{
    ostrel_test::TempDir dir;
    std::FILE* file = std::fopen(dir.File("s.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    unsigned char bytes[5] = {1, 2, 3, 4, 5};
    // On success WriteJp2Stream returns the full count it was given.
    EXPECT_EQ(WriteJp2Stream(bytes, sizeof bytes, file), sizeof bytes);
    // WriteInt4 and WriteInt2 write big-endian, as the bytes read back show: 0x0A0B0C0D becomes 0A
    // 0B 0C 0D.
    EXPECT_TRUE(CJp2Writer::WriteInt4(0x0A0B0C0Du, file));
    EXPECT_TRUE(CJp2Writer::WriteInt2(0x0E0F, file));
    ASSERT_EQ(std::fclose(file), 0);
    EXPECT_EQ(ReadFile(dir.File("s.bin")), (Bytes{1, 2, 3, 4, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));

    // A device that takes nothing: the short count becomes the stream's
    // failure value, so that the encoder stops instead of retrying.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Turning buffering off makes the failure show at the write call itself, rather than being
    // held in the buffer until fclose.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(WriteJp2Stream(bytes, sizeof bytes, full), static_cast<std::size_t>(-1));
    // On the same device WriteInt4 reports the failure as false.
    EXPECT_FALSE(CJp2Writer::WriteInt4(1, full));
    std::fclose(full);
}
