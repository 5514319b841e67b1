/*
 * Hands out private anonymous mappings and takes them back through mmap, munmap and madvise,
 * keeping no record of them. The caller must therefore keep a block's address and size and pass
 * both back to free it. Zeroing and populating act on a block that stays mapped.
 */
#include "platform/pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;

}  // namespace

extern "C" void* platform_pages_alloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

extern "C" void platform_pages_free(void* pages, size_t bytes) {
  if (pages && bytes) munmap(pages, bytes);
}

extern "C" void platform_pages_zero(void* pages, size_t bytes) {
  if (!pages || !bytes) return;
  // Private anonymous pages read as zero after MADV_DONTNEED.
  if (madvise(pages, bytes, MADV_DONTNEED) != 0) std::memset(pages, 0, bytes);
}

extern "C" void* platform_pages_alloc_huge(size_t bytes) {
  if (bytes < kHugePage) return platform_pages_alloc(bytes);
  // Map one huge page more and trim both ends to an aligned block.
  const size_t len = (bytes + kPage - 1) & ~(kPage - 1);
  void* p = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  // Example: a mapping that starts 0x1000 past a 2 MiB boundary moves up by 0x1FF000, which is cut
  // from the head, and 0x1000 is left to cut from the tail.
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t tail = aligned + len, end = start + len + kHugePage;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(block, len, MADV_HUGEPAGE);  // advice: refused where huge pages are off
#endif
  return block;
}

extern "C" int platform_pages_populate(void* pages, size_t bytes) {
  if (!pages || !bytes) return 1;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif
  // madvise wants a page-aligned start, so it is rounded down: pages 0x5010 with 0x20 bytes gives
  // start 0x5000 and length 0x30.
  const uintptr_t start = reinterpret_cast<uintptr_t>(pages) & ~uintptr_t(kPage - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(pages) + bytes;
  return madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
}
