// CD-ROM diagnostics: the register trace, command and sector histories,
// timing records, read bursts, counters and the switches that arm extra logs.
#include "runtime/cdrom/cdrom_diag.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom_state.h"
#include "runtime/cdrom/iso_reader.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/recorder_pages.h"
#include "runtime/memory/memory.h"
#include "runtime/state/netplay.h"

// Captures what the CD-ROM controller does as numbered records, and hands them out through the
// query functions at the end. The recorders copy fields of g_cd at the moment of the call and
// stamp them with the current frame or cycle. A timing record is opened for a sector by
// cd_timing_open and completed by later marks, which find it again through three saved sequence
// numbers: the one just opened, the one whose interrupt is held back and the one whose interrupt
// was set. The statistics and the snapshot are then computed from these records, the counters and
// the live controller state.
uint64_t s_dataready_fires = 0;
uint64_t s_int1_pended = 0;
uint64_t s_int1_lost = 0;
uint64_t s_ring_starved = 0;
uint64_t s_ring_dropped = 0;
uint32_t g_cd_overwrite_count = 0;
uint8_t g_cd_overwrite_first_prev = 0, g_cd_overwrite_first_new = 0;
uint32_t g_cd_overwrite_first_frame = 0;
uint8_t g_cd_overwrite_last_prev = 0, g_cd_overwrite_last_new = 0;
uint32_t g_cd_overwrite_last_frame = 0;

namespace {

// A ring of zero pages taken on first use; a failed allocation is not
// retried and leaves the ring unrecorded.
template <class T, uint32_t N>
struct PagedRing {
  T* entries = nullptr;
  bool failed = false;
  // Records written since the last clear. The next one goes to slot seq % N, and the newest one
  // carries seq - 1.
  uint64_t seq = 0;
  RecorderAhead pages;

  // The first call allocates and later calls return the same block. The failed flag makes a
  // refused allocation cost one test per record from then on.
  T* get() {
    if (__builtin_expect(entries != nullptr, 1)) return entries;
    if (failed) return nullptr;
    entries = static_cast<T*>(recorder_pages_alloc(&pages, N, sizeof(T)));
    failed = entries == nullptr;
    return entries;
  }
  // The slot of the next record (its sequence taken), or null. The page
  // service is told where the writer is, so it faults the ring's pages in
  // ahead of it.
  T* claim() {
    T* r = get();
    if (!r) return nullptr;
    // Taking the number and advancing it are one step, so callers see seq already one past their
    // record. With N = 8192, sequence 8193 lands in slot 1, over the record numbered 1.
    const uint64_t i = seq++ % N;
    recorder_pages_note(&pages, i);
    return &r[i];
  }
  // The zeroed slot of the next record, or null.
  T* next() {
    T* e = claim();
    if (!e) return nullptr;
    // A reused slot still holds the record from one lap earlier, so fields the caller leaves
    // alone, such as unused parameter bytes, must be wiped here.
    std::memset(e, 0, sizeof *e);
    e->seq = seq - 1;
    return e;
  }
  // The memory and the failed flag are kept, so pointers already handed out by the queries stay
  // valid and a ring that could not be allocated stays off. Numbering starts again at 0.
  void clear() {
    if (entries) std::memset(entries, 0, sizeof(T) * N);
    seq = 0;
  }
};

// 65536 entries of 64 bytes make this ring 4 MiB, taken when the first register access is traced.
PagedRing<CdromTraceEntry, CDROM_TRACE_SIZE> s_trace;
PagedRing<CdromCommandHistoryEntry, CDROM_HISTORY_SIZE> s_commands;
PagedRing<CdromSectorHistoryEntry, CDROM_HISTORY_SIZE> s_sectors;

CdromTimingRecord s_cd_timing[CDROM_TIMING_RECORDS];
// Timing records ever opened. cdrom_timing_reset leaves it alone, so a sequence number identifies
// one record for the whole run.
uint64_t s_cd_timing_total = 0;
// Value of the total at the last reset; the statistics ignore records numbered below it.
uint64_t s_cd_timing_reset_seq = 0;
uint64_t s_cd_timing_reset_cycle = 0;
uint64_t s_cd_timing_stream_starts = 0;
// These three hold sequence numbers rather than pointers, so a record overwritten in the meantime
// is noticed by held_record instead of being marked by mistake. -1 means none.
int64_t s_cd_timing_pending_seq = -1;
int64_t s_cd_timing_irq_seq = -1;
int64_t s_cd_timing_open_seq = -1;
// Event counts and summed cycles, indexed by the CD_PROBE_ constants 0 to 4.
uint64_t s_probe_count[5];
uint64_t s_probe_cycles[5];

CdromBurst s_bursts[CDROM_BURSTS];
uint32_t s_burst_count = 0;

int s_dma_trace = -1;
int s_rb_cd_bisect = -1;

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// The sector slot the host side is reading. The mask keeps the index within slots 0 to 7.
inline const CdromSectorSlot& host_slot() { return g_cd.s_sector_ring[g_cd.s_ring_read & 7]; }

// Finds a timing record by number, or returns null if it is negative, not opened yet or already
// overwritten. With 5000 opened, number 904 is the oldest still held (5000 - 904 = 4096) and 903
// is gone.
CdromTimingRecord* held_record(int64_t seq) {
  if (seq < 0) return nullptr;
  const uint64_t s = static_cast<uint64_t>(seq);
  if (s >= s_cd_timing_total || s_cd_timing_total - s > CDROM_TIMING_RECORDS) return nullptr;
  CdromTimingRecord* r = &s_cd_timing[s % CDROM_TIMING_RECORDS];
  return r->seq == s ? r : nullptr;
}

}  // namespace

// ---- recorders ------------------------------------------------------------------

// Every field is written and the entry has no padding: no zeroing first.
static_assert(sizeof(CdromTraceEntry) == 64 && offsetof(CdromTraceEntry, read_delay) == 60, "trace entry layout");

// Stores one register access together with the controller state around it. The slot comes from
// claim, which does not zero it, so a field added to the entry must also be assigned here or it
// shows data from an earlier lap.
void trace_cdrom(char kind, uint32_t addr, uint32_t val, uint8_t w) {
  // Written in place: the entry is the ring's own, so no store to it can
  // change the controller's state, and the compiler is told so.
  CdromTraceEntry* __restrict e = s_trace.claim();
  if (!e) return;
  const CdromState& c = g_cd;
  const CdromSectorSlot& host = host_slot();
  e->seq = s_trace.seq - 1;
  e->addr = addr;
  e->val = val;
  e->func = g_debug_current_func_addr;
  e->pc = g_debug_last_store_pc;
  e->frame = frame_now();
  e->i_stat = i_stat;
  e->kind = kind;
  e->w = w;
  e->index = c.index_reg;
  e->stat = c.stat_reg;
  e->irq_enable = c.irq_enable;
  e->irq_flag = c.irq_flag;
  e->param = static_cast<uint8_t>(c.param_count);
  e->resp_read = static_cast<uint8_t>(c.response_read);
  e->resp_count = static_cast<uint8_t>(c.response_count);
  // Set while the host slot holds bytes that have not been read: a size of 2048 with pos at 2048
  // gives 0.
  e->sector_avail = static_cast<uint8_t>(host.size > 0 && host.pos < host.size);
  e->request = c.request_reg;
  e->mode = c.mode_reg;
  e->pending_cmd = c.pending.cmd;
  e->pending = static_cast<uint8_t>(c.pending.active);
  e->reading = static_cast<uint8_t>(c.reading);
  e->read_cmd = c.read_cmd;
  e->sector_pos = host.pos;
  e->sector_size = host.size;
  // The due cycle has meaning only while a command is pending, hence 0 otherwise.
  e->pending_delay = c.pending.active ? cd_remaining(c.pending.due) : 0;
  // A register read between events may find the drive not yet stepped to
  // now: its countdown as it stands at this cycle.
  int32_t behind = 0;
  // With read_delay at 1000 and 300 cycles since the last device sync, 700 is logged. Inside
  // device service the stored countdown is taken as it is.
  if (c.reading && !psx_in_device_service) behind = static_cast<int32_t>(psx_cycles_since_device_sync());
  e->read_delay = c.read_delay - behind;
}

// Logs one command with its parameters and the state at that moment. The slot arrives zeroed, so
// parameter bytes beyond count read as 0.
void record_command_history(char kind, uint8_t cmd, const uint8_t* params, int count) {
  CdromCommandHistoryEntry* e = s_commands.next();
  if (!e) return;
  const CdromState& c = g_cd;
  if (count < 0) count = 0;
  // The entry has room for 16 parameter bytes; the clamp keeps the copy below inside it.
  if (count > 16) count = 16;
  e->cycle = psx_cycle_count;
  e->frame = frame_now();
  e->func = g_debug_current_func_addr;
  e->pc = g_debug_last_store_pc;
  e->i_stat = i_stat;
  e->kind = kind;
  e->cmd = cmd;
  e->param_count = static_cast<uint8_t>(count);
  if (params && count > 0) std::memcpy(e->params, params, static_cast<size_t>(count));
  e->stat = c.stat_reg;
  e->request = c.request_reg;
  e->irq_enable = c.irq_enable;
  e->irq_flag = c.irq_flag;
  e->mode = c.mode_reg;
  e->seek_msf[0] = c.seek_min;
  e->seek_msf[1] = c.seek_sec;
  e->seek_msf[2] = c.seek_sect;
  e->read_msf[0] = static_cast<uint8_t>(c.read_min);
  e->read_msf[1] = static_cast<uint8_t>(c.read_sec);
  e->read_msf[2] = static_cast<uint8_t>(c.read_sect);
  e->read_cmd = c.read_cmd;
  e->reading = c.reading ? 1 : 0;
  e->pending_cmd = c.pending.cmd;
  e->pending = c.pending.active ? 1 : 0;
  e->queued_cmd = c.queued_cmd.cmd;
  e->queued = c.queued_cmd.active ? 1 : 0;
}

// Logs one sector and what became of it. The raw and XA fields are taken from the last_sector_
// fields of g_cd, so the caller has to update those first for them to describe this lba.
void cd_diag_sector_history(int32_t lba, int32_t size, uint8_t delivered, uint8_t xa_audio,
                            uint8_t skip_reason, const uint8_t* bytes) {
  CdromSectorHistoryEntry* e = s_sectors.next();
  if (!e) return;
  const CdromState& c = g_cd;
  e->lba = lba;
  e->size = size;
  e->frame = frame_now();
  e->mode = c.mode_reg;
  e->have_raw = c.last_sector_have_raw;
  e->raw_mode = c.last_sector_raw_mode;
  e->xa_file = c.last_sector_xa_file;
  e->xa_channel = c.last_sector_xa_channel;
  e->xa_submode = c.last_sector_xa_submode;
  e->xa_coding = c.last_sector_xa_coding;
  e->data_delivered = delivered;
  e->xa_audio_delivered = xa_audio;
  e->skip_reason = skip_reason;
  e->bytes_len = 128;
  // Copies 128 bytes whatever size says, so the caller must supply at least that many readable
  // bytes.
  std::memcpy(e->bytes, bytes, 128);
}

// Empties the three paged rings. Timing records, bursts, probes and the counters carry on across a
// controller init.
void cd_diag_clear_on_init(void) {
  s_trace.clear();
  s_commands.clear();
  s_sectors.clear();
}

// ---- timing records ----------------------------------------------------------------

void cd_timing_open(int32_t lba) {
  // Takes the slot of the oldest record once the array is full, and makes the new record the one
  // that the following marks apply to.
  CdromTimingRecord* r = &s_cd_timing[s_cd_timing_total % CDROM_TIMING_RECORDS];
  std::memset(r, 0, sizeof *r);
  r->seq = s_cd_timing_total;
  // A planned cycle of 0 means there was no plan. The current cycle stands in for it, so due
  // equals buffer and the sector counts as exact in the statistics.
  r->due = g_cd.s_cd_timing_next_due ? g_cd.s_cd_timing_next_due : psx_cycle_count;
  r->buffer = psx_cycle_count;
  r->frame = frame_now();
  r->lba = lba;
  // The old total becomes this record's number, and the total moves one past it.
  s_cd_timing_open_seq = static_cast<int64_t>(s_cd_timing_total++);
}

// Adds flags to the newest record without clearing earlier ones, and does nothing if no record has
// been opened.
void cd_timing_mark(uint8_t flags) {
  if (CdromTimingRecord* r = held_record(s_cd_timing_open_seq)) r->flags |= flags;
}

// For a sector whose interrupt is set at once. Saving its number as the interrupt's record lets
// cd_timing_on_intc complete it later.
void cd_timing_mark_armed_now(void) {
  CdromTimingRecord* r = held_record(s_cd_timing_open_seq);
  if (!r) return;
  r->flags |= CDROM_TIMING_DATA | CDROM_TIMING_IRQ_ARMED;
  r->irq_arm = psx_cycle_count;
  s_cd_timing_irq_seq = s_cd_timing_open_seq;
}

void cd_timing_mark_pended(void) {
  // Only one held sector is tracked, so a record still waiting here is displaced and marked lost.
  // This must happen before its number is replaced below.
  if (CdromTimingRecord* old = held_record(s_cd_timing_pending_seq)) old->flags |= CDROM_TIMING_LOST;
  cd_timing_mark(CDROM_TIMING_DATA | CDROM_TIMING_PENDED);
  s_cd_timing_pending_seq = s_cd_timing_open_seq;
}

// The held sector's interrupt is now set, so its record moves from pending to the interrupt's
// record. Its irq_arm is later than buffer by the time it waited.
void cd_timing_mark_pending_armed(void) {
  if (CdromTimingRecord* r = held_record(s_cd_timing_pending_seq)) {
    r->flags |= CDROM_TIMING_IRQ_ARMED;
    r->irq_arm = psx_cycle_count;
    s_cd_timing_irq_seq = s_cd_timing_pending_seq;
  }
  // Cleared even if the record has been overwritten, so the next held sector does not look for it.
  s_cd_timing_pending_seq = -1;
}

void cd_timing_on_intc(void) {
  CdromTimingRecord* r = held_record(s_cd_timing_irq_seq);
  // The first raise counts; later ones for the same record would otherwise overwrite intc and
  // inflate the exposure delay.
  if (!r || (r->flags & CDROM_TIMING_INTC_SEEN)) return;
  r->flags |= CDROM_TIMING_INTC_SEEN;
  r->intc = psx_cycle_count;
}

// Forgets the held sector without marking it lost.
void cd_timing_clear_pending(void) { s_cd_timing_pending_seq = -1; }

void cd_timing_count_stream_start(int32_t delay) {
  ++s_cd_timing_stream_starts;
  cd_probe(CD_PROBE_READ_START, delay);
}

// Adds one event to a probe. A negative duration still counts as an event but adds no cycles,
// which keeps the unsigned sum from wrapping. The index is used directly and must be one of the
// CD_PROBE_ constants.
void cd_probe(int which, int32_t cycles) {
  ++s_probe_count[which];
  s_probe_cycles[which] += static_cast<uint64_t>(cycles < 0 ? 0 : cycles);
}

// ---- bursts ---------------------------------------------------------------------------

void cd_burst_on_sector(void) {
  const uint32_t frame = frame_now();
  const uint64_t ms = platform_tick_ms();
  // The newest burst, or null before the first one.
  CdromBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % CDROM_BURSTS] : nullptr;
  // A gap of more than 30 frames starts a new burst: after a sector at frame 100, one at frame 130
  // extends it and one at 131 does not. The sum is 64-bit so it cannot wrap near the top of the
  // frame counter.
  if (!b || uint64_t{b->end_frame} + 30 < frame) {
    b = &s_bursts[s_burst_count % CDROM_BURSTS];
    *b = CdromBurst{};
    b->start_frame = frame;
    b->start_ms = ms;
    b->sectors = 1;
    ++s_burst_count;
  } else {
    ++b->sectors;
  }
  b->end_frame = frame;
  b->end_ms = ms;
  // Rate and divisor are rewritten for each sector, so a burst shows the settings in force at its
  // last one. -1 means no warm route is active, and the general per-frame limit is used.
  const int32_t route_rate = cd_warm_route_active() ? cd_warm_route_rate() : -1;
  b->rate = static_cast<uint32_t>(route_rate >= 0 ? route_rate : g_instant_max_per_frame);
  // While a warm route is active the divisor is stored as 0.
  b->divisor = static_cast<uint32_t>(cd_warm_route_active() ? 0 : g_disc_speed_divisor);
}

// Tells whether the newest burst could still be extended at this frame, using the same 30-frame
// window as cd_burst_on_sector.
int cd_burst_recent(uint32_t frame) {
  if (!s_burst_count) return 0;
  const CdromBurst& b = s_bursts[(s_burst_count - 1) % CDROM_BURSTS];
  return uint64_t{b.end_frame} + 30 >= frame ? 1 : 0;
}

// ---- switches and the bisect logs ------------------------------------------------------

int cd_dma_trace_on(void) { return psx_switch(&s_dma_trace, PSX_SW_FLAG, "PSX_CD_DMA_TRACE"); }

void cd_bisect_read_arm_log(void) {
  if (!psx_switch(&s_rb_cd_bisect, PSX_SW_FLAG, "PSX_RB_CD_BISECT")) return;
  const CdromState& c = g_cd;
  std::fprintf(stderr,
               "psxbrenmark: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
               "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
               static_cast<unsigned long long>(psx_cycle_count), interrupts_get_cycles_since_vblank(),
               c.read_delay, c.mode_reg, g_disc_speed_divisor, c.read_cmd, cd_read_lba(), c.read_min,
               c.read_sec, c.read_sect, c.irq_flag, static_cast<int>(cd_remaining(c.cdrom_irq_present_due)));
  std::fflush(stderr);
}

namespace {

// Comma-separated hex bytes, stopping once the text reaches 49 characters.
void hex_list(char* out, size_t cap, const uint8_t* bytes, int count) {
  // Both callers pass at most 16 bytes, which need 16 * 2 + 15 = 47 characters and fit their
  // 64-byte buffers with the terminator.
  size_t len = 0;
  out[0] = 0;
  for (int i = 0; i < count && len < 49; ++i) {
    int w = std::snprintf(out + len, cap - len, i ? ",%02x" : "%02x", bytes[i]);
    // snprintf returns the length it wanted, so a value that reaches the remaining space means the
    // text was cut. Stopping before len is advanced keeps the next offset inside the buffer.
    if (w < 0 || static_cast<size_t>(w) >= cap - len) break;
    len += static_cast<size_t>(w);
  }
}

}  // namespace

// Prints a command with its parameters, the current response and the drive state on one line, so
// that two logs can be compared. The netplay test comes first, so a disarmed log does no
// formatting.
extern "C" void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int count) {
  if (!psx_netplay_cd_bisect_active()) return;
  const CdromState& c = g_cd;
  if (count < 0) count = 0;
  if (count > 16) count = 16;
  char ptext[64], rtext[64];
  // Null params are formatted as an empty list, whatever count says.
  hex_list(ptext, sizeof ptext, params, params ? count : 0);
  hex_list(rtext, sizeof rtext, c.response_fifo, c.response_count < 0 ? 0 : (c.response_count > 16 ? 16 : c.response_count));
  int tracks = 0;
  // -1 in the log means that the command did not ask for a track start or came without a
  // parameter; 0 is used when no disc image is open.
  int32_t td_lba = -1;
  if (cmd == 0x13) {
    tracks = cd_disc_ready() ? iso_track_count(c.iso_handle) : 0;
  } else if (cmd == 0x14 && params && count > 0) {
    const uint8_t p = params[0];
    // The track number arrives in BCD: 0x12 becomes 10 * 1 + 2 = 12. Track 0 and 0xAA are answered
    // with the sector count, which is the end of the disc.
    const int bcd = 10 * (p >> 4) + (p & 15);
    td_lba = !c.iso_handle ? 0
             : (p == 0xAA || bcd == 0) ? static_cast<int32_t>(iso_sector_count(c.iso_handle))
                                       : static_cast<int32_t>(iso_track_start_lba(c.iso_handle, bcd));
  }
  std::fprintf(stderr,
               "psxbrenmark: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
               "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
               "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
               tag, psx_netplay_sim_tick(), static_cast<unsigned long long>(psx_cycle_count),
               interrupts_get_cycles_since_vblank(), cmd, count, ptext, c.stat_reg, c.response_count, rtext,
               c.irq_flag, c.mode_reg, static_cast<int>(c.reading), static_cast<int>(c.pending.active),
               static_cast<int>(c.pending.active ? cd_remaining(c.pending.due) : 0),
               c.pending.active ? c.pending.cmd : 0, c.seek_min, c.seek_sec, c.seek_sect, c.s_setloc_lba,
               c.read_min, c.read_sec, c.read_sect, tracks, td_lba, psx_netplay_is_resimulating() ? 1 : 0);
  std::fflush(stderr);
}

// ---- queries ---------------------------------------------------------------------------

extern "C" {

// Gives access to the live ring, not a copy: later accesses keep overwriting it. Reading entries
// directly rather than through get means that a query does not allocate the ring.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out) {
  if (out) *out = s_trace.entries;
  return s_trace.seq;
}
void cdrom_debug_clear_trace(void) { s_trace.clear(); }

uint64_t cdrom_debug_get_command_history(const CdromCommandHistoryEntry** out) {
  if (out) *out = s_commands.entries;
  return s_commands.seq;
}
void cdrom_debug_clear_command_history(void) { s_commands.clear(); }

uint64_t cdrom_debug_get_sector_history(const CdromSectorHistoryEntry** out) {
  if (out) *out = s_sectors.entries;
  return s_sectors.seq;
}
void cdrom_debug_clear_sector_history(void) { s_sectors.clear(); }

// Starts a new measuring period without erasing any records: the statistics begin at the current
// total, while older records can still be fetched by number.
void cdrom_timing_reset(void) {
  s_cd_timing_reset_seq = s_cd_timing_total;
  s_cd_timing_stream_starts = 0;
  s_cd_timing_reset_cycle = psx_cycle_count;
  std::memset(s_probe_count, 0, sizeof s_probe_count);
  std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
}

uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

int cdrom_timing_record(uint64_t seq, CdromTimingRecord* out) {
  // Numbers above INT64_MAX turn negative in the cast below, and held_record refuses those as
  // well.
  if (!out || seq == UINT64_MAX) return 0;
  const CdromTimingRecord* r = held_record(static_cast<int64_t>(seq));
  if (!r) return 0;
  *out = *r;
  return 1;
}

// Summarises the records opened since the last reset that are still held. It writes JSON members
// without the enclosing braces, which the caller must add. The result is snprintf's: a value of
// size or more means the text was cut.
int cdrom_timing_stats_json(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  typedef unsigned long long ull;
  const uint64_t records = s_cd_timing_total - s_cd_timing_reset_seq;
  // With 5000 records since the reset, 904 are reported as dropped and the newest 4096 are
  // examined.
  const uint64_t dropped = records >= CDROM_TIMING_RECORDS ? records - CDROM_TIMING_RECORDS : 0;
  const uint64_t window = records < CDROM_TIMING_RECORDS ? records : CDROM_TIMING_RECORDS;
  uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
  uint64_t armed = 0, arm_sum = 0, arm_max = 0, intc = 0, exp_sum = 0, exp_max = 0, over = 0;
  uint64_t pended = 0, lost = 0, dma = 0, min_due = UINT64_MAX, max_buffer = 0;
  for (uint64_t s = s_cd_timing_total - window; s < s_cd_timing_total; ++s) {
    const CdromTimingRecord* r = held_record(static_cast<int64_t>(s));
    // Sectors that were never marked as data are counted in records but in none of the figures
    // below.
    if (!r || !(r->flags & CDROM_TIMING_DATA)) continue;
    ++data;
    if (r->buffer == r->due) ++exact;
    else if (r->buffer < r->due) ++early;
    else ++late;
    // Early sectors fall in no bin, so the five bins add up to exact plus late.
    if (r->buffer >= r->due) {
      const uint64_t l = r->buffer - r->due;
      if (r->buffer > r->due) {
        late_sum += l;
        if (l > late_max) late_max = l;
      }
      // The bins are 0, 1 to 64, 65 to 1024, 1025 to 5000 and more than 5000 cycles late; 100
      // cycles late goes to bin 2.
      bins[l == 0 ? 0 : l <= 64 ? 1 : l <= 1024 ? 2 : l <= 5000 ? 3 : 4]++;
    }
    if (r->flags & CDROM_TIMING_IRQ_ARMED) {
      ++armed;
      const uint64_t d = r->irq_arm - r->buffer;
      arm_sum += d;
      if (d > arm_max) arm_max = d;
    }
    if (r->flags & CDROM_TIMING_INTC_SEEN) {
      ++intc;
      // Measured from the sector read, not from the setting of the interrupt, so time spent pended
      // is included.
      const uint64_t d = r->intc - r->buffer;
      exp_sum += d;
      if (d > exp_max) exp_max = d;
      // 451584 cycles is one sector at single speed: 33868800 CPU cycles per second divided by 75
      // sectors.
      if (d > 451584) ++over;
    }
    if (r->flags & CDROM_TIMING_PENDED) ++pended;
    if (r->flags & CDROM_TIMING_LOST) ++lost;
    if (r->flags & CDROM_TIMING_DMA) ++dma;
    if (r->due < min_due) min_due = r->due;
    if (r->buffer > max_buffer) max_buffer = r->buffer;
  }
  // From the earliest planned cycle to the latest read. The test on data matters because min_due
  // still holds UINT64_MAX when no record qualified.
  const uint64_t span = data && max_buffer > min_due ? max_buffer - min_due : 0;
  // Sum over all five probes since the reset.
  uint64_t latency = 0;
  for (uint64_t c : s_probe_cycles) latency += c;
  // The arguments must stay in the order of the keys. Each average is a whole-number division,
  // guarded so that an empty group prints 0.
  return std::snprintf(
      buffer, static_cast<size_t>(size),
      "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
      "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
      "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,"
      "\"arm_delay_max\":%llu,\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
      "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
      "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
      "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
      "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
      "\"latency_upper_cycles\":%llu",
      ull(s_cd_timing_stream_starts), ull(records), ull(dropped), ull(data), ull(exact), ull(early), ull(late),
      ull(late ? late_sum / late : 0), ull(late_max), ull(bins[0]), ull(bins[1]), ull(bins[2]), ull(bins[3]),
      ull(bins[4]), ull(armed), ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(intc),
      ull(intc ? exp_sum / intc : 0), ull(exp_max), ull(over), ull(pended), ull(lost), ull(dma), ull(span),
      ull(psx_cycle_count - s_cd_timing_reset_cycle), ull(s_probe_count[CD_PROBE_READ_START]),
      ull(s_probe_cycles[CD_PROBE_READ_START]), ull(s_probe_count[CD_PROBE_PAUSE]),
      ull(s_probe_cycles[CD_PROBE_PAUSE]), ull(s_probe_count[CD_PROBE_SEEK]), ull(s_probe_cycles[CD_PROBE_SEEK]),
      ull(s_probe_count[CD_PROBE_MOTOR]), ull(s_probe_cycles[CD_PROBE_MOTOR]), ull(s_probe_count[CD_PROBE_STOP]),
      ull(s_probe_cycles[CD_PROBE_STOP]), ull(latency));
}

// Copies as many bursts as were asked for, are held and exist, whichever is least.
int cdrom_get_bursts(CdromBurst* out, int n) {
  if (!out || n <= 0) return 0;
  uint32_t k = static_cast<uint32_t>(n);
  if (k > CDROM_BURSTS) k = CDROM_BURSTS;
  if (k > s_burst_count) k = s_burst_count;
  // After 130 bursts the newest is number 129, in slot 1, and it goes to out[0].
  for (uint32_t i = 0; i < k; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % CDROM_BURSTS];
  return static_cast<int>(k);
}

uint32_t cdrom_get_burst_total(void) { return s_burst_count; }
uint64_t cdrom_get_dataready_fires(void) { return s_dataready_fires; }

void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
  if (!out) return;
  // Fields that are not assigned below read as 0.
  std::memset(out, 0, sizeof *out);
  const CdromState& c = g_cd;
  const CdromSectorSlot& slot = host_slot();
  out->seq = s_trace.seq;
  out->index = c.index_reg;
  out->stat = c.stat_reg;
  out->request = c.request_reg;
  out->irq_enable = c.irq_enable;
  out->irq_flag = c.irq_flag;
  out->mode = c.mode_reg;
  out->seek_min = c.seek_min;
  out->seek_sec = c.seek_sec;
  out->seek_sect = c.seek_sect;
  out->pending_cmd = c.pending.cmd;
  out->queued_cmd = c.queued_cmd.cmd;
  out->queued = static_cast<uint8_t>(c.queued_cmd.active);
  out->queued_count = static_cast<uint8_t>(c.queued_cmd.count);
  out->has_disc = static_cast<uint32_t>(cd_disc_ready());
  out->param_count = c.param_count;
  out->response_read = c.response_read;
  out->response_count = c.response_count;
  out->sector_read_pos = slot.pos;
  out->sector_available = slot.size > 0 && slot.pos < slot.size;
  out->sector_size = slot.size;
  out->reading = c.reading;
  out->read_min = c.read_min;
  out->read_sec = c.read_sec;
  out->read_sect = c.read_sect;
  out->read_cmd = c.read_cmd;
  out->filter_file = c.filter_file;
  out->filter_channel = c.filter_channel;
  out->muted = c.cd_muted;
  // The countdown as stored, without the correction trace_cdrom makes for cycles since the last
  // device sync, so the two can differ at the same moment.
  out->read_delay = c.read_delay;
  out->irq_present_remaining = cd_remaining(c.cdrom_irq_present_due);
  out->pending_active = c.pending.active;
  out->pending_delay = c.pending.active ? cd_remaining(c.pending.due) : 0;
  out->pending_phase = c.pending.phase;
  out->speed_divisor = g_disc_speed_divisor;
  out->i_stat = i_stat;
  out->last_lba = c.last_sector_lba;
  out->last_size = c.last_sector_size;
  out->last_frame = c.last_sector_frame;
  out->last_mode = c.last_sector_mode;
  out->last_have_raw = c.last_sector_have_raw;
  out->int1_pended = s_int1_pended;
  out->int1_lost = s_int1_lost;
  out->ring_starved = s_ring_starved;
  out->ring_dropped = s_ring_dropped;
  out->accel_consumer_waits = s_accel_consumer_waits;
  out->accel_consumer_wait_cycles = s_accel_consumer_wait_cycles;
  out->int1_pending_now = c.pending_dataready;
}

// Copies part of the last sector and returns the number of bytes. The info block is filled even
// when nothing is copied, so a null dst serves to ask for it alone. Its first three fields
// describe the slot the host is reading, which need not be the sector the bytes come from.
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t max_len, uint8_t* dst, CdromLastSectorInfo* info) {
  const CdromState& c = g_cd;
  if (info) {
    std::memset(info, 0, sizeof *info);
    const CdromSectorSlot& slot = host_slot();
    info->available = slot.size > 0 && slot.pos < slot.size;
    info->read_pos = slot.pos;
    info->size = slot.size;
    info->last_lba = c.last_sector_lba;
    info->last_size = c.last_sector_size;
    info->last_frame = c.last_sector_frame;
    info->last_mode = c.last_sector_mode;
    info->last_have_raw = c.last_sector_have_raw;
  }
  // The size is tested for being positive before it is cast, since a negative one would become a
  // huge unsigned limit. Past this line offset is below the size, so the subtraction cannot wrap.
  if (!dst || c.last_sector_size <= 0 || offset >= static_cast<uint32_t>(c.last_sector_size)) return 0;
  uint32_t n = static_cast<uint32_t>(c.last_sector_size) - offset;
  // With a last sector of 2048 bytes, offset 2000 and max_len 100, 48 bytes are copied.
  if (max_len < n) n = max_len;
  std::memcpy(dst, c.last_sector_buffer + offset, n);
  return n;
}

}  // extern "C"
