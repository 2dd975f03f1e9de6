#pragma once
// The flat image functions: raw images behind an opaque handle, with error
// codes instead of exceptions.
//
// A handle is made by one of the creation functions with a reference count
// of 1; the caller owns one reference per successful creation and per
// RawImage_Retain and gives each back with RawImage_Release. Every function
// returns 0 on success; on failure it records the code and its message as
// the calling thread's latest error (LatestErrorCode, LatestErrorDescription
// in Ostrel/C/ErrorCode.h) and returns the code. Pointer arguments are tested
// first, in the order given per function (null: 35 InvalidArgument with the
// named text). No exception leaves these functions, also none thrown by the
// client's own callbacks (it becomes a code).
//
// Threads: any thread may call any function. Reference counting is atomic.
// One processing run at a time in the whole process: a run waits for the
// others (wait true) or fails at once with 33 (wait false);
// RawImage_PickWhiteBalance and RawImage_GetCanvasSize always wait. Called
// from one of a run's own callbacks, on the running thread, every run and
// these two fail with 33.
// RawImage_AbortIceProcessing may be called from any thread. The abort
// fails the run in progress on the image (13) when it lands before the
// run's last look at the flag, which comes once the engine has finished.
// Each request clears the flag when it begins (a full conversion once,
// before its decode half), so an abort does not reach a request that has
// not begun, one still waiting for the lock included; one that lands after
// the last look (a colour run is then filling the output record and the
// warning mask) leaves the run's result, and the flag stays raised until
// the next request clears it.
// The four histogram functions are refused with 33 and the busy text while
// a run on the same image is going on, from another thread or from one of
// the run's own callbacks alike; a run on another image does not refuse
// them. Queries (sizes, tags, preview, XMP) may run beside a run.
// With geometric, light fall-off or chromatic-aberration correction on and
// no calibration in the setup or loaded by the user, the decode and colour
// runs and the canvas query read the metric-calibration values of the
// image's metadata database: no edit of that database may run beside them.
#include <cstddef>
#include <functional>

#include "Ostrel/C/BitmapImageRep.h"
#include "Ostrel/C/ErrorCode.h"
#include "Ostrel/C/GeometricCorrection.h"
#include "Ostrel/C/GpsData.h"
#include "Ostrel/C/IceDecodeSetup.h"
#include "Ostrel/C/IceProcessSetup.h"
#include "Ostrel/C/ImuData.h"
#include "Ostrel/Export.h"

namespace Nv::OstrelC {

// The form of a stage-image callback: a stage name and a view of the stage's
// image. The colour runs accept one and install it for the run, but no
// operation of this engine hands out a stage image, so it is not called.
using StageImageCallback = std::function<void(const char*, BitmapImageRep*)>;

// Allocation callback of the packet copy: a byte count in, caller memory out.
using XmpAllocator = std::function<char*(std::size_t)>;

// --- creation and references ---

// Opens the file at path and stores the new handle in *handle. Refused: null
// path (1, "Unhandled exception ocurred while opening image file: %s"), null
// handle (35 "argument cannot be a null pointer"). Opening failures: a file
// that cannot be opened or read 6 with the reason, a file of no known kind 1
// "failed to attach file accessor to CaptureFile", memory exhaustion 13.
// *handle is written only on success.
OSTREL_EXPORT ErrorCode RawImage_CreateImageFromFile(const char* path, void** handle);
// The same for a wide path (the platform's byte source refuses wide paths: 6).
OSTREL_EXPORT ErrorCode RawImage_CreateImageFromFile(const wchar_t* path, void** handle);
// Reads size bytes at data in place; the block must outlive the image.
// Refused: null data (35 "buffer argument ..."), null handle (35). A block
// of no known kind gives 1 "failed to attach memory accessor to
// CaptureFile", memory exhaustion 13, anything else 1 "Unhandled exception
// ocurred while initializing image from buffer".
OSTREL_EXPORT ErrorCode RawImage_CreateImageFromBuffer(const unsigned char* data, unsigned size, void** handle);
// Adds one reference.
OSTREL_EXPORT ErrorCode RawImage_Retain(void* image);
// Removes one reference; the call that removes the last one destroys the image.
OSTREL_EXPORT ErrorCode RawImage_Release(void* image);
// Raises the image's abort flag; which run it fails (13) is said under
// Threads at the top of this header.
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

// --- histograms (stage: a pipeline stage id; 1 is the raw Bayer stage) ---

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
// The two are separate calls: a run on the image that lands between them
// (on another thread, say) may change the shape the counts have, as an
// automatic white balance does when it asks the raw stage for 512 bins.
// A caller that needs the shape and the counts of one run keeps the image's
// runs back between the calls; the public GetHistogramStage takes both at
// once.
OSTREL_EXPORT ErrorCode RawImage_GetHistogramData(void* image, int stage, int* buffer, int bufferBytes,
                                                  bool cumulative);

// --- runs ---
//
// wait true waits for the process-wide processing lock; wait false fails at
// once with 33 "The Image Processing pipeline is busy, ignoring request\n"
// while another run holds it. Memory for the outputs comes from allocate and
// belongs to the caller: a callback that returns none gives 13 "Not enough
// memory for destination bitmap", one that throws the code of what it threw.

// Decodes the sensor data into a 16-bit Bayer image (format 10). Prints "#A"
// (wait) or "#B" (no wait) on its own line before the run starts, so also
// when the run is then refused as busy. Refused before printing: null image
// (35 "image argument ..."), null allocate or out (35 "argument ...").
OSTREL_EXPORT ErrorCode RawImage_ProcessToBuffer(void* image, IceDecodeSetup decode, IceProcessSetup setup,
                                                 unsigned char* (*allocate)(unsigned), BitmapImageRep* out,
                                                 bool wait);
// Runs the colour pipeline on a decoded Bayer image into out (and the
// warning mask into mask when it is given). The Bayer record must describe
// a whole frame of the capture (format 10, at least the frame's width and
// height, its byteSize covering every row at its stride): 8 "The provided
// buffer size, does not match the image dimensions" otherwise.
// stageImages is accepted and held for this call only (a call refused as
// busy leaves the running call's one alone); it is not called (see
// StageImageCallback). Refused: null image (35 "image argument ..."), empty
// allocate, null bayer or out (35 "argument ...").
//
// On failure out is not always left untouched: the run asks allocate for the
// output block before the engine finishes, so that the final resampling
// writes straight into it. Once the engine has run, out->data and
// out->byteSize name the block obtained from allocate (null and 0 when none
// was), with width and height 0 when the run failed after that (aborted, a
// failed resampling); the caller frees a non-null block as any other output
// block. A run refused before the engine starts leaves out->data as it was.
OSTREL_EXPORT ErrorCode RawImage_IceProcessBuffer(void* image, std::function<unsigned char*(unsigned)> allocate,
                                                  IceProcessSetup setup, BitmapImageRep* bayer, BitmapImageRep* out,
                                                  BitmapImageRep* mask, bool wait,
                                                  const StageImageCallback* stageImages);
// Decode and colour pipeline in one run; as RawImage_IceProcessBuffer
// without the Bayer input, the failed run's output block included.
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

// --- values of the XMP packet (TIFF tag 700) ---
//
// The packet must be a BYTE or ASCII tag (else 15). A value that is missing
// or malformed gives 20 with the value's message; the fields read before it
// stay filled, the rest of the caller's record is untouched.

// The packet text, zero-terminated, in memory from allocate (required: 35),
// address stored in *out (required: 35 "xmpOutputString ..."); memory is
// asked for only when the packet was read. A callback without memory: 13.
OSTREL_EXPORT ErrorCode RawImage_GetXmpPacket(void* image, XmpAllocator allocate, char** out);
// Date (optional), time, position, altitude and the time scale.
OSTREL_EXPORT ErrorCode RawImage_GetGpsData(void* image, GpsData& out);
// The flight-event number.
OSTREL_EXPORT ErrorCode RawImage_GetGpsEventId(void* image, int& out);
// Pitch, roll, yaw and the yaw reference.
OSTREL_EXPORT ErrorCode RawImage_GetImuData(void* image, ImuData& out);
// The metric calibration of the packet (k0 untouched).
OSTREL_EXPORT ErrorCode RawImage_GetGeometricCorrection(void* image, GeometricCorrection& out);

} // namespace Nv::OstrelC
