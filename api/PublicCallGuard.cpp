// ThrowEscapedException: an escaping exception to SdkException (see
// PublicCallGuard.h).
#include "api/PublicCallGuard.h"

#include "C/Source/ErrorCodes.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/SdkError.h"

using Nv::Ostrel::ErrorCode;
using Nv::Ostrel::SdkException;

void ThrowEscapedException(const char* function)
{
    const ErrorCode code = Nv::OstrelC::RecordEscapedException(function, "", -1);
    // The text just recorded; should recording itself have failed for want
    // of memory, the code's name.
    const bool recorded = Nv::OstrelC::LatestErrorCode() == code;
    throw SdkException(code, recorded ? Nv::OstrelC::LatestErrorDescription() : Nv::OstrelC::ErrorCodeName(code), "",
                       -1);
}
