/*
 * Keeps the records that debug commands read back: RAM reads of one armed frame, unknown
 * dispatches, BIOS calls, a cycle watch and a one-shot break on dispatch targets. The two rings
 * store a record at its sequence number modulo the ring size, so new records overwrite the oldest,
 * and a hash table beside each ring counts hits per distinct key. Arming a tool drops its earlier
 * results, except the break's hit total.
 */
#include "runtime/debug/debug_rings.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"

int g_ram_read_watch_active = 0;

namespace {

DebugRecEntry s_rec_buf[DEBUG_REC_CAPACITY];
uint32_t s_rec_count = 0;
uint32_t s_rec_overflow = 0;
int64_t s_rec_frame = -1;
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;

UnknownDispatchEntry s_unknown_ring[DEBUG_UNKNOWN_RING];
uint64_t s_unknown_seq = 0;
struct UnknownUnique {
  uint32_t phys;  // 0 = empty
  uint64_t count;
};
UnknownUnique s_unknown_unique[DEBUG_UNKNOWN_UNIQUE];
uint32_t s_unknown_unique_count = 0;

BiosCallEntry s_bioscall_ring[DEBUG_BIOSCALL_RING];
uint64_t s_bioscall_seq = 0;
struct BiosCallUnique {
  uint32_t table, index;
  uint64_t count;  // 0 = empty
};
BiosCallUnique s_bioscall_unique[DEBUG_BIOSCALL_UNIQUE];
uint32_t s_bioscall_unique_count = 0;

// Disarmed and empty; the last pair seen is all ones.
CycWatchState cyc_idle(uint32_t max_hits) {
  CycWatchState s{};
  s.max_hits = max_hits;
  s.last_addr = 0xFFFFFFFFu;
  s.last_cycle = ~0ull;
  return s;
}

CycWatchState s_cyc = cyc_idle(16);
DirtyBreakState s_dirty_break = {};

inline uint32_t frame32() { return static_cast<uint32_t>(s_frame_count); }

// Counts phys in the unique table: from its home slot forward, the slot
// holding it or else the first empty one (phys 0 counts in the first empty
// slot without taking it). The slot used, or -1 when all are taken.
int unknown_count(uint32_t phys) {
  uint32_t slot = (phys >> 2) % DEBUG_UNKNOWN_UNIQUE;
  for (uint32_t k = 0; k < DEBUG_UNKNOWN_UNIQUE; ++k, slot = (slot + 1) % DEBUG_UNKNOWN_UNIQUE) {
    UnknownUnique& u = s_unknown_unique[slot];
    // For phys 0 an empty slot already matches here, so phys 0 does not raise the unique count.
    if (u.phys == phys) {
      ++u.count;
      return static_cast<int>(slot);
    }
    if (u.phys == 0) {
      u = UnknownUnique{phys, 1};
      ++s_unknown_unique_count;
      return static_cast<int>(slot);
    }
  }
  return -1;
}

// Where each value counted since the last rebuild sits in the unique table
// (values never move and slots never empty): a rebuild finds them in one
// hash probe instead of a walk along a long run of taken slots.
struct UniqueIndexEntry {
  uint32_t phys;  // 0 = empty
  uint32_t slot;
};
constexpr uint32_t kUniqueIndexSize = 4096;  // four times the table: short probes
UniqueIndexEntry s_unique_index[kUniqueIndexSize];

UniqueIndexEntry* unique_index_find(uint32_t phys) {
  // The shift keeps the top 12 bits of the 32-bit product, which gives 0 to 4095. It must change
  // together with kUniqueIndexSize.
  uint32_t h = (phys * 2654435761u) >> 20;
  // The loop has no other end than a match or an empty entry. It finishes because a rebuild stores
  // at most DEBUG_UNKNOWN_UNIQUE entries, a quarter of the index.
  for (;; h = (h + 1) % kUniqueIndexSize) {
    UniqueIndexEntry& e = s_unique_index[h];
    if (e.phys == phys || e.phys == 0) return &e;
  }
}

}  // namespace

extern "C" {

const char* debug_rec_kind_name(unsigned kind) {
  static const char* const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
  return kind < 5 ? names[kind] : "?";
}

void debug_rec_arm_frame(int64_t frame) {
  s_rec_frame = frame < 0 ? -1 : frame;
  s_rec_count = 0;
  s_rec_overflow = 0;
}

int64_t debug_rec_frame(void) { return s_rec_frame; }
uint32_t debug_rec_count(void) { return s_rec_count; }
uint32_t debug_rec_overflow(void) { return s_rec_overflow; }
// Old entries stay in the buffer after arming, so the count decides which are valid; an index past
// it gives null.
const DebugRecEntry* debug_rec_entry(uint32_t index) {
  return index < s_rec_count ? &s_rec_buf[index] : nullptr;
}

// The range is half open and in RAM offsets. When hi is not above lo, no offset can match.
void debug_read_watch_set(uint32_t lo, uint32_t hi) {
  s_rwatch_lo = lo;
  s_rwatch_hi = hi;
  if (hi > lo) g_ram_read_watch_active = 1;
}

void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value) {
  if (ram_offset < s_rwatch_lo || ram_offset >= s_rwatch_hi) return;
  // Records need an armed frame equal to the current one. The negative test comes first because -1
  // would turn into a huge unsigned value in the cast.
  if (s_rec_frame < 0 || static_cast<uint64_t>(s_rec_frame) != s_frame_count) return;
  // A full buffer keeps the first reads of the frame and just counts the later ones.
  if (s_rec_count >= DEBUG_REC_CAPACITY) {
    ++s_rec_overflow;
    return;
  }
  // Kind 4 is the index of "ramr" in debug_rec_kind_name.
  s_rec_buf[s_rec_count++] = DebugRecEntry{4, ram_offset, value, 0, 0, psx_get_cycle_count()};
}

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
  const uint64_t seq = s_unknown_seq++;
  s_unknown_ring[seq % DEBUG_UNKNOWN_RING] = UnknownDispatchEntry{seq, addr, phys, ra, a0, a1, frame32()};
  unknown_count(phys);
}

UnknownDispatchEntry crash_trace_unknown_get(uint32_t index) {
  return s_unknown_ring[index % DEBUG_UNKNOWN_RING];
}
uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
uint32_t debug_unknown_unique_count(void) { return s_unknown_unique_count; }

uint64_t debug_unknown_unique_hits(uint32_t phys) {
  for (const UnknownUnique& u : s_unknown_unique) {
    if (u.phys == phys && u.count) return u.count;
  }
  return 0;
}

// Takes the entry with the highest count out of the ranking, so repeated calls list the table in
// falling order: counts 5, 9, 4 come out as 9, 5, 4. On a tie the lower slot comes first. The
// counts are used up; debug_unknown_unique_rebuild makes them again.
int debug_unknown_unique_take_top(uint32_t* phys, uint64_t* count) {
  UnknownUnique* top = nullptr;
  for (UnknownUnique& u : s_unknown_unique) {
    if (u.count && (!top || u.count > top->count)) top = &u;
  }
  if (!top) return 0;
  *phys = top->phys;
  *count = top->count;
  // phys stays in place, because an emptied slot would cut the probe runs that pass over it.
  top->count = 0;
  return 1;
}

// Counts again from the ring, so afterwards the table covers just the records the ring still
// holds. It replays them oldest first, because the order of arrival decides which slot a value
// gets and which values find the table full.
void debug_unknown_unique_rebuild(void) {
  std::memset(s_unknown_unique, 0, sizeof s_unknown_unique);
  std::memset(s_unique_index, 0, sizeof s_unique_index);
  s_unknown_unique_count = 0;
  const uint64_t n = s_unknown_seq < DEBUG_UNKNOWN_RING ? s_unknown_seq : DEBUG_UNKNOWN_RING;
  int zero_slot = -1;  // where phys 0 counts while that slot stays empty
  for (uint64_t seq = s_unknown_seq - n; seq < s_unknown_seq; ++seq) {
    const uint32_t phys = s_unknown_ring[seq % DEBUG_UNKNOWN_RING].phys;
    if (phys == 0) {
      if (zero_slot >= 0 && s_unknown_unique[zero_slot].phys == 0) {
        ++s_unknown_unique[zero_slot].count;
      } else {
        zero_slot = unknown_count(0);
      }
      continue;
    }
    // A known value is counted straight through its stored slot. A new one is added just while the
    // table has space, so the -1 that unknown_count returns for a full table cannot be stored as a
    // slot.
    UniqueIndexEntry* e = unique_index_find(phys);
    if (e->phys) {
      ++s_unknown_unique[e->slot].count;
    } else if (s_unknown_unique_count < DEBUG_UNKNOWN_UNIQUE) {
      *e = UniqueIndexEntry{phys, static_cast<uint32_t>(unknown_count(phys))};
    }
  }
}

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                         uint32_t a2, uint32_t a3, uint32_t ra) {
  const uint64_t seq = s_bioscall_seq++;
  s_bioscall_ring[seq % DEBUG_BIOSCALL_RING] =
      BiosCallEntry{seq, table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr, frame32(),
                    static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
  uint32_t slot = ((table >> 2) ^ (index * 433u)) % DEBUG_BIOSCALL_UNIQUE;
  for (uint32_t k = 0; k < DEBUG_BIOSCALL_UNIQUE; ++k, slot = (slot + 1) % DEBUG_BIOSCALL_UNIQUE) {
    // Emptiness is judged by the count and not by the key, since table 0 with index 0 is a
    // possible key. Counts here do not fall, so the first empty slot proves that the pair is new.
    // When all slots are taken, a new pair is kept in the ring alone.
    BiosCallUnique& u = s_bioscall_unique[slot];
    if (u.count == 0) {
      u = BiosCallUnique{table, index, 1};
      ++s_bioscall_unique_count;
      return;
    }
    if (u.table == table && u.index == index) {
      ++u.count;
      return;
    }
  }
}

BiosCallEntry debug_bioscall_get(uint32_t index) { return s_bioscall_ring[index % DEBUG_BIOSCALL_RING]; }
uint64_t debug_bioscall_seq(void) { return s_bioscall_seq; }
uint32_t debug_bioscall_unique_count(void) { return s_bioscall_unique_count; }

void debug_bioscall_unique_slot(uint32_t i, uint32_t* table, uint32_t* index, uint64_t* count) {
  const BiosCallUnique& u = s_bioscall_unique[i % DEBUG_BIOSCALL_UNIQUE];
  *table = u.table;
  *index = u.index;
  *count = u.count;
}

uint64_t debug_bioscall_unique_hits(uint32_t table, uint32_t index) {
  for (const BiosCallUnique& u : s_bioscall_unique) {
    if (u.count && u.table == table && u.index == index) return u.count;
  }
  return 0;
}

void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
  // A max_hits of 0 keeps the previous limit, and a larger one is cut to the ring size. This must
  // come before the reset below, which carries the limit over.
  if (max_hits) s_cyc.max_hits = max_hits < DEBUG_CYC_WATCH_RING ? max_hits : DEBUG_CYC_WATCH_RING;
  s_cyc = cyc_idle(s_cyc.max_hits);
  s_cyc.anchor_raw = anchor;
  // Dropping the top three bits makes the mirrored addresses 0x80010000 and 0xA0010000 the same
  // place, 0x10000.
  s_cyc.anchor_phys = anchor & 0x1FFFFFFFu;
  s_cyc.end_raw = end;
  s_cyc.end_phys = end & 0x1FFFFFFFu;
  s_cyc.armed = 1;
}

void debug_cyc_watch_clear(void) { s_cyc = cyc_idle(s_cyc.max_hits); }

const CycWatchState* debug_cyc_watch_state(void) { return &s_cyc; }

void debug_dirty_break_set(uint32_t lo, uint32_t hi) {
  // The hit total is saved across the reset, so it counts over several armings while the captured
  // registers start at zero.
  const uint64_t hits = s_dirty_break.hits;
  s_dirty_break = DirtyBreakState{};
  s_dirty_break.lo = lo;
  s_dirty_break.hi = hi;
  s_dirty_break.hits = hits;
  s_dirty_break.active = 1;
}

void debug_dirty_break_clear(void) { s_dirty_break.active = 0; }
const DirtyBreakState* debug_dirty_break_state(void) { return &s_dirty_break; }

// Runs two independent checks on a dispatch target. The cycle watch just records; the return value
// comes from the break alone and is 1 for the dispatch that hits it.
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* cpu) {
  if (s_cyc.armed) {
    const uint32_t p = target & 0x1FFFFFFFu;
    const uint64_t c = psx_get_cycle_count();
    // The same address at an unchanged cycle count is taken as one event, so a repeated call
    // cannot add a second hit.
    if (p != s_cyc.last_addr || c != s_cyc.last_cycle) {
      s_cyc.last_addr = p;
      s_cyc.last_cycle = c;
      // With an end address the watch measures elapsed cycles: anchor at 1000 and end at 1450
      // store 450. An anchor met again inside the region does not restart it. With an end of 0
      // each anchor pass stores the absolute cycle count.
      if (s_cyc.end_phys) {
        if (!s_cyc.in_region) {
          if (p == s_cyc.anchor_phys) {
            s_cyc.in_region = 1;
            s_cyc.region_start = c;
          }
        } else if (p == s_cyc.end_phys) {
          if (s_cyc.hits < DEBUG_CYC_WATCH_RING) {
            s_cyc.ring[s_cyc.hits] = CycWatchHit{s_cyc.hits, p, c - s_cyc.region_start};
          }
          ++s_cyc.hits;
          s_cyc.in_region = 0;
          if (s_cyc.hits >= s_cyc.max_hits) s_cyc.armed = 0;
        }
      } else if (p == s_cyc.anchor_phys) {
        if (s_cyc.hits < s_cyc.max_hits && s_cyc.hits < DEBUG_CYC_WATCH_RING) {
          s_cyc.ring[s_cyc.hits] = CycWatchHit{s_cyc.hits, p, c};
          ++s_cyc.hits;
        }
        if (s_cyc.hits >= s_cyc.max_hits) s_cyc.armed = 0;
      }
    }
  }
  // The target is compared unmasked, unlike in the cycle watch, so lo and hi must use the same
  // address form as the dispatcher.
  if (!s_dirty_break.active || target < s_dirty_break.lo || target >= s_dirty_break.hi) return 0;
  // The break disarms itself, so the captured registers stay as they were at this hit until it is
  // set again.
  s_dirty_break.active = 0;
  ++s_dirty_break.hits;
  s_dirty_break.target = target;
  const uint32_t* g = cpu ? cpu->gpr : nullptr;
  s_dirty_break.ra = g ? g[31] : 0;
  s_dirty_break.a0 = g ? g[4] : 0;
  s_dirty_break.a1 = g ? g[5] : 0;
  s_dirty_break.a2 = g ? g[6] : 0;
  s_dirty_break.a3 = g ? g[7] : 0;
  s_dirty_break.sp = g ? g[29] : 0;
  s_dirty_break.frame = s_frame_count;
  return 1;
}

int ce_profile_json(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  int n = std::snprintf(buf, static_cast<size_t>(size),
                        "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,"
                        "\"kb\":%u,\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},"
                        "\"frames\":[]}",
                        4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
  // snprintf returns the untruncated length; the result is cut to the characters really in buf,
  // without the terminator.
  return n < 0 ? 0 : n < size ? n : size - 1;
}

void debug_server_log_call_entry_fn(uint32_t pc) { g_psx_last_fn_entry = pc; }

}  // extern "C"
