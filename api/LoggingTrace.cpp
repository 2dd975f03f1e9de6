// The message printer slot, the restricted-level flag and the trace call.
#include "api/LoggingTrace.h"

#include <atomic>

namespace Nv::OstrelC {
namespace {

constexpr int kRestrictedMaxLevel = 5;

constinit std::atomic<MessagePrinter> gMessagePrinter{nullptr};
constinit std::atomic<bool> gRestrictedLevels{false};

} // namespace

void SetMessagePrinter(MessagePrinter printer)
{
    gMessagePrinter.store(printer);
}

void EnablePG13(bool on)
{
    gRestrictedLevels.store(on);
}

void nv_ostrel_trace(int level, const char* format, ...)
{
    // For example, level 7 goes on as 5 while the flag is set; levels of 5 or less pass unchanged.
    if (gRestrictedLevels.load() && level > kRestrictedMaxLevel)
        level = kRestrictedMaxLevel;
    const MessagePrinter printer = gMessagePrinter.load();
    // With no printer set, the arguments are never opened.
    if (!printer)
        return;
    va_list arguments;
    va_start(arguments, format);
    // The list is closed after the printer returns, so the printer must not keep the arguments for
    // later.
    printer(level, format, arguments);
    va_end(arguments);
}

} // namespace Nv::OstrelC
