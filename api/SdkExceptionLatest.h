#pragma once
// The one place where a failing core call becomes an SdkException.
//
// Every public method passes the result of the core function it called
// through ThrowForErrorCode on the same thread, because the core records the
// failure's text as that thread's latest error.
#include "Ostrel/SdkException.h"

// An SdkException of the calling thread's latest error: its code and text,
// file "" and line -1.
Nv::Ostrel::SdkException ExceptionFromLatestError();

// Returns when code is 0 (success), without looking at the latest error.
// Otherwise throws ExceptionFromLatestError(). Should the thread hold no
// recorded failure (latest code 0), the exception carries code itself and
// the code's name as text, so that a failure never reaches the client
// disguised as success.
void ThrowForErrorCode(Nv::Ostrel::ErrorCode code);
