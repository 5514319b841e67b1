/* Memory of the always-on recorders' rings (the GP0 packet ring, the
 * primitive census, the audio taps and events, the CD-ROM register trace and
 * histories). A ring is allocated zero-filled on first use, on huge pages
 * where the kernel offers them, and a service thread faults its pages in
 * ahead of the writer, so that the first write of a page costs the
 * emulation thread nothing. A writer reports its position through
 * recorder_pages_note (one compare per record; work every half chunk).
 *
 * PSX_BENCH_NO_RECORDERS (a flag) refuses every ring: nothing is recorded,
 * which measures what recording costs. */
#ifndef PSX_DEBUG_RECORDER_PAGES_H
#define PSX_DEBUG_RECORDER_PAGES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pages are faulted in up to this many bytes ahead of the writer (a huge
 * page), asked for every half of it. */
#define RECORDER_PAGES_CHUNK (2u << 20)

/* A writer's progress through its ring. */
typedef struct RecorderAhead {
  uint64_t next;  /* first element index that reports; UINT64_MAX = none left */
  uint64_t count; /* elements in the ring */
  uint32_t elem;  /* bytes per element */
  int slot;       /* the service thread's entry, -1 = none */
} RecorderAhead;

/* Zero-filled memory for count elements of elem bytes, its first chunk
 * already asked for; NULL under the bench switch or when the memory cannot
 * be had. */
void* recorder_pages_alloc(RecorderAhead* ahead, uint64_t count, uint32_t elem);
void recorder_pages_note_slow(RecorderAhead* ahead, uint64_t index);

/* The writer is about to write element index: from each half-chunk
 * boundary on, the chunk's worth of bytes after it is faulted in. */
static inline void recorder_pages_note(RecorderAhead* ahead, uint64_t index) {
  if (__builtin_expect(index >= ahead->next, 0)) recorder_pages_note_slow(ahead, index);
}

/* 1 under PSX_BENCH_NO_RECORDERS. */
int recorder_pages_off(void);

/* Test-only: waits until every page asked for is faulted in; 0 when the
 * service thread did not finish within a few seconds. */
int recorder_pages_settle_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
