#pragma once
// The library-wide error number inside the core. The enumeration itself is
// the public one (Ostrel/ErrorCode.h): every function of the core returns one
// of these (0 = success) after it has recorded the failure as the calling
// thread's latest error (SdkError.h), and the public layer carries the same
// number in its exception. The texts recorded with each code are collected in
// ErrorCodesMessages.h. The flat interface's view of the numbers (the
// using-declaration into this namespace) is the installed Ostrel/C/ErrorCode.h.
#include "Ostrel/C/ErrorCode.h"

namespace Nv::OstrelC {

// The enumerator's name ("TagNotFound") for diagnostics; "" for a reserved or
// unknown number.
const char* ErrorCodeName(int code);

} // namespace Nv::OstrelC
