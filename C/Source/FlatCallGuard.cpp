// The exception boundary of the flat interface: what an escaping exception
// becomes (see FlatCallGuard.h).
#include "C/Source/FlatCallGuard.h"

#include <exception>
#include <new>

#include "C/Source/ErrorCodesMessages.h"
#include "C/Source/SdkError.h"
#include "Ostrel/SdkException.h"
#include "runtime/ThreadPool.h"

namespace Nv::OstrelC {

ErrorCode RecordEscapedException(const char* function, const char* unit, int line) noexcept
{
    // The exception may have cut the building of a pool batch short.
    ThreadPool::DiscardUnrunBatch();
    ErrorCode code = ErrorCode::UnhandledException;
    try {
        try {
            throw;
        } catch (const Nv::Ostrel::SdkException& e) {
            // A success code would report the failure as success.
            code = e.GetErrorCode() != ErrorCode::Success ? e.GetErrorCode() : ErrorCode::UnhandledException;
            SdkError::SetText(code, unit, line, e.what());
        } catch (const std::bad_alloc&) {
            code = ErrorCode::ProcessingFailed;
            SdkError::SetText(code, unit, line, ErrorText::kAllocationFailed);
        } catch (const std::exception& e) {
            code = ErrorCode::UnhandledException;
            SdkError::SetText(code, unit, line, e.what());
        } catch (...) {
            code = ErrorCode::UnhandledException;
            SdkError::Set(code, unit, line, ErrorText::kUnknownExceptionIn, function ? function : "");
        }
    } catch (...) {
        // Recording itself needs memory; without it the code still tells.
    }
    return code;
}

} // namespace Nv::OstrelC
