#include "runtime/ThreadPool.h"

#include <chrono>
#include <cstdio>
#include <utility>

// ---------------------------------------------------------------------------
// Default worker count

namespace {

// The process-wide default worker count, the hardware concurrency taken when
// the library is loaded; a pool asked for 0 workers uses it. A function-local
// static so that a pool built during another library
// static's initialisation still sees the hardware concurrency.
std::atomic<unsigned>& gNumberOfThreads() {
    static std::atomic<unsigned> count{std::thread::hardware_concurrency()};
    return count;
}

// Set when the library is loaded.
[[maybe_unused]] const unsigned gDefaultCountAtLoad = gNumberOfThreads().load();

}  // namespace

unsigned ThreadPool::GetDefaultNumberOfThreads() { return gNumberOfThreads().load(); }

void ThreadPool::SetDefaultNumberOfThreads(unsigned count) { gNumberOfThreads().store(count); }

std::string NewNameText(std::string base, std::string suffix) { return base + suffix; }

// ---------------------------------------------------------------------------
// boolEvent

boolEvent::boolEvent(std::string name, bool initial) : m_Name(std::move(name)), m_Value(initial) {}

void boolEvent::SetData(bool value) {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Value.store(value);
        m_Signalled = true;
    }
    m_Condition.notify_all();
}

bool boolEvent::Wait(long milliseconds) {
    std::unique_lock<std::mutex> lock(m_Lock);
    if (milliseconds < 0) {
        m_Condition.wait(lock, [this] { return m_Signalled; });
        m_Signalled = false;
        return true;
    }
    if (milliseconds == 0) {
        m_Signalled = false;
        return true;
    }
    // A steady clock: a change of the wall clock neither stretches nor cuts
    // the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    const bool result = m_Condition.wait_until(lock, deadline, [this] { return m_Signalled; });
    m_Signalled = false;
    return result;
}

bool boolEvent::IsSignalled() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Signalled;
}

// ---------------------------------------------------------------------------
// OsThread

OsThread::OsThread(std::string name) : m_Name(std::move(name)) {}

// The owner has joined the thread before (ThreadPoolThread::Stop); a thread
// still joinable here is a programming error that std::thread reports.
OsThread::~OsThread() = default;

void OsThread::Main() {}

void OsThread::StaticMain(OsThread* thread) { thread->Main(); }

void OsThread::StartThread() { m_Thread = std::thread(&OsThread::StaticMain, this); }

void OsThread::JoinThread() {
    if (m_Thread.joinable()) m_Thread.join();
}

// ---------------------------------------------------------------------------
// ThreadPoolThread

ThreadPoolThread::ThreadPoolThread(std::string name, unsigned index, boolEvent& poolDone)
    : OsThread(name),
      m_StartEvent(NewNameText(name, "Start"), false),
      m_DoneEvent(NewNameText(name, "Done"), true),
      m_Index(index),
      m_PoolEvent(poolDone) {
    // Last: the worker runs Main at once and blocks on its Start event.
    StartThread();
}

ThreadPoolThread::~ThreadPoolThread() { Stop(); }

void ThreadPoolThread::Setup(std::function<void()> job) {
    m_Job = std::move(job);  // destroys the previous job
    Execute();
}

void ThreadPoolThread::Execute() {
    if (m_Stop.load()) {
        // A stopped worker runs nothing: it stays idle and the job stays in
        // its slot unrun, so a SynchRun after ThreadPool::Stop cannot hang.
        m_DoneEvent.SetData(true);
        return;
    }
    m_DoneEvent.SetData(false);
    m_DoneEvent.Wait(0);  // consume any pending signal
    m_StartEvent.SetData(true);
}

void ThreadPoolThread::Stop() {
    m_Stop.store(true);
    m_StartEvent.SetData(false);  // signals: wakes a waiting worker
    m_DoneEvent.SetData(true);
    JoinThread();
}

void ThreadPoolThread::Main() {
    if (m_Stop.load()) return;
    for (;;) {
        m_StartEvent.Wait(-1);
        // The Start event's lock orders the job slot written before SetData
        // against this read.
        if (!m_Stop.load() && m_Job) m_Job();
        m_DoneEvent.SetData(true);
        m_PoolEvent.SetData(true);
        if (m_Stop.load()) return;
    }
}

// ---------------------------------------------------------------------------
// ThreadPool

ThreadPool::ThreadPool(std::string name, unsigned threads) : m_DoneEvent("DoneEvent", false) {
    unsigned count = threads;
    if (count == 0) count = GetDefaultNumberOfThreads();
    if (count == 0) count = 1;
    m_Count = count;
    std::printf("ThreadPool is using %d threads\n", static_cast<int>(m_Count));
    m_Workers.reserve(m_Count);
    for (unsigned i = 0; i < m_Count; ++i) {
        m_Workers.push_back(
            std::make_unique<ThreadPoolThread>(NewNameText(name, std::to_string(i)), i, m_DoneEvent));
    }
}

namespace {
// The pool in which the calling thread has queued jobs since its last
// SynchRun there (null: none).
thread_local ThreadPool* tBatchPool = nullptr;
}  // namespace

ThreadPool::~ThreadPool() {
    if (tBatchPool == this) tBatchPool = nullptr;
    for (auto& worker : m_Workers) {
        worker->Stop();
        worker.reset();
    }
    m_Workers.clear();
    // Queued jobs that never ran are destroyed unrun with the list.
}

void ThreadPool::Setup(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(m_ListLock);
    tBatchPool = this;
    m_Jobs.push_back(std::move(job));
}

void ThreadPool::DiscardUnrunBatch() {
    ThreadPool* pool = tBatchPool;
    if (pool == nullptr) return;
    tBatchPool = nullptr;
    std::lock_guard<std::mutex> lock(pool->m_ListLock);
    pool->m_Jobs.clear();
}

void ThreadPool::Run(unsigned index, std::function<void()> job) {
    if (index >= m_Count) {
        std::printf("Illegal thread index: %u > %u  - skip it\n", index, m_Count);
        return;
    }
    ThreadPoolThread& worker = *m_Workers[index];
    if (!worker.IsDone()) {
        std::printf("Cannot setup function while thread is in use\n");
        return;
    }
    worker.GetDoneEvent()->SetData(false);
    worker.Setup(std::move(job));
}

void ThreadPool::SynchRun() {
    if (tBatchPool == this) tBatchPool = nullptr;
    if (m_Count == 0) return;
    bool active;
    do {
        active = false;
        for (unsigned i = 0; i < m_Count; ++i) {
            ThreadPoolThread& worker = *m_Workers[i];
            if (worker.IsDone()) {
                // Testing the list under the lock costs nothing and keeps the
                // hand-over race-free.
                std::lock_guard<std::mutex> lock(m_ListLock);
                if (m_Jobs.empty()) continue;
                Run(i, std::move(m_Jobs.front()));
                m_Jobs.pop_front();
                active = true;
            } else if (worker.IsDone()) {
                std::printf("Saved a WaitForOneEvent in ThreadPool\n");
                active = true;
            } else {
                worker.GetDoneEvent()->Wait(-1);
                active = true;
            }
        }
    } while (active);
}

void ThreadPool::Stop() {
    for (auto& worker : m_Workers) worker->Stop();
}
