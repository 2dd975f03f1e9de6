#pragma once
// The worker pool of the process and its building blocks.
//
// A caller queues a batch of jobs with ThreadPool::Setup and then calls
// ThreadPool::SynchRun, which hands the jobs to idle workers and returns only
// when the list is empty and every worker is idle again. The calling thread
// only dispatches and waits; it never runs a job. Callers split their work by
// GetNumberOfThreads(), as a rule one job per worker over contiguous bands of
// ceil(n / threads) rows, each job writing only its own band.
//
// Calling order: any number of Setup calls, then one SynchRun, on one thread
// (any thread; one batch at a time). Jobs must not throw: there is no channel
// for a job's result or failure and no way to cancel a handed-over job.
//
// The pool and its classes live outside any namespace, like the rest of the
// runtime. None of them is exported from the shared library.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Returns base followed by suffix (names of workers and events).
std::string NewNameText(std::string base, std::string suffix);

// A named, auto-resetting event that also carries a boolean value.
// Every SetData signals (whatever the value) and wakes all waiters; a Wait
// consumes the signal.
class boolEvent {
public:
    boolEvent(std::string name, bool initial);
    boolEvent(const boolEvent&) = delete;
    boolEvent& operator=(const boolEvent&) = delete;

    // Under the lock: value = v, signalled = true, notify all waiters.
    void SetData(bool value);

    // milliseconds < 0: wait until signalled; = 0: consume any signal without
    // waiting; > 0: wait at most that long, measured on a steady clock.
    // Clears the signal. Returns false only on a time-out without a signal.
    bool Wait(long milliseconds);

    // The event's value, read without the lock (atomic).
    bool GetData() const { return m_Value.load(); }
    // Whether a SetData is pending (not yet consumed by a Wait); takes the lock.
    bool IsSignalled();
    const std::string& GetName() const { return m_Name; }

private:
    std::string m_Name;
    std::condition_variable m_Condition;
    std::mutex m_Lock;
    std::atomic<bool> m_Value;
    bool m_Signalled = false;  // guarded by m_Lock
};

// A named thread whose body is the virtual Main. The subclass starts the
// thread (StartThread) once it is fully built, and joins it (JoinThread)
// before it is destroyed.
class OsThread {
public:
    explicit OsThread(std::string name);
    virtual ~OsThread();
    OsThread(const OsThread&) = delete;
    OsThread& operator=(const OsThread&) = delete;

    // The thread body; the base does nothing.
    virtual void Main();
    // The thread entry point: calls thread->Main().
    static void StaticMain(OsThread* thread);

    const std::string& GetName() const { return m_Name; }

protected:
    void StartThread();  // starts the thread on StaticMain(this)
    void JoinThread();   // joins the thread when joinable

    std::string m_Name;
    std::thread m_Thread;  // empty until StartThread
};

// One worker of the pool: an OsThread with a job slot and two events.
// Its thread starts at construction and waits on the Start event.
class ThreadPoolThread final : public OsThread {
public:
    ThreadPoolThread(std::string name, unsigned index, boolEvent& poolDone);
    ~ThreadPoolThread() override;  // stops and joins the worker

    unsigned GetIndex() const { return m_Index; }
    boolEvent* GetDoneEvent() { return &m_DoneEvent; }
    bool IsDone() const { return m_DoneEvent.GetData(); }      // true = idle
    bool IsStarted() const { return m_StartEvent.GetData(); }

    // Moves the job into the slot (destroying the previous one), then Execute.
    void Setup(std::function<void()> job);
    // Done event false, consume its pending signal, Start event true (wakes).
    void Execute();
    // Sets the stop flag, wakes the worker and joins it; a running job is
    // finished first. A second Stop returns at once.
    void Stop();
    void Main() override;

private:
    boolEvent m_StartEvent;  // name + "Start", initial false
    boolEvent m_DoneEvent;   // name + "Done", initial true; value = idle
    std::function<void()> m_Job;
    std::atomic<bool> m_Stop{false};
    unsigned m_Index;
    boolEvent& m_PoolEvent;  // the pool's Done event, set after every job
};

class ThreadPool {
public:
    // threads = 0 takes the default worker count; if that is 0 too, 1 worker.
    // Prints "ThreadPool is using %d threads\n".
    ThreadPool(std::string name, unsigned threads);
    // Stops, joins and destroys every worker, then destroys queued jobs unrun.
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Appends a job to the back of the list. Nothing runs until SynchRun.
    void Setup(std::function<void()> job);
    // Runs the queued batch; returns when the list is empty and all workers idle.
    void SynchRun();
    // Drops the jobs of the batch that the calling thread has been queueing
    // and not run. An exception (an allocation failing between two Setup
    // calls, or in one) can cut the building of a batch short: its jobs then
    // refer to state of the builder that is gone, and the next SynchRun would
    // run them. The exception boundaries that catch such an exception call
    // this before they answer.
    static void DiscardUnrunBatch();
    // Hands one job directly to worker index (prints and skips on a bad index
    // or a busy worker).
    void Run(unsigned index, std::function<void()> job);
    unsigned GetNumberOfThreads() const { return m_Count; }
    // Stops every worker; afterwards the pool runs no jobs.
    void Stop();

    // The process-wide default worker count, used by pools constructed with
    // 0 threads. Set at library load to std::thread::hardware_concurrency()
    // (which may be 0). The setter exists for tests and for the SDK setting;
    // it affects only pools constructed afterwards.
    static unsigned GetDefaultNumberOfThreads();
    static void SetDefaultNumberOfThreads(unsigned count);

private:
    std::list<std::function<void()>> m_Jobs;  // guarded by m_ListLock
    std::vector<std::unique_ptr<ThreadPoolThread>> m_Workers;
    unsigned m_Count = 0;
    std::mutex m_ListLock;
    boolEvent m_DoneEvent;  // "DoneEvent"; set by every worker after every job
};
