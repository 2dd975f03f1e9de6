// The public road of one capture (see PublicRoad.h).
#include "support/PublicRoad.h"

#include <cstring>
#include <new>
#include <utility>

#include "Ostrel/ConvertConfig.h"
#include "Ostrel/ImageWriters.h"
#include "Ostrel/SdkException.h"
#include "Ostrel/WriterOptions.h"

namespace ostrel_test {

using namespace Nv::Ostrel;

namespace {

// The tags ReadTags probes, held as pointers to the library's TagId objects so the array copies
// none of them; each is looked up and, when GetTag succeeds, read through all five accessors.
const TagId* const kTags[] = {
    &TagId::CameraDescription, &TagId::CaptureNumber, &TagId::FocalLengthMax, &TagId::FocalLengthMin,
    &TagId::ApertureMax, &TagId::ApertureMin, &TagId::SensorPixelPitch, &TagId::OrientationMode,
    &TagId::Orientation, &TagId::LensSerialNumber, &TagId::LensName, &TagId::SerialNumber, &TagId::Rating,
    &TagId::FocalPlaneResolutionUnit, &TagId::FocalPlaneYResolution, &TagId::FocalPlaneXResolution,
    &TagId::ImageUniqueId, &TagId::WhiteBalance, &TagId::FocalLength, &TagId::LightSource, &TagId::ExposureBias,
    &TagId::ApertureValue, &TagId::ShutterSpeedValue, &TagId::DateTime, &TagId::IsoSpeedRatings,
    &TagId::ExposureProgram, &TagId::FNumber, &TagId::ExposureTime, &TagId::XmpPacket, &TagId::ResolutionUnit,
    &TagId::YResolution, &TagId::XResolution, &TagId::Model, &TagId::Make, &TagId::PreviewBitsPerSample,
    &TagId::PreviewHeight, &TagId::PreviewWidth,
};

// One public call: true when it succeeded, false when it threw the promised
// SdkException. Anything else propagates.
template <class Call>
bool Try(Call&& call) {
    // Runs the call once and swallows only SdkException, so std::bad_alloc or any other exception
    // crossing the interface leaves the caller's step, which is what the allocation-failure tests
    // look for.
    try {
        call();
        return true;
    } catch (const SdkException&) {
        return false;
    }
}

// The path of a file in folder, made by the client before a writer is called
// (and then moved into its by-value argument, which allocates nothing).
// False when the client's own allocation failed: that is the client's
// failure, not one crossing the interface.
bool ClientPath(const std::string& folder, const char* name, std::string& path) {
    // Under injected allocation failure the concatenation can throw; catching it here keeps the
    // client's own failure from being counted as one raised by a writer.
    try {
        path = folder + "/" + name;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

PublicRoad::PublicRoad(std::string folder) : mFolder(std::move(folder)) {}

// The bitmaps and their flags are cleared before the image is replaced, so after a refused open
// the writers find nothing from the previous capture. The old image is dropped before the new one
// is built, and when construction throws, mImage stays the default-constructed one.
bool PublicRoad::Open(std::shared_ptr<const unsigned char> block, unsigned size) {
    mConverted = BitmapImage();
    mPreview = BitmapImage();
    mHasConverted = mHasPreview = false;
    mImage = RawImage();
    return Try([&] { mImage = RawImage(std::move(block), size); });
}

void PublicRoad::ReadTags() {
    for (const TagId* id : kTags) {
        // Each public call gets its own Try, so one failing accessor does not skip the others; the
        // accessors are nested inside the GetTag call and run only on a tag that was actually
        // obtained.
        Try([&] { (void)mImage.TagExists(*id); });
        Try([&] {
            const ImageTag tag = mImage.GetTag(*id);
            Try([&] { (void)tag.Data(); });
            Try([&] { (void)tag.ToString(); });
            Try([&] { (void)tag.StringValue(); });
            Try([&] { (void)tag.DoubleValue(); });
            Try([&] { (void)tag.RationalValue(); });
        });
    }
}

void PublicRoad::ReadQueries() {
    Try([&] { (void)mImage.RawSensorWidth(); });
    Try([&] { (void)mImage.RawSensorHeight(); });
    Try([&] { (void)mImage.GetDimensions(); });
    Try([&] { (void)mImage.GetXmpPacket(); });
    Try([&] { (void)mImage.GetGpsData(); });
    Try([&] { (void)mImage.GetGpsEventId(); });
    Try([&] { (void)mImage.GetImuData(); });
    Try([&] { (void)mImage.GetGeometricAberration(); });
    // The histogram is the client's own object, filled through the pointer.
    Histogram histogram;
    Try([&] { (void)mImage.GetRawHistogram(&histogram); });
}

void PublicRoad::ReadPreview() {
    BitmapImage preview;
    // The preview goes into a local first, so mPreview and mHasPreview change only when GetPreview
    // returned.
    if (Try([&] { preview = mImage.GetPreview(); })) {
        mPreview = std::move(preview);
        mHasPreview = true;
    }
}

void PublicRoad::Convert() {
    Try([&] {
        ConvertConfig recipe;
        recipe.SetOutputScale(0.1);
        recipe.SetOrientation(OrientationMode::Rotate90);
        const Size size = mImage.GetDimensions();
        // The crop keeps the centre three quarters of each side: for 800 x 600 the origin is (100,
        // 75) and the size 800 - 200 = 600 by 600 - 150 = 450.
        recipe.SetCrop(size.width / 8, size.height / 8, size.width - size.width / 4, size.height - size.height / 4);
        BitmapImage converted = mImage.Convert(recipe);
        // Reached only when Convert returned; any throw before this leaves mHasConverted false, so
        // the writers fall back to the preview.
        mConverted = std::move(converted);
        mHasConverted = true;
    });
}

// The converted bitmap is preferred over the preview.
BitmapImage* PublicRoad::Written() {
    if (mHasConverted) return &mConverted;
    return mHasPreview ? &mPreview : nullptr;
}

void PublicRoad::WriteTiff() {
    BitmapImage* bitmap = Written();
    if (bitmap == nullptr) return;
    TiffConfig tiff;
    // The first file uses the four metadata switches and otherwise default settings; the second
    // adds a thumbnail, compression 1 and 512 tiles, and goes through the overload taking an
    // explicit MetaDataBase.
    tiff.exif = tiff.gps = tiff.xmp = tiff.iptc = true;
    std::string path;
    if (!ClientPath(mFolder, "road.tif", path)) return;
    Try([&] { TiffWriter(std::move(path), *bitmap, mImage, tiff); });
    tiff.thumbnailFromImage = true;
    tiff.compression = 1;
    tiff.tileSize = TiffTileSize_512;
    // The first write moved path away, so it is rebuilt before the second.
    if (!ClientPath(mFolder, "road_tiled.tif", path)) return;
    Try([&] {
        // The metadata object is built inside the Try, so an SdkException from its construction
        // ends only this call.
        MetaDataBase metadata(mImage, false);
        TiffWriter(std::move(path), *bitmap, mImage, metadata, tiff);
    });
}

void PublicRoad::WriteJpeg() {
    BitmapImage* bitmap = Written();
    if (bitmap == nullptr) return;
    JpegConfig jpeg;
    jpeg.exif = jpeg.gps = jpeg.xmp = true;
    jpeg.thumbnailFromImage = true;
    std::string path;
    if (!ClientPath(mFolder, "road.jpg", path)) return;
    Try([&] { JpegWriter(std::move(path), *bitmap, mImage, jpeg); });
}

void PublicRoad::WriteJp2() {
    BitmapImage* bitmap = Written();
    if (bitmap == nullptr) return;
    Jp2Config jp2;
    jp2.exif = jp2.xmp = true;
    jp2.threads = 1;
    std::string path;
    if (!ClientPath(mFolder, "road.jp2", path)) return;
    Try([&] { Jp2Writer(std::move(path), *bitmap, mImage, jp2); });
}

void PublicRoad::WritePgm() {
    BitmapImage* bitmap = Written();
    if (bitmap == nullptr) return;
    std::string path;
    if (!ClientPath(mFolder, "road.pgm", path)) return;
    Try([&] { PgmWriter(std::move(path), *bitmap, mImage); });
}

void PublicRoad::Walk(const uint8_t* data, std::size_t size) {
    // At least one byte is allocated, so an empty input still gives a non-null block; the size
    // handed to Open is then 0 and nothing is copied.
    std::shared_ptr<unsigned char> block(new unsigned char[size ? size : 1], std::default_delete<unsigned char[]>());
    if (size) std::memcpy(block.get(), data, size);
    // The steps run in a fixed order because the writers use the bitmaps that ReadPreview and
    // Convert leave behind.
    if (!Open(block, unsigned(size))) return;
    ReadTags();
    ReadQueries();
    ReadPreview();
    Convert();
    WriteTiff();
    WriteJpeg();
    WriteJp2();
    WritePgm();
}

}  // namespace ostrel_test
