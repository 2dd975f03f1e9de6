#pragma once
// Shared pieces of the flat image functions' bodies: their source unit, the
// handle cast and the null-argument refusal.
#include <utility>

#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodes.h"
#include "C/Source/SdkError.h"

namespace Nv::OstrelC::FlatImage {

inline constexpr const char* kUnit = ErrorUnit::kCCaptureImage;

// The image behind a handle the caller has tested for null.
inline CaptureImage& From(void* handle) { return *static_cast<CaptureImage*>(handle); }

// Records 35 InvalidArgument with one of the fixed argument texts.
inline ErrorCode ArgumentNull(const char* text, int line)
{
    return SdkError::SetText(ErrorCode::InvalidArgument, kUnit, line, text);
}

// Tests the handle (35 with nullText, recorded at the caller's line) and
// returns body(image) for a handle that is set.
template <class Body>
ErrorCode OnImage(void* handle, Body&& body, const char* nullText, int line = __builtin_LINE())
{
    if (handle == nullptr)
        return ArgumentNull(nullText, line);
    return std::forward<Body>(body)(From(handle));
}

} // namespace Nv::OstrelC::FlatImage
