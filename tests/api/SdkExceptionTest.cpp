// SdkException: what it carries, copies, and how a core failure becomes one
// (the latest error of the failing thread; a failure never reads as success).
#include "Ostrel/SdkException.h"

#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "api/SdkExceptionLatest.h"

using Nv::Ostrel::ErrorCode;
using Nv::Ostrel::SdkException;
using Nv::OstrelC::SdkError;

namespace {

// A core-style failure: records the latest error and returns its code.
ErrorCode FailingCoreCall(ErrorCode code, const char* text)
{
    // SetText records the code, the unit kCCaptureImage, the number 42 and the text as the calling
    // thread's latest error, and its return value is handed back. Tests can then pass that value
    // to ThrowForErrorCode the way a wrapper passes on a core call's result.
    return SdkError::SetText(code, Nv::OstrelC::ErrorUnit::kCCaptureImage, 42, text);
}

} // namespace

TEST(SdkException, CarriesCodeMessageFileAndLine)
{
    const SdkException e(ErrorCode::TagNotFound, "Could not find Capture tag 7 (0x7)", "unit.cpp", 12);
    EXPECT_EQ(e.GetErrorCode(), ErrorCode::TagNotFound);
    EXPECT_STREQ(e.what(), "Could not find Capture tag 7 (0x7)");
    EXPECT_EQ(e.GetFile(), "unit.cpp");
    EXPECT_EQ(e.GetLine(), 12);
}

// Copy construction, move construction and copy assignment are each checked, because an exception
// is copied when it is thrown and caught by value.
TEST(SdkException, CopiesAndMovesKeepAllParts)
{
    SdkException original(ErrorCode::ReadFailed, "read failed", "f", 3);
    const SdkException copy(original);
    SdkException moved(std::move(original));
    // The cast gives the initializer list a single element type: &copy is a pointer to const and
    // &moved is not.
    for (const SdkException* e : {&copy, static_cast<const SdkException*>(&moved)}) {
        EXPECT_EQ(e->GetErrorCode(), ErrorCode::ReadFailed);
        EXPECT_STREQ(e->what(), "read failed");
        EXPECT_EQ(e->GetFile(), "f");
        EXPECT_EQ(e->GetLine(), 3);
    }
    // The target starts as Success with empty texts, so the code and text checked after the
    // assignment can only have come from copy.
    SdkException assigned(ErrorCode::Success, "", "", 0);
    assigned = copy;
    EXPECT_EQ(assigned.GetErrorCode(), ErrorCode::ReadFailed);
    EXPECT_STREQ(assigned.what(), "read failed");
}

TEST(SdkException, CaughtAsRuntimeError)
{
    try {
        throw SdkException(ErrorCode::PipelineBusy, "busy", "", -1);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "busy");
        // The dynamic_cast shows that the object caught through its std::runtime_error base is
        // still the SdkException, so a client catching the standard type can recover the error
        // code.
        const auto* sdk = dynamic_cast<const SdkException*>(&e);
        ASSERT_NE(sdk, nullptr);
        EXPECT_EQ(sdk->GetErrorCode(), ErrorCode::PipelineBusy);
    }
}

TEST(ExceptionFromLatestError, TakesTheLatestRecordWithoutFileOrLine)
{
    FailingCoreCall(ErrorCode::ProcessingFailed, Nv::OstrelC::ErrorText::kUnsupportedSensor);
    const SdkException e = ExceptionFromLatestError();
    EXPECT_EQ(e.GetErrorCode(), ErrorCode::ProcessingFailed);
    EXPECT_STREQ(e.what(), "Unsupported sensor");
    // Only the record's code and text are passed on. The unit and the 42 stored by FailingCoreCall
    // do not appear, so the file is empty and the line is -1.
    EXPECT_EQ(e.GetFile(), "");   // the record's source unit is not passed on
    EXPECT_EQ(e.GetLine(), -1);
}

TEST(ThrowForErrorCode, SuccessReturnsWhateverTheLatestErrorSays)
{
    FailingCoreCall(ErrorCode::ReadFailed, "an earlier failure");
    // The thread's record still holds ReadFailed from the line above, yet Success throws nothing,
    // so a stale record never turns into an exception.
    EXPECT_NO_THROW(ThrowForErrorCode(ErrorCode::Success));
}

TEST(ThrowForErrorCode, FailureThrowsTheLatestCodeAndText)
{
    const ErrorCode code = FailingCoreCall(ErrorCode::ProcessingFailed, "The RAW conversion failed");
    try {
        ThrowForErrorCode(code);
        FAIL() << "no exception";
    } catch (const SdkException& e) {
        EXPECT_EQ(e.GetErrorCode(), ErrorCode::ProcessingFailed);
        EXPECT_STREQ(e.what(), "The RAW conversion failed");
        EXPECT_EQ(e.GetLine(), -1);
    }
}

TEST(ThrowForErrorCode, ArgumentIsOnlyTestedAgainstZero)
{
    // The record, not the returned number, decides what the client sees.
    FailingCoreCall(ErrorCode::TagNotFound, "Could not find Capture tag 5 (0x5)");
    try {
        // The argument ProcessingFailed differs from the recorded TagNotFound, and the exception
        // carries TagNotFound and its text. A nonzero argument only triggers reading the record.
        ThrowForErrorCode(ErrorCode::ProcessingFailed);
        FAIL() << "no exception";
    } catch (const SdkException& e) {
        EXPECT_EQ(e.GetErrorCode(), ErrorCode::TagNotFound);
        EXPECT_STREQ(e.what(), "Could not find Capture tag 5 (0x5)");
    }
}

TEST(ThrowForErrorCode, UsesTheFailingThreadsRecord)
{
    FailingCoreCall(ErrorCode::ReadFailed, "this thread's failure");
    std::thread other([] { FailingCoreCall(ErrorCode::WriteFailed, "the other thread's failure"); });
    // The other thread's WriteFailed record exists once the join returns, but the exception below
    // still reports this thread's ReadFailed, so records are kept per thread.
    other.join();
    try {
        ThrowForErrorCode(ErrorCode::ReadFailed);
        FAIL() << "no exception";
    } catch (const SdkException& e) {
        EXPECT_EQ(e.GetErrorCode(), ErrorCode::ReadFailed);
        EXPECT_STREQ(e.what(), "this thread's failure");
    }
}

TEST(ThrowForErrorCode, UnrecordedFailureIsNeverReportedAsSuccess)
{
    // A fresh thread has no record (code 0): the exception keeps the failing
    // code and names it, instead of telling the client "Success".
    std::thread fresh([] {
        try {
            // With no record, the exception falls back to the argument: its code, with the code's
            // name as the text.
            ThrowForErrorCode(ErrorCode::WriteFailed);
            ADD_FAILURE() << "no exception";
        } catch (const SdkException& e) {
            EXPECT_EQ(e.GetErrorCode(), ErrorCode::WriteFailed);
            EXPECT_STREQ(e.what(), "WriteFailed");
        }
    });
    // Joining inside the test means the lambda's expectations are reported within this test.
    fresh.join();
}
