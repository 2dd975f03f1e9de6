#pragma once
// The context's large blocks (the processing arena and the line-cache
// arena) and the other large blocks of a run.
//
// A block is reserved at set-up and backed by the kernel page by page as a
// run first writes it: a process holds what its runs write, not the whole
// processing memory setting (a small capture's conversion writes a small
// part of the default 8 GiB). So at set-up:
// - a setting larger than the machine's memory (RAM and swap together) is
//   refused with std::bad_alloc, before anything is allocated, rather than
//   failing in the middle of a run;
// - transparent huge pages are asked for on the block (harmless where the
//   kernel does not offer them): a warm run then pays far fewer address
//   translations, and a first write backs 2 MiB at a time;
// - no page is written: writing pages ahead of the run only moves its page
//   faults and keeps the pages the run never uses.
#include <cstdint>

namespace Nv::OstrelC {

// Bytes of RAM and swap together; 0 when the system does not tell.
uint64_t MachineMemoryBytes();

// Throws std::bad_alloc when `bytes` of blocks cannot be backed.
void CheckBackable(uint64_t bytes);

// Asks for huge pages on the whole pages of [data, data + size). A hint
// only: no page is written or dropped, the contents stay as they are.
void AdviseHugePages(unsigned char* data, uint64_t size);

// Blocks from the caller's allocator of at least this size get the huge-page
// hint: a general-purpose allocator maps such blocks on their own, while a
// smaller one may share its pages with other blocks.
constexpr uint64_t kLargeClientBlock = uint64_t(32) << 20;

// Asks for huge pages on a caller's block of at least kLargeClientBlock
// bytes before it is first written; smaller blocks are left alone. A hint
// only: the contents stay as they are.
void AdviseLargeBlock(unsigned char* data, uint64_t size);

}  // namespace Nv::OstrelC
