/*
 * Collects log lines on the calling threads and prints them in order on one background thread.
 * LogDebug, LogInfo, LogWarning and LogError prepend a level prefix to the format and pass it to
 * LogLine. LogLine formats a time stamp, a thread tag and the text into a Message buffer, ends it
 * with CR LF, shrinks the buffer and hands it to EnqueueMessage, while LogBuffer queues ready
 * texts such as the logger's own complaints. Queued Messages are owned by unique_ptrs in m_Queue
 * under m_Mutex, and PrintingLoop pops them one at a time and calls m_Output with the lock held.
 * m_Running is stored false under the mutex, by Shutdown, a throwing output or the loop's end;
 * that stops the loop and makes later enqueues drop their message.
 */
#include "runtime/Logger.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

namespace Nv::Weftlib {

namespace {

// The logger's own complaints: bare texts, the terminating zero counted.
constexpr char kSerializeFailed[] = "Failed to serialize a log message.";
constexpr char kAllocFailed[] = "Failed to allocate serialization buffer for message.";
constexpr char kReallocFailed[] = "Failed to realloc serialization buffer for message.";
constexpr char kTruncated[] =
    "Warning: Insufficient size of serialization buffer for message (will be truncated).";
// sizeof counts the terminating zero, so each queued complaint carries it as its last byte: the
// default output's %s stops there, and a custom output receives it too.
static_assert(sizeof kSerializeFailed == 35 && sizeof kAllocFailed == 53 && sizeof kReallocFailed == 52 &&
              sizeof kTruncated == 84);

// The default output: prints the string's characters with printf "%s" (so
// printing stops at a zero byte). A function-local static so that it is
// built before the logger that copies it, and destroyed after it.
const Logger::OutputFunction& DefaultOutput() {
    static const Logger::OutputFunction output = [](const std::string& text) { std::printf("%s", text.c_str()); };
    return output;
}

// Built at library load, so the first log line never races its creation.
[[maybe_unused]] const Logger::OutputFunction& gDefaultOutputAtLoad = DefaultOutput();

}  // namespace

// ---------------------------------------------------------------------------
// Message

Logger::Message::Message() {
    // Allocated at full kBufferSize so LogLine can format straight into it; m_nLength holds the
    // capacity until Shrink records the real length.
    m_pText = static_cast<char*>(std::malloc(kBufferSize));
    if (!m_pText) throw std::bad_alloc();
    m_nLength = kBufferSize;
}

Logger::Message::Message(const char* text, unsigned long length) {
    // At least one byte is allocated so a zero-length text still owns a non-null buffer; exactly
    // length bytes are copied and no zero is appended.
    m_pText = static_cast<char*>(std::malloc(length ? length : 1));
    if (!m_pText) throw std::bad_alloc();
    if (length) std::memcpy(m_pText, text, length);
    m_nLength = length;
}

Logger::Message::~Message() { std::free(m_pText); }

void Logger::Message::Shrink(unsigned long length) {
    // Keeps the one-byte minimum; if realloc fails, the old buffer is left untouched in m_pText
    // and the destructor still frees it.
    char* text = static_cast<char*>(std::realloc(m_pText, length ? length : 1));
    if (!text) throw std::bad_alloc();
    m_pText = text;
    m_nLength = length;
}

// ---------------------------------------------------------------------------
// Logger

Logger& Logger::Instance() {
    // A function-local static is initialised once even under concurrent first calls; the printing
    // thread's own Instance() call waits for this construction.
    static Logger logger;
    return logger;
}

Logger::Logger() : m_Output(DefaultOutput()) {
    // Last: the thread's first step is Instance(), which returns only once
    // this construction has finished.
    m_Thread = std::thread([] { Instance().PrintingLoop(); });
}

Logger::~Logger() {
    Shutdown();
    // The queue with any messages left, the output and the condition are
    // released with the members.
}

void Logger::Shutdown() {
    // Storing false under the mutex means the printing thread is either before its locked check of
    // m_Running and sees false, or already waiting and gets the notify, so the wake-up cannot be
    // lost.
    if (m_Running.load()) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Running.store(false);
        }
        m_Condition.notify_all();
    }
    // A thread cannot join itself (std::thread::join would throw), hence the detach when Shutdown
    // runs on the printing thread, for example from the destructor at exit.
    if (m_Thread.joinable()) {
        if (m_Thread.get_id() == std::this_thread::get_id())
            m_Thread.detach();  // called from the printing thread itself
        else
            m_Thread.join();
    }
}

void Logger::Initialize(OutputFunction output) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An empty std::function restores the default printf output.
    if (output)
        m_Output = std::move(output);
    else
        m_Output = DefaultOutput();
}

void Logger::LogBuffer(unsigned level, const char* text, unsigned long length) {
    if (IsDisabled(level)) return;
    try {
        // new Message can throw std::bad_alloc; EnqueueMessage takes ownership on its first line,
        // so the message is freed on every path.
        EnqueueMessage(level, new Message(text, length));
    } catch (...) {
        // Nothing reaches the caller.
    }
}

void Logger::EnqueueMessage(unsigned level, Message* message) {
    // Taken before any test so each early return frees the message.
    std::unique_ptr<Message> owned(message);
    if (IsDisabled(level) || !m_Running.load()) return;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Tested again under the lock: Shutdown may have cleared m_Running after the unlocked
        // test, and no message is pushed once the printing thread may have stopped reading.
        if (!m_Running.load()) return;
        m_Queue.push_back(std::move(owned));
    }
    m_Condition.notify_one();
}

void Logger::LogLine(unsigned level, const char* format, va_list args) {
    if (IsDisabled(level)) return;

    std::unique_ptr<Message> message;
    try {
        message = std::make_unique<Message>();
    } catch (const std::bad_alloc&) {
        // kLogSelf is 16, above every threshold the Enable setters store, so the logger's own
        // complaints pass IsDisabled.
        LogBuffer(kLogSelf, kAllocFailed, sizeof kAllocFailed);
        return;
    } catch (...) {
        return;
    }

    // One reading of the system clock: local time of its whole seconds and
    // its milliseconds (0 to 999).
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto seconds = floor<std::chrono::seconds>(now);
    const unsigned millis = static_cast<unsigned>(duration_cast<milliseconds>(now - seconds).count());
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    // Only the low 16 bits of the hash are kept, so %04x always prints exactly four hex digits.
    const unsigned tag =
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xffffu);

    char* const buffer = message->m_pText;
    // With a four-digit year the head is 33 bytes, leaving room = 16384 - 33 = 16351 for the text.
    const int head = std::snprintf(buffer, kBufferSize, "%4i-%02i-%02i %02i:%02i:%02i.%03u (%04x) | ",
                                   local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                   local.tm_min, local.tm_sec, millis, tag);
    if (head < 0) {
        LogBuffer(kLogSelf, kSerializeFailed, sizeof kSerializeFailed);
        return;
    }
    const long h = head;
    const long room = static_cast<long>(kBufferSize) - h;

    // Formatting goes through a copy so the caller's va_list is left as it was.
    va_list copy;
    va_copy(copy, args);
    long n = std::vsnprintf(buffer + h, static_cast<size_t>(room), format, copy);
    va_end(copy);
    if (n < 0) {
        LogBuffer(kLogSelf, kSerializeFailed, sizeof kSerializeFailed);
        return;
    }

    try {
        // Two bytes must stay free for CR LF. With room 16351 and n = 20000, n becomes 16349, CR
        // lands at byte 16382, LF at 16383 and Shrink keeps all 16384. Without truncation, CR
        // overwrites vsnprintf's terminating zero, so the message holds no zero byte.
        if (room < n + 2) {
            // Queued from this thread before the line itself, so the warning is printed ahead of
            // the truncated line.
            LogBuffer(kLogWarning, kTruncated, sizeof kTruncated);
            n = room - 2;
        }
        buffer[h + n] = '\r';
        buffer[h + n + 1] = '\n';
        message->Shrink(static_cast<unsigned long>(h + n + 2));
        // Released only after Shrink succeeded; from here on EnqueueMessage owns it.
        EnqueueMessage(level, message.release());
    } catch (const std::bad_alloc&) {
        LogBuffer(kLogSelf, kReallocFailed, sizeof kReallocFailed);
    } catch (...) {
        // Dropped silently.
    }
}

void Logger::PrintingLoop() {
    Logger& self = Instance();
    while (self.m_Running.load()) {
        std::unique_lock<std::mutex> lock(self.m_Mutex);
        // m_Running may have been cleared between the outer test and taking the lock.
        if (!self.m_Running.load()) break;
        bool stopped = false;
        // The loop absorbs spurious wake-ups; a stop seen after waking leaves any queued lines
        // unprinted.
        while (self.m_Queue.empty()) {
            self.m_Condition.wait(lock);
            if (!self.m_Running.load()) {
                stopped = true;
                break;
            }
        }
        if (stopped) break;
        std::unique_ptr<Message> message = std::move(self.m_Queue.front());
        self.m_Queue.pop_front();
        try {
            // Built with the explicit length, so the text needs no terminator and keeps embedded
            // zero bytes.
            const std::string text(message->m_pText, message->m_nLength);
            self.m_Output(text);
        } catch (const std::exception& e) {
            std::printf("Unhandeled exception in Logger loop: %s", e.what());
            // The lock from this iteration is still held here.
            self.m_Running.store(false);  // under the mutex
            break;
        } catch (...) {
            std::printf("Unknown unhandeled exception in Logger loop.");
            self.m_Running.store(false);
            break;
        }
    }
    // However the loop ended, later lines are dropped.
    std::lock_guard<std::mutex> lock(self.m_Mutex);
    self.m_Running.store(false);
}

// ---------------------------------------------------------------------------
// Free functions

namespace {

void LogWithPrefix(unsigned level, const char* prefix, const char* format, va_list args) {
    Logger& logger = Logger::Instance();
    if (logger.IsDisabled(level)) return;
    std::string joined;
    try {
        // The prefix becomes part of the format string itself; a null format yields just the
        // prefix. args stays the caller's, and LogLine reads it through a copy.
        joined = std::string(prefix) + (format ? format : "");
    } catch (...) {
        return;
    }
    logger.LogLine(level, joined.c_str(), args);
}

}  // namespace

void LogDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Debug lines get no prefix after the head.
    LogWithPrefix(kLogDebug, "", format, args);
    va_end(args);
}

void LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogWithPrefix(kLogInfo, "Info: ", format, args);
    va_end(args);
}

void LogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogWithPrefix(kLogWarning, "Warning: ", format, args);
    va_end(args);
}

void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogWithPrefix(kLogError, "Error: ", format, args);
    va_end(args);
}

}  // namespace Nv::Weftlib
