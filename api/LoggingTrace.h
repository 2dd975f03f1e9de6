#pragma once
// The core's message printer slot and the trace call that feeds it.
//
// One process-wide printer (none at start: trace calls print nothing) and the
// restricted-level flag, which caps every traced level at 5. Both are atomic,
// so setting them while other threads trace is safe; a printer that is being
// replaced may still receive the calls that already read it.
#include <cstdarg>

#include "Ostrel/Export.h"
#include "Ostrel/Logging.h"

namespace Nv::OstrelC {

using MessagePrinter = void (*)(int level, const char* format, va_list arguments);

// Installs printer; null means that trace calls print nothing.
OSTREL_EXPORT void SetMessagePrinter(MessagePrinter printer);

// Sets the restricted-level flag: levels above 5 are then traced as 5.
OSTREL_EXPORT void EnablePG13(bool on);

} // namespace Nv::OstrelC
