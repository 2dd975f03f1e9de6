// The public logging handler: the process-wide handler slot and the printer
// that the core calls for each trace.
#include "Ostrel/Logging.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <utility>

#include "api/LoggingTrace.h"
#include "api/PublicCallGuard.h"

namespace Nv::Ostrel {
namespace {

// The handler lives behind an atomic shared pointer: a trace holds its own
// reference while it calls the handler, so replacing or clearing it on
// another thread never destroys a handler that is still running, and a
// handler may itself set or clear the slot.
std::atomic<std::shared_ptr<const SdkLoggingHandler>> gSdkLoggingHandler;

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
    const std::shared_ptr<const SdkLoggingHandler> handler = gSdkLoggingHandler.load();
    if (!handler || !*handler)
        return;
    ForwardSdkLogMessage(*handler, level, format, arguments);
}

} // namespace

void SetSdkLoggingHandler(SdkLoggingHandler handler)
{
    GuardPublicCall([&] {
        gSdkLoggingHandler.store(std::make_shared<const SdkLoggingHandler>(std::move(handler)));
        Nv::OstrelC::SetMessagePrinter(&SdkLogMessagePrinter);
    });
}

void ClearSdkLoggingHandler()
{
    Nv::OstrelC::SetMessagePrinter(nullptr);
    gSdkLoggingHandler.store(nullptr);
}

} // namespace Nv::Ostrel
