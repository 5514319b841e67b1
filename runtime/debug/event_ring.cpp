/*
 * Keeps the latest events in a ring indexed by a running sequence number and prints them as JSON.
 * Recording takes the next number, overwrites the slot at that number modulo the ring size and
 * stamps it with the current guest state. The readers derive the held range from the same counter,
 * so no separate head or fill count exists. Both dumps share one entry formatter and run from
 * oldest to newest.
 */
#include "runtime/debug/event_ring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_runtime.h"
#include "runtime/core/dispatch.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "platform/fileio.h"
#include "platform/pages.h"

// 65,536 entries (2.5 MiB) allocated on the first append so start-up stays
// small; an empty ring reads as all zero.
static EventRingEntry* s_ring = nullptr;
// Number of the next entry, not of the last one. Entry 65,536 lands in slot 0 again and replaces
// entry 0.
static uint64_t s_seq = 0;

static EventRingEntry* ring_storage() {
  if (__builtin_expect(s_ring == nullptr, 0)) {
    s_ring = static_cast<EventRingEntry*>(platform_pages_alloc(EVENT_RING_SIZE * sizeof(EventRingEntry)));
    if (!s_ring) std::abort();
  }
  return s_ring;
}

// The longest result is under 240 characters, well inside the 512 bytes both dumps allow for an
// entry.
static int format_entry(char* out, size_t size, const EventRingEntry& e) {
  return std::snprintf(out, size,
                       "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                       "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                       "\"detail\":%u,\"aux\":\"0x%08X\"}",
                       static_cast<unsigned long long>(e.seq), static_cast<unsigned long long>(e.cycle),
                       event_ring_kind_name(e.kind), event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat,
                       e.imask, static_cast<unsigned>(e.detail), e.aux);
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
  e.mode = ovl ? 2 : g_dirty_interp_active ? 3 : 1;
  // Only the low 8 bits are kept: a detail of 300 is stored as 44.
  e.detail = static_cast<uint8_t>(detail);
}

void event_ring_record(int kind, int detail) { event_ring_record_aux(kind, detail, 0); }

// Numbering restarts at 0, so sequence numbers fetched earlier no longer identify the same
// entries. The block stays allocated.
void event_ring_clear(void) {
  s_seq = 0;
  if (s_ring) std::memset(s_ring, 0, EVENT_RING_SIZE * sizeof(EventRingEntry));
}

uint64_t event_ring_total(void) { return s_seq; }

// The table follows the order of EventRingKind; a new kind needs a name here and a higher bound
// below.
const char* event_ring_kind_name(unsigned kind) {
  static const char* const names[] = {"NONE", "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                      "DMA_DONE", "MODE", "DMA_SCHED", "ENQ", "DEQ"};
  return kind <= 10 ? names[kind] : "NONE";
}

const char* event_ring_mode_name(unsigned mode) {
  static const char* const names[] = {"UNKNOWN", "STATIC", "NATIVE_OVERLAY", "INTERP"};
  return mode <= 3 ? names[mode] : "UNKNOWN";
}

int event_ring_dump_json(char* buf, int size, int n) {
  if (!buf || size <= 0) return 0;
  if (n <= 0) n = 256;
  const size_t cap = static_cast<size_t>(size);
  size_t pos = 0;
  // snprintf reports the full length even when it cuts, so pos is held at the terminating NUL: cap
  // 100, pos 90 and a result of 20 give 99.
  auto advance = [&](int written) {
    if (written > 0) pos += static_cast<size_t>(written) < cap - pos ? static_cast<size_t>(written) : cap - pos - 1;
  };
  const uint64_t total = s_seq;
  advance(std::snprintf(buf, cap, "{\"total\":%llu,\"events\":[", static_cast<unsigned long long>(total)));
  uint64_t first = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
  // Entries already overwritten are skipped: with total 70,000 and n 70,000, first moves from 0 to
  // 4,464.
  if (total - first > EVENT_RING_SIZE) first = total - EVENT_RING_SIZE;
  char entry[512];
  for (uint64_t s = first; s < total && s_ring; ++s) {
    // Compared as signed numbers because size - 600 may be negative, in which case no entry is
    // written. As the oldest go first, a small buffer loses the newest ones.
    if (static_cast<int64_t>(pos) >= static_cast<int64_t>(size) - 600) break;
    format_entry(entry, sizeof entry, s_ring[s % EVENT_RING_SIZE]);
    advance(std::snprintf(buf + pos, cap - pos, "%s%s", s == first ? "" : ",", entry));
  }
  advance(std::snprintf(buf + pos, cap - pos, "]}"));
  return static_cast<int>(pos);
}

int event_ring_dump_file(const char* path) {
  const uint64_t total = s_seq;
  const uint64_t count = total < EVENT_RING_SIZE ? total : EVENT_RING_SIZE;
  // Built whole in memory, then written through a temporary file: a failed
  // write keeps the old file.
  const size_t cap = static_cast<size_t>(count) * 512 + 8;
  // A full ring asks for about 32 MiB. With no entries the file is just "[]", and s_ring, possibly
  // still null, is not touched.
  char* text = static_cast<char*>(std::malloc(cap));
  if (!text) return -1;
  size_t len = 0;
  text[len++] = '[';
  for (uint64_t k = 0; k < count; ++k) {
    if (k) {
      text[len++] = ',';
      text[len++] = '\n';
    }
    const int n = format_entry(text + len, cap - len, s_ring[(total - count + k) % EVENT_RING_SIZE]);
    if (n > 0) len += static_cast<size_t>(n);
  }
  text[len++] = ']';
  text[len++] = '\n';
  // A report of ours: a link at its name is replaced, never followed.
  const bool ok =
      platform::write_file_atomic(path ? path : "event_ring.json", text, len, nullptr, platform::kWriteReplaceLink);
  std::free(text);
  return ok ? static_cast<int>(count) : -1;
}

int event_ring_get(uint64_t seq, EventRingEntry* out) {
  // Testing seq against s_seq first keeps the subtraction from wrapping. At s_seq 70,000 the held
  // entries are 4,464 to 69,999.
  if (!out || seq >= s_seq || s_seq - seq > EVENT_RING_SIZE || !s_ring) return 0;
  *out = s_ring[seq % EVENT_RING_SIZE];
  return 1;
}

}  // extern "C"
