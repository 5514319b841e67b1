/*
 * Builds a ring listing as one JSON line: debug_listing_open allocates the text and writes the
 * head, the caller adds entries while room() holds, and debug_listing_send closes the array and
 * sends it.
 */
#include "runtime/debug/debug_listing.h"

#include "runtime/debug/debug_reply.h"

bool debug_listing_open(DebugListing* l, int id, int count, size_t per_entry, size_t stop_back, uint64_t total,
                        uint64_t capacity) {
  const size_t budget = static_cast<size_t>(count) * per_entry;
  if (!debug_text_open(&l->text, budget + 256)) {
    send_error(id, "oom");
    return false;
  }
  l->stop = budget - stop_back;
  l->total = total;
  l->oldest = total > capacity ? total - capacity : 0;
  l->emitted = 0;
  l->text.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
              static_cast<unsigned long long>(total), static_cast<unsigned long long>(l->oldest));
  return true;
}

void debug_listing_send(DebugListing* l) {
  l->text.add("],\"emitted\":%d}", l->emitted);
  debug_text_send(&l->text);
}

uint64_t debug_listing_window(const DebugListing* l, int count) {
  // With total 1000 and oldest 488, a count of 100 starts at 900, while a count of 600 starts at
  // 488.
  return l->total - l->oldest > static_cast<uint64_t>(count) ? l->total - static_cast<uint64_t>(count) : l->oldest;
}
