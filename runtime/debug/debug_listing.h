/* Listings of a device ring, as the CD-ROM and DMA commands send them:
 * "{"id":%d,"ok":true,"total":%llu,"oldest":%llu,"entries":[", the entries
 * (while the text is below the stop mark), "],"emitted":%d}", one line.
 * C++ only; emulation thread only. */
#ifndef PSX_DEBUG_DEBUG_LISTING_H
#define PSX_DEBUG_DEBUG_LISTING_H

#include <cstddef>
#include <cstdint>

#include "runtime/debug/debug_text.h"

struct DebugListing {
  DebugText text;
  size_t stop;     /* no entry once the text is this long */
  uint64_t total;  /* records ever written */
  uint64_t oldest; /* the oldest held: total - capacity, or 0 */
  int emitted;

  bool room() const { return text.len < stop; }
  /* The separator before the next entry, counted as emitted. */
  const char* next() { return emitted++ ? "," : ""; }
};

/* A text of count x per_entry + 256 bytes with the stop mark count x
 * per_entry - stop_back, and the opening part; false after the "oom" error
 * reply when the text cannot be had. */
bool debug_listing_open(DebugListing* l, int id, int count, size_t per_entry, size_t stop_back, uint64_t total,
                        uint64_t capacity);
/* The closing part; sends the line. */
void debug_listing_send(DebugListing* l);
/* First sequence of the newest count held records: max(oldest, total - count). */
uint64_t debug_listing_window(const DebugListing* l, int count);

#endif
