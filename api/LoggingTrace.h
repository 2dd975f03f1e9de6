#pragma once
// The core's message printer slot and the trace call that feeds it.
//
// One process-wide printer (none at start: trace calls print nothing) and the
// restricted-level flag, which caps every traced level at 5. Both are atomic,
// so setting them while other threads trace is safe; a printer that is being
// replaced may still receive the calls that already read it.
//
// The printer type and its two setters are declared with their contracts in
// the installed flat header; the trace call in the public logging header.
#include "Ostrel/C/Sdk.h" // MessagePrinter, SetMessagePrinter, EnablePG13
#include "Ostrel/Logging.h"
