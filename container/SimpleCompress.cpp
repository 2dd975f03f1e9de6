/*
 * Each of the two cSimpleCompress classes gets its own LineCodecCopy. The copy is a function-local
 * static created on the first construction of that class and shared by all of its objects. Its
 * notice callback either logs through the logger or prints to standard output. The engine copy can
 * also store its pending output word.
 */
#include "container/SimpleCompress.h"

#include "runtime/Logger.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char kUnknownModeText[] = "cSimpleCompress::DecodeLine: unknown encoding mode (%i)";
constexpr char kInvalidCodeText[] = "Invalid image code";
constexpr char kClampText[] = "DeClusterLineXRQT: fixed an overflow/underflow issue.";

// Nothing printed here ends a line, so the stream is flushed and the text does not wait in the
// buffer for a newline.
void PrintNotice(LineCodecCopy::Notice notice, unsigned mode) {
    switch (notice) {
    case LineCodecCopy::kUnknownMode: std::printf(kUnknownModeText, static_cast<int>(mode)); break;
    case LineCodecCopy::kInvalidCode: std::fputs(kInvalidCodeText, stdout); break;
    case LineCodecCopy::kClampFixed: std::fputs(kClampText, stdout); break;
    default: break;
    }
    std::fflush(stdout);
}

void LogNotice(LineCodecCopy::Notice notice, unsigned mode) {
    switch (notice) {
    case LineCodecCopy::kUnknownMode: Nv::Weftlib::LogError(kUnknownModeText, static_cast<int>(mode)); break;
    case LineCodecCopy::kInvalidCode: Nv::Weftlib::LogError("%s", kInvalidCodeText); break;
    case LineCodecCopy::kClampFixed: Nv::Weftlib::LogInfo("%s", kClampText); break;
    default: break;
    }
}

LineCodecCopy& ContainerCopy() {
    static LineCodecCopy copy(LogNotice);
    return copy;
}

LineCodecCopy& EngineCopy() {
    static LineCodecCopy copy(PrintNotice);
    return copy;
}

}  // namespace

cSimpleCompress::cSimpleCompress() : LineCodec(ContainerCopy()) {}

namespace Nv::IC {

cSimpleCompress::cSimpleCompress() : LineCodec(EngineCopy()) {}

void cSimpleCompress::FlushCode() {
    // There is room only with a reader position and, when SetCpr gave an end, at least four bytes
    // before it. An m_nAvail of 32 means the word holds no bits. Without room the pending bits are
    // dropped, but the word is still emptied below.
    const bool room = m_pCur && (!m_pCprEnd || m_pCprEnd - m_pCur >= 4);
    if (m_nAvail != 32 && room) {
        // The reader points into the caller's writable data given to SetCpr.
        std::memcpy(const_cast<uint8_t*>(m_pCur), &m_nBuffer, 4);
        m_pCur += 4;
    }
    m_nAvail = 32;
    m_nBuffer = 0;
}

}  // namespace Nv::IC
