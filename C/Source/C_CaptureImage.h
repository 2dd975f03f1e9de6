#pragma once
// The flat image functions: the error-code face of the raw image object.
// Their declarations and contracts are the installed ones
// (Ostrel/C/RawImage.h); this header adds what stays inside the library.
//
// Each body tests its pointer arguments, then forwards to one member of
// CaptureImage and passes its code on unchanged (the member recorded it).
// Own failures are recorded with the unit C_CaptureImage. Every body runs
// inside the flat exception boundary (FlatCallGuard.h), which also covers
// the client's allocation callbacks.
#include <string>
#include <vector>

#include "C/Source/BitmapImageRep.h"
#include "C/Source/CaptureImageTypes.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/GeometricCorrection.h"
#include "C/Source/GpsData.h"
#include "C/Source/IceDecodeSetup.h"
#include "C/Source/IceProcessSetup.h"
#include "C/Source/ImuData.h"
#include "C/Source/XmpValues.h"
#include "Ostrel/C/RawImage.h"

namespace Nv::OstrelC {

// Inside the library only: whether `bytes` of the tag's data can lie inside
// the image's raw file, asked before a block of that size is allocated for
// the tag data reads. 0, or the read's own failure for data beyond the file
// (CaptureImage::CheckTiffTagClaim, CheckCaptureTagClaim); null image 35.
ErrorCode CheckTiffTagDataClaim(void* image, unsigned short tag, uint64_t bytes);
ErrorCode CheckCaptureTagDataClaim(void* image, unsigned short tag, uint64_t bytes);

// The packet text of a (non-null) handle, white-space runs collapsed; out
// receives 0 or the recorded code of the first failing step (tag lookup,
// tag type, a size beyond the file, the data read), with an empty text.
std::string ExtractXmpPacketInternal(void* image, ErrorCode& out);

// Inside the library only: one histogram whole, its shape and its counts
// (the running sums per channel when cumulative, channel after channel)
// taken under one hold of the image's histogram lock, so that no run lands
// between them. The codes are those of RawImage_GetHistogramInfo (33 while a
// run on the image is going on); out is written only on success.
struct HistogramCopy {
    int bins = 0;
    int kind = 0;
    int channels = 0;
    std::vector<int> counts;
};
ErrorCode CopyHistogram(void* image, int stage, bool cumulative, HistogramCopy& out);

} // namespace Nv::OstrelC
