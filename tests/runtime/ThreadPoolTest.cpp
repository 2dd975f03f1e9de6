// ThreadPool, ThreadPoolThread and the default worker count.
#include "runtime/ThreadPool.h"
#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

using ostrel_test::StdoutCapture;

namespace {

// Restores the process-wide default worker count at scope end.
class DefaultCountGuard {
public:
    DefaultCountGuard() : mSaved(ThreadPool::GetDefaultNumberOfThreads()) {}
    ~DefaultCountGuard() { ThreadPool::SetDefaultNumberOfThreads(mSaved); }

private:
    unsigned mSaved;
};

// Number of threads of this process (entries of /proc/self/task).
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The thread count a test compares its later counts with. The thread
// sanitizer starts a background thread of its own when the process creates
// its first thread, which may happen only inside the test. Under it the
// count is taken while a thread of ours runs (so the sanitizer's thread runs
// too), less that thread: the baseline holds the sanitizer's thread and the
// later counts stay exact.
int BaselineThreadCount() {
#if defined(__SANITIZE_THREAD__)
    std::atomic<bool> release{false};
    std::thread held([&release] {
        while (!release.load()) std::this_thread::yield();
    });
    const int count = ThreadCount() - 1;
    release = true;
    held.join();  // SettledThreadCount waits until it is no longer listed
    return count;
#else
    return ThreadCount();
#endif
}

// Polls the thread count until it equals expected (an exited thread may stay
// listed for a moment after its join returned); returns the last count.
int SettledThreadCount(int expected) {
    int n = ThreadCount();
    for (int i = 0; i < 200 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = ThreadCount();
    }
    return n;
}

// Removes the benign race notice from a captured text.
std::string WithoutSavedNotices(std::string text) {
    const std::string notice = "Saved a WaitForOneEvent in ThreadPool\n";
    for (size_t p; (p = text.find(notice)) != std::string::npos;) text.erase(p, notice.size());
    return text;
}

}  // namespace

TEST(ThreadPoolDefault, DefaultCountIsTheHardwareConcurrencyAtLoad) {
    EXPECT_EQ(ThreadPool::GetDefaultNumberOfThreads(), std::thread::hardware_concurrency());
}

// Worker count from the requested count and the default count, as a table.
TEST(ThreadPoolDefault, WorkerCountTable) {
    struct Case {
        unsigned requested, defaultCount, expected;
    };
    const Case cases[] = {
        {0, 0, 1},  // no default either: one worker
        {0, 3, 3},  // the default
        {2, 0, 2},  // an explicit count wins
        {1, 5, 1},
        {4, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "requested=" << c.requested << " default=" << c.defaultCount);
        DefaultCountGuard guard;
        ThreadPool::SetDefaultNumberOfThreads(c.defaultCount);
        StdoutCapture capture;
        {
            ThreadPool pool("Pool", c.requested);
            EXPECT_EQ(pool.GetNumberOfThreads(), c.expected);
        }
        EXPECT_EQ(capture.Finish(), "ThreadPool is using " + std::to_string(c.expected) + " threads\n");
    }
}

TEST(ThreadPoolDefault, SettingTheDefaultDoesNotChangeAnExistingPool) {
    DefaultCountGuard guard;
    ThreadPool::SetDefaultNumberOfThreads(2);
    StdoutCapture capture;
    ThreadPool pool("Pool", 0);
    ThreadPool::SetDefaultNumberOfThreads(7);
    EXPECT_EQ(pool.GetNumberOfThreads(), 2u);
}

TEST(ThreadPool, ConstructionStartsAndDestructionJoinsEveryWorker) {
    StdoutCapture capture;
    const int before = BaselineThreadCount();
    {
        ThreadPool pool("Pool", 3);
        EXPECT_EQ(SettledThreadCount(before + 3), before + 3);
    }
    EXPECT_EQ(SettledThreadCount(before), before);
}

TEST(ThreadPool, SynchRunWithEmptyListReturnsAtOnce) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 2);
    const auto start = std::chrono::steady_clock::now();
    pool.SynchRun();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(capture.Finish(), "ThreadPool is using 2 threads\n");
}

// Five jobs on two workers: each runs exactly once, not on the calling
// thread, and SynchRun returns only after the last has finished. Jobs are
// handed out in list order, so job i never has to wait for a job after it:
// each job waits (bounded) until every job before it has started, which
// succeeds only when the earlier jobs were handed out first. Which worker
// runs which job depends on which worker is idle when visited.
TEST(ThreadPool, FiveJobsOnTwoWorkersRunOnceInListOrder) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 2);
    constexpr int kJobs = 5;
    std::atomic<int> started{0}, finished{0};
    std::atomic<int> runs[kJobs];
    bool inOrder[kJobs];
    std::thread::id runner[kJobs];
    for (int i = 0; i < kJobs; ++i) {
        runs[i] = 0;
        inOrder[i] = false;
        pool.Setup([&, i] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (started.load() != i && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            inOrder[i] = started.load() == i;
            ++started;
            runner[i] = std::this_thread::get_id();
            ++runs[i];
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++finished;
        });
    }
    pool.SynchRun();
    EXPECT_EQ(finished.load(), kJobs);  // every job has ended when SynchRun returns
    std::set<std::thread::id> runners;
    for (int i = 0; i < kJobs; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << "job " << i;
        EXPECT_TRUE(inOrder[i]) << "job " << i << " started before an earlier job";
        EXPECT_NE(runner[i], std::this_thread::get_id());  // the caller only dispatches
        runners.insert(runner[i]);
    }
    EXPECT_LE(runners.size(), 2u);
    EXPECT_EQ(WithoutSavedNotices(capture.Finish()), "ThreadPool is using 2 threads\n");
}

// With one worker the start order is exactly the list order.
TEST(ThreadPool, OneWorkerRunsJobsInListOrder) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 1);
    std::vector<int> order;  // only the one worker writes it
    for (int i = 0; i < 6; ++i) pool.Setup([&order, i] { order.push_back(i); });
    pool.SynchRun();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// The usual batch: one job per worker over contiguous bands of
// ceil(n / threads) records; every record is written once.
TEST(ThreadPool, OneJobPerWorkerOverBandsCoversEveryRecord) {
    StdoutCapture capture;
    for (unsigned threads : {1u, 3u, 4u, 7u}) {
        ThreadPool pool("Pool", threads);
        const unsigned n = 1001;
        std::vector<int> data(n, 0);
        const unsigned count = pool.GetNumberOfThreads();
        const unsigned band = (n + count - 1) / count;
        for (unsigned t = 0; t < count; ++t) {
            const unsigned begin = std::min(n, t * band), end = std::min(n, begin + band);
            pool.Setup([&data, begin, end] {
                for (unsigned i = begin; i < end; ++i) data[i] += static_cast<int>(i);
            });
        }
        pool.SynchRun();
        for (unsigned i = 0; i < n; ++i) ASSERT_EQ(data[i], static_cast<int>(i)) << "threads " << threads;
    }
}

TEST(ThreadPool, WorkersAreReusedAcrossBatches) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 3);
    std::mutex lock;
    std::set<std::thread::id> ids;
    std::atomic<int> total{0};
    const int before = ThreadCount();
    for (int batch = 0; batch < 200; ++batch) {
        for (int j = 0; j < 5; ++j)
            pool.Setup([&] {
                std::lock_guard<std::mutex> g(lock);
                ids.insert(std::this_thread::get_id());
                ++total;
            });
        pool.SynchRun();
        ASSERT_EQ(total.load(), (batch + 1) * 5);
    }
    EXPECT_LE(ids.size(), 3u);
    EXPECT_EQ(SettledThreadCount(before), before);  // no thread created per batch
}

TEST(ThreadPool, BatchCanBeDrivenFromAnotherThread) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 2);
    std::atomic<int> ran{0};
    std::thread driver([&] {
        for (int i = 0; i < 4; ++i) pool.Setup([&] { ++ran; });
        pool.SynchRun();
    });
    driver.join();
    EXPECT_EQ(ran.load(), 4);
}

TEST(ThreadPool, BatchCutShortIsDroppedAndTheNextRunsOnlyItsOwnJobs) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 2);
    std::atomic<int> stale{0};
    std::atomic<int> fresh{0};
    // Three jobs queued, then the batch's building ends in an exception.
    try {
        for (int i = 0; i < 3; ++i) pool.Setup([&] { ++stale; });
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        ThreadPool::DiscardUnrunBatch();
    }
    pool.Setup([&] { ++fresh; });
    pool.SynchRun();
    EXPECT_EQ(stale.load(), 0);
    EXPECT_EQ(fresh.load(), 1);
    // With no batch being built, dropping changes nothing.
    ThreadPool::DiscardUnrunBatch();
    pool.Setup([&] { ++fresh; });
    pool.SynchRun();
    EXPECT_EQ(fresh.load(), 2);
}

TEST(ThreadPool, DroppingABatchLeavesAnotherThreadsBatchAlone) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 2);
    std::atomic<int> ran{0};
    for (int i = 0; i < 2; ++i) pool.Setup([&] { ++ran; });
    // Another thread that builds no batch drops nothing of this one.
    std::thread([] { ThreadPool::DiscardUnrunBatch(); }).join();
    pool.SynchRun();
    EXPECT_EQ(ran.load(), 2);
}

TEST(ThreadPool, RunWithIllegalIndexPrintsAndRunsNothing) {
    StdoutCapture capture;
    std::atomic<bool> ran{false};
    {
        ThreadPool pool("Pool", 2);
        pool.Run(2, [&] { ran = true; });
        pool.Run(7, [&] { ran = true; });
        pool.SynchRun();
    }
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(capture.Finish(),
              "ThreadPool is using 2 threads\n"
              "Illegal thread index: 2 > 2  - skip it\n"
              "Illegal thread index: 7 > 2  - skip it\n");
}

TEST(ThreadPool, RunOnBusyWorkerPrintsAndSkipsTheJob) {
    StdoutCapture capture;
    ThreadPool pool("Pool", 2);
    std::atomic<bool> release{false}, started{false}, secondRan{false};
    pool.Run(0, [&] {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.Run(0, [&] { secondRan = true; });
    release = true;
    pool.SynchRun();  // waits for the directly handed job too
    EXPECT_FALSE(secondRan.load());
    EXPECT_EQ(WithoutSavedNotices(capture.Finish()),
              "ThreadPool is using 2 threads\n"
              "Cannot setup function while thread is in use\n");
}

// Queued jobs that never ran are destroyed unrun with the pool.
TEST(ThreadPool, DestroyingPoolWithQueuedJobsDestroysThemUnrun) {
    StdoutCapture capture;
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    {
        ThreadPool pool("Pool", 2);
        for (int i = 0; i < 3; ++i) pool.Setup([token, &ran] { ++ran; });
        EXPECT_EQ(token.use_count(), 4);
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(token.use_count(), 1);
}

// A worker keeps its last job until the next hand-over replaces it; the pool's
// destruction releases it.
TEST(ThreadPool, WorkerKeepsLastJobUntilReplaced) {
    StdoutCapture capture;
    auto token = std::make_shared<int>(0);
    {
        ThreadPool pool("Pool", 1);
        pool.Setup([token] {});
        pool.SynchRun();
        EXPECT_EQ(token.use_count(), 2);  // still in the worker's slot
        pool.Setup([] {});
        pool.SynchRun();
        EXPECT_EQ(token.use_count(), 1);  // replaced and destroyed
    }
}

TEST(ThreadPool, StopEndsWorkersAndLaterBatchesRunNothing) {
    StdoutCapture capture;
    const int before = BaselineThreadCount();
    ThreadPool pool("Pool", 2);
    std::atomic<int> ran{0};
    pool.Setup([&] { ++ran; });
    pool.SynchRun();
    pool.Stop();
    EXPECT_EQ(SettledThreadCount(before), before);
    pool.Setup([&] { ++ran; });
    pool.SynchRun();  // returns; runs nothing
    EXPECT_EQ(ran.load(), 1);
    pool.Stop();  // a second Stop returns at once
}

// ---------------------------------------------------------------------------
// One worker on its own.

TEST(ThreadPoolThread, FreshWorkerIsIdleAndNotStarted) {
    boolEvent poolDone("DoneEvent", false);
    ThreadPoolThread worker("W0", 0, poolDone);
    EXPECT_EQ(worker.GetName(), "W0");
    EXPECT_EQ(worker.GetIndex(), 0u);
    EXPECT_TRUE(worker.IsDone());
    EXPECT_FALSE(worker.IsStarted());
    EXPECT_EQ(worker.GetDoneEvent()->GetName(), "W0Done");
}

TEST(ThreadPoolThread, SetupRunsTheJobAndSetsBothDoneEvents) {
    boolEvent poolDone("DoneEvent", false);
    ThreadPoolThread worker("W3", 3, poolDone);
    std::atomic<int> ran{0};
    worker.Setup([&] { ++ran; });
    poolDone.Wait(-1);  // set after the worker's own Done event
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(worker.IsDone());
    EXPECT_TRUE(worker.IsStarted());  // value of the last Start
    EXPECT_TRUE(poolDone.GetData());
    worker.Stop();
    worker.Stop();  // joined already: returns
}
