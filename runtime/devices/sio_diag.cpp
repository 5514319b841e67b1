// SIO diagnostics (byte, interrupt and card-transaction traces, the mask
// hand-off trace, counters, the card read summary and the card-data write
// watch), the present hold, and the RUK card unstick.
#include "runtime/devices/sio_diag.h"

#include <cstring>

#include "platform/pages.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/sio_state.h"
#include "runtime/memory/memory.h"

SioCounters g_sio_diag;
// Advances for each traced byte even when the ring has no storage, because
// sio_hold_present_for_card reads it as the sign of progress.
uint32_t sio_trace_seq = 0;
// Set when a transaction closes; cleared once the game's operation is over, it waits for nothing,
// or the pulses are used up.
uint8_t s_ruk_unstick_pending = 0;
extern "C" {
int g_card_data_watch_armed = 0;
}

namespace {

// The game's card words the unstick reads.
constexpr uint32_t kResultWord = 0x800A6C10u;
constexpr uint32_t kWaitWord = 0x800B4E30u;
constexpr uint32_t kDoneWord = 0x800B4E38u;
// Least distance in cycles between two pulses, so the guest gets time to handle one before the
// next.
constexpr uint64_t kPulseCooldown = 17640;
constexpr uint32_t kMaxPulses = 128;
// Number of I_MASK holds granted in a row before the game's own write gets through.
constexpr int32_t kMaskHolds = 32;
constexpr uint64_t kCardDeferCycles = 1128960;
constexpr uint64_t kPresentHoldCycles = 5644800;
constexpr uint32_t kSioBit = 1u << PSX_IRQ_SIO;

// Replaceable through sio_diag_set_alloc_for_tests. A ring asks only once, so a replacement has to
// be set before that ring's first use.
void* (*s_alloc)(size_t) = platform_pages_alloc;

// A ring's storage: allocated on first use; a failed allocation turns the
// ring off for good.
template <class T>
struct Ring {
  T* buf = nullptr;
  int8_t state = 0;  // 0 untried, 1 live, -1 off
  // Null means the ring is off, and the feeds then skip the entry but still advance their sequence
  // numbers. The capacity counts on the first call only, and must be a power of two because the
  // feeds wrap their index with capacity - 1.
  T* get(size_t capacity) {
    if (__builtin_expect(state == 0, 0)) {
      buf = static_cast<T*>(s_alloc(capacity * sizeof(T)));
      state = buf ? 1 : -1;
    }
    return buf;
  }
};

Ring<SioTraceEntry> s_trace;
uint32_t sio_trace_idx = 0;

Ring<SioIrqTraceEntry> s_irq;
uint32_t sio_irq_idx = 0;
uint32_t sio_irq_seq = 0;

Ring<SioCardTxn> s_txn;
uint32_t sio_txn_idx = 0;
uint32_t sio_txn_seq = 0;
// The open transaction is built here and copied to the ring at its close, so torn_read_check works
// even when the ring has no storage.
SioCardTxn sio_txn_cur;
int sio_txn_open_flag = 0;

SioCardHandoff s_card_handoff[SIO_HANDOFF_CAP];
uint32_t s_card_handoff_idx = 0;
uint32_t s_card_handoff_count = 0;
// Gate of the hand-off trace. A selected 0x81 or a torn read sets it, and it stays set until
// sio_diag_reset_machine.
int s_card_handoff_armed = 0;

// Each call of sio_arm_audit adds one to seen and one to exactly one of the other three counters,
// so seen = armed + no_ack + ack_without_irq_en. The remaining fields describe the latest call.
struct ArmAudit {
  uint32_t seen, armed, no_ack, ack_without_irq_en;
  uint16_t ctrl, stat_before, stat_after;
  uint32_t countdown;
};
ArmAudit s_audit[3];  // card, pad, none

CardReadSummaryEntry s_summary[CARD_READ_SUMMARY_CAP];
// Stops at the capacity, while s_summary_seq goes on counting the reads that were not stored.
uint32_t s_summary_count = 0;
uint64_t s_summary_seq = 0;

Ring<CardDataWriteEntry> s_watch_ring;
uint32_t s_watch_head = 0;
uint64_t s_watch_seq = 0;
struct {
  uint8_t byte;
  uint16_t card_state;
  uint8_t data_index;
  uint8_t port;
} s_watch;

int s_ruk_unstick_env = -1;
uint64_t s_ruk_unstick_cool_cyc = 0;
uint32_t s_ruk_torn_pulses = 0;
// -1 means no run of holds has begun; 32 down to 0 is what remains of the current run.
int32_t s_hold_left = -1;
uint64_t s_card_ct_defer_until_cyc = 0;

uint32_t s_hold_seq = 0;
uint64_t s_hold_progress_cyc = 0;
uint8_t s_hold_armed = 0;

inline bool unstick_on() {
  return psx_switch(&s_ruk_unstick_env, PSX_SW_OFF_ONLY_ZERO, "PSX_RUK_CARD_UNSTICK") != 0;
}

// The mask turns a guest address into an aligned offset within 2 MB of RAM: 0x800B4E30 becomes
// 0x0B4E30.
inline uint32_t guest_word(uint32_t address) {
  uint32_t w;
  std::memcpy(&w, g_psx_ram + (address & 0x1FFFFCu), 4);
  return w;
}

inline uint8_t guest_7514() { return g_psx_ram[0x7514]; }

// The game's card operation is still running: result not negative, done 0.
inline bool card_op_running() {
  return int32_t(guest_word(kResultWord)) >= 0 && guest_word(kDoneWord) == 0;
}

// Line 7 delivered again: mask bit 7 on, I_STAT bit 7 raised afresh.
void reraise_line7() {
  i_mask |= kSioBit;
  i_stat &= ~kSioBit;
  psx_irq_raise(PSX_IRQ_SIO, 0);
}

// The deadline only moves later, so overlapping requests keep the longest one.
void defer_until(uint64_t cycle) {
  if (cycle > s_card_ct_defer_until_cyc) s_card_ct_defer_until_cyc = cycle;
}

void torn_read_check(const SioCardTxn& t) {
  // A torn read is a transaction that ended after exactly three bytes, 0x81, 0x52 and one more of
  // any value, so before a sector address was sent.
  if (t.close_reason != SIO_TXN_ENDED || t.byte_count != 3 || t.tx[0] != 0x81 || t.tx[1] != 0x52) return;
  // Has to come before the records below, which are dropped while the trace is not armed.
  s_card_handoff_armed = 1;
  s_ruk_torn_pulses = 0;
  sio_handoff_record(SIO_HANDOFF_TORN_READ, 0x52);
  defer_until(psx_get_cycle_count() + kCardDeferCycles);
  // Unlike ruk_card_unstick_maybe, this pulse heeds neither the cooldown nor the wait word, and it
  // is not counted against kMaxPulses.
  if (unstick_on() && card_op_running()) {
    i_mask |= kSioBit;
    i_stat &= ~kSioBit;
    sio_handoff_record(SIO_HANDOFF_TORN_IRQ, 0x52);
    psx_irq_raise(PSX_IRQ_SIO, 0);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Feeds of the port and the protocols.

void sio_diag_byte(uint8_t tx, uint8_t state_before, uint8_t device_before, int aborted) {
  if (SioTraceEntry* ring = s_trace.get(SIO_TRACE_CAP)) {
    SioTraceEntry& e = ring[sio_trace_idx];
    e.seq = sio_trace_seq;
    e.tx = tx;
    e.rx = g_sio.sio_rx_data;
    e.mc_state_before = state_before;
    e.mc_state_after = uint8_t(g_mc.mc_state);
    e.device_before = device_before;
    e.device_after = uint8_t(g_sio.active_device);
    e.ctrl = g_sio.sio_ctrl;
    e.func = g_psx_last_fn_entry;
    e.abort = aborted ? 1 : 0;
    // Clamped to fit a byte: -1 is stored as 0 and 300 as 255.
    e.countdown = uint8_t(g_sio.sio_irq_countdown < 0 ? 0 : g_sio.sio_irq_countdown > 255 ? 255 : g_sio.sio_irq_countdown);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    e.guest_7514 = guest_7514();
    e.sr = memory_get_sr();
    e.saved_state[0] = uint8_t(g_mc.mc_slots[0].state);
    e.saved_state[1] = uint8_t(g_mc.mc_slots[1].state);
    sio_trace_idx = (sio_trace_idx + 1) & (SIO_TRACE_CAP - 1);
  }
  ++sio_trace_seq;
}

// Call after the interrupt was raised: istat_before comes from the caller, while istat_after is
// read here. The byte number, state, port and delay are those kept with the pending interrupt,
// since the port may have moved on in the meantime.
void sio_diag_irq(uint32_t istat_before) {
  if (SioIrqTraceEntry* ring = s_irq.get(SIO_IRQ_TRACE_CAP)) {
    SioIrqTraceEntry& e = ring[sio_irq_idx];
    e.seq = sio_irq_seq;
    e.byte_seq = g_sio.sio_irq_pending_byte_seq;
    e.istat_before = istat_before;
    e.istat_after = i_stat;
    e.mc_state = g_sio.sio_irq_pending_mc_state;
    e.device = uint32_t(g_sio.active_device);
    e.ctrl = g_sio.sio_ctrl;
    e.func = g_psx_last_fn_entry;
    e.guest_7514 = guest_7514();
    e.source = g_sio.sio_irq_pending_source;
    e.port = g_sio.sio_irq_pending_slot;
    e.delay = g_sio.sio_irq_pending_delay;
    sio_irq_idx = (sio_irq_idx + 1) & (SIO_IRQ_TRACE_CAP - 1);
  }
  ++sio_irq_seq;
}

void sio_diag_card_abort(int32_t state) {
  ++g_sio_diag.sio_mc_abort_count;
  g_sio_diag.sio_mc_abort_state = uint32_t(state);
  g_sio_diag.sio_mc_abort_ctrl = g_sio.sio_ctrl;
}

int sio_txn_is_open(void) { return sio_txn_open_flag; }

// An entry still open is overwritten without reaching the ring. Sector 0xFFFF stands for no
// address seen yet, and the cleared cmd lets sio_txn_log recognise the command byte.
void sio_txn_open(int32_t port) {
  std::memset(&sio_txn_cur, 0, sizeof sio_txn_cur);
  sio_txn_cur.seq = sio_txn_seq;
  sio_txn_cur.byte_seq_open = sio_trace_seq;
  sio_txn_cur.byte_seq_last = sio_trace_seq;
  sio_txn_cur.func_open = g_psx_last_fn_entry;
  sio_txn_cur.port = uint8_t(port);
  sio_txn_cur.sector = 0xFFFF;
  sio_txn_open_flag = 1;
}

void sio_txn_log(uint8_t tx, uint8_t rx, int ack_grew, int32_t state_before) {
  SioCardTxn& t = sio_txn_cur;
  // Only the first SIO_TXN_LOG_BYTES are kept, but the count goes on and stops at 0xFFFF rather
  // than wrapping to 0.
  if (t.byte_count < SIO_TXN_LOG_BYTES) {
    t.tx[t.byte_count] = tx;
    t.rx[t.byte_count] = rx;
  }
  if (t.byte_count < 0xFFFF) ++t.byte_count;
  t.byte_seq_last = sio_trace_seq;
  if (state_before == 1 && t.cmd == 0 && tx != 0) t.cmd = tx;
  // A read or write has both address bytes by state 6; before that mc_sector still holds the value
  // of an earlier exchange.
  if (g_mc.mc_state >= 6) t.sector = g_mc.mc_sector;
  if (ack_grew) ++t.ack_bytes;
}

void sio_txn_close(int reason) {
  SioCardTxn& t = sio_txn_cur;
  t.close_reason = uint8_t(reason);
  t.state_at_close = uint8_t(g_mc.mc_state);
  t.func_close = g_psx_last_fn_entry;
  if (SioCardTxn* ring = s_txn.get(SIO_TXN_CAP)) {
    ring[sio_txn_idx] = t;
    sio_txn_idx = (sio_txn_idx + 1) & (SIO_TXN_CAP - 1);
  }
  ++sio_txn_seq;
  // Must be cleared before the unstick below, which returns at once while a transaction is open.
  sio_txn_open_flag = 0;
  if (unstick_on()) {
    s_ruk_unstick_pending = 1;
    ruk_card_unstick_maybe();
  }
  // Comes last because a torn read starts a new pulse budget, which must not be spent by the
  // attempt above.
  torn_read_check(t);
}

void sio_handoff_on_tx(uint8_t byte) {
  // Arming comes before recording, so the 0x81 that arms the trace is itself recorded. The test
  // below goes by value alone and cannot tell a command from an equal data byte.
  if (byte == 0x81 && (g_sio.sio_ctrl & SIO_CTRL_SELECT)) s_card_handoff_armed = 1;
  if (byte == 0x52 || byte == 0x53 || byte == 0x57 || byte == 0x81) sio_handoff_record(SIO_HANDOFF_TX, byte);
}

// The entry captures the interrupt mask and the three game words as they are at the call, so
// whether it stands before or after a mask change decides what it shows. The count includes
// entries already overwritten.
void sio_handoff_record(int kind, uint8_t value) {
  if (!s_card_handoff_armed) return;
  SioCardHandoff& e = s_card_handoff[s_card_handoff_idx];
  e.kind = uint8_t(kind);
  e.value = value;
  e.imask = uint16_t(i_mask & 0x7FFu);
  e.store_pc = g_debug_last_store_pc;
  e.func = g_psx_last_fn_entry;
  e.result_word = guest_word(kResultWord);
  e.wait_word = guest_word(kWaitWord);
  e.done_word = guest_word(kDoneWord);
  e.cycle = psx_get_cycle_count();
  s_card_handoff_idx = (s_card_handoff_idx + 1) % SIO_HANDOFF_CAP;
  ++s_card_handoff_count;
}

void sio_card_defer_from_now(void) { defer_until(psx_get_cycle_count() + kCardDeferCycles); }

// Sends at most one pulse per call. While a transaction is open or the cooldown runs it leaves the
// request pending, so a later call from the pump or the mask hook tries again.
void ruk_card_unstick_maybe(void) {
  if (!unstick_on() || !s_ruk_unstick_pending || sio_txn_open_flag) return;
  const uint64_t now = psx_get_cycle_count();
  if (now < s_ruk_unstick_cool_cyc) return;
  // The operation has finished, so the next one starts with a full pulse budget.
  if (!card_op_running()) {
    s_ruk_unstick_pending = 0;
    s_ruk_torn_pulses = 0;
    return;
  }
  // Here the pulse count is kept: once 128 pulses are spent, later requests are dropped too, until
  // the operation ends, a torn read is seen or the machine is reset.
  if (guest_word(kWaitWord) == 0 || s_ruk_torn_pulses >= kMaxPulses) {
    s_ruk_unstick_pending = 0;
    return;
  }
  reraise_line7();
  // A pulse at cycle 100,000 allows the next one from cycle 117,640 on.
  s_ruk_unstick_cool_cyc = now + kPulseCooldown;
  sio_handoff_record(SIO_HANDOFF_PULSE, uint8_t(guest_word(kResultWord)));
  if (++s_ruk_torn_pulses >= kMaxPulses) s_ruk_unstick_pending = 0;
}

void sio_arm_audit(int device, int acked, uint16_t stat_before) {
  ArmAudit& a = s_audit[device == SIO_DEV_CARD ? 0 : device == SIO_DEV_PAD ? 1 : 2];
  const bool irq_en = (g_sio.sio_ctrl & SIO_CTRL_ACK_IRQ) != 0;
  ++a.seen;
  if (acked && irq_en) ++a.armed;
  if (!acked) ++a.no_ack;
  if (acked && !irq_en) ++a.ack_without_irq_en;
  a.ctrl = g_sio.sio_ctrl;
  a.stat_before = stat_before;
  a.stat_after = g_sio.sio_stat;
  a.countdown = uint32_t(g_sio.sio_irq_countdown);
}

// Clears only what steers later behaviour. Rings, counters and sequence numbers survive, and an
// open transaction is dropped without a ring entry.
void sio_diag_reset_machine(void) {
  sio_txn_open_flag = 0;
  s_card_handoff_armed = 0;
  s_ruk_unstick_pending = 0;
  s_ruk_unstick_cool_cyc = 0;
  s_ruk_torn_pulses = 0;
  s_hold_left = -1;
  s_card_ct_defer_until_cyc = 0;
  s_hold_armed = 0;
  g_card_data_watch_armed = 0;
}

// ---------------------------------------------------------------------------

extern "C" {

void card_read_summary_record(int32_t port, uint8_t command, uint16_t sector, uint8_t checksum,
                              int32_t data_index, const uint8_t* data) {
  const uint64_t seq = s_summary_seq++;
  // Keeps the first reads rather than the newest; once full, nothing is overwritten until
  // card_read_summary_reset.
  if (s_summary_count >= CARD_READ_SUMMARY_CAP) return;
  CardReadSummaryEntry& e = s_summary[s_summary_count++];
  e.seq = seq;
  e.cycle = psx_get_cycle_count();
  e.func = g_psx_last_fn_entry;
  e.store_pc = g_debug_last_store_pc;
  e.sector = sector;
  e.port = uint8_t(port);
  e.command = command;
  e.checksum = checksum;
  e.data_index = uint8_t(data_index);
  e.dest = 0;
  std::memcpy(e.data, data, sizeof e.data);
}

uint32_t card_read_summary_get(const CardReadSummaryEntry** ring) {
  if (ring) *ring = s_summary;
  return s_summary_count;
}

void card_read_summary_reset(void) {
  std::memset(s_summary, 0, sizeof s_summary);
  s_summary_count = 0;
  s_summary_seq = 0;
}

// Fills in the destination of the last stored entry, which the record left at 0; does nothing
// while none is stored.
void card_read_summary_set_dest(uint32_t dest) {
  if (s_summary_count) s_summary[s_summary_count - 1].dest = dest;
}

// There is a single watch, so arming again replaces one that has not fired yet.
void card_data_writes_arm(uint8_t byte, int32_t card_state, int32_t data_index, int32_t port) {
  s_watch.byte = byte;
  s_watch.card_state = uint16_t(card_state);
  s_watch.data_index = uint8_t(data_index);
  s_watch.port = uint8_t(port);
  g_card_data_watch_armed = 1;
}

void card_data_writes_check(uint32_t ram_offset, uint32_t value, uint32_t width) {
  // Only the low byte is compared, so a word store of 0x12345647 matches a watched 0x47.
  if (!g_card_data_watch_armed || uint8_t(value) != s_watch.byte) return;
  // The watch fires once: the first matching store disarms it, whether or not the ring can take
  // the entry.
  g_card_data_watch_armed = 0;
  if (CardDataWriteEntry* ring = s_watch_ring.get(CARD_DATA_WRITES_CAP)) {
    CardDataWriteEntry& e = ring[s_watch_head];
    e.seq = s_watch_seq;
    e.cycle = psx_get_cycle_count();
    e.ram_offset = ram_offset;
    e.store_pc = g_debug_last_store_pc;
    e.func = g_psx_last_fn_entry;
    e.value = value;
    e.card_state = s_watch.card_state;
    e.data_index = s_watch.data_index;
    e.width = uint8_t(width);
    e.port = s_watch.port;
    s_watch_head = (s_watch_head + 1) & (CARD_DATA_WRITES_CAP - 1);
  }
  ++s_watch_seq;
}

// Returns the number of valid entries, capped at the ring size. The pointer is null before the
// first hit or when the allocation failed, and the count can be above 0 in the second case, so
// test the pointer first.
uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* seq, uint32_t* head) {
  if (ring) *ring = s_watch_ring.buf;
  if (seq) *seq = s_watch_seq;
  if (head) *head = s_watch_head;
  return s_watch_seq < CARD_DATA_WRITES_CAP ? uint32_t(s_watch_seq) : CARD_DATA_WRITES_CAP;
}

void card_data_writes_reset(void) {
  if (s_watch_ring.buf) std::memset(s_watch_ring.buf, 0, CARD_DATA_WRITES_CAP * sizeof(CardDataWriteEntry));
  s_watch_seq = 0;
  s_watch_head = 0;
  g_card_data_watch_armed = 0;
}

// Returns the total of bytes traced, not the entries held. The index is the next slot to write,
// which is the oldest entry once the ring has wrapped.
uint32_t sio_get_trace(const SioTraceEntry** buf, uint32_t* index) {
  if (buf) *buf = s_trace.buf;
  if (index) *index = sio_trace_idx;
  return sio_trace_seq;
}

uint32_t sio_get_seq(void) { return sio_trace_seq; }

uint32_t sio_get_irq_ring(const SioIrqTraceEntry** buf, uint32_t* index) {
  if (buf) *buf = s_irq.buf;
  if (index) *index = sio_irq_idx;
  return sio_irq_seq;
}

uint32_t sio_get_card_txns(const SioCardTxn** buf, uint32_t* index, int* open) {
  if (buf) *buf = s_txn.buf;
  if (index) *index = sio_txn_idx;
  if (open) *open = sio_txn_open_flag;
  return sio_txn_seq;
}

const SioCardTxn* sio_get_card_txn_live(void) { return sio_txn_open_flag ? &sio_txn_cur : nullptr; }

const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
  if (index) *index = s_card_handoff_idx;
  if (count) *count = s_card_handoff_count;
  return s_card_handoff;
}

uint32_t sio_card_handoff_cap(void) { return SIO_HANDOFF_CAP; }
int sio_card_handoff_armed(void) { return s_card_handoff_armed; }

// Seven words per device in the order card, pad, none: the pad's ctrl is at 7 * 1 + 4 = 11. The
// countdown is left out, and the card's has its own getter below.
void sio_get_card_arm_audit(uint32_t record[21]) {
  for (int i = 0; i < 3; ++i) {
    const ArmAudit& a = s_audit[i];
    uint32_t* r = record + 7 * i;
    r[0] = a.seen, r[1] = a.armed, r[2] = a.no_ack, r[3] = a.ack_without_irq_en;
    r[4] = a.ctrl, r[5] = a.stat_before, r[6] = a.stat_after;
  }
}

uint32_t sio_get_card_arm_countdown_after(void) { return s_audit[0].countdown; }

uint32_t sio_get_mc_probe_count(void) { return g_sio_diag.sio_mc_probe_count; }
uint32_t sio_get_mc_ack_count(void) { return g_sio_diag.sio_mc_ack_count; }
uint32_t sio_get_mc_cmd_count(void) { return g_sio_diag.sio_mc_cmd_count; }
uint32_t sio_get_mc_read_count(void) { return g_sio_diag.sio_mc_read_count; }
uint32_t sio_get_mc_read_done(void) { return g_sio_diag.sio_mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return g_sio_diag.sio_mc_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return g_sio_diag.sio_mc_abort_count; }
uint32_t sio_get_mc_abort_state(void) { return g_sio_diag.sio_mc_abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return g_sio_diag.sio_mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return g_sio_diag.sio_mc_max_state; }
uint32_t sio_get_tx_writes(void) { return g_sio_diag.sio_tx_writes; }
uint32_t sio_get_tx_gated(void) { return g_sio_diag.sio_tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return g_sio_diag.sio_last_ctrl_on_tx; }

// The two remaining times are signed and widened through int64_t, so -1 arrives as all ones and
// reads back as -1. Places 0, 1, 11 and 15 are constants that keep the other positions fixed.
void sio_get_pace_state(uint64_t record[16]) {
  const uint64_t r[16] = {1,
                          64,
                          uint64_t(g_sio.sio_shift_active),
                          uint64_t(int64_t(g_sio.sio_shift_remaining)),
                          uint64_t(g_sio.sio_tx_buffered),
                          uint64_t(g_sio.sio_pending_ack),
                          uint64_t(int64_t(g_sio.sio_ack_remaining)),
                          g_sio.sio_bus_owner,
                          g_sio.sio_bus_byte_index,
                          g_sio_diag.tx_buffered,
                          g_sio_diag.tx_dropped,
                          0,
                          g_sio_diag.promoted,
                          g_sio_diag.promoted_card,
                          g_sio_diag.pad_during_card_data,
                          0};
  std::memcpy(record, r, sizeof r);
}

// The record must have room for 80 bytes, all of which are set to zero.
void sio_get_burst_stats(void* record) {
  if (record) std::memset(record, 0, 80);
}

// The deadline covers the gap after a transaction, when neither of the first two tests holds but
// the game may still be finishing its card work.
int sio_should_defer_thread_switch(void) {
  return sio_txn_open_flag || sio_card_protocol_active() || psx_get_cycle_count() < s_card_ct_defer_until_cyc;
}

int sio_hold_present_for_card(void) {
  if (!sio_card_protocol_active()) {
    s_hold_armed = 0;
    return 0;
  }
  const uint64_t now = psx_get_cycle_count();
  // A new byte since the last call restarts the window, timed from this call and not from the byte
  // itself.
  if (!s_hold_armed || sio_trace_seq != s_hold_seq) {
    s_hold_armed = 1;
    s_hold_seq = sio_trace_seq;
    s_hold_progress_cyc = now;
    return 1;
  }
  // With progress last seen at cycle 1,000,000 the present is held up to 6,644,799 and released
  // from 6,644,800 on. It stays released until another byte arrives or a new exchange starts.
  return now - s_hold_progress_cyc < kPresentHoldCycles ? 1 : 0;
}

int sio_card_should_hold_imask_bit7(void) {
  if (unstick_on() && (s_card_handoff_armed || s_ruk_unstick_pending) && card_op_running()) {
    if (s_hold_left == -1) s_hold_left = kMaskHolds;
    if (s_hold_left == 0) return 0;
    --s_hold_left;
    sio_handoff_record(SIO_HANDOFF_IMASK_HELD, 0x80);
    return 1;
  }
  s_hold_left = -1;
  return 0;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
  if (!s_card_handoff_armed) return;
  // Only a change of bit 7 counts; writes that leave it as it was are not recorded.
  const bool was = old_mask & kSioBit, is = new_mask & kSioBit;
  if (!was && is) {
    sio_handoff_record(SIO_HANDOFF_IMASK_ON, 0x80);
  } else if (was && !is) {
    sio_handoff_record(SIO_HANDOFF_IMASK_OFF, 0x80);
    ruk_card_unstick_maybe();
  }
}

// Null restores the platform allocator. Rings that already have storage, or were turned off, are
// not affected.
void sio_diag_set_alloc_for_tests(void* (*alloc)(size_t)) { s_alloc = alloc ? alloc : platform_pages_alloc; }

void sio_ruk_card_unstick_pump(void) {
  if (s_ruk_unstick_pending) ruk_card_unstick_maybe();
}

}  // extern "C"
