#pragma once
// ErrorCode: the library-wide error number, as clients see it in
// SdkException::GetErrorCode and as the flat functions return it.
//
// 0 means success; every other number names one kind of failure. The numbers
// never change: numbers without an enumerator are reserved and never
// produced. The enumeration is unscoped with a fixed 32-bit representation so
// that a code compares with plain numbers ("non-zero means failure").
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
