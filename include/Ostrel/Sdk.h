#pragma once
// The SDK-wide functions of the public interface: set-up and release, the
// settings read when the SDK object or a processing context is built, and
// the version and build information. Each throws SdkException when the
// library reports a failure.
//
// Settings take effect at fixed moments only: the worker count when the SDK
// object is built (by Initialize or the first image opened), the memory size
// and the profiles folder when the next processing context is built (the
// first processing request, or the first one after Dispose). Set them before
// other threads start working.
#include <cstdint>
#include <string>

#include "Ostrel/Export.h"

namespace Nv::Ostrel {

struct SdkVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
};

// Builds the SDK object and its worker threads now (optional: any first use
// builds it). Throws code 1 when building fails.
OSTREL_EXPORT void Initialize();
// Drops the processing context and its memory; the SDK object and its
// workers stay. Waits for a run in progress to end.
OSTREL_EXPORT void Dispose();
OSTREL_EXPORT void SetThreadPoolThreadCount(unsigned count);
OSTREL_EXPORT void SetProcessingMemoryUsage(unsigned long bytes);
// A '/' is appended unless the folder ends in '/' or '\'.
OSTREL_EXPORT void SetSensorProfilesLocation(const std::string& folder);

OSTREL_EXPORT SdkVersion GetSdkVersion();
OSTREL_EXPORT std::string GetSdkBuildDate();
OSTREL_EXPORT std::string GetSdkBuildHash();
OSTREL_EXPORT std::string GetSdkBuildCompiler();

} // namespace Nv::Ostrel
