// boolEvent. Time-outs are asserted loosely: a lower
// bound a little below the requested time and a generous upper bound.
#include "runtime/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

TEST(BoolEvent, ConstructionStoresNameAndValueUnsignalled) {
    for (bool initial : {false, true}) {
        boolEvent e("Name", initial);
        EXPECT_EQ(e.GetName(), "Name");
        EXPECT_EQ(e.GetData(), initial);
        EXPECT_FALSE(e.IsSignalled());
    }
}

TEST(BoolEvent, SetDataStoresValueAndSignalsWhateverTheValue) {
    for (bool value : {false, true}) {
        boolEvent e("e", !value);
        e.SetData(value);
        EXPECT_EQ(e.GetData(), value);
        EXPECT_TRUE(e.IsSignalled());
    }
}

// The time-out cases of Wait, as a table: time-out, whether SetData came
// before, expected result, whether the call returns at once, signal after.
TEST(BoolEvent, WaitTable) {
    struct Case {
        long ms;
        bool setBefore;
        bool result;
        bool immediate;
    };
    const Case cases[] = {
        {0, false, true, true},   // consumes nothing, waits not
        {0, true, true, true},    // consumes the signal
        {50, false, false, false},  // times out after about 50 ms
        {50, true, true, true},
        {-1, true, true, true},   // returns at once and consumes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ms=" << c.ms << " setBefore=" << c.setBefore);
        boolEvent e("e", false);
        if (c.setBefore) e.SetData(true);
        const auto start = Clock::now();
        EXPECT_EQ(e.Wait(c.ms), c.result);
        const long elapsed = ElapsedMs(start);
        if (c.immediate) {
            EXPECT_LT(elapsed, 1000);
        } else {
            EXPECT_GE(elapsed, 40);
            EXPECT_LT(elapsed, 5000);
        }
        EXPECT_FALSE(e.IsSignalled());  // every Wait leaves the event unsignalled
    }
}

TEST(BoolEvent, SecondInfiniteWaitBlocksUntilNextSetData) {
    boolEvent e("e", false);
    e.SetData(true);
    EXPECT_TRUE(e.Wait(-1));  // consumes the earlier signal

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        e.Wait(-1);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "the second Wait(-1) must block";
    e.SetData(true);
    waiter.join();
    EXPECT_TRUE(returned.load());
}

// SetData with false wakes a waiter just as SetData with true does, for both
// an unbounded and a timed wait.
TEST(BoolEvent, SetDataWithEitherValueWakesAWaiter) {
    for (bool value : {false, true}) {
        for (long ms : {-1L, 10000L}) {
            SCOPED_TRACE(testing::Message() << "value=" << value << " ms=" << ms);
            boolEvent e("e", !value);
            std::atomic<int> result{-1};
            const auto start = Clock::now();
            std::thread waiter([&] { result = e.Wait(ms) ? 1 : 0; });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            e.SetData(value);
            waiter.join();
            EXPECT_EQ(result.load(), 1);
            EXPECT_LT(ElapsedMs(start), 5000);
            EXPECT_EQ(e.GetData(), value);
        }
    }
}

TEST(NewNameText, AppendsSuffixToBase) {
    EXPECT_EQ(NewNameText("GenericThreadPool", "0"), "GenericThreadPool0");
    EXPECT_EQ(NewNameText("Worker1", "Start"), "Worker1Start");
    EXPECT_EQ(NewNameText("", ""), "");
}
