// Nv::Weftlib::Logger, observed through a capturing output
// installed with Logger::Initialize. Cases that end the process-wide logger
// for good (Shutdown, a throwing output) run in a child process.
#include "runtime/Logger.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Nv::Weftlib;
using ostrel_test::StdoutCapture;

namespace {

// Installs itself as the logger's output and collects every line; restores
// the default output and threshold at scope end.
class LogCapture {
public:
    LogCapture() {
        // The threshold is lowered before anything else because Drain, called from this
        // constructor, logs its marker with LogDebug; a threshold left by an earlier test could
        // otherwise filter the marker out.
        Logger::Instance().EnableDebugMessages();
        Logger::Instance().Initialize([this](const std::string& line) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mLines.push_back(line);
            }
            // Notifies after the lock_guard's scope has ended, so a waiter woken in WaitFor or
            // Drain can take the mutex at once.
            mCondition.notify_all();
        });
        Drain();  // lines queued before belong to nobody's test
    }
    ~LogCapture() {
        // The empty function restores the default output before mMutex and mLines are destroyed,
        // so the installed callback, which captures this, is no longer the output.
        Logger::Instance().Initialize({});
        Logger::Instance().EnableDebugMessages();
    }

    // Waits (at most 10 s) until n lines have arrived; returns all lines so far.
    std::vector<std::string> WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(mMutex);
        // wait_for with a predicate also returns when the 10 s run out, so the vector may hold
        // fewer than n lines; the caller has to check its size.
        mCondition.wait_for(lock, std::chrono::seconds(10), [&] { return mLines.size() >= n; });
        return mLines;
    }

    // Logs a marker line and waits for it: every line queued before has then
    // been handed out. Returns the lines before the marker.
    std::vector<std::string> Drain() {
        // A number kept per capture makes each marker distinct, e.g. "--marker 1--" from the
        // constructor and "--marker 2--" from a test's first Drain.
        const std::string marker = "--marker " + std::to_string(++mMarkers) + "--";
        LogDebug("%s", marker.c_str());
        std::unique_lock<std::mutex> lock(mMutex);
        auto seen = [&] {
            // Only the last line is checked: this thread logs the marker last, lines of one thread
            // arrive in order, and the tests call Drain only after their other logging threads
            // have been joined.
            return !mLines.empty() && mLines.back().find(marker) != std::string::npos;
        };
        // The bound keeps a lost marker from hanging the test; the EXPECT below reports it
        // instead.
        mCondition.wait_for(lock, std::chrono::seconds(10), seen);
        EXPECT_TRUE(seen()) << "the marker line never arrived";
        // When the marker came, it is cut from the result, so four logged lines plus the marker
        // return four; after a timeout every collected line is returned.
        std::vector<std::string> before(mLines.begin(), mLines.end() - (seen() ? 1 : 0));
        // Clearing makes the next Drain or WaitFor count from zero.
        mLines.clear();
        return before;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    std::vector<std::string> mLines;
    int mMarkers = 0;
};

// The head "%4i-%02i-%02i %02i:%02i:%02i.%03u (%04x) | " as a pattern: d a
// decimal digit, h a lower-case hex digit, anything else itself.
constexpr char kHeadPattern[] = "dddd-dd-dd dd:dd:dd.ddd (hhhh) | ";
// sizeof counts the terminating zero, so the head is 33 characters.
constexpr size_t kHeadLength = sizeof kHeadPattern - 1;

// The head's fields: year, month, day, hour, minute, second, milliseconds.
struct Head {
    int field[7];
    std::string tag;
};

bool ParseHead(const std::string& line, Head* head) {
    if (line.size() < kHeadLength) return false;
    for (size_t i = 0; i < kHeadLength; ++i) {
        const char p = kHeadPattern[i], c = line[i];
        // Lines without a head, such as the logger's own complaints, fail here and make ParseHead
        // return false.
        const bool ok = p == 'd'   ? (c >= '0' && c <= '9')
                        : p == 'h' ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                                   : c == p;
        if (!ok) return false;
    }
    if (head) {
        // Offsets follow the pattern: month at 5 after "dddd-", milliseconds at 20 after "dd.",
        // and the tag at 25 after " (".
        const size_t at[7] = {0, 5, 8, 11, 14, 17, 20}, len[7] = {4, 2, 2, 2, 2, 2, 3};
        // stoi cannot throw here, because the loop above has checked that every one of these
        // characters is a digit.
        for (int k = 0; k < 7; ++k) head->field[k] = std::stoi(line.substr(at[k], len[k]));
        head->tag = line.substr(25, 4);
    }
    return true;
}

std::string HeadOf(const std::string& line) {
    // An empty head makes BodyOf below return the whole line, so a line without a head passes
    // through unchanged.
    return ParseHead(line, nullptr) ? line.substr(0, kHeadLength) : std::string();
}

std::string BodyOf(const std::string& line) { return line.substr(HeadOf(line).size()); }

std::string ThreadTag() {
    char tag[8];
    // Masking to 16 bits keeps the result at four hex digits, so the 8-byte buffer always fits it.
    // The test assumes the logger derives its tag the same way; HeadCarriesLocalTimeAndThreadTag
    // checks that.
    std::snprintf(tag, sizeof tag, "%04x",
                  static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xffffu));
    return tag;
}

// The logger's own complaint texts, terminating zero counted.
std::string SelfText(const char* text) { return std::string(text, std::strlen(text) + 1); }

// With its terminating zero counted by SelfText, this text is 84 bytes, as the test below expects.
const char kTruncation[] = "Warning: Insufficient size of serialization buffer for message (will be truncated).";

}  // namespace

// ---------------------------------------------------------------------------
// Line form

TEST(Logger, EachFunctionWritesHeadPrefixTextAndCrLf) {
    struct Case {
        void (*log)(const char*, ...);
        const char* prefix;
    };
    const Case cases[] = {
        {LogDebug, ""}, {LogInfo, "Info: "}, {LogWarning, "Warning: "}, {LogError, "Error: "}};
    LogCapture capture;
    // All four calls come from one thread, so their lines arrive in the order of the cases.
    for (const Case& c : cases) c.log("value %d of %s", 42, "x");
    const auto lines = capture.Drain();
    // Drain has removed its marker, so exactly the four logged lines remain.
    ASSERT_EQ(lines.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_FALSE(HeadOf(lines[i]).empty());
        EXPECT_EQ(BodyOf(lines[i]), std::string(cases[i].prefix) + "value 42 of x\r\n");
    }
}

TEST(Logger, HeadCarriesLocalTimeAndThreadTag) {
    LogCapture capture;
    const std::time_t before = std::time(nullptr);
    LogInfo("t");
    const auto lines = capture.Drain();
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    Head head;
    ASSERT_TRUE(ParseHead(lines[0], &head)) << lines[0];
    std::tm tm{};
    tm.tm_year = head.field[0] - 1900;
    tm.tm_mon = head.field[1] - 1;
    tm.tm_mday = head.field[2];
    tm.tm_hour = head.field[3];
    tm.tm_min = head.field[4];
    tm.tm_sec = head.field[5];
    // -1 lets mktime decide whether daylight saving time applied, so the local head converts back
    // to the same seconds as time().
    tm.tm_isdst = -1;
    const std::time_t stamped = std::mktime(&tm);  // local time back to seconds
    // The one-second slack on each side covers rounding, since the head carries milliseconds while
    // time() counts whole seconds.
    EXPECT_GE(stamped, before - 1);
    EXPECT_LE(stamped, after + 1);
    EXPECT_EQ(head.tag, ThreadTag());
}

TEST(Logger, LinesOfOtherThreadsCarryTheirOwnTag) {
    LogCapture capture;
    std::string tag;
    std::thread t([&] {
        tag = ThreadTag();
        LogInfo("from thread");
    });
    // join makes the thread's write to tag visible before it is read below.
    t.join();
    const auto lines = capture.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(" + tag + ") | Info: from thread\r\n"), std::string::npos) << lines[0];
}

TEST(Logger, MillisecondsNeverExceed999) {
    LogCapture capture;
    for (int i = 0; i < 300; ++i) {
        LogDebug("%d", i);
        // The pauses spread the stamps over several milliseconds instead of all falling in one.
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    const auto lines = capture.Drain();
    ASSERT_EQ(lines.size(), 300u);
    for (const auto& line : lines) {
        Head head;
        // A millisecond value of 1000 would print four digits and already fail the pattern here.
        ASSERT_TRUE(ParseHead(line, &head)) << line;
        EXPECT_LE(head.field[6], 999);
    }
}

TEST(Logger, LinesOfEachThreadArriveInOrder) {
    LogCapture capture;
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LogDebug("t%d %d", t, i);
        });
    for (auto& t : threads) t.join();
    const auto lines = capture.Drain();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // next[t] is the index expected from thread t; lines of different threads may interleave in
    // any way, but each thread's indices must run 0, 1, 2 in turn.
    int next[kThreads] = {};
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(BodyOf(line).c_str(), "t%d %d", &t, &i), 2) << line;
        ASSERT_EQ(i, next[t]++) << "thread " << t;
    }
}

// ---------------------------------------------------------------------------
// Thresholds

TEST(Logger, ThresholdStartsAtZeroSoDebugLinesPrint) {
    // Nothing in the library sets it; EnableDebugMessages (1) lets the same
    // levels through as the initial 0.
    for (unsigned level : {1u, 2u, 4u, 8u, 16u}) EXPECT_FALSE(Logger::Instance().IsDisabled(level));
    // The capture is created only after the checks above, because its constructor calls
    // EnableDebugMessages itself.
    LogCapture capture;
    LogDebug("debug line");
    const auto lines = capture.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(BodyOf(lines[0]), "debug line\r\n");
}

TEST(Logger, ThresholdTable) {
    struct Case {
        void (Logger::*enable)();
        bool debug, info, warning, error;
    };
    const Case cases[] = {
        {&Logger::EnableDebugMessages, true, true, true, true},
        {&Logger::EnableInfoMessages, false, true, true, true},
        {&Logger::EnableWarningMessages, false, false, true, true},
        {&Logger::EnableErrorMessages, false, false, false, true},
    };
    LogCapture capture;
    for (const Case& c : cases) {
        (Logger::Instance().*c.enable)();
        EXPECT_EQ(Logger::Instance().IsDisabled(kLogDebug), !c.debug);
        EXPECT_EQ(Logger::Instance().IsDisabled(kLogInfo), !c.info);
        EXPECT_EQ(Logger::Instance().IsDisabled(kLogWarning), !c.warning);
        EXPECT_EQ(Logger::Instance().IsDisabled(kLogError), !c.error);
        // Level kLogSelf passes at every threshold in the table.
        EXPECT_FALSE(Logger::Instance().IsDisabled(kLogSelf));
        LogDebug("d");
        LogInfo("i");
        LogWarning("w");
        LogError("e");
        Logger::Instance().EnableDebugMessages();  // let the marker through
        std::vector<std::string> bodies;
        // BodyOf removes the heads, whose times and tags differ from line to line.
        for (const auto& line : capture.Drain()) bodies.push_back(BodyOf(line));
        std::vector<std::string> expected;
        if (c.debug) expected.push_back("d\r\n");
        if (c.info) expected.push_back("Info: i\r\n");
        if (c.warning) expected.push_back("Warning: w\r\n");
        if (c.error) expected.push_back("Error: e\r\n");
        EXPECT_EQ(bodies, expected);
    }
}

// After EnableErrorMessages warnings are dropped, errors printed, and the
// logger's own level-16 complaints still pass.
TEST(Logger, OwnComplaintsPassAnyThreshold) {
    LogCapture capture;
    Logger::Instance().EnableErrorMessages();
    // An unconvertible wide character makes vsnprintf fail (C locale).
    LogError("%ls", L"\u20ac");
    // The failed error produces no line of its own, only the complaint; this warning is below the
    // threshold, so two lines are expected.
    LogWarning("dropped");
    LogError("kept");
    Logger::Instance().EnableDebugMessages();
    const auto lines = capture.Drain();
    ASSERT_EQ(lines.size(), 2u);
    // The complaint has no head and no CRLF: 34 characters of text plus the counted zero give 35.
    EXPECT_EQ(lines[0], SelfText("Failed to serialize a log message."));
    EXPECT_EQ(lines[0].size(), 35u);
    EXPECT_EQ(BodyOf(lines[1]), "Error: kept\r\n");
}

TEST(Logger, LogBufferQueuesACopyUnlessBelowThreshold) {
    LogCapture capture;
    char text[] = "ready text";
    // Only the first 5 bytes are queued, and they go out raw, without head or CRLF, so the line is
    // "ready".
    Logger::Instance().LogBuffer(kLogInfo, text, 5);
    text[0] = 'X';  // the logger holds its own copy
    Logger::Instance().EnableWarningMessages();
    // Info is below the warning threshold and is dropped; the warning below passes.
    Logger::Instance().LogBuffer(kLogInfo, "dropped", 7);
    Logger::Instance().LogBuffer(kLogWarning, "kept", 4);
    Logger::Instance().EnableDebugMessages();
    const auto lines = capture.Drain();
    EXPECT_EQ(lines, (std::vector<std::string>{"ready", "kept"}));
}

TEST(Logger, EnqueueMessageTakesOwnership) {
    LogCapture capture;
    // No delete follows: once passed to EnqueueMessage, the message is owned by the logger.
    auto* message = new Logger::Message("owned", 5);
    Logger::Instance().EnqueueMessage(kLogInfo, message);
    Logger::Instance().EnableErrorMessages();
    Logger::Instance().EnqueueMessage(kLogInfo, new Logger::Message("below", 5));  // released unqueued
    Logger::Instance().EnableDebugMessages();
    EXPECT_EQ(capture.Drain(), (std::vector<std::string>{"owned"}));
}

// ---------------------------------------------------------------------------
// Buffer limits

TEST(Logger, TooLongTextIsCutToTheBufferAndPrecededByAWarning) {
    LogCapture capture;
    // 20000 bytes exceed the 16384-byte buffer of a default Message.
    const std::string longText(20000, 'x');
    LogDebug("%s", longText.c_str());
    const auto lines = capture.Drain();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], SelfText(kTruncation));
    // The warning line arrives before the cut line it is about.
    EXPECT_EQ(lines[0].size(), 84u);
    const std::string& line = lines[1];
    // The cut line fills the whole buffer, and its last two bytes are CRLF, so the text runs from
    // the end of the head to byte 16382.
    ASSERT_EQ(line.size(), 16384u);
    EXPECT_EQ(line[16382], '\r');
    EXPECT_EQ(line[16383], '\n');
    const size_t h = HeadOf(line).size();
    ASSERT_GT(h, 0u);
    EXPECT_EQ(line.substr(h, 16382 - h), std::string(16382 - h, 'x'));
}

// Around the limit: a text of 16384 - h - 2 bytes fits exactly; one byte
// more is cut and warned about.
TEST(Logger, TextAtTheLimitTable) {
    LogCapture capture;
    // The probe measures the head length h at run time rather than relying on the pattern's 33.
    LogDebug("probe");
    const auto probe = capture.Drain();
    ASSERT_EQ(probe.size(), 1u);
    const size_t h = HeadOf(probe[0]).size();
    ASSERT_GT(h, 0u);
    struct Case {
        size_t length;
        bool warned;
        size_t lineSize;
    };
    // With h = 33: 16348 bytes give 33 + 16348 + 2 = 16383, 16349 fill 16384 exactly, and 16350 or
    // more are cut to 16384 with a warning.
    const Case cases[] = {
        {16384 - h - 3, false, 16383},
        {16384 - h - 2, false, 16384},
        {16384 - h - 1, true, 16384},
        {16384 - h, true, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        LogDebug("%s", std::string(c.length, 'y').c_str());
        const auto lines = capture.Drain();
        ASSERT_EQ(lines.size(), c.warned ? 2u : 1u);
        if (c.warned) {
            EXPECT_EQ(lines[0], SelfText(kTruncation));
        }
        const std::string& line = lines.back();
        EXPECT_EQ(line.size(), c.lineSize);
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
    }
}

// ---------------------------------------------------------------------------
// Output function

// The default output prints with printf "%s" from the printing thread; the
// test polls the redirected standard output (the output function is chosen
// when a line is handed out, so it must stay installed until then).
TEST(Logger, DefaultOutputPrintsToStdoutUpToAZeroByte) {
    char path[] = "/tmp/ostrel_logger_stdout_XXXXXX";
    // The template's XXXXXX is replaced by mkstemp; unlinking right away makes the file vanish
    // when fd is closed.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    std::fflush(stdout);
    const int saved = dup(1);
    // stdout is flushed first so that earlier buffered output goes to the real standard output and
    // not into the file.
    dup2(fd, 1);

    Logger::Instance().EnableDebugMessages();
    Logger::Instance().Initialize({});  // the default output
    // Five raw bytes with a zero in the middle; printing with "%s" stops at the zero, so only "ab"
    // should appear, with no head and no line end.
    Logger::Instance().LogBuffer(kLogInfo, "ab\0cd", 5);
    LogInfo("plain %d", 7);

    std::string text;
    for (int i = 0; i < 1000; ++i) {
        // The logger's thread prints into stdout's buffer, which may not reach the file until
        // flushed.
        std::fflush(stdout);
        text.clear();
        char buf[256];
        ssize_t n;
        // pread reads from offset 0 without moving the file offset, which fd shares with fd 1
        // after dup2, so the printer's write position is left alone.
        for (off_t at = 0; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, static_cast<size_t>(n));
        // "ab" has no CRLF, so a trailing CRLF means the LogInfo line has arrived; otherwise
        // polling goes on for up to 1000 × 5 ms.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fflush(stdout);
    // The flush above pushes any remaining output into the file before standard output is
    // restored.
    dup2(saved, 1);
    close(saved);
    close(fd);

    ASSERT_GE(text.size(), 2u) << text;
    // The LogInfo line follows "ab" directly, with no separator between them.
    EXPECT_EQ(text.substr(0, 2), "ab");  // printing stopped at the zero byte
    const std::string rest = text.substr(2);
    EXPECT_FALSE(HeadOf(rest).empty()) << rest;
    EXPECT_EQ(BodyOf(rest), "Info: plain 7\r\n");
}

// ---------------------------------------------------------------------------
// Messages

TEST(LoggerMessage, DefaultBufferAndCopyAndShrink) {
    // A default-constructed Message owns a buffer of 16384 bytes.
    Logger::Message big;
    EXPECT_NE(big.m_pText, nullptr);
    EXPECT_EQ(big.m_nLength, 16384u);
    std::memcpy(big.m_pText, "hello", 5);
    // Shrink changes only the length; the first 5 bytes keep their content.
    big.Shrink(5);
    EXPECT_EQ(big.m_nLength, 5u);
    EXPECT_EQ(std::string(big.m_pText, 5), "hello");

    Logger::Message copy("abc", 3);
    EXPECT_EQ(copy.m_nLength, 3u);
    EXPECT_EQ(std::string(copy.m_pText, 3), "abc");
}

// ---------------------------------------------------------------------------
// Ends of the logger (each in its own child process: they end the
// process-wide logger for good). The child reports through its exit code.

namespace {

// The output lambda in the child reaches the static vector through this pointer.
std::vector<std::string>* gChildLines = nullptr;

[[noreturn]] void ChildExit(bool ok, const std::string& detail) {
    // EXPECT_EXIT below matches any stderr, so this detail only shows up in a failure's output;
    // the exit code decides the result.
    if (!ok) std::fprintf(stderr, "child failed: %s\n", detail.c_str());
    std::fflush(stderr);
    std::exit(ok ? 0 : 1);  // static destructors (the logger) run: exit must be clean
}

// Polls for up to 1000 × 5 ms and returns either way; callers check IsRunning themselves.
void WaitUntilStopped() {
    for (int i = 0; i < 1000 && Logger::Instance().IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

TEST(LoggerEnd, LineAfterShutdownIsDroppedWithoutLeaking) {
    // The "threadsafe" style re-runs the test binary for the child instead of only forking the
    // parent, whose logger thread is already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::vector<std::string> lines;
            gChildLines = &lines;
            std::mutex* lock = new std::mutex;  // outlives the logger thread
            Logger::Instance().Initialize([lock](const std::string& s) {
                // The logger thread writes under this lock, and the child reads the count under
                // the same lock.
                std::lock_guard<std::mutex> g(*lock);
                gChildLines->push_back(s);
            });
            Logger::Instance().Shutdown();
            const bool stopped = !Logger::Instance().IsRunning();
            LogError("after shutdown");  // dropped; its buffer is released (LSan checks at exit)
            Logger::Instance().LogBuffer(kLogSelf, "x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            Logger::Instance().Shutdown();  // a second Shutdown is harmless
            size_t n;
            {
                std::lock_guard<std::mutex> g(*lock);
                n = lines.size();
            }
            delete lock;
            ChildExit(stopped && n == 0, "stopped=" + std::to_string(stopped) + " lines=" + std::to_string(n));
        },
        testing::ExitedWithCode(0), "");
}

TEST(LoggerEnd, ThrowingOutputEndsThePrintingThreadOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StdoutCapture out;
            static std::atomic<int> calls{0};
            Logger::Instance().Initialize([](const std::string&) {
                // The static atomic lets this capture-free lambda count calls; one call shows that
                // "second" and "third" never reached the output.
                ++calls;
                // The child expects the printing thread to print the exception text to standard
                // output and then end.
                throw std::runtime_error("boom");
            });
            LogInfo("first");
            WaitUntilStopped();
            LogInfo("second");  // dropped
            LogError("third");  // dropped
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string text = out.Finish();
            ChildExit(text == "Unhandeled exception in Logger loop: boom" && calls == 1 &&
                          !Logger::Instance().IsRunning(),
                      "stdout=[" + text + "] calls=" + std::to_string(calls.load()));
        },
        testing::ExitedWithCode(0), "");
}

TEST(LoggerEnd, OutputThrowingAnythingElseEndsThePrintingThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exception that is not a std::exception is expected to produce a different fixed text on
    // standard output.
    EXPECT_EXIT(
        {
            StdoutCapture out;
            Logger::Instance().Initialize([](const std::string&) { throw 17; });
            LogInfo("first");
            WaitUntilStopped();
            const std::string text = out.Finish();
            ChildExit(text == "Unknown unhandeled exception in Logger loop." && !Logger::Instance().IsRunning(),
                      "stdout=[" + text + "]");
        },
        testing::ExitedWithCode(0), "");
}

// Lines still queued at Shutdown are not printed; shutting down while the
// output is busy ends cleanly.
TEST(LoggerEnd, ShutdownWithQueuedLinesEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // At 20 ms per output call, the 100 lines need at least 2 s, so Shutdown comes while lines are
    // still queued. printed < 100 shows that queued lines were dropped, and an unchanged count
    // after 50 ms shows that nothing was printed after Shutdown returned.
    EXPECT_EXIT(
        {
            static std::atomic<int> calls{0};
            Logger::Instance().Initialize([](const std::string&) {
                ++calls;
                // The sleep keeps the output busy, so Shutdown meets it in the middle of a call.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
            for (int i = 0; i < 100; ++i) LogDebug("%d", i);
            Logger::Instance().Shutdown();
            const int printed = calls.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ChildExit(printed < 100 && calls.load() == printed, "printed=" + std::to_string(printed));
        },
        testing::ExitedWithCode(0), "");
}
