// The SDK-wide functions: each forwards to its core function and turns a
// failure into an SdkException.
#include "Ostrel/Sdk.h"

#include "C/Source/C_SdkManager.h"
#include "api/PublicCallGuard.h"
#include "api/SdkExceptionLatest.h"

namespace Nv::Ostrel {

void Initialize()
{
    GuardPublicCall([&] {
        // The handle GetSdk writes is not kept; only the returned code is checked.
        void* sdk = nullptr;
        ThrowForErrorCode(Nv::OstrelC::GetSdk(&sdk));
    });
}

void Dispose()
{
    GuardPublicCall([&] {
        ThrowForErrorCode(Nv::OstrelC::FreeSdkResources());
    });
}

void SetThreadPoolThreadCount(unsigned count)
{
    GuardPublicCall([&] {
        ThrowForErrorCode(Nv::OstrelC::SetThreadPoolThreadCount(count));
    });
}

// The byte limit is passed on unchanged; any check of its range is the core's.
void SetProcessingMemoryUsage(unsigned long bytes)
{
    GuardPublicCall([&] {
        ThrowForErrorCode(Nv::OstrelC::SetProcessingMemoryUsage(bytes));
    });
}

void SetSensorProfilesLocation(const std::string& folder)
{
    GuardPublicCall([&] {
        ThrowForErrorCode(Nv::OstrelC::SetSensorProfilesLocation(folder.c_str()));
    });
}

SdkVersion GetSdkVersion()
{
    // This is the only function here that is neither guarded nor checked with ThrowForErrorCode.
    // The core returns the record directly and it is copied field by field.
    const Nv::OstrelC::SdkVersion core = Nv::OstrelC::GetSdkVersion();
    return SdkVersion{core.major, core.minor, core.build};
}

std::string GetSdkBuildDate()
{
    return GuardPublicCall([&] {
        // The core's text is turned into a std::string inside the guard; there is no error code to
        // check for the build information.
        return Nv::OstrelC::GetSdkBuildDate();
    });
}

std::string GetSdkBuildHash()
{
    return GuardPublicCall([&] {
        return Nv::OstrelC::GetSdkBuildHash();
    });
}

std::string GetSdkBuildCompiler()
{
    return GuardPublicCall([&] {
        return Nv::OstrelC::GetSdkBuildCompiler();
    });
}

} // namespace Nv::Ostrel
