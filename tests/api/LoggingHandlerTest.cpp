// The logging handler: set, replace and clear; only the trace call reaches
// it; formatting and the 254-character cut; the restricted levels; setting
// and clearing while other threads trace.
#include "Ostrel/Logging.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "C/Source/C_SdkManager.h"
#include "api/LoggingTrace.h"
#include "tests/support/QuietStdout.h"

using namespace Nv::Ostrel;
using Nv::OstrelC::nv_ostrel_trace;

namespace {

// One delivered message: the text, and the level as a plain int so tests can compare it with
// literal numbers, negative ones included.
struct Received {
    std::string text;
    int level;
};

// Collects what a handler receives.
struct Recorder {
    // Guards messages because SetAndClearWhileOtherThreadsTrace calls the handler from several
    // tracing threads at once.
    std::mutex lock;
    std::vector<Received> messages;

    // The returned handler keeps a pointer to this Recorder, so the Recorder must outlive every
    // trace that can reach that handler; each test replaces or clears it, and the fixture clears
    // it again in TearDown.
    SdkLoggingHandler Handler()
    {
        return [this](const char* text, LogMessageLevel level) {
            std::lock_guard<std::mutex> guard(lock);
            // The text is copied into a std::string here, so the recorded message no longer
            // depends on the buffer the pointer refers to once the call returns.
            messages.push_back({text, static_cast<int>(level)});
        };
    }
};

class LoggingHandler : public ::testing::Test {
protected:
    // Reset runs both before and after each test, so neither a leftover handler nor the level cap
    // carries over from another test, even one that failed partway.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        ClearSdkLoggingHandler();
        // Turns the level cap off; RestrictedLevelsCapAtFive is the only test that switches it on.
        Nv::OstrelC::EnablePG13(false);
    }
};

} // namespace

TEST_F(LoggingHandler, TraceWithoutHandlerGoesNowhere)
{
    // SetUp has cleared the handler, so this trace has nowhere to go and must return without
    // failing.
    EXPECT_NO_FATAL_FAILURE(nv_ostrel_trace(3, "nobody listens %d", 1));
}

TEST_F(LoggingHandler, ReceivesFormattedMessageAndLevel)
{
    Recorder r;
    SetSdkLoggingHandler(r.Handler());
    nv_ostrel_trace(4, "frame %d of %s: %.2f", 7, "capture", 1.5);
    nv_ostrel_trace(-1, "%s", "negative levels pass unchanged");
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.messages[0].text, "frame 7 of capture: 1.50");
    EXPECT_EQ(r.messages[0].level, 4);
    EXPECT_EQ(r.messages[1].text, "negative levels pass unchanged");
    EXPECT_EQ(r.messages[1].level, -1);
}

TEST_F(LoggingHandler, LongMessageArrivesAsItsFirst254Characters)
{
    Recorder r;
    SetSdkLoggingHandler(r.Handler());
    std::string longText;
    for (int i = 0; i < 300; ++i)
        longText += static_cast<char>('a' + i % 26);
    // Lengths on both sides of the cut: 253 and 254 arrive whole, while 255 and 300 arrive as
    // their first 254 characters, e.g. 300 characters of the repeating a to z pattern give just
    // the first 254 of them.
    for (std::size_t length : {253u, 254u, 255u, 300u}) {
        r.messages.clear();
        nv_ostrel_trace(1, "%s", longText.substr(0, length).c_str());
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].text, longText.substr(0, length < 254 ? length : 254)) << length;
    }
}

TEST_F(LoggingHandler, ReplacingDestroysTheOldHandlerAndClearingStopsDelivery)
{
    Recorder first, second;
    // The handler captures witness by value, so the use count shows whether the stored handler
    // still exists: 2 while it is set, 1 once it has been destroyed.
    auto witness = std::make_shared<int>(0);
    SetSdkLoggingHandler([&first, witness](const char* text, LogMessageLevel level) {
        first.messages.push_back({text, level});
    });
    EXPECT_EQ(witness.use_count(), 2);
    nv_ostrel_trace(1, "one");

    SetSdkLoggingHandler(second.Handler());
    EXPECT_EQ(witness.use_count(), 1); // the first handler is gone
    nv_ostrel_trace(2, "two");

    // After clearing, "three" reaches neither recorder, which the counts below check.
    ClearSdkLoggingHandler();
    nv_ostrel_trace(3, "three");

    ASSERT_EQ(first.messages.size(), 1u);
    EXPECT_EQ(first.messages[0].text, "one");
    ASSERT_EQ(second.messages.size(), 1u);
    EXPECT_EQ(second.messages[0].text, "two");
}

TEST_F(LoggingHandler, EmptyHandlerReceivesNothing)
{
    // Setting a handler that holds no callable must leave tracing working, with no exception from
    // the trace.
    SetSdkLoggingHandler(SdkLoggingHandler{});
    EXPECT_NO_THROW(nv_ostrel_trace(1, "into an empty handler"));
}

TEST_F(LoggingHandler, RestrictedLevelsCapAtFive)
{
    // Each case is the cap flag, the traced level and the level the handler must see: with the cap
    // on, 7 and 6 both arrive as 5 while 5, 3 and -2 pass through; with it off, 7 stays 7.
    struct Case {
        bool restricted;
        int level;
        int delivered;
    } cases[] = {
        {false, 7, 7}, {false, 3, 3}, {true, 7, 5}, {true, 6, 5}, {true, 5, 5}, {true, 3, 3}, {true, -2, -2},
    };
    Recorder r;
    SetSdkLoggingHandler(r.Handler());
    for (const Case& c : cases) {
        Nv::OstrelC::EnablePG13(c.restricted);
        r.messages.clear();
        nv_ostrel_trace(c.level, "x");
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].level, c.delivered) << c.restricted << " " << c.level;
    }
}

TEST_F(LoggingHandler, LibraryDiagnosticsDoNotReachTheHandler)
{
    Recorder r;
    SetSdkLoggingHandler(r.Handler());
    const uint64_t memory = Nv::OstrelC::Sdk::gMaxIceProcessingMemorySizeInBytes;
    {
        ostrel_test::QuietStdout quiet;
        Nv::OstrelC::SetProcessingMemoryUsage(memory); // prints a line on standard output
    }
    // The line the memory call prints must never reach the handler, so nothing is recorded.
    EXPECT_TRUE(r.messages.empty());
}

TEST_F(LoggingHandler, HandlerMayClearItselfWhileRunning)
{
    int calls = 0;
    SetSdkLoggingHandler([&calls](const char*, LogMessageLevel) {
        ++calls;
        // Clearing from inside the handler must return, or the test would hang; the second trace
        // then finds no handler, so calls stays at 1.
        ClearSdkLoggingHandler();
    });
    nv_ostrel_trace(1, "first");
    nv_ostrel_trace(1, "second");
    EXPECT_EQ(calls, 1);
}

TEST_F(LoggingHandler, SetAndClearWhileOtherThreadsTrace)
{
    // Every message that arrives is whole, and once the last handler is set
    // every later trace reaches it.
    constexpr int kThreads = 4;
    constexpr int kMessages = 2000;
    Recorder r;
    std::atomic<bool> stop{false};
    std::vector<std::thread> tracers;
    for (int t = 0; t < kThreads; ++t)
        tracers.emplace_back([t, &stop] {
            // Each thread traces with its own index as the level, so a recorded message's level
            // tells which thread's text it must start with.
            for (int i = 0; !stop.load(); ++i)
                nv_ostrel_trace(t, "thread %d message %d", t, i % kMessages);
        });
    // 200 rounds of set then clear race with the tracers; any number of messages may arrive, so
    // only their form is checked, not their count.
    for (int round = 0; round < 200; ++round) {
        SetSdkLoggingHandler(r.Handler());
        std::this_thread::yield();
        ClearSdkLoggingHandler();
    }
    // The tracers loop until stop is set, so it must be stored before the joins or they would
    // never return.
    stop.store(true);
    for (std::thread& t : tracers)
        t.join();
    for (const Received& m : r.messages) {
        // A text that does not start with the prefix for its level came out mixed or cut, e.g.
        // level 2 must read "thread 2 message ...".
        const std::string prefix = "thread " + std::to_string(m.level) + " message ";
        ASSERT_EQ(m.text.compare(0, prefix.size(), prefix), 0) << m.text;
    }

    Recorder last;
    SetSdkLoggingHandler(last.Handler());
    std::vector<std::thread> after;
    for (int t = 0; t < kThreads; ++t)
        after.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                nv_ostrel_trace(t, "after %d", i);
        });
    for (std::thread& t : after)
        t.join();
    // With the handler set before these threads start and never changed, every one of the 4 × 100
    // traces must arrive.
    EXPECT_EQ(last.messages.size(), static_cast<std::size_t>(kThreads * 100));
}
