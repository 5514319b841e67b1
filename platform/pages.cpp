#include "platform/pages.h"

#include <sys/mman.h>

#include <cstring>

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
