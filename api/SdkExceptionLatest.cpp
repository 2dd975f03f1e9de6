// ExceptionFromLatestError and ThrowForErrorCode: core failure to exception.
#include "api/SdkExceptionLatest.h"

#include "C/Source/SdkError.h"

using Nv::Ostrel::ErrorCode;
using Nv::Ostrel::SdkException;

SdkException ExceptionFromLatestError()
{
    return SdkException(Nv::OstrelC::LatestErrorCode(), Nv::OstrelC::LatestErrorDescription(), "", -1);
}

void ThrowForErrorCode(ErrorCode code)
{
    if (code == ErrorCode::Success)
        return;
    if (Nv::OstrelC::LatestErrorCode() == ErrorCode::Success)
        throw SdkException(code, Nv::OstrelC::ErrorCodeName(code), "", -1);
    // The thrown exception carries the latest error's code, not the code argument, so the two can
    // differ when the thread recorded a different failure.
    throw ExceptionFromLatestError();
}
