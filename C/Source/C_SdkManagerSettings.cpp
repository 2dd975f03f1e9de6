// The SDK-wide settings and the version and build texts.
#include <cstdio>
#include <new>

#include "C/Source/C_SdkManager.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/IceContext.h"
#include "C/Source/ProcessingRun.h"
#include "C/Source/SdkError.h"

#define OSTREL_STR2(x) #x
#define OSTREL_STR(x) OSTREL_STR2(x)

#ifndef OSTREL_BUILD_HASH
#define OSTREL_BUILD_HASH "00000000"
#endif

namespace Nv::OstrelC {

namespace {
constexpr const char* kUnit = ErrorUnit::kCSdkManager;
} // namespace

ErrorCode SetThreadPoolThreadCount(unsigned count)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        Sdk::gNumberOfThreads = count;
        return ErrorCode::Success;
    });
}

ErrorCode SetProcessingMemoryUsage(unsigned long bytes)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        std::printf("Called SetProcessingMemoryUsage: %llu\n", static_cast<unsigned long long>(bytes));
        Sdk::gMaxIceProcessingMemorySizeInBytes = bytes;
        return ErrorCode::Success;
    });
}

ErrorCode GetSdk(void** out)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        if (out == nullptr)
            return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kArgNull);
        try {
            *out = Sdk::Instance();
        } catch (const std::bad_alloc&) {
            return OSTREL_SDK_ERROR(ErrorCode::ProcessingFailed, kUnit, "%s", ErrorText::kAllocationFailed);
        } catch (...) {
            return OSTREL_SDK_ERROR(ErrorCode::UnhandledException, kUnit, "%s", ErrorText::kUnhandledCreatingSdk);
        }
        return ErrorCode::Success;
    });
}

ErrorCode FreeSdkResources()
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        // A run uses the context without the SDK object's mutex: dropping it
        // waits until no run holds the processing lock, and a release from a
        // run's own callback keeps the context the run is using.
        std::lock_guard<std::recursive_mutex> lock(processMutex);
        if (IsProcessingRunActive()) return RecordPipelineBusy(ErrorUnit::kCSdkManager);
        Sdk::Instance()->ResetIceContext();
        return ErrorCode::Success;
    });
}

SdkVersion GetSdkVersion()
{
    return SdkVersion{3, 1, 93};
}

const char* GetSdkBuildDate()
{
    return __DATE__ " " __TIME__;
}

const char* GetSdkBuildHash()
{
    return OSTREL_BUILD_HASH;
}

const char* GetSdkBuildCompiler()
{
#if defined(__clang__)
    return "Clang " OSTREL_STR(__clang_major__) "." OSTREL_STR(__clang_minor__) "." OSTREL_STR(__clang_patchlevel__);
#elif defined(__GNUC__)
    return "GCC " OSTREL_STR(__GNUC__) "." OSTREL_STR(__GNUC_MINOR__) "." OSTREL_STR(__GNUC_PATCHLEVEL__);
#else
    return "Unknown 0.0";
#endif
}

ErrorCode SetSensorProfilesLocation(const char* folder)
{
    return GuardFlatCall(__func__, kUnit, [&]() -> ErrorCode {
        // A null text would be read; an empty one has no last character to
        // test and is taken as the current directory rather than the root.
        if (folder == nullptr)
            return OSTREL_SDK_ERROR(ErrorCode::InvalidArgument, kUnit, "%s", ErrorText::kArgNull);
        std::string text(folder);
        if (text.empty()) {
            text = "./";
        } else if (text.back() != '/' && text.back() != '\\') {
            text += '/';
        }
        IceContext::kSensorProfilesFolder = text;
        return ErrorCode::Success;
    });
}

}  // namespace Nv::OstrelC
