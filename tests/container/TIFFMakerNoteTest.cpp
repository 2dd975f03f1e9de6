// A capture directory carried in a TIFF MakerNote: the TIFF reader finds the
// MakerNote's data, and the capture directory reads from there as its capture
// base, in every combination of the two byte orders.
#include "container/CaptureFormat.h"
#include "container/TIFFRGBFile.h"

#include "runtime/MemoryAccessor.h"
#include "support/TiffWriter.h"
#include "support/XrqWriter.h"

#include <gtest/gtest.h>

using namespace ostrel_test;

TEST(TIFFMakerNote, CaptureDirectoryReadsFromTheMakerNoteData) {
    for (bool tiffBig : {false, true}) {
        for (bool xrqBig : {false, true}) {
            const XrqFile xrq = XrqWriter(xrqBig).Scalar(264, 4020).Scalar(265, 3010).Text(1040, "Camera", 40).Build();
            TiffIfd exif, main;
            exif.Short(34855, {100}).MakerNote(xrq.bytes);
            main.Image(0, 640, 480, 8, 3, 2).Exif(exif);
            std::vector<uint8_t> file = TiffWriter(tiffBig).Write({main});
            MemoryAccessor source(file.data(), static_cast<uint32_t>(file.size()));

            CTIFFRGBFile tiff;
            tiff.SetAccessor(&source);
            ASSERT_TRUE(tiff.ReadTagDirectory(true));
            const CDirectoryEntry* note = tiff.FindTag(kTiffTagMakerNote);
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->m_IFDNumber, CTIFFRGBFile::kExifIFDNumber);
            EXPECT_EQ(note->m_Count, xrq.bytes.size());
            unsigned base = 0;
            ASSERT_FALSE(note->GetValue(base));  // UNDEFINED: no value, the word is the offset
            base = note->m_ValueOrOffset;

            CaptureFormat capture(base, 0);
            ASSERT_TRUE(capture.ReadTagDirectory(source, 0)) << tiffBig << xrqBig;
            EXPECT_EQ(capture.GetValue(264), 4020u);
            EXPECT_EQ(capture.GetValue(265), 3010u);
            char name[40] = {};
            ASSERT_TRUE(capture.GetTagData(source, 1040, reinterpret_cast<unsigned char*>(name), sizeof name));
            EXPECT_STREQ(name, "Camera");
        }
    }
}
