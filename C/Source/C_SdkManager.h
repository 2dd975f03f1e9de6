#pragma once
// The process-wide SDK object and the SDK-wide settings. The settings
// functions are declared with their contracts in the installed flat header
// (Ostrel/C/Sdk.h); the SDK object itself stays inside the library.
//
// Sdk is the one worker pool of the process ("GenericThreadPool") and owns
// the one processing context (IceContext) that every raw processing run
// shares. The object is a function-local static: built by the first
// Sdk::Instance() (GetSdk, public initialisation or the first image open)
// and destroyed with the other statics at process exit.
//
// Settings are read at fixed moments only:
//   - the worker count when the SDK object is built (later changes have no
//     effect; 0 = the pool's default count);
//   - the processing memory and the profiles folder when a processing context
//     is built, i.e. at the first processing request after start-up or after
//     FreeSdkResources.
// They are plain process-wide values: set them before work starts on other
// threads. The message printer, the restricted-level flag and the trace call
// live with the logging functions (api/LoggingTrace.h).
//
// The settings functions that answer with an ErrorCode run inside the flat
// exception boundary (FlatCallGuard.h): nothing thrown crosses into the
// caller.
//
// Locks: the SDK object's mutex guards creating and dropping the context and
// is held for the whole construction and destruction. The pointer that
// GetIceContext returns is used without it, under the processing lock of the
// runs; FreeSdkResources must therefore not be called while a run is going on.
#include <cstdint>
#include <memory>
#include <mutex>

#include "C/Source/ErrorCodes.h"
#include "Ostrel/C/Sdk.h"
#include "runtime/ThreadPool.h"

namespace Nv::OstrelC {

class IceContext;

class Sdk : public ThreadPool {
public:
    // Worker count taken when the SDK object is built (0 = pool default).
    static unsigned gNumberOfThreads;
    // Processing-arena size taken when a processing context is built.
    static uint64_t gMaxIceProcessingMemorySizeInBytes;
    static constexpr uint64_t kDefaultProcessingMemory = uint64_t(8) << 30;

    // The process's SDK object, built on the first call. Thread-safe.
    static Sdk* Instance();

    ThreadPool* GetThreadPool() { return this; }

    // The processing context, built on first use with the settings of that
    // moment. Allocation failures propagate and leave no context behind.
    IceContext* GetIceContext();
    // Drops the processing context, if any.
    void ResetIceContext();
    // Whether a processing context exists right now.
    bool HasIceContext();

    ~Sdk() override;

private:
    Sdk();

    std::mutex m_ContextLock;
    std::unique_ptr<IceContext> m_Context;  // guarded by m_ContextLock
};

}  // namespace Nv::OstrelC
