#pragma once
// The library-wide error number.
//
// Every function of the core returns one of these (0 = success) after it has
// recorded the failure as the calling thread's latest error (SdkError.h); the
// public layer carries the same number in its exception. The numbers are part
// of the flat interface and never change: codes without an enumerator are
// reserved and never produced. The enumeration is unscoped with a fixed
// 32-bit representation so that a returned code compares with plain numbers
// ("non-zero means failure") exactly as the flat interface promises.
//
// The texts recorded with each code are collected in ErrorCodesMessages.h.
#include <cstdint>

namespace Nv::Ostrel {

enum ErrorCode : std::int32_t {
    Success = 0,                    // no error; nothing is recorded
    UnhandledException = 1,         // an exception escaped while the SDK object or an image was built
    // 2 reserved
    HistogramNotRequested = 3,      // no request or no run provides the histogram
    UnsupportedParameter = 4,       // a parameter value the operation does not support
    // 5 reserved
    FileOpenFailed = 6,             // a file cannot be opened
    // 7 reserved
    InvalidBufferSize = 8,          // a caller's buffer does not fit the data
    ReadFailed = 9,                 // data cannot be read from the raw file or an input file
    WriteFailed = 10,               // an output file cannot be written
    InconsistentState = 11,         // the image has no container reader
    SdkInstanceMissing = 12,        // a run was given no SDK object
    ProcessingFailed = 13,          // decoding, processing or a pick failed, was aborted or lacks memory
    TagNotFound = 14,               // a capture tag is not in the file
    UnsupportedTagType = 15,        // a tag's stored type does not allow the requested reading
    TagDataReadFailed = 16,         // reading a TIFF or EXIF tag's data failed
    PreviewUnavailable = 17,        // the stored preview cannot be read
    // 18 reserved
    NotInitialized = 19,            // an object the call needs is missing
    InvalidXmpValue = 20,           // an XMP value of the raw file is missing or malformed
    InvalidConfigurationInput = 21, // public layer: bad recipe input or recipe file
    // 22 to 29 reserved
    CompressionFailed = 30,         // an encoder failed
    UnsupportedImageFormat = 31,    // a bitmap's format does not fit the operation
    BufferTooSmall = 32,            // the caller's buffer is smaller than the data
    PipelineBusy = 33,              // another run holds the process-wide processing lock
    // 34 reserved
    InvalidArgument = 35,           // a required argument is null or out of range
    HistogramStageNotIncluded = 36, // a requested histogram stage was filled by no run
};

} // namespace Nv::Ostrel

namespace Nv::OstrelC {

// The core uses the public number unchanged.
using Nv::Ostrel::ErrorCode;

// The enumerator's name ("TagNotFound") for diagnostics; "" for a reserved or
// unknown number.
const char* ErrorCodeName(int code);

} // namespace Nv::OstrelC
