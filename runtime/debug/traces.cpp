/*
 * Keeps a parity trace of guest thread events and a trace of device events in memory rings. Arming
 * allocates the rings, and notes are dropped until then. Configuring, arming, freezing and
 * resetting the parity trace all go through update_live, which publishes a live flag and a page
 * bitmap. Noted stores update the last writer of each watched word, and later records copy that
 * state. The running totals give both the next slot and the range of sequence numbers still held.
 */
#include "runtime/debug/traces.h"

#include <cstring>
#include <initializer_list>

#include "platform/pages.h"
#include "psx_runtime.h"
#include "runtime/core/host_hooks.h"

int g_parity_trace_live = 0;
// One bit per 4 KiB page: 16 words of 32 bits cover the 512 pages of 2 MiB.
uint32_t g_parity_watch_pages[16] = {};

namespace {

// Drops the segment bits, so that 0x80012340 and 0xA0012340 compare as the same word.
constexpr uint32_t kLow29 = 0x1FFFFFFFu;
constexpr uint32_t kCurrentTcbPointer = 0x108;

// The two rings are either both present or both null, so an armed trace can write to either
// without a check.
struct ParityState {
  int armed;
  uint8_t frozen;
  uint64_t seq;
  uint64_t read_seq;
  // 0 means no filter: every thread is recorded, with epc and state left at 0.
  uint32_t tcb;
  uint32_t trigger;
  uint32_t epc_offset;
  uint32_t state_offset;
  int watch_count;
  uint32_t watch[PARITY_WATCH_SLOTS];
  uint32_t watch29[PARITY_WATCH_SLOTS]; /* low 29 bits, for the store path */
  // The last store into each watched word: its pc, cycle and frame, and the thread last seen by
  // parity_trace_record.
  uint32_t wwpc[PARITY_WATCH_SLOTS];
  uint64_t wwcy[PARITY_WATCH_SLOTS];
  uint32_t wwf[PARITY_WATCH_SLOTS];
  uint32_t wwt[PARITY_WATCH_SLOTS];
  uint32_t last_tcb;
  ParityRecord* ring;
  ParityRecord* reads;
};

// The values are positional: 136 is the default epc_offset, and a field added before it would
// shift them.
ParityState s_parity{0, 0, 0, 0, 0, 0, 136, 0, 0, {}, {}, {}, {}, {}, {}, 0, nullptr, nullptr};

struct DeviceState {
  int armed;
  uint64_t seq;
  DeviceRecord* ring;
};

DeviceState s_device{0, 0, nullptr};

// What parity_host_frame and parity_host_cycle answer, without their calls.
inline uint32_t now_frame() { return static_cast<uint32_t>(s_frame_count); }
inline uint64_t now_cycle() { return psx_get_cycle_count(); }

constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kPageShift = 12;

// The pages of RAM offsets whose stores of up to 4 bytes can overlap a
// watched word: W - 3 to W + 3.
void update_live() {
  g_parity_trace_live = s_parity.armed && !s_parity.frozen;
  std::memset(g_parity_watch_pages, 0, sizeof g_parity_watch_pages);
  if (!g_parity_trace_live) return;
  for (int i = 0; i < s_parity.watch_count; ++i) {
    const uint32_t w = s_parity.watch29[i];
    if (!w) continue;
    // The two ends are enough, since a span of 7 bytes crosses at most one page boundary. For a
    // word at 0x1000 they are 0xFFD and 0x1003, which mark pages 0 and 1.
    for (const int64_t a : {int64_t{w} - 3, int64_t{w} + 3}) {
      if (a < 0 || a >= kRamBytes) continue;
      const uint32_t page = static_cast<uint32_t>(a) >> kPageShift;
      g_parity_watch_pages[page >> 5] |= 1u << (page & 31);
    }
  }
}

// Writer state of slot i copied into a record.
void copy_writer(ParityRecord* r, int i) {
  r->wwpc[i] = s_parity.wwpc[i];
  r->wwcy[i] = s_parity.wwcy[i];
  r->wwf[i] = s_parity.wwf[i];
  r->wwt[i] = s_parity.wwt[i];
}

// The part of a ring that holds records (only that was ever written).
template <typename R>
void clear_used(R* ring, uint64_t total, uint32_t capacity) {
  if (!ring) return;
  const uint64_t used = total < capacity ? total : capacity;
  std::memset(static_cast<void*>(ring), 0, static_cast<size_t>(used) * sizeof(R));
}

// Finds a record by sequence number, or null once it is overwritten. With capacity 8 and total 10,
// numbers 2 to 9 are held; 1 is 9 behind and gone. Testing seq against total first keeps the
// subtraction from wrapping.
template <typename R>
const R* held(const R* ring, uint64_t total, uint64_t seq, uint32_t capacity) {
  if (!ring || seq >= total || total - seq > capacity) return nullptr;
  return &ring[seq % capacity];
}

// Copies the newest records, oldest first. With total 10, capacity 8 and n 3 it takes numbers 7, 8
// and 9 from slots 7, 0 and 1.
template <typename R>
unsigned copy_last(const R* ring, uint64_t total, uint32_t capacity, R* out, unsigned n) {
  if (!ring || !out) return 0;
  uint64_t k = n;
  if (k > total) k = total;
  if (k > capacity) k = capacity;
  for (uint64_t i = 0; i < k; ++i) out[i] = ring[(total - k + i) % capacity];
  return static_cast<unsigned>(k);
}

}  // namespace

extern "C" {

// Replaces the filter, trigger and watch list. Writer state is dropped because a slot may now
// stand for another word; the main ring and the armed and frozen flags stay as they are.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_offset, uint32_t state_offset,
                         const uint32_t* watch, int count) {
  ParityState& p = s_parity;
  p.tcb = tcb;
  p.trigger = trigger;
  p.epc_offset = epc_offset;
  p.state_offset = state_offset;
  p.watch_count = count < 0 ? 0 : count > PARITY_WATCH_SLOTS ? PARITY_WATCH_SLOTS : count;
  for (int i = 0; i < PARITY_WATCH_SLOTS; ++i) {
    p.watch[i] = (watch && i < p.watch_count) ? watch[i] : 0;
    p.watch29[i] = p.watch[i] & kLow29;
    p.wwpc[i] = p.wwf[i] = p.wwt[i] = 0;
    p.wwcy[i] = 0;
  }
  p.read_seq = 0;
  update_live();
}

// Disarming keeps the rings, so their records can still be read. If either allocation fails, both
// pointers end up null, the trace stays disarmed and the next arming tries again.
void parity_trace_arm(int on) {
  ParityState& p = s_parity;
  if (on && !p.ring) {
    const size_t bytes = PARITY_TRACE_RECORDS * sizeof(ParityRecord);
    p.ring = static_cast<ParityRecord*>(platform_pages_alloc(bytes));
    p.reads = p.ring ? static_cast<ParityRecord*>(platform_pages_alloc(bytes)) : nullptr;
    if (!p.reads) {
      if (p.ring) platform_pages_free(p.ring, bytes);
      p.ring = nullptr;
    }
  }
  p.armed = on && p.ring;
  update_live();
}

int parity_trace_is_armed(void) { return s_parity.armed; }
int parity_trace_is_frozen(void) { return s_parity.frozen; }
uint64_t parity_trace_total(void) { return s_parity.seq; }
uint64_t parity_trace_reads_total(void) { return s_parity.read_seq; }

// Empties the trace and lifts a freeze but keeps the configuration and the armed flag, so an armed
// trace records again at once.
void parity_trace_reset(void) {
  ParityState& p = s_parity;
  // Must come before the totals are zeroed, since they tell how many slots to wipe.
  clear_used(p.ring, p.seq, PARITY_TRACE_RECORDS);
  clear_used(p.reads, p.read_seq, PARITY_TRACE_RECORDS);
  p.seq = p.read_seq = 0;
  p.frozen = 0;
  for (int i = 0; i < PARITY_WATCH_SLOTS; ++i) {
    p.wwpc[i] = p.wwf[i] = p.wwt[i] = 0;
    p.wwcy[i] = 0;
  }
  p.last_tcb = 0;
  update_live();
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, ParityReadFn read,
                         void* user) {
  ParityState& p = s_parity;
  if (!read || !p.armed || p.frozen) return;
  // Two steps: the guest word at 0x108 points to a word that holds the current thread's block.
  const uint32_t pointer = read(user, kCurrentTcbPointer);
  const uint32_t current = pointer ? read(user, pointer) : 0;
  // Stored ahead of the filter, so that later stores are credited to the thread that runs even
  // when its own events are not recorded.
  p.last_tcb = current;
  if (p.tcb && current != p.tcb) return;

  ParityRecord* r = &p.ring[p.seq % PARITY_TRACE_RECORDS];
  r->seq = p.seq;
  r->frame = now_frame();
  r->kind = static_cast<uint32_t>(kind);
  r->cycle = now_cycle();
  r->cur_tcb = current;
  r->pc = pc;
  r->ra = ra;
  r->sp = sp;
  r->epc = p.tcb ? read(user, p.tcb + p.epc_offset) : 0;
  r->state = p.tcb ? read(user, p.tcb + p.state_offset) : 0;
  r->target = target;
  for (int i = 0; i < PARITY_WATCH_SLOTS; ++i) {
    r->w[i] = (i < p.watch_count && p.watch[i]) ? read(user, p.watch[i]) : 0;
    copy_writer(r, i);
  }
  ++p.seq;
  // The check follows the write, so the triggering event is itself the last record. Its kind is
  // replaced, and nothing more is recorded until a reset.
  if (p.trigger && target == p.trigger) {
    r->kind = PARITY_KIND_TRIGGER;
    p.frozen = 1;
    update_live();
  }
}

void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc) {
  ParityState& p = s_parity;
  if (!p.armed || p.frozen) return;
  const uint32_t a = address & kLow29;
  const uint64_t end = uint64_t{a} + (size ? size : 1);
  uint64_t cycle = 0;
  bool have_cycle = false;
  for (int i = 0; i < p.watch_count; ++i) {
    const uint32_t w = p.watch29[i];
    // Any overlap counts. For a word at 0x1000, a 2-byte store at 0x1002 matches, while a 4-byte
    // store at 0xFFC ends just before it.
    if (!w || !(a < uint64_t{w} + 4 && w < end)) continue;
    // The cycle count is fetched on the first match only, so stores that miss skip the call and
    // all words hit by one store share a stamp.
    if (!have_cycle) {
      cycle = now_cycle();
      have_cycle = true;
    }
    p.wwpc[i] = pc;
    p.wwcy[i] = cycle;
    p.wwf[i] = now_frame();
    p.wwt[i] = p.last_tcb;
  }
}

// Records a load in the second ring. No size is passed, so the load is taken as 4 bytes wide, and
// the first matching slot ends the search: one load gives at most one record.
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc) {
  ParityState& p = s_parity;
  if (!p.armed || p.frozen) return;
  const uint32_t a = address & kLow29;
  for (int i = 0; i < p.watch_count; ++i) {
    const uint32_t w = p.watch29[i];
    if (!(uint64_t{a} < uint64_t{w} + 4 && uint64_t{w} < uint64_t{a} + 4)) continue;
    ParityRecord* r = &p.reads[p.read_seq % PARITY_TRACE_RECORDS];
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->seq = p.read_seq++;
    r->frame = now_frame();
    r->cycle = now_cycle();
    r->pc = pc;
    // The record type is shared with thread events: here epc carries the address as read, with its
    // segment bits, and target carries the value.
    r->epc = address;
    r->target = value;
    r->w[i] = value;
    copy_writer(r, i);
    return;
  }
}

const ParityRecord* parity_trace_at(uint64_t seq) {
  return held(s_parity.ring, s_parity.seq, seq, PARITY_TRACE_RECORDS);
}

unsigned parity_trace_get(ParityRecord* out, unsigned n) {
  return copy_last(s_parity.ring, s_parity.seq, PARITY_TRACE_RECORDS, out, n);
}

unsigned parity_trace_reads_get(ParityRecord* out, unsigned n) {
  return copy_last(s_parity.reads, s_parity.read_seq, PARITY_TRACE_RECORDS, out, n);
}

// The kind indexes the table directly, so the order of the names and the bound of 7 must follow
// the kind values.
const char* parity_kind_str(int kind) {
  static const char* const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind >= 0 && kind < 7 ? names[kind] : "?";
}

void device_trace_arm(int on) {
  DeviceState& d = s_device;
  if (on && !d.ring) {
    d.ring = static_cast<DeviceRecord*>(platform_pages_alloc(DEVICE_TRACE_RECORDS * sizeof(DeviceRecord)));
  }
  d.armed = on && d.ring;
}

int device_trace_is_armed(void) { return s_device.armed; }
uint64_t device_trace_total(void) { return s_device.seq; }

void device_trace_reset(void) {
  clear_used(s_device.ring, s_device.seq, DEVICE_TRACE_RECORDS);
  s_device.seq = 0;
}

void device_trace_note(int source, int detail) {
  DeviceState& d = s_device;
  if (!d.armed) return;
  // The mask equals the modulo used by the readers only while the capacity is a power of two.
  DeviceRecord* r = &d.ring[d.seq & (DEVICE_TRACE_RECORDS - 1)];
  r->seq = d.seq++;
  r->cycle = now_cycle();
  r->frame = now_frame();
  r->source = static_cast<uint32_t>(source);
  r->detail = static_cast<uint32_t>(detail);
}

const DeviceRecord* device_trace_at(uint64_t seq) {
  return held(s_device.ring, s_device.seq, seq, DEVICE_TRACE_RECORDS);
}

unsigned device_trace_get(DeviceRecord* out, unsigned n) {
  return copy_last(s_device.ring, s_device.seq, DEVICE_TRACE_RECORDS, out, n);
}

const char* device_source_str(int source) {
  static const char* const names[] = {"vblank", "gpu",  "cdrom", "dma",  "timer0", "timer1",
                                      "timer2", "sio0", "sio1",  "spu",  "pio"};
  return source >= 0 && source < 11 ? names[source] : "?";
}

}  // extern "C"
