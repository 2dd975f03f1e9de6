#pragma once
// The error codes of the flat interface and the calling thread's latest error.
//
// Every flat function that answers with an ErrorCode returns 0 on success.
// Before it returns any other code it records the failure as the calling
// thread's latest error: the code and a message of at most 255 characters.
// Read the record on the thread that made the failing call, and only after a
// call returned a non-zero code: a later success does not clear it.
#include "Ostrel/ErrorCode.h"
#include "Ostrel/Export.h"

namespace Nv::OstrelC {

// The flat interface uses the library-wide numbers unchanged.
using Nv::Ostrel::ErrorCode;

// The calling thread's latest code; 0 on a thread that never recorded one.
OSTREL_EXPORT ErrorCode LatestErrorCode();

// The calling thread's latest message; "" on a thread that never recorded
// one. Valid until the next failure on this thread or the thread's end.
OSTREL_EXPORT const char* LatestErrorDescription();

} // namespace Nv::OstrelC
