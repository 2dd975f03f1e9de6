#pragma once
// The flat image functions: the error-code face of the raw image object.
//
// A handle is the address of a CaptureImage made by one of the creation
// functions, with a reference count of 1; the caller owns one reference per
// successful creation and per RawImage_Retain and gives each back with
// RawImage_Release. The functions test their pointer arguments first, in the
// order documented per function (null: 35 InvalidArgument with the named
// text), then forward to one member of CaptureImage and pass its code on
// unchanged (the member recorded it). Own failures are recorded with the unit
// C_CaptureImage before the code is returned.
//
// No exception leaves these functions: each body runs inside the flat
// exception boundary (FlatCallGuard.h), which also covers the client's
// allocation callbacks.
//
// Threads: any thread may call any function; none takes a lock of its own.
// Reference counting is atomic. AbortIceProcessing may be called while a run
// on the image is going on.
//
// These declarations are internal; the installed road is the public layer.
#include <functional>
#include <string>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/CaptureImageTypes.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/GeometricCorrection.h"
#include "C/Source/GpsData.h"
#include "C/Source/IceDecodeSetup.h"
#include "C/Source/IceProcessSetup.h"
#include "C/Source/ImuData.h"
#include "C/Source/XmpValues.h"
#include "Ostrel/Export.h"

namespace Nv::OstrelC {

// --- creation and references ---

// Opens the file at path and stores the new handle in *handle. Refused: null
// path (1, "Unhandled exception ocurred while opening image file: %s"), null
// handle (35 "argument cannot be a null pointer"). Opening failures: a thrown
// text of the image object gives 1 with that text, the byte source's runtime
// error 6 with its text, memory exhaustion 13, anything else 1 naming the
// path. *handle is written only on success.
OSTREL_EXPORT ErrorCode RawImage_CreateImageFromFile(const char* path, void** handle);
// The same for a wide path (the platform's byte source refuses wide paths: 6).
OSTREL_EXPORT ErrorCode RawImage_CreateImageFromFile(const wchar_t* path, void** handle);
// Reads size bytes at data in place; the block must outlive the image.
// Refused: null data (35 "buffer argument ..."), null handle (35). A thrown
// text gives 1 with that text, memory exhaustion 13, anything else 1
// "Unhandled exception ocurred while initializing image from buffer".
OSTREL_EXPORT ErrorCode RawImage_CreateImageFromBuffer(const unsigned char* data, unsigned size, void** handle);
// Adds one reference.
OSTREL_EXPORT ErrorCode RawImage_Retain(void* image);
// Removes one reference; the call that removes the last one destroys the image.
OSTREL_EXPORT ErrorCode RawImage_Release(void* image);
// Raises the image's abort flag; a run on the image then fails.
OSTREL_EXPORT ErrorCode RawImage_AbortIceProcessing(void* image);

// --- sizes (outputs required: 35 "argument cannot be a null pointer") ---

// The active area the engine processes.
OSTREL_EXPORT ErrorCode RawImage_GetDimensions(void* image, int* width, int* height);
// The full stored frame.
OSTREL_EXPORT ErrorCode RawImage_GetRawSensorWidth(void* image, unsigned* width);
OSTREL_EXPORT ErrorCode RawImage_GetRawSensorHeight(void* image, unsigned* height);
// Left and top of the active area in the frame.
OSTREL_EXPORT ErrorCode RawImage_GetExposedOffsets(void* image, int* x, int* y);

// --- tags (the lookups' outputs are optional) ---

// TIFF and EXIF tags; *size 0 for a tag the file lacks (and *type untouched).
OSTREL_EXPORT ErrorCode RawImage_GetTiffTag(void* image, unsigned short tag, unsigned short* type, unsigned* count,
                                            unsigned* value, unsigned* size);
OSTREL_EXPORT ErrorCode RawImage_GetTiffTagData(void* image, unsigned short tag, void* buffer, unsigned size);
// Capture-format tags; 14 for a tag the capture directory lacks.
OSTREL_EXPORT ErrorCode RawImage_GetCaptureTag(void* image, unsigned short tag, unsigned short* type,
                                               unsigned* count, unsigned* value, unsigned* size);
OSTREL_EXPORT ErrorCode RawImage_GetCaptureTagData(void* image, unsigned short tag, void* buffer, unsigned size);
// Inside the library only: whether `bytes` of the tag's data can lie inside
// the image's raw file, asked before a block of that size is allocated for
// the reads above. 0, or the read's own failure for data beyond the file
// (CaptureImage::CheckTiffTagClaim, CheckCaptureTagClaim); null image 35.
ErrorCode CheckTiffTagDataClaim(void* image, unsigned short tag, uint64_t bytes);
ErrorCode CheckCaptureTagDataClaim(void* image, unsigned short tag, uint64_t bytes);

// --- preview ---

// The stored preview as 8-bit RGB in memory from allocate (required). A
// block that was obtained but could not be filled stays in out->data with
// its byteSize, so that the caller can give it back.
OSTREL_EXPORT ErrorCode RawImage_GetPreview(void* image, unsigned char* (*allocate)(unsigned),
                                            BitmapImageRep* out);

// --- user calibration (null handle: 35 "Not able to cast image") ---

// Copies the image's user calibration.
OSTREL_EXPORT ErrorCode RawImage_GetUserGeometricCorrection(void* image, GeometricCorrection& out);
// The nominal focal length of the image's user compensation set (0.0 when
// none was loaded).
OSTREL_EXPORT ErrorCode RawImage_GetNominalFocalLength(void* image, double& out);
// Reads a calibration and compensation text file into the image's user
// records; 9 when it cannot be read (fields read before the failure stay).
OSTREL_EXPORT ErrorCode RawImage_LoadUserCalibrationAndCompensationFromExternalFile(void* image, const char* path);

// --- histograms (stage: a Nv::IC::HistogramStage value) ---

// The next runs count a histogram of bins bins at stage. Bins outside
// 10..10000 are refused before the handle is looked at (35 "Request
// histogram with insufficient size. Ignored!!"). A stage that already has a
// request keeps its histogram.
OSTREL_EXPORT ErrorCode RawImage_RequestHistogram(void* image, int stage, int bins);
OSTREL_EXPORT ErrorCode RawImage_RemoveHistogram(void* image, int stage);
// The shape of a stage's histogram: kind 2 (red, green, blue, luma) or 3 (the
// four Bayer positions), 4 channels. 3 when the stage was never requested,
// 36 when no run has filled it yet; the outputs are untouched then.
OSTREL_EXPORT ErrorCode RawImage_GetHistogramInfo(void* image, int stage, int& bins, int& kind, int& channels);
// Copies bins x channels 32-bit counts, channel after channel (running sums
// per channel when cumulative). 3 as above; 32 when buffer is null or
// bufferBytes (negative included) is below their byte size.
OSTREL_EXPORT ErrorCode RawImage_GetHistogramData(void* image, int stage, int* buffer, int bufferBytes,
                                                  bool cumulative);

// --- runs (the SDK object's processing context and worker pool) ---
//
// wait true waits for the process-wide processing lock; wait false fails at
// once with 33 while another run holds it. Memory for the outputs comes from
// allocate: a callback that returns none gives 13 "Not enough memory for
// destination bitmap", one that throws the code of what it threw (see
// FlatCallGuard.h); the lock is free again either way.

// Decodes the sensor data into a 16-bit Bayer image (format 10). Prints "#A"
// (wait) or "#B" (no wait) on its own line before the run starts, so also
// when the run is then refused as busy. Refused before printing: null image
// (35 "image argument ..."), null allocate or out (35 "argument ...").
OSTREL_EXPORT ErrorCode RawImage_ProcessToBuffer(void* image, IceDecodeSetup decode, IceProcessSetup setup,
                                                 unsigned char* (*allocate)(unsigned), BitmapImageRep* out,
                                                 bool wait);
// Runs the colour pipeline on a decoded Bayer image into out (and the
// warning mask into mask when it is given). stageImages, when set and not
// empty, receives the pipeline's stage images during the run; the image
// holds it for this call only. Refused: null image (35 "image argument
// ..."), empty allocate, null bayer or out (35 "argument ...").
OSTREL_EXPORT ErrorCode RawImage_IceProcessBuffer(void* image, std::function<unsigned char*(unsigned)> allocate,
                                                  IceProcessSetup setup, BitmapImageRep* bayer, BitmapImageRep* out,
                                                  BitmapImageRep* mask, bool wait,
                                                  const StageImageCallback* stageImages);
// Decode and colour pipeline in one run; as RawImage_IceProcessBuffer
// without the Bayer input.
OSTREL_EXPORT ErrorCode RawImage_IceProcessImageToRGB(void* image, std::function<unsigned char*(unsigned)> allocate,
                                                      IceProcessSetup setup, BitmapImageRep* out,
                                                      BitmapImageRep* mask, bool wait,
                                                      const StageImageCallback* stageImages);
// White-balance gains (G/R, 1, G/B) of the neutral spot of sampleSize
// around the output point (x, y) of the setup's view; waits for the lock.
// Null image: 35 "image argument ...".
OSTREL_EXPORT ErrorCode RawImage_PickWhiteBalance(void* image, float x, float y, int sampleSize,
                                                  IceProcessSetup setup, float& red, float& green, float& blue);
// The output size the setup's geometry gives. Null image, width or height:
// 35 "argument cannot be a null pointer".
OSTREL_EXPORT ErrorCode RawImage_GetCanvasSize(void* image, IceProcessSetup setup, int* width, int* height);

// --- plain image records ---

// Fills rep for an image of width x height in format (1-7, 10, 11), rows
// padded to a multiple of rowAlignment bytes when it is above 1; data is
// left null and nothing is allocated. Refused, rep untouched: null rep (35),
// no such format (31 "Bitmap Image format not set\n"), a negative size or a
// row beyond a 32-bit stride (35). byteSize is stride x height in 64 bits.
OSTREL_EXPORT ErrorCode RawImage_CreateBitmapRep(BitmapImageRep* rep, int width, int height,
                                                 BitmapImageRepFormat format, int rowAlignment);

// --- values of the XMP packet (TIFF tag 700; see XmpValues.h) ---

// The packet text, zero-terminated, in memory from allocate (required: 35),
// address stored in *out (required: 35 "xmpOutputString ..."); memory is
// asked for only when the packet was read. A callback without memory: 13.
OSTREL_EXPORT ErrorCode RawImage_GetXmpPacket(void* image, XmpAllocator allocate, char** out);
OSTREL_EXPORT ErrorCode RawImage_GetGpsData(void* image, GpsData& out);
OSTREL_EXPORT ErrorCode RawImage_GetGpsEventId(void* image, int& out);
OSTREL_EXPORT ErrorCode RawImage_GetImuData(void* image, ImuData& out);
// The metric calibration of the packet (k0 untouched).
OSTREL_EXPORT ErrorCode RawImage_GetGeometricCorrection(void* image, GeometricCorrection& out);

// The packet text of a (non-null) handle, white-space runs collapsed; out
// receives 0 or the recorded code of the first failing step (tag lookup,
// tag type, a size beyond the file, the data read), with an empty text.
std::string ExtractXmpPacketInternal(void* image, ErrorCode& out);

} // namespace Nv::OstrelC
