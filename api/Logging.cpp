// The public logging handler: the process-wide handler slot and the printer
// that the core calls for each trace.
#include "Ostrel/Logging.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "api/LoggingTrace.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {
namespace {

// The handler slot: a trace copies the shared pointer under the slot's lock
// and calls the handler with its own reference, outside the lock, so
// replacing or clearing it on another thread never destroys a handler that
// is still running, and a handler may itself set or clear the slot. (A plain
// mutex rather than std::atomic<std::shared_ptr>: the standard library's
// atomic form releases its internal lock without ordering a load before the
// next store.)
std::mutex gSdkLoggingHandlerMutex;
std::shared_ptr<const SdkLoggingHandler> gSdkLoggingHandler;

std::shared_ptr<const SdkLoggingHandler> CurrentHandler()
{
    const std::lock_guard<std::mutex> lock(gSdkLoggingHandlerMutex);
    return gSdkLoggingHandler;
}

// The handler replaced goes when its last trace lets go, outside the lock.
void ReplaceHandler(std::shared_ptr<const SdkLoggingHandler> handler)
{
    {
        const std::lock_guard<std::mutex> lock(gSdkLoggingHandlerMutex);
        gSdkLoggingHandler.swap(handler);
    }
}

// 256 bytes, formatted with a limit of 255: at most 254 characters reach the
// handler.
constexpr std::size_t kMessageBufferBytes = 256;
constexpr std::size_t kFormatLimit = 255;

void ForwardSdkLogMessage(const SdkLoggingHandler& handler, int level, const char* format, va_list arguments)
{
    char buffer[kMessageBufferBytes] = {};
    if (format)
        std::vsnprintf(buffer, kFormatLimit, format, arguments);
    handler(buffer, static_cast<LogMessageLevel>(level));
}

void SdkLogMessagePrinter(int level, const char* format, va_list arguments)
{
    const std::shared_ptr<const SdkLoggingHandler> handler = CurrentHandler();
    if (!handler || !*handler)
        return;
    ForwardSdkLogMessage(*handler, level, format, arguments);
}

} // namespace

void SetSdkLoggingHandler(SdkLoggingHandler handler)
{
    GuardPublicCall([&] {
        ReplaceHandler(std::make_shared<const SdkLoggingHandler>(std::move(handler)));
        Nv::OstrelC::SetMessagePrinter(&SdkLogMessagePrinter);
    });
}

void ClearSdkLoggingHandler()
{
    Nv::OstrelC::SetMessagePrinter(nullptr);
    ReplaceHandler(nullptr);
}

} // namespace Nv::Ostrel
