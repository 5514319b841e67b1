#include "runtime/debug/event_ring.h"

#include <cstdlib>
#include <cstring>

#include "psx_runtime.h"
#include "runtime/core/dispatch.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "platform/pages.h"

// 65,536 entries (2.5 MiB) allocated on the first append so start-up stays
// small; an empty ring reads as all zero.
static EventRingEntry* s_ring = nullptr;
static uint64_t s_seq = 0;

static EventRingEntry* ring_storage() {
  if (__builtin_expect(s_ring == nullptr, 0)) {
    s_ring = static_cast<EventRingEntry*>(platform_pages_alloc(EVENT_RING_SIZE * sizeof(EventRingEntry)));
    if (!s_ring) std::abort();
  }
  return s_ring;
}

extern "C" {

void event_ring_record_aux(int kind, int detail, int aux) {
  EventRingEntry* ring = ring_storage();
  uint64_t s = s_seq++;
  EventRingEntry& e = ring[s % EVENT_RING_SIZE];
  uint32_t ovl = overlay_loader_get_inprogress();
  e.seq = s;
  e.cycle = psx_get_cycle_count();
  e.pc = g_debug_last_store_pc;
  e.func = g_debug_current_func_addr;
  e.ovl = ovl;
  e.istat = i_stat;
  e.imask = i_mask;
  e.aux = static_cast<uint32_t>(aux);
  e.kind = static_cast<uint16_t>(kind);
  // 1 compiled code, 2 a native overlay function, 3 the interpreter.
  e.mode = ovl ? 2 : dirty_ram_interp_is_active() ? 3 : 1;
  e.detail = static_cast<uint8_t>(detail);
}

void event_ring_record(int kind, int detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) {
  s_seq = 0;
  if (s_ring) std::memset(s_ring, 0, EVENT_RING_SIZE * sizeof(EventRingEntry));
}

uint64_t event_ring_total(void) { return s_seq; }

int event_ring_get(uint64_t seq, EventRingEntry* out) {
  if (!out || seq >= s_seq || s_seq - seq > EVENT_RING_SIZE || !s_ring) return 0;
  *out = s_ring[seq % EVENT_RING_SIZE];
  return 1;
}

}  // extern "C"
