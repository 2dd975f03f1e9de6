#pragma once
// The check that the JPEG, JPEG 2000 and PGM writers make of the bitmap
// record before they create a file: a record they cannot read completely and
// as its format says gives code 10 and no file at all (rather than a file of
// zero planes, or a read beyond the pixels).
#include "C/Source/BitmapImageRep.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/ErrorCodesMessages.h"

namespace Nv::OstrelC {

// 0 when the writer can read the record. Otherwise records, with the
// writer's source unit, 10 "Format is not supported" for a format that is
// none of 1 to 7, 10 with mismatchText for one of them whose bits or samples
// per pixel are not the format's own (the writer cannot tell what the
// pixels are), and 10 with the reason for any other fault of the record (no
// pixels, a side of 0, a byte size that does not hold the packed rows).
ErrorCode CheckWriterBitmap(const BitmapImageRep& image, const char* unit,
                            const char* mismatchText = ErrorText::kFormatNotSupported);

} // namespace Nv::OstrelC
