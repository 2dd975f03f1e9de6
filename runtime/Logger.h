#pragma once
// The process-wide asynchronous logger of the raw container reader.
//
// LogDebug / LogInfo / LogWarning / LogError format one line in the calling
// thread: "%4i-%02i-%02i %02i:%02i:%02i.%03u (%04x) | " (local time,
// milliseconds, low 16 bits of the thread id's hash), the level's prefix
// ("", "Info: ", "Warning: ", "Error: "), the caller's text and "\r\n", at
// most 16384 bytes. The line is queued; the logger's own printing thread hands
// the queued lines in order to the output function (default: printf "%s" to
// standard output). Callers never wait for their line to be printed. No
// failure reaches the caller.
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Nv::Weftlib {

// Levels; the logger's own complaints use kLogSelf.
enum : unsigned {
    kLogDebug = 1,
    kLogInfo = 2,
    kLogWarning = 4,
    kLogError = 8,
    kLogSelf = 16,
};

class Logger {
public:
    using OutputFunction = std::function<void(const std::string&)>;

    // Size of the buffer a line is formatted into.
    static constexpr unsigned long kBufferSize = 16384;

    // One queued text in a C-heap buffer (malloc / realloc / free).
    struct Message {
        Message();                                   // 16384-byte buffer; throws std::bad_alloc
        Message(const char* text, unsigned long length);  // copy of the bytes
        ~Message();
        Message(const Message&) = delete;
        Message& operator=(const Message&) = delete;
        // Reallocates the buffer to length bytes and records it; throws std::bad_alloc.
        void Shrink(unsigned long length);

        char* m_pText = nullptr;
        uint64_t m_nLength = 0;
    };

    // The one logger, built on first use; destroyed at process exit.
    static Logger& Instance();

    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Builds and queues one log line (head, format with args, "\r\n").
    void LogLine(unsigned level, const char* format, va_list args);
    // Queues a copy of a ready text unless the level is below the threshold.
    void LogBuffer(unsigned level, const char* text, unsigned long length);
    // Takes ownership of the message and queues it (or releases it).
    void EnqueueMessage(unsigned level, Message* message);

    // Installs a copy of output as the output function, or the default output
    // when output is empty. The output runs on the printing thread under the
    // logger's mutex: it must not log itself.
    void Initialize(OutputFunction output);

    void EnableDebugMessages() { m_Threshold = kLogDebug; }
    void EnableInfoMessages() { m_Threshold = kLogInfo; }
    void EnableWarningMessages() { m_Threshold = kLogWarning; }
    void EnableErrorMessages() { m_Threshold = kLogError; }
    bool IsDisabled(unsigned level) const { return level < m_Threshold.load(); }
    bool IsRunning() const { return m_Running.load(); }

    // Stops the printing thread; lines still queued are not printed and later
    // lines are dropped.
    void Shutdown();

private:
    Logger();
    void PrintingLoop();

    std::deque<std::unique_ptr<Message>> m_Queue;  // guarded by m_Mutex
    std::atomic<uint32_t> m_Threshold{0};
    OutputFunction m_Output;                       // guarded by m_Mutex
    std::atomic<bool> m_Running{true};             // written under m_Mutex
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
};

// printf-style; levels 1, 2, 4, 8.
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Nv::Weftlib
