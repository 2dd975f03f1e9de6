// Reserving the context's large blocks at set-up (see IceContextMemory.h).
#include "C/Source/IceContextMemory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <new>

namespace Nv::OstrelC {

namespace {

uint64_t PageSize()
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? uint64_t(page) : 4096;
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

void AdviseHugePages(unsigned char* data, uint64_t size)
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
}

void AdviseLargeBlock(unsigned char* data, uint64_t size)
{
    if (size >= kLargeClientBlock) AdviseHugePages(data, size);
}

}  // namespace Nv::OstrelC
