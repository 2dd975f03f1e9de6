#pragma once
// The SDK-wide functions of the flat interface: the settings, the SDK object,
// the message printer and the version and build information.
//
// The library keeps one SDK object per process (its worker pool and the one
// processing context that every run shares). It is built by GetSdk or the
// first image opened and lives until the process ends; the processing
// context is built by the first processing request and dropped by
// FreeSdkResources.
//
// Settings are read at fixed moments only:
//   - the worker count when the SDK object is built (later changes have no
//     effect; 0 = the machine's hardware concurrency);
//   - the processing memory and the profiles folder when a processing context
//     is built, i.e. at the first processing request after start-up or after
//     FreeSdkResources.
// They are plain process-wide values: set them before work starts on other
// threads. No function here lets an exception escape.
#include <cstdarg>
#include <cstdint>

#include "Ostrel/C/ErrorCode.h"
#include "Ostrel/Export.h"

namespace Nv::OstrelC {

struct SdkVersion {
    int32_t major;
    int32_t minor;
    int32_t build;
};

// Stores the worker count for the SDK object; returns 0.
OSTREL_EXPORT ErrorCode SetThreadPoolThreadCount(unsigned count);
// Stores the processing-arena size for the next processing context (8 GiB
// unless set); returns 0. The engine's caches take 148 MiB of it: a setting
// of that size or less builds a context whose runs fail with 13 and a text
// that names the caches' size.
OSTREL_EXPORT ErrorCode SetProcessingMemoryUsage(unsigned long bytes);
// *out = the SDK object. Code 1 when building it throws (13 when it runs out
// of memory); code 35 for a null out.
OSTREL_EXPORT ErrorCode GetSdk(void** out);
// Drops the processing context; the next processing request builds a new
// one. Waits for a run on another thread to end; from one of a run's own
// callbacks it fails with 33 and the context stays.
OSTREL_EXPORT ErrorCode FreeSdkResources();
// {3, 1, 93}.
OSTREL_EXPORT SdkVersion GetSdkVersion();
// "Mmm dd yyyy hh:mm:ss" of the build.
OSTREL_EXPORT const char* GetSdkBuildDate();
// Eight lower-case hexadecimal digits naming the source revision.
OSTREL_EXPORT const char* GetSdkBuildHash();
// Compiler family and dotted version, e.g. "GCC 12.2.0".
OSTREL_EXPORT const char* GetSdkBuildCompiler();
// Sets the sensor-profiles folder ("./SensorProfiles/" unless set); a '/' is
// appended unless the text ends in '/' or '\'. An empty text means the
// current directory ("./"). A null text changes nothing and records code 35.
OSTREL_EXPORT ErrorCode SetSensorProfilesLocation(const char* folder);

// Receives the leveled messages of the trace call nv_ostrel_trace
// (Ostrel/Logging.h) with its format and arguments.
using MessagePrinter = void (*)(int level, const char* format, va_list arguments);

// Installs printer; null means that trace calls print nothing. Safe while
// other threads trace: a printer being replaced may still receive the calls
// that already read it.
OSTREL_EXPORT void SetMessagePrinter(MessagePrinter printer);

// Sets the restricted-level flag: levels above 5 are then traced as 5.
OSTREL_EXPORT void EnablePG13(bool on);

} // namespace Nv::OstrelC
