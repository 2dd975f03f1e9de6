#pragma once
// The calling thread's latest error.
//
// Every failing path of the core records {code, message, source unit, line}
// through SdkError::Set and returns the code Set returns; clients of the flat
// interface then read LatestErrorCode / LatestErrorDescription (declared in
// the installed Ostrel/C/ErrorCode.h) on the same thread, and the public
// layer turns the record into its exception.
//
// - One record per thread, made from NoError the first time the thread
//   touches it and destroyed when the thread ends; no locks are needed and a
//   failure never shows on another thread.
// - Only Set changes the record: a later success leaves it as it was, so
//   callers read it only after a call returned a non-zero code.
// - The message is formatted printf-style and cut to 255 characters.
// - A text the caller did not write (a caught exception's message, a path) is
//   never used as the format: record it with SetText, which formats "%s".
#include <string>

#include "C/Source/ErrorCodes.h"

namespace Nv::OstrelC {

// Source-unit texts carried by the records (the file field).
namespace ErrorUnit {
inline constexpr char kCaptureImage[] = "../C/Source/CaptureImage";
inline constexpr char kCCaptureImage[] = "../C/Source/C_CaptureImage";
inline constexpr char kCSdkManager[] = "../C/Source/C_SdkManager";
inline constexpr char kCNvBayerModifier[] = "../C/Source/C_NvBayerModifier";
inline constexpr char kCTiffWriter[] = "../C/Source/CTiffWriter";
inline constexpr char kCJpegWriter[] = "../C/Source/CJpegWriter";
inline constexpr char kCJp2Writer[] = "../C/Source/CJp2Writer";
inline constexpr char kCPgmWriter[] = "../C/Source/CPgmWriter";
} // namespace ErrorUnit

class SdkError {
public:
    // The longest message kept; longer ones are cut.
    static constexpr int kMaxMessageLength = 255;

    // Copies text (a null text is taken as ""); keeps the file pointer itself,
    // which must point at text that outlives the record (a literal).
    constexpr SdkError(ErrorCode code, const char* text, const char* file, int line)
        : m_Code(code), m_Text(text ? text : ""), m_File(file), m_Line(line)
    {
    }

    ErrorCode GetCode() const { return m_Code; }
    const std::string& GetText() const { return m_Text; }
    const char* GetFile() const { return m_File; } // null when none
    int GetLine() const { return m_Line; }         // -1 when none

    // Formats the message (at most 255 characters; a null format gives "")
    // and stores the record as the calling thread's latest error. Returns code.
    static ErrorCode Set(ErrorCode code, const char* sourceFile, int line, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Set with the text as the argument of "%s", so that a '%' in it is kept.
    static ErrorCode SetText(ErrorCode code, const char* sourceFile, int line, const char* text);

    // The calling thread's whole record (NoError's values before any Set).
    static const SdkError& Latest();

    // {0, "", null, -1}; constant-initialised, so it exists before any other
    // static initialiser of the library can record a failure.
    static const SdkError NoError;

private:
    static thread_local SdkError gLatestError;

    ErrorCode m_Code;
    std::string m_Text;
    const char* m_File;
    int m_Line;
};

} // namespace Nv::OstrelC

// Records a failure at the calling line: OSTREL_SDK_ERROR(code, unit, format, ...)
// with unit one of the ErrorUnit texts; evaluates to the code.
#define OSTREL_SDK_ERROR(code, unit, ...) \
    (::Nv::OstrelC::SdkError::Set((code), (unit), __LINE__, __VA_ARGS__))
