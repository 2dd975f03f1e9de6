// Enumerator names of the error numbers, for diagnostic output.
#include "C/Source/ErrorCodes.h"

namespace Nv::OstrelC {

// Takes a plain int rather than the enumeration, so a number outside it can be looked up without a
// cast; the switch compares it against the enumerators.
const char* ErrorCodeName(int code)
{
    // Each listed case returns immediately; a number with no case, whether reserved or outside the
    // enumeration, leaves the switch without a match.
    switch (code) {
    case ErrorCode::Success: return "Success";
    case ErrorCode::UnhandledException: return "UnhandledException";
    case ErrorCode::HistogramNotRequested: return "HistogramNotRequested";
    case ErrorCode::UnsupportedParameter: return "UnsupportedParameter";
    case ErrorCode::FileOpenFailed: return "FileOpenFailed";
    case ErrorCode::InvalidBufferSize: return "InvalidBufferSize";
    case ErrorCode::ReadFailed: return "ReadFailed";
    case ErrorCode::WriteFailed: return "WriteFailed";
    case ErrorCode::InconsistentState: return "InconsistentState";
    case ErrorCode::SdkInstanceMissing: return "SdkInstanceMissing";
    case ErrorCode::ProcessingFailed: return "ProcessingFailed";
    case ErrorCode::TagNotFound: return "TagNotFound";
    case ErrorCode::UnsupportedTagType: return "UnsupportedTagType";
    case ErrorCode::TagDataReadFailed: return "TagDataReadFailed";
    case ErrorCode::PreviewUnavailable: return "PreviewUnavailable";
    case ErrorCode::NotInitialized: return "NotInitialized";
    case ErrorCode::InvalidXmpValue: return "InvalidXmpValue";
    case ErrorCode::InvalidConfigurationInput: return "InvalidConfigurationInput";
    case ErrorCode::CompressionFailed: return "CompressionFailed";
    case ErrorCode::UnsupportedImageFormat: return "UnsupportedImageFormat";
    case ErrorCode::BufferTooSmall: return "BufferTooSmall";
    case ErrorCode::PipelineBusy: return "PipelineBusy";
    case ErrorCode::InvalidArgument: return "InvalidArgument";
    case ErrorCode::HistogramStageNotIncluded: return "HistogramStageNotIncluded";
    }
    // Returns an empty string rather than null, so the result can go straight into a "%s"
    // conversion or be stored without a null check.
    return "";
}

} // namespace Nv::OstrelC
