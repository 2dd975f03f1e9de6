#pragma once
// The logging handler: a client function that receives the leveled messages
// passed to the trace call nv_ostrel_trace.
//
// The library's own code writes its diagnostics to standard output and never
// calls the trace; the handler receives what code outside the library (a
// plug-in, a host's own components) passes to it. Each message arrives
// formatted and cut to its first 254 characters, with the caller's level
// unchanged (or lowered to 5 in the restricted-level mode).
//
// Setting, replacing and clearing the handler are safe while other threads
// trace: a trace already running finishes with the handler it started with.
#include <cstdint>
#include <functional>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

// The int level of a trace call, passed through unchanged.
enum LogMessageLevel : int32_t {};

using SdkLoggingHandler = std::function<void(const char* message, LogMessageLevel level)>;

// Makes handler the one process-wide handler (the previous one is destroyed
// once no trace uses it any more) and routes trace calls to it.
OSTREL_EXPORT void SetSdkLoggingHandler(SdkLoggingHandler handler);

// Stops routing trace calls and drops the handler.
OSTREL_EXPORT void ClearSdkLoggingHandler();

} // namespace Nv::Ostrel

namespace Nv::OstrelC {

// The trace call: formats printf-style and hands the message to the
// installed message printer (the logging handler above, once it is set).
OSTREL_EXPORT void nv_ostrel_trace(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace Nv::OstrelC
