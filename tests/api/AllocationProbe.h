#pragma once
// A replaced global operator new for the tests of what public calls give
// back to the caller's allocator: it notes every block that a
// std::allocator takes and gives back (with the size it gives back), can
// make one block size fail, and can call a hook when a block of one size is
// taken. It also counts the calls of one thread and can make the n-th of
// them fail, or bound the size of the blocks any thread may take. Included
// by one source file of a test program only (it defines the replacement
// operators).
#include <atomic>
#include <cstdlib>
#include <new>

namespace probe {

struct Record {
    void* block;
    std::size_t bytes;
};
constexpr int kRecords = 1 << 16; // a processing run takes many small blocks
// Plain: the hooks must not allocate themselves. Only the tracking thread
// (tracking is thread-local) writes the records.
thread_local bool tracking = false;
thread_local std::size_t failingSize = 0;
Record taken[kRecords];
int takenCount = 0;
Record given[kRecords];
int givenCount = 0;
// Called (once per block) when a block of hookSize bytes has been taken.
thread_local std::size_t hookSize = 0;
thread_local void (*hook)(void*) = nullptr;
thread_local void* hookContext = nullptr;

// Counting by call (thread-local like tracking): while counting, every
// operator new of the thread counts, and the call numbered failingCall (1
// the first; 0 none) throws std::bad_alloc instead of taking memory.
thread_local bool counting = false;
thread_local long calls = 0;
thread_local long failingCall = 0;
thread_local bool failed = false;

// Bounding by size (every thread: a run's workers take blocks too): while
// bounded, the largest block asked for is kept, and a block above the bound
// throws std::bad_alloc instead of being taken.
std::atomic<bool> bounded{false};
std::atomic<std::size_t> bound{0};
std::atomic<std::size_t> largest{0};

void StartBounded(std::size_t above)
{
    bound = above;
    largest = 0;
    bounded = true;
}

// The largest block asked for since StartBounded.
std::size_t StopBounded()
{
    bounded = false;
    return largest;
}

// Bounded while it lives, also when the call it watches throws.
class Bounded {
public:
    explicit Bounded(std::size_t above) { StartBounded(above); }
    ~Bounded() { StopBounded(); }
    Bounded(const Bounded&) = delete;
    Bounded& operator=(const Bounded&) = delete;

    // The largest block asked for so far.
    std::size_t Largest() const { return largest; }
};

void StartCounting(long failAt = 0)
{
    calls = 0;
    failingCall = failAt;
    failed = false;
    counting = true;
}

// The calls counted since StartCounting.
long StopCounting()
{
    counting = false;
    failingCall = 0;
    return calls;
}

void Start(std::size_t fail = 0)
{
    takenCount = givenCount = 0;
    failingSize = fail;
    tracking = true;
}

void Stop()
{
    tracking = false;
    failingSize = 0;
    hookSize = 0;
    hook = nullptr;
}

// Calls onTaken(context) whenever a block of bytes bytes is taken while
// tracking.
void OnTaken(std::size_t bytes, void (*onTaken)(void*), void* context)
{
    hookSize = bytes;
    hook = onTaken;
    hookContext = context;
}

// Blocks of exactly bytes bytes that were taken, and those given back with
// that size.
int Taken(std::size_t bytes)
{
    int n = 0;
    for (int i = 0; i < takenCount && i < kRecords; ++i)
        n += taken[i].bytes == bytes;
    return n;
}

// Blocks given back with exactly bytes bytes.
int GivenBack(std::size_t bytes)
{
    int n = 0;
    for (int i = 0; i < givenCount && i < kRecords; ++i)
        n += given[i].bytes == bytes;
    return n;
}

// Whether the blocks of bytes bytes went back as they were taken: as many
// given back with that size as were taken, each one a block that was taken.
// (Blocks are reused, so one address may come and go more than once.)
bool AllGivenBack(std::size_t bytes)
{
    for (int j = 0; j < givenCount && j < kRecords; ++j) {
        if (given[j].bytes != bytes)
            continue;
        bool known = false;
        for (int i = 0; i < takenCount && i < kRecords; ++i)
            known = known || (taken[i].block == given[j].block && taken[i].bytes == bytes);
        if (!known)
            return false;
    }
    return takenCount < kRecords && givenCount < kRecords && Taken(bytes) == GivenBack(bytes);
}

} // namespace probe

void* operator new(std::size_t bytes)
{
    if (probe::tracking && bytes == probe::failingSize)
        throw std::bad_alloc();
    if (probe::bounded.load(std::memory_order_relaxed)) {
        std::size_t seen = probe::largest.load(std::memory_order_relaxed);
        while (bytes > seen && !probe::largest.compare_exchange_weak(seen, bytes)) {
        }
        if (bytes > probe::bound.load(std::memory_order_relaxed))
            throw std::bad_alloc();
    }
    if (probe::counting && ++probe::calls == probe::failingCall) {
        probe::failed = true;
        throw std::bad_alloc();
    }
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    if (probe::tracking && probe::takenCount < probe::kRecords)
        probe::taken[probe::takenCount++] = {block, bytes};
    if (probe::tracking && probe::hook != nullptr && bytes == probe::hookSize)
        probe::hook(probe::hookContext);
    return block;
}

// Every other form takes and gives back through the same malloc and free,
// so that no pair mixes this program's forms with the runtime's.
void* operator new[](std::size_t bytes)
{
    return ::operator new(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept
{
    return ::operator new(bytes, tag);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t bytes) noexcept
{
    if (probe::tracking && block != nullptr && probe::givenCount < probe::kRecords)
        probe::given[probe::givenCount++] = {block, bytes};
    std::free(block);
}

