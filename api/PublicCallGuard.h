#pragma once
// The exception boundary of the public interface.
//
// The public interface promises one kind of failure: SdkException. Every
// public entry point that can allocate, or that calls into the core or a
// client's allocator, runs its body through GuardPublicCall, so that nothing
// else thrown below it (by the standard library, by the library's own code or
// by the client's allocator) reaches the client:
//   SdkException         passes unchanged
//   std::bad_alloc       13 "Failed to allocate memory"
//   anything else        what the flat interface's boundary makes of it
//                        (RecordEscapedException, FlatCallGuard.h)
// The failure is also recorded as the calling thread's latest error, as a
// failing core call would have done; the exception carries file "" and line
// -1 like every exception of this layer. Owned resources of the body are
// scoped objects, so unwinding to the guard gives them back before the
// exception leaves.
#include <utility>

#include "Ostrel/SdkException.h"

// Turns the exception being handled (call only inside a catch block) into the
// SdkException above and throws it. function names the entry point in the
// fixed text of an exception that is not a std::exception.
[[noreturn]] void ThrowEscapedException(const char* function);

// Runs body() and returns its result; an exception that escapes it leaves as
// an SdkException only.
template <class Body>
decltype(auto) GuardPublicCall(Body&& body, const char* function = __builtin_FUNCTION())
{
    try {
        return std::forward<Body>(body)();
    } catch (const Nv::Ostrel::SdkException&) {
        throw;
    } catch (...) {
        ThrowEscapedException(function);
    }
}
