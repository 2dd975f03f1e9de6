// The exception boundary of the flat interface: what each kind of escaping
// exception becomes, that it is recorded (with unit and the caller's line)
// before the code returns, and that unwinding frees a lock the body held.
#include <functional>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "C/Source/CaptureImage.h"
#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/FlatCallGuard.h"
#include "C/Source/FlatCaptureFixture.h"
#include "C/Source/SdkError.h"
#include "Ostrel/SdkException.h"

using namespace Nv::OstrelC;

namespace {

// Unit name passed to every guarded call; the recorded file is compared against this same text
// with EXPECT_STREQ.
constexpr char kUnit[] = "../C/Source/TestUnit";

// Each case throws from inside the guarded body. The returned code, the thread's latest code and
// text, and the recorded unit and line must all match. A public exception that carries Success
// still comes back as UnhandledException, memory exhaustion becomes ProcessingFailed, and throws
// not derived from std::exception get a text naming the guarded function.
TEST(FlatCallGuard, EscapingExceptionsBecomeRecordedCodes)
{
    const struct {
        const char* name;
        std::function<void()> raise;
        ErrorCode code;
        std::string text;
    } cases[] = {
        {"public exception", [] { throw Nv::Ostrel::SdkException(ErrorCode::InvalidConfigurationInput, "bad", "", -1); },
         ErrorCode::InvalidConfigurationInput, "bad"},
        {"public exception without a failure code",
         [] { throw Nv::Ostrel::SdkException(ErrorCode::Success, "odd", "", -1); }, ErrorCode::UnhandledException,
         "odd"},
        {"memory exhaustion", [] { throw std::bad_alloc(); }, ErrorCode::ProcessingFailed,
         ErrorText::kAllocationFailed},
        {"standard exception", [] { throw std::runtime_error("boom %n %s"); }, ErrorCode::UnhandledException,
         "boom %n %s"},
        {"logic error", [] { throw std::out_of_range("range"); }, ErrorCode::UnhandledException, "range"},
        {"anything else", [] { throw 42; }, ErrorCode::UnhandledException,
         "Unknown exception caught in RawImage_Example"},
        {"a C string", [] { throw "text"; }, ErrorCode::UnhandledException,
         "Unknown exception caught in RawImage_Example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // __LINE__ + 1 is the line holding the GuardFlatCall statement, so the record is expected
        // to carry the caller's line; the call must stay on the very next line for this to hold.
        const int line = __LINE__ + 1;
        const ErrorCode code = GuardFlatCall("RawImage_Example", kUnit, [&]() -> ErrorCode {
            c.raise();
            return ErrorCode::Success;
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(LatestErrorCode(), c.code);
        // The "%n %s" case must come back character for character, so the message is stored as
        // given and not used as a format.
        EXPECT_EQ(std::string(LatestErrorDescription()), c.text);
        EXPECT_STREQ(SdkError::Latest().GetFile(), kUnit);
        EXPECT_EQ(SdkError::Latest().GetLine(), line);
    }
}

TEST(FlatCallGuard, ResultsPassThroughAndSuccessRecordsNothing)
{
    // Seeds an earlier record so the test can show that bodies which return normally, with Success
    // or with a failure code, leave it in place.
    SdkError::Set(ErrorCode::TagNotFound, kUnit, 1, "earlier");
    EXPECT_EQ(GuardFlatCall("F", kUnit, [] { return ErrorCode::Success; }), ErrorCode::Success);
    EXPECT_EQ(GuardFlatCall("F", kUnit, [] { return ErrorCode::PipelineBusy; }), ErrorCode::PipelineBusy);
    // PipelineBusy was returned, not thrown, so the seeded TagNotFound record is still the latest.
    EXPECT_EQ(LatestErrorCode(), ErrorCode::TagNotFound);
    EXPECT_STREQ(LatestErrorDescription(), "earlier");
}

TEST(FlatCallGuard, UnwindingReleasesTheProcessingLock)
{
    const ErrorCode code = GuardFlatCall("F", kUnit, []() -> ErrorCode {
        // Held by the body and freed only by the lock_guard destructor as the exception unwinds
        // out through the guard.
        std::lock_guard<std::recursive_mutex> lock(processMutex);
        throw std::runtime_error("while locked");
    });
    EXPECT_EQ(code, ErrorCode::UnhandledException);
    // The check runs on another thread because the mutex is recursive and this thread could take
    // it again even if it were still held.
    EXPECT_TRUE(flat_test::ProcessingLockIsFree());
}

TEST(FlatCallGuard, RecordIsPerThread)
{
    // The returned code is ignored; only the record written on this thread matters.
    GuardFlatCall("F", kUnit, []() -> ErrorCode { throw std::bad_alloc(); });
    EXPECT_EQ(LatestErrorCode(), ErrorCode::ProcessingFailed);
    std::string other = "unset";
    std::thread([&other] { other = LatestErrorDescription(); }).join();
    // A new thread sees an empty description, so the record made above is visible only to the
    // thread that made it.
    EXPECT_EQ(other, "");
}

} // namespace
