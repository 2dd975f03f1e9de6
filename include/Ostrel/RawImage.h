#pragma once
// RawImage: the client's handle on one opened raw file or memory block.
//
// Copies share one image: the image stays open until the last copy, and the
// last ImageTag read from it, are gone. A memory block handed to the buffer
// constructor is read in place and kept alive (through its shared pointer)
// for just as long. A default-constructed RawImage refers to no image: its
// methods throw SdkException code 19 (NotInitialized) "Raw image not
// referencing a real image", except RawSensorWidth and RawSensorHeight,
// which report code 35 (InvalidArgument) as the core does for a missing
// image.
//
// Every failure is an SdkException with the code and text that the library
// recorded for the calling thread.
//
// Memory: the pixel blocks and texts that a call hands out are taken from the
// allocator the caller passes and go back to it, with their size, when the
// last holder lets go; when a call fails, whatever it had taken goes back
// before the exception leaves.
//
// Threads: copies of one RawImage may be used from several threads at once.
// Processing runs are serialised process-wide. Decode, DecodeBayerToBuffer,
// Convert and ProcessFromBuffer asked for while another run holds the
// pipeline fail with code 33; PickWhiteBalance and GetCanvasSize wait for
// the run to end instead. While a run on this image is going on, the
// histogram calls (RequestHistogram, RemoveHistogram, GetHistogramStage)
// fail with code 33 too. Given a recipe with geometric, light fall-off or
// chromatic-aberration correction on and no calibration of its own or
// loaded by the user, Convert, ProcessFromBuffer and DecodeBayerToBuffer
// read the metric-calibration values of the image's own metadata database:
// no edit of that database (through a shared MetaDataBase) may run beside
// them.
#include <cstdint>
#include <memory>
#include <string>

#include "Ostrel/BitmapImage.h"
#include "Ostrel/ConvertConfig.h"
#include "Ostrel/DecodeConfig.h"
#include "Ostrel/Export.h"
#include "Ostrel/GeometricCorrection.h"
#include "Ostrel/GpsData.h"
#include "Ostrel/Histogram.h"
#include "Ostrel/ImageTag.h"
#include "Ostrel/ImuData.h"
#include "Ostrel/Rect.h"
#include "Ostrel/SdkException.h"
#include "Ostrel/TagId.h"
#include "Ostrel/ValueTypes.h"

namespace Nv::Ostrel {

struct RawImagePimpl;

class OSTREL_EXPORT RawImage {
public:
    // Refers to no image.
    RawImage() = default;
    // Opens the raw file at path.
    explicit RawImage(std::string path);
    // Opens size bytes of buffer, read in place; the handle keeps the block.
    RawImage(std::shared_ptr<const unsigned char> buffer, unsigned size);

    // Copies share the image.
    RawImage(const RawImage& other) = default;
    RawImage& operator=(const RawImage& other) = default;
    ~RawImage() = default;

    // --- sizes ---

    // The full stored frame.
    unsigned RawSensorWidth() const;
    unsigned RawSensorHeight() const;
    // The active area that processing works on.
    Size GetDimensions() const;
    int Width() const;
    int Height() const;

    // --- tags ---

    // Whether the file holds the tag with at least one value. Lookup failures
    // answer false; only an image-less handle throws.
    bool TagExists(TagId id) const;
    // The tag's type, count, inline value and size; its data is read on the
    // tag's first Data call. Throws code 4 for a source other than TIFF, EXIF
    // or capture, and the lookup's failure (14 for a missing capture tag).
    ImageTag GetTag(TagId id) const;

    // --- values of the XMP packet ---

    GpsData GetGpsData() const;
    int GetGpsEventId() const;
    ImuData GetImuData() const;
    // The metric calibration the packet carries.
    GeometricCorrection GetGeometricAberration() const;
    // The calibration loaded by LoadUserCalibrationAndCompensationFromExternalFile.
    GeometricCorrection GetUserGeometricAberration() const;
    // The nominal focal length of the loaded compensation (0.0 when none).
    double GetNominalFocalLength() const;
    // Reads a calibration and compensation file for this image; true, or an
    // exception.
    bool LoadUserCalibrationAndCompensationFromExternalFile(std::string path);
    // The packet text.
    std::string GetXmpPacket(std::allocator<char> allocator = {}) const;

    // --- histograms ---

    // Asks the next runs to count the stage's histogram with bins bins
    // (10 to 10000).
    void RequestHistogram(HistogramStage stage, int bins);
    void RemoveHistogram(HistogramStage stage);
    // Replaces *out by the stage's histogram of the last run (cumulative
    // counts when asked), its shape and counts taken at once, so that they
    // come from one run; true, or an exception (3: the stage was never
    // requested, 36: no run filled it, 33: a run on this image is going on).
    bool GetHistogramStage(Histogram* out, HistogramStage stage, bool cumulative);
    // Replaces *out by the camera's raw histogram (512 bins of the four
    // Bayer positions); false, without exception, when the file has none.
    bool GetRawHistogram(Histogram* out);

    // --- picking and geometry ---

    // The white-balance gains that make the sampleSize x sampleSize patch
    // around point (in output coordinates of the recipe) neutral; a = 1.
    Color PickWhiteBalance(ConvertConfig config, Point2D point, int sampleSize) const;
    // The output canvas of the recipe's clip and orientation.
    Size GetCanvasSize(ConvertConfig config) const;

    // --- pixels ---

    // The stored 8-bit RGB preview, rows packed.
    BitmapImage GetPreview(std::allocator<unsigned char> allocator = {});

    // The decoded 16-bit Bayer frame. waitWhenBusy must be false (code 31).
    SensorBayerOutput Decode(const DecodeConfig& config, std::allocator<unsigned char> allocator = {},
                             bool waitWhenBusy = false) const;
    // The same, with the region and scale that recipe asks for.
    SensorBayerOutput DecodeBayerToBuffer(const DecodeConfig& config, const ConvertConfig& recipe,
                                          std::allocator<unsigned char> allocator = {},
                                          bool waitWhenBusy = false) const;
    // The whole conversion to RGB; mask, when given, receives the exposure
    // warning mask. waitForBusyICE must be false (code 31).
    BitmapImage Convert(const ConvertConfig& recipe, std::allocator<unsigned char> allocator = {},
                        BitmapImage* mask = nullptr, bool waitForBusyICE = false) const;
    // The colour run on a Bayer frame that Decode gave (and the client may
    // have corrected); bayer is read, not changed.
    BitmapImage ProcessFromBuffer(const ConvertConfig& recipe, SensorBayerOutput* bayer,
                                  std::allocator<unsigned char> allocator = {}, BitmapImage* mask = nullptr,
                                  bool waitForBusyICE = false) const;

private:
    friend struct RawImageAccess;

    std::shared_ptr<RawImagePimpl> m_Pimpl;
};

} // namespace Nv::Ostrel
