#pragma once
// The context's large blocks (the processing arena and the line-cache
// arena), made ready at set-up instead of during the first run.
//
// Fresh pages cost far more on their first touch than later (on virtual
// machines by an order of magnitude), and an arena the machine cannot back
// would otherwise fail in the middle of a run. So at set-up:
// - a block larger than the machine's memory (RAM and swap together) is
//   refused with std::bad_alloc, before anything is allocated;
// - transparent huge pages are asked for on the block (harmless where the
//   kernel does not offer them);
// - with a worker pool, every page is touched once, each worker its own band.
#include <cstdint>

class ThreadPool;

namespace Nv::OstrelC {

// Bytes of RAM and swap together; 0 when the system does not tell.
uint64_t MachineMemoryBytes();

// Throws std::bad_alloc when `bytes` of blocks cannot be backed.
void CheckBackable(uint64_t bytes);

// Asks for huge pages on [data, data + size) and, with a pool, touches
// every page once, in one band per worker. The contents are left
// unspecified (the arenas are written before they are read).
void PrepareBlock(unsigned char* data, uint64_t size, ThreadPool* pool);

// Blocks from the caller's allocator of at least this size get the huge-page
// hint: a general-purpose allocator maps such blocks on their own, while a
// smaller one may share its pages with other blocks.
constexpr uint64_t kLargeClientBlock = uint64_t(32) << 20;

// Asks for huge pages on a caller's block of at least kLargeClientBlock
// bytes before it is first written; smaller blocks are left alone. A hint
// only: the contents stay as they are.
void AdviseLargeBlock(unsigned char* data, uint64_t size);

}  // namespace Nv::OstrelC
