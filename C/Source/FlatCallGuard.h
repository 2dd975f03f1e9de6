#pragma once
// The exception boundary of the flat interface.
//
// Every exported function that answers with an ErrorCode runs its body
// through GuardFlatCall, so that nothing thrown below it (by the library, by
// the standard library or by a client's callback) crosses into the caller.
// An escaping exception becomes a code and is recorded as the calling
// thread's latest error before the call returns:
//   SdkException             its own code and text
//   std::bad_alloc           13 "Failed to allocate memory"
//   other std::exception     1, its what() as the text (never as a format)
//   anything else            1, a fixed text naming the function
// Locks taken in the body are scoped objects, so unwinding to the guard
// releases them before the code is returned; a worker-pool batch that the
// exception cut short is dropped unrun (ThreadPool::DiscardUnrunBatch).
//
// Functions that translate some exceptions themselves (opening an image,
// building the SDK object) catch those inside their body; the guard only
// sees what they let through.
#include <utility>

#include "C/Source/ErrorCodes.h"

namespace Nv::OstrelC {

// Classifies the exception being handled (call only inside a catch block),
// records it for function with unit and line, and returns its code. Never
// throws: when even recording fails, the code is returned unrecorded.
ErrorCode RecordEscapedException(const char* function, const char* unit, int line) noexcept;

// Runs body() and returns its code, or the recorded code of an exception that
// escaped it. function names the exported function in the fixed text; the
// recorded line is the caller's.
template <class Body>
ErrorCode GuardFlatCall(const char* function, const char* unit, Body&& body, int line = __builtin_LINE()) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return RecordEscapedException(function, unit, line);
    }
}

} // namespace Nv::OstrelC
