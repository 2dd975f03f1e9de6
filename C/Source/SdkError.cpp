// The per-thread latest-error record and the one function that writes it.
#include "C/Source/SdkError.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace Nv::OstrelC {

const SdkError SdkError::NoError{ErrorCode::Success, "", nullptr, -1};

// Built with NoError's values (spelled out, so that no order of static
// initialisation matters) on the first touch in each thread, destroyed at the
// thread's exit.
thread_local SdkError SdkError::gLatestError{ErrorCode::Success, "", nullptr, -1};

ErrorCode SdkError::Set(ErrorCode code, const char* sourceFile, int line, const char* format, ...)
{
    char message[kMaxMessageLength + 1] = {};
    if (format) {
        va_list args;
        va_start(args, format);
        // A longer message is cut; an encoding error leaves what was written.
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        message[kMaxMessageLength] = '\0';
    }
    gLatestError = SdkError(code, message, sourceFile, line);
    return code;
}

ErrorCode SdkError::SetText(ErrorCode code, const char* sourceFile, int line, const char* text)
{
    return Set(code, sourceFile, line, "%s", text ? text : "");
}

const SdkError& SdkError::Latest()
{
    return gLatestError;
}

ErrorCode LatestErrorCode()
{
    return SdkError::Latest().GetCode();
}

const char* LatestErrorDescription()
{
    return SdkError::Latest().GetText().c_str();
}

} // namespace Nv::OstrelC
