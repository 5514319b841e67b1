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

#ifdef __cplusplus
}
#endif

#endif
