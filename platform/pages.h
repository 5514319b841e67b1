/* Zero-filled memory straight from the kernel, for the large diagnostic rings
 * and tables that are allocated on first use and live for the whole run.
 * Pages cost nothing until touched, and the leak checker does not scan them
 * (they hold values, never owning pointers). */
#ifndef PLATFORM_PAGES_H
#define PLATFORM_PAGES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when the memory cannot be had. */
void* platform_pages_alloc(size_t bytes);
void platform_pages_free(void* pages, size_t bytes);
/* Gives a block's pages back: it reads as zero again and costs nothing until
 * touched (the block itself stays mapped). */
void platform_pages_zero(void* pages, size_t bytes);

/* Like platform_pages_alloc for a block written end to end: aligned to the
 * huge-page size and asking the kernel for huge pages where it offers them
 * (far fewer faults and TLB misses). Freed by platform_pages_free. */
void* platform_pages_alloc_huge(size_t bytes);
/* Faults pages in for writing without changing what they hold, so that
 * their first write costs nothing; another thread may write them at the
 * same time. 0 when the kernel cannot (the pages then fault on first use). */
int platform_pages_populate(void* pages, size_t bytes);

#ifdef __cplusplus
}
#endif

#endif
