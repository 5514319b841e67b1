/* The large zero-filled blocks behind the debug server's trace rings: made
 * once by server start-up and emptied by handing their pages back (a reset
 * never writes hundreds of MiB). An absent block (before start-up, or when
 * its memory could not be had) is what the commands report as "not
 * initialized". Emulation thread only. */
#ifndef PSX_DEBUG_TRACE_BLOCK_H
#define PSX_DEBUG_TRACE_BLOCK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TraceBlock {
  void* pages; /* NULL while absent */
  size_t bytes;
} TraceBlock;

/* Zero pages of the given size unless the block exists already. */
void trace_block_alloc(TraceBlock* block, size_t bytes);
int trace_block_present(const TraceBlock* block);
/* Fresh zero pages in place of the old ones; nothing when absent. */
void trace_block_reset(TraceBlock* block);

/* The dump of a ring nothing records into: error missing while the block
 * is absent, "oom" when a reply text of text_size bytes cannot be had, else
 * "{"id":id,"ok":true,<body>}". */
void trace_block_empty_dump(int id, const TraceBlock* block, const char* missing, size_t text_size,
                            const char* body);

/* Test-only: the page allocator (NULL puts platform_pages_alloc back). */
void trace_block_set_alloc_for_tests(void* (*alloc)(size_t bytes));

#ifdef __cplusplus
}
#endif

#endif
