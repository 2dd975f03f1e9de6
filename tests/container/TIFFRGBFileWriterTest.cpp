// The writer half of the TIFF reader: files it writes are read back by the
// reader and checked by libtiff's tools where they are installed.
#include "container/TIFFRGBFile.h"

#include "runtime/FileAccessor.h"
#include "runtime/MemoryAccessor.h"
#include "support/TempDir.h"
#include "support/TiffWriter.h"
#include "support/WholeFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace ostrel_test;

namespace {

// Runs `command -v` through the shell and is true only on exit status 0, so the libtiff checks are
// skipped rather than failed on machines without the tool.
bool HaveTiffinfo() { return std::system("command -v tiffinfo >/dev/null 2>&1") == 0; }

// libtiff's verdict on a file: its complaints on standard error, or "" when
// it reads the whole image without one.
std::string LibtiffComplaints(const TempDir& dir, const std::string& path) {
    // Standard error goes to a file in the temporary directory and standard output is thrown away,
    // so only the complaints are compared.
    const std::string err = dir.File("tiffinfo.err");
    const int rc = std::system(("tiffinfo -D " + path + " >/dev/null 2>" + err).c_str());
    std::string text = ReadTextFile(err);
    // A non-zero exit with nothing printed still yields a non-empty text, so a caller comparing
    // with "" sees the failure.
    if (rc != 0 && text.empty()) text = "tiffinfo failed";
    return text;
}

// The bytes follow seed + 7*i modulo 256; for example Pattern(3, 1) is {1, 8, 15}. Because 7 is
// odd, no value repeats within 256 bytes, so data read from a shifted offset does not match by
// chance.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// Reads the data of a tag found anywhere in the file.
std::vector<uint8_t> DataOf(CTIFFRGBFile& tiff, DataAccessor& source, unsigned short tag) {
    // An absent tag or a failed read both give an empty vector, so the comparison with the
    // expected bytes fails instead of touching a null entry.
    CDirectoryEntry* e = tiff.FindTag(tag);
    if (!e) return {};
    std::vector<uint8_t> out(e->GetDataSize());
    // The reader's own byte order is passed so that multi-byte values come back as they were
    // written.
    if (!e->GetData(source, out.data(), tiff.IsBigEndian(), out.size())) return {};
    return out;
}

}  // namespace

// Writes a 4 x 3 RGB image with a thumbnail, texts, profile, XMP, IPTC, EXIF, GPS and DNG fields
// into memory, then reads each back with a fresh reader.
TEST(TIFFRGBFileWriter, RgbImageWithEverythingRoundTrips) {
    // The 64 KiB block is the whole capacity of the output; the written length is taken from the
    // writer afterwards.
    std::vector<uint8_t> block(1 << 16, 0);
    MemoryAccessor out(block.data(), static_cast<uint32_t>(block.size()));
    CTIFFRGBFile writer;
    writer.SetAccessor(&out);
    TIFFImageInfo info;
    info.width = 4;
    info.height = 3;
    info.bitsPerSample = 8;
    info.samplesPerPixel = 3;
    info.xResolutionNumerator = 72;
    info.xResolutionDenominator = 1;
    info.resolutionUnit = 2;
    // Every setter below is called after MakeNewFile and before the image data and directory are
    // written; that is the only order this test exercises.
    ASSERT_TRUE(writer.MakeNewFile(&info));

    const auto pixels = Pattern(4 * 3 * 3, 1);
    const auto thumbnail = Pattern(2 * 2 * 3, 100);
    const auto profile = Pattern(129, 50);  // odd size: padding must follow
    const std::string xmp = "<x:xmpmeta/>";
    const std::vector<uint8_t> iptc = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04};
    const std::vector<uint8_t> makerNote(10, 0x4D);
    writer.SetImageDescription("a test image");
    writer.SetMaker("Maker");
    writer.SetModel("Model");
    writer.SetArtist("Artist");
    writer.SetComputer("Host");
    writer.SetCopyright("(c) nobody");
    writer.SetThumbnailInfo(2, 2, thumbnail.data());
    writer.SetXMPData(reinterpret_cast<const unsigned char*>(xmp.data()), static_cast<uint32_t>(xmp.size()));
    writer.EmbedIPTCData(iptc.data(), static_cast<uint32_t>(iptc.size()));
    writer.EmbedProfile(profile.data(), static_cast<uint32_t>(profile.size()));
    // One SHORT, one maker note and one ASCII field; the checks below show the SHORT kept and the
    // maker note dropped.
    writer.EmbedExifData({CTiffField::Short(34855, {400}), CTiffField::Bytes(kTiffTagMakerNote, kTiffTypeUndefined, makerNote.data(), 10),
                          CTiffField::Ascii(36867, "2024:01:02 03:04:05")});
    const uint8_t gpsVersion[4] = {2, 3, 0, 0};
    // The four GPSVersionID bytes fit in the entry's four-byte value field, which is what the
    // checks at the end rely on.
    writer.SetGPSData({CTiffField::Bytes(0, kTiffTypeByte, gpsVersion, 4), CTiffField::Ascii(1, "N")});
    const uint8_t dngVersion[4] = {1, 4, 0, 0};
    writer.EmbedDngTags({CTiffField::Bytes(kTiffTagDNGVersion, kTiffTypeByte, dngVersion, 4)});
    ASSERT_TRUE(writer.WriteImageData(pixels.data(), static_cast<uint32_t>(pixels.size())));
    // The directory is written after the pixels, so the position afterwards is the length of the
    // whole file.
    ASSERT_TRUE(writer.WriteRGBDirectory());
    const uint32_t length = writer.GetFilePosition();
    ASSERT_GT(length, 8u);
    // "II" followed by 42 as a little-endian short is the little-endian TIFF header; the GPS check
    // below reads a low byte at the start of a count for the same reason.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), (std::vector<uint8_t>{'I', 'I', 42, 0}));

    if (HaveTiffinfo()) {
        TempDir dir;
        WriteFile(dir.File("w.tif"), block.data(), length);
        EXPECT_EQ(LibtiffComplaints(dir, dir.File("w.tif")), "");
    }

    // The reader sees only the written length, not the rest of the zeroed block, so any offset
    // past the end of the file fails.
    MemoryAccessor in(block.data(), length);
    CTIFFRGBFile reader;
    reader.SetAccessor(&in);
    ASSERT_TRUE(reader.ReadTagDirectory(true));
    EXPECT_EQ(reader.GetPreviewIFD(), 1u);    // NewSubfileType 0 with three samples
    EXPECT_EQ(reader.GetThumbnailIFD(), 2u);  // the SubIFD
    unsigned short w = 0, h = 0;
    EXPECT_TRUE(reader.GetPreviewWidth(w) && reader.GetPreviewHeight(h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_TRUE(reader.GetThumbnailWidth(w));
    EXPECT_EQ(w, 2);

    // The buffer has exactly the frame's size; ReadImageData reads from the position that
    // GotoPreviewStart has just set.
    std::vector<uint8_t> read(pixels.size());
    ASSERT_TRUE(reader.GotoPreviewStart());
    ASSERT_TRUE(reader.ReadImageData(read.data(), static_cast<unsigned>(read.size())));
    EXPECT_EQ(read, pixels);
    read.assign(thumbnail.size(), 0);
    ASSERT_TRUE(reader.GotoThumbnailStart());
    ASSERT_TRUE(reader.ReadImageData(read.data(), static_cast<unsigned>(read.size())));
    EXPECT_EQ(read, thumbnail);

    // 256 bytes hold the longest text, since texts are cut at 255 characters plus the terminator.
    char text[256];
    ASSERT_TRUE(reader.GetImageDescription(text));
    EXPECT_STREQ(text, "a test image");
    ASSERT_TRUE(reader.GetMaker(text));
    EXPECT_STREQ(text, "Maker");
    EXPECT_EQ(DataOf(reader, in, kTiffTagICCProfile), profile);
    EXPECT_EQ(DataOf(reader, in, kTiffTagXMP), std::vector<uint8_t>(xmp.begin(), xmp.end()));
    EXPECT_EQ(DataOf(reader, in, kTiffTagIPTC), iptc);
    EXPECT_EQ(DataOf(reader, in, kTiffTagDNGVersion), std::vector<uint8_t>(dngVersion, dngVersion + 4));
    // Searching only the EXIF IFD proves the SHORT landed there; the next line then reads its
    // value of 400 straight from m_ValueOrOffset, since one SHORT fits in place.
    ASSERT_NE(reader.FindTag(34855, CTIFFRGBFile::kExifIFDNumber), nullptr);
    EXPECT_EQ(reader.FindTag(34855)->m_ValueOrOffset, 400u);
    EXPECT_EQ(reader.FindTag(kTiffTagMakerNote), nullptr);  // not carried into written files

    // The GPS IFD, read with a second walk pointed at it.
    const CDirectoryEntry* gps = reader.FindTag(kTiffTagGPSIFD);
    ASSERT_NE(gps, nullptr);
    // Checks that the GPS IFD starts inside the file before the raw bytes are indexed.
    ASSERT_LT(gps->m_ValueOrOffset + 2u, length);
    EXPECT_EQ(block[gps->m_ValueOrOffset], 2);  // two entries
    // A TIFF directory starts with a two-byte count and each entry is 12 bytes (tag, type, count,
    // value), so offset + 2 + 8 is the value field of the first entry, which is tag 0 because
    // entries are sorted.
    EXPECT_EQ(block[gps->m_ValueOrOffset + 2 + 8], 2);  // GPSVersionID 2.3.0.0 in place
    EXPECT_EQ(block[gps->m_ValueOrOffset + 2 + 9], 3);
}

// A 16-bit grey image larger than the write buffer, through a file: the
// buffer is flushed several times and the header patched through the source.
TEST(TIFFRGBFileWriter, LargeGreyImageThroughAFile) {
    // Writes a 16-bit grey image to a real file whose size exceeds the write buffer, then reopens
    // it and checks the size on disk and the pixels.
    TempDir dir;
    const std::string path = dir.File("grey.tif");
    const unsigned width = 200, height = 100;
    std::vector<uint8_t> pixels(width * height * 2);
    // Each sample is stored low byte first, matching the little-endian file; for example i = 2
    // gives v = 26 and the bytes 26, 0.
    for (size_t i = 0; i < pixels.size(); i += 2) {
        const uint16_t v = static_cast<uint16_t>(i * 13);
        pixels[i] = static_cast<uint8_t>(v);
        pixels[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint32_t length = 0;
    {
        FileAccessor out(path, true);
        CTIFFRGBFile writer;
        writer.SetAccessor(&out);
        TIFFImageInfo info;
        info.width = width;
        info.height = height;
        info.bitsPerSample = 16;
        info.samplesPerPixel = 1;
        ASSERT_TRUE(writer.MakeNewFile(&info));
        // Guards the point of the test: without more data than kWriteBufferSize the buffer would
        // never flush before the directory.
        ASSERT_GT(pixels.size(), CTIFFRGBFile::kWriteBufferSize);
        ASSERT_TRUE(writer.WriteImageData(pixels.data(), static_cast<uint32_t>(pixels.size())));
        ASSERT_TRUE(writer.WriteRGBDirectory());
        length = writer.GetFilePosition();
    }
    if (HaveTiffinfo()) {
        EXPECT_EQ(LibtiffComplaints(dir, path), "");
    }

    FileAccessor in(path, false);
    // The size on disk equals the writer's final position, so nothing is missing and nothing is
    // left after the directory.
    EXPECT_EQ(in.GetSize(), length);
    CTIFFRGBFile reader;
    reader.SetAccessor(&in);
    TIFFImageInfo info;
    // OpenFile fills info from the directory; the full image is IFD 1 here, with no preview or
    // thumbnail written.
    ASSERT_TRUE(reader.OpenFile(&in, &info));
    EXPECT_EQ(reader.GetFullImageIFD(), 1u);
    EXPECT_TRUE(reader.IsGrayscaleImage());
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    std::vector<uint8_t> read(pixels.size());
    ASSERT_TRUE(reader.GotoFrameStart());
    ASSERT_TRUE(reader.ReadImageData(read.data(), static_cast<unsigned>(read.size())));
    EXPECT_EQ(read, pixels);
}

TEST(TIFFRGBFileWriter, TextsAreCutAt255AndCopiedFromAnotherFile) {
    // The source file, made by the independent test writer.
    TiffIfd ifd;
    // The description is 300 characters, longer than the 255 the writer keeps.
    ifd.Ascii(kTagImageDescription, std::string(300, 'd')).Ascii(315, "An Artist").Ascii(316, "A Host").Ascii(33432, "(c)");
    // The source is big-endian while the writer's files begin "II", so the copy takes texts from a
    // file of the other byte order.
    auto sourceBytes = TiffWriter(true).Write({ifd});
    MemoryAccessor source(sourceBytes.data(), static_cast<uint32_t>(sourceBytes.size()));
    CTIFFRGBFile original;
    original.SetAccessor(&source);
    ASSERT_TRUE(original.ReadTagDirectory(true));

    std::vector<uint8_t> block(4096, 0);
    MemoryAccessor out(block.data(), static_cast<uint32_t>(block.size()));
    CTIFFRGBFile writer;
    writer.SetAccessor(&out);
    TIFFImageInfo info;
    info.width = info.height = 1;
    info.bitsPerSample = 8;
    info.samplesPerPixel = 1;
    ASSERT_TRUE(writer.MakeNewFile(&info));
    // Called on the source with the new file as destination, after MakeNewFile and before the
    // image data, like the setters in the first test.
    original.CopyLocalInformation(&writer);
    const uint8_t pixel = 7;
    // One byte is the whole 1 x 1 image at 8 bits and one sample.
    ASSERT_TRUE(writer.WriteImageData(&pixel, 1));
    ASSERT_TRUE(writer.WriteRGBDirectory());

    MemoryAccessor in(block.data(), writer.GetFilePosition());
    CTIFFRGBFile reader;
    reader.SetAccessor(&in);
    ASSERT_TRUE(reader.ReadTagDirectory(true));
    char text[256];
    ASSERT_TRUE(reader.GetImageDescription(text));
    // Only the first 255 characters of the 300 are kept.
    EXPECT_EQ(std::string(text), std::string(255, 'd'));
    // The tag number is printed with any failure, so a missing text can be told from a wrong one.
    for (auto [tag, expected] : {std::pair<unsigned short, const char*>{315, "An Artist"}, {316, "A Host"}, {33432, "(c)"}}) {
        CDirectoryEntry* e = reader.FindTag(tag);
        ASSERT_NE(e, nullptr) << tag;
        ASSERT_TRUE(e->GetString(in, text));
        EXPECT_STREQ(text, expected);
    }
}

TEST(TIFFRGBFileWriter, DirectorySizeLeavesOutMakerNotes) {
    const std::vector<uint8_t> note(10, 1);
    const std::vector<CTiffField> fields = {
        CTiffField::Short(300, {1}),
        CTiffField::Ascii(301, "hello"),  // 6 bytes behind the directory
        CTiffField::Bytes(kTiffTagMakerNote, kTiffTypeUndefined, note.data(), 10),
        CTiffField::Long(302, {1, 2, 3}),  // 12 bytes
    };
    std::vector<uint8_t> block(256, 0);
    MemoryAccessor out(block.data(), static_cast<uint32_t>(block.size()));
    CTIFFRGBFile writer;
    writer.SetAccessor(&out);
    ASSERT_TRUE(writer.MakeNewFile(nullptr));
    // 2 for the count, 12 for each of three entries, 4 for the next-IFD offset, then 6 for "hello"
    // with its terminator and 12 for three LONGs, which is 60. The SHORT fits in its entry, and
    // the maker note adds neither an entry nor data.
    EXPECT_EQ(writer.GetIFDAndDataSize(fields), 2u + 3 * 12 + 4 + 6 + 12);
    ASSERT_TRUE(writer.WriteOtherIFDAndData(fields, 0));
    // The position moves by exactly the size computed beforehand, so the two methods agree on the
    // layout.
    EXPECT_EQ(writer.GetFilePosition(), 8u + writer.GetIFDAndDataSize(fields));
    // The writes sit in the write buffer until flushed, so the block is inspected only afterwards.
    ASSERT_TRUE(writer.FlushFile());
    // Count 3, then the entry of tag 300 with its value in place.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 8, block.begin() + 22),
              (std::vector<uint8_t>{3, 0, 0x2C, 0x01, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(TIFFRGBFileWriter, WriterNeedsASourceAndAFile) {
    // Without an accessor, MakeNewFile, AddData and WriteRGBDirectory each return false.
    CTIFFRGBFile writer;
    EXPECT_FALSE(writer.MakeNewFile(nullptr));
    uint8_t byte = 0;
    EXPECT_FALSE(writer.AddData(&byte, 1));
    EXPECT_FALSE(writer.WriteRGBDirectory());
    // A memory block too small for the file: the failure is reported.
    std::vector<uint8_t> tiny(16, 0);
    MemoryAccessor out(tiny.data(), static_cast<uint32_t>(tiny.size()));
    writer.SetAccessor(&out);
    TIFFImageInfo info;
    info.width = info.height = 4;
    info.samplesPerPixel = 1;
    ASSERT_TRUE(writer.MakeNewFile(&info));
    const std::vector<uint8_t> pixels(16, 1);
    // The 16 pixel bytes only fill the write buffer, so this call succeeds; the too-small block is
    // hit when the directory flushes and the error is returned there.
    ASSERT_TRUE(writer.WriteImageData(pixels.data(), 16));  // still buffered
    EXPECT_FALSE(writer.WriteRGBDirectory());
}

TEST(TIFFRGBFileWriter, PixelHelpers) {
    // A 3 x 2 tile, one byte per pixel:  1 2 3 / 4 5 6
    const uint8_t tile[6] = {1, 2, 3, 4, 5, 6};
    uint8_t rotated[6] = {};
    // Rotating by 90 turns the 3 x 2 tile into 2 x 3: each output row is an input column read from
    // bottom to top, so column 0 gives 4, 1. Rotating by 270 reads the columns from right to left
    // and top to bottom, so column 2 gives 3, 6.
    ASSERT_TRUE(CTIFFRGBFile::RotateTile(tile, 3, 2, 1, 90, rotated));
    EXPECT_EQ(std::vector<uint8_t>(rotated, rotated + 6), (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    ASSERT_TRUE(CTIFFRGBFile::RotateTile(tile, 3, 2, 1, 270, rotated));
    EXPECT_EQ(std::vector<uint8_t>(rotated, rotated + 6), (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    // Only 90 and 270 are accepted as angles here, and a two-byte pixel size is refused, while 1
    // and 3 pass.
    EXPECT_FALSE(CTIFFRGBFile::RotateTile(tile, 3, 2, 1, 180, rotated));
    EXPECT_FALSE(CTIFFRGBFile::RotateTile(tile, 3, 2, 2, 90, rotated));

    // Three-byte pixels rotate whole.
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};  // 2 x 1
    uint8_t rgbRotated[6] = {};
    // The 2 x 1 row becomes a 1 x 2 column whose pixels keep their three bytes together, so the
    // bytes come out in the same order.
    ASSERT_TRUE(CTIFFRGBFile::RotateTile(rgb, 2, 1, 3, 90, rgbRotated));
    EXPECT_EQ(std::vector<uint8_t>(rgbRotated, rgbRotated + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // The cases cover odd and even widths, three-byte pixels that reverse whole, and widths 1 and
    // 0, which leave the data as it is and still return true.
    struct Line {
        unsigned width, bytesPerPixel;
        std::vector<uint8_t> in, out;
    } lines[] = {
        {5, 1, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
        {4, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
        {1, 3, {1, 2, 3}, {1, 2, 3}},
        {0, 1, {9}, {9}},
    };
    for (auto l : lines) {
        EXPECT_TRUE(CTIFFRGBFile::ReverseLine(l.in.data(), l.width, l.bytesPerPixel));
        EXPECT_EQ(l.in, l.out) << l.width << "x" << l.bytesPerPixel;
    }

    // The 2 x 2 tile at (1, 1) of 4 rows of 4 pixels.
    std::vector<uint8_t> stripes(16);
    for (int i = 0; i < 16; ++i) stripes[i] = static_cast<uint8_t>(i);
    uint8_t cut[4] = {};
    // Each byte of the 4 x 4 source equals its index, so the tile at column 1, row 1 takes indices
    // 5, 6 from row 1 and 9, 10 from row 2.
    CTIFFRGBFile::ReadTileFromStripes(stripes.data(), 4, 1, 1, 2, 2, 1, cut);
    EXPECT_EQ(std::vector<uint8_t>(cut, cut + 4), (std::vector<uint8_t>{5, 6, 9, 10}));
}
