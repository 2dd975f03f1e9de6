// Making the context's large blocks ready at set-up (see IceContextMemory.h).
#include "C/Source/IceContextMemory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "runtime/ThreadPool.h"

namespace Nv::OstrelC {

namespace {

uint64_t PageSize()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? uint64_t(page) : 4096;
}

// One write per page: the kernel backs the page at its first write.
void TouchPages(unsigned char* begin, unsigned char* end, uint64_t page)
{
    for (volatile unsigned char* p = begin; p < end; p += page) *p = 0;
}

}  // namespace

uint64_t MachineMemoryBytes()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    return (uint64_t(info.totalram) + uint64_t(info.totalswap)) * unit;
}

void CheckBackable(uint64_t bytes)
{
    const uint64_t machine = MachineMemoryBytes();
    if (machine != 0 && bytes > machine) throw std::bad_alloc();
}

void PrepareBlock(unsigned char* data, uint64_t size, ThreadPool* pool)
{
    if (data == nullptr || size == 0) return;
    const uint64_t page = PageSize();
    // madvise takes whole pages: the part of the block they cover.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
#ifdef MADV_HUGEPAGE
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
#else
    (void)first;
    (void)last;
#endif
    if (pool == nullptr) return;

    const uint64_t workers = std::max(1u, pool->GetNumberOfThreads());
    // Bands of whole pages, so that no page is touched by two workers.
    const uint64_t pages = (size + page - 1) / page;
    const uint64_t bandPages = (pages + workers - 1) / workers;
    unsigned char* const end = data + size;
    for (uint64_t w = 0; w < workers; ++w) {
        const uint64_t from = std::min(pages, w * bandPages), to = std::min(pages, from + bandPages);
        if (from == to) break;
        unsigned char* begin = data + from * page;
        unsigned char* stop = std::min(end, data + to * page);
        pool->Setup([begin, stop, page] { TouchPages(begin, stop, page); });
    }
    pool->SynchRun();
}

void AdviseLargeBlock(unsigned char* data, uint64_t size)
{
    if (size >= kLargeClientBlock) PrepareBlock(data, size, nullptr);
}

}  // namespace Nv::OstrelC
