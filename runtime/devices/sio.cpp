// SIO0 port: registers, byte timing and the byte router between the pad and
// the memory card.
#include "runtime/devices/sio.h"

#include <cstring>

#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/event_ring.h"
#include "runtime/devices/sio_state.h"
#include "runtime/memory/memory.h"

// Emulates the serial port through which the guest talks to controllers and memory cards. A data
// write starts a timed shift or waits in a one-byte buffer; once sio_advance or sio_tick has
// counted the shift down, the router hands the byte to the pad or card code, which works on the
// shared g_sio, g_pad and g_mc state. If the device acknowledged, a second countdown runs before
// the status shows it and the interrupt is raised. Control writes start, cut short or end a
// transaction. sio_init has to run first, since it sets the idle status and the 0xFF receive byte.
SioPort g_sio;
extern "C" {
// Nonzero while a shift or an acknowledge is counting down. sio_advance and sio_cycles_to_irq skip
// the pacing state when it is 0, so code that arms either countdown must set it too.
int32_t g_sio_timing_active = 0;
}

namespace {

enum : uint32_t {
  kRegData = 0x00,
  kRegStat = 0x04,
  kRegMode = 0x08,
  kRegCtrl = 0x0A,
  kRegBaud = 0x0E,
};
// The largest uint32_t, so any real distance compares as nearer.
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint8_t kRingDetailSio = 28;

// Serial-port events offered to the front end's starvation recorder.
enum {
  kEvTx = 1, kEvRx = 2, kEvStat = 3, kEvCtrl = 4, kEvMode = 5, kEvBaud = 6, kEvShiftStart = 7,
  kEvBuffered = 8, kEvDropped = 9, kEvShiftDone = 10, kEvAckFired = 11, kEvSelect = 12,
  kEvEnd = 13, kEvReset = 14
};

int s_pad_sync_rx = -1;
// Last status value noted in the ring; a guest polling an unchanged status adds no entries.
uint16_t s_stat_seen = 0;

inline bool pad_sync_mode() {
  return psx_switch(&s_pad_sync_rx, PSX_SW_EXPERIMENTAL, "PSX_SIO_PAD_SYNC_RX") != 0;
}

// Packs four states into one word, one byte each from the low end: active device, card state, pad
// state, selected slot.
inline uint32_t port_state_word() {
  return uint32_t(g_sio.active_device & 0xFF) | uint32_t(g_mc.mc_state & 0xFF) << 8 |
         uint32_t(g_pad.pad_state & 0xFF) << 16 | uint32_t(g_sio.selected_slot & 0xFF) << 24;
}

inline void note(uint32_t kind, uint32_t value, uint32_t extra = 0) {
  starvation_ring_record(kind, value, extra, g_sio.sio_ctrl, port_state_word());
}

// Polls the debug server once per 1,024 register accesses, when the low ten bits of the counter
// come round to zero.
inline void count_access() {
  if ((++g_sio_diag.access_count & 1023u) == 0) debug_server_poll();
}

inline bool timing_work_left() {
  return g_sio.sio_shift_active || g_sio.sio_tx_buffered || g_sio.sio_pending_ack;
}

inline int32_t ctrl_port() { return (g_sio.sio_ctrl & SIO_CTRL_PORT2) ? 1 : 0; }
inline int32_t ctrl_ack_irq() { return (g_sio.sio_ctrl & SIO_CTRL_ACK_IRQ) ? 1 : 0; }

// With nobody answering, the guest reads 0xFF and the port looks ready again; ACK is not set, so
// no acknowledge gets scheduled.
void no_device_reply() {
  g_sio.sio_rx_data = 0xFF;
  g_sio.sio_stat |= SIO_STAT_READY_IDLE;
}

// Drops the byte in the shifter, the buffered byte and the pending acknowledge. It leaves the
// status bits and g_sio_timing_active alone, so each caller sets those itself.
void clear_pacing() {
  g_sio.sio_shift_active = 0;
  g_sio.sio_shift_remaining = 0;
  g_sio.sio_shift_byte = 0;
  g_sio.sio_shift_ack_irq_en = 0;
  g_sio.sio_tx_buffered = 0;
  g_sio.sio_tx_buffer = 0;
  g_sio.sio_tx_buffer_ack_irq_en = 0;
  g_sio.sio_pending_ack = 0;
  g_sio.sio_ack_remaining = 0;
  g_sio.sio_pending_ack_irq_en = 0;
}

// ack_irq_en is the interrupt enable as it stood when the guest wrote the byte. It travels with
// the byte, so a later control write cannot take the interrupt away from it.
void start_shift(uint8_t byte, int32_t ack_irq_en) {
  g_sio.sio_shift_byte = byte;
  g_sio.sio_shift_active = 1;
  g_sio.sio_shift_remaining = SIO_SHIFT_CYCLES;
  g_sio.sio_shift_ack_irq_en = ack_irq_en;
  g_sio_timing_active = 1;
  note(kEvShiftStart, byte);
}

// The card gets the byte; its transaction record logs the pair and closes
// when the exchange is back at state 0.
void card_byte(uint8_t byte) {
  // The state and the acknowledge count are taken before the card runs, because the log needs the
  // state the byte arrived in and whether this very byte was acknowledged.
  const int32_t before = g_mc.mc_state;
  const uint32_t acks = g_sio_diag.sio_mc_ack_count;
  mc_process_byte(byte);
  if (!sio_txn_is_open()) return;
  sio_txn_log(byte, g_sio.sio_rx_data, g_sio_diag.sio_mc_ack_count != acks, before);
  if (g_mc.mc_state != 0) return;
  int reason = SIO_TXN_ENDED;
  // The state the last byte arrived in tells how the exchange ended: falling back to 0 from 12, 18
  // or 22 counts as done, from 1 as refused, and from any other state as merely ended.
  if (before == 12 || before == 18 || before == 22) reason = SIO_TXN_DONE;
  else if (before == 1) reason = SIO_TXN_REFUSED;
  sio_txn_close(reason);
}

void pad_byte(uint8_t byte) {
  if (byte == 0x01 && g_mc.mc_state >= 10 && g_mc.mc_state <= 12) ++g_sio_diag.pad_during_card_data;
  pad_process_byte(byte);
}

// First byte with no device answering: it picks one.
void route_unowned(uint8_t byte) {
  // The port is taken from the control register at this first byte and kept in selected_slot, so a
  // later change of the port bit does not move a running exchange.
  g_sio.selected_slot = ctrl_port();
  const int32_t port = g_sio.selected_slot;
  if (byte == 0x81) {
    mc_load_context(port);
    // A saved exchange that is addressed afresh is abandoned, not resumed: it is counted as an
    // abort and its record closed, so that the new address byte starts from state 0 with a record
    // of its own.
    if (g_mc.mc_state != 0) {
      sio_diag_card_abort(g_mc.mc_state);
      g_mc.mc_state = 0;
      if (sio_txn_is_open()) sio_txn_close(SIO_TXN_READDRESSED);
    }
    g_sio.active_device = SIO_DEV_CARD;
    g_mc.mc_slot = port;
    ++g_sio_diag.sio_mc_probe_count;
    g_sio_diag.sio_mc_last_caller = g_psx_last_fn_entry;
    if (!sio_txn_is_open()) sio_txn_open(port);
    card_byte(byte);
  } else if (byte == 0x01) {
    // The pad interrupts a card exchange: keep it for when the card is
    // addressed again.
    if (g_mc.mc_state != 0 && sio_port_ok(g_mc.mc_slot)) {
      mc_save_context(g_mc.mc_slot);
      g_mc.mc_state = 0;
    }
    g_sio.active_device = SIO_DEV_PAD;
    pad_byte(byte);
  } else {
    // Any other byte may continue a card exchange that a pad poll interrupted. It resumes only if
    // the saved state belongs to the port now selected and that port was the last one the card
    // code used; otherwise the byte gets the no-device reply.
    const bool saved = g_mc.mc_slots[port].state != 0;
    if (saved && port == g_mc.mc_slot) {
      mc_load_context(port);
      g_sio.active_device = SIO_DEV_CARD;
      card_byte(byte);
      return;
    }
    if (saved && sio_txn_is_open()) sio_txn_close(SIO_TXN_OTHER_PORT);
    g_mc.mc_state = 0;
    no_device_reply();
  }
}

// Byte router: runs when a shift completes (or at once in pad synchronous
// mode).
void sio_process_byte(uint8_t byte) {
  const uint8_t state_before = uint8_t(g_mc.mc_state);
  const uint8_t device_before = uint8_t(g_sio.active_device);
  const uint32_t aborts = g_sio_diag.sio_mc_abort_count;
  switch (g_sio.active_device) {
    case SIO_DEV_CARD:
      // A card in state 0 has finished its exchange, so only a new 0x81 keeps it as the owner.
      // Another byte releases the bus: 0x01 goes straight to the pad, and the rest read back 0xFF.
      if (g_mc.mc_state != 0 || byte == 0x81) {
        card_byte(byte);
      } else {
        g_sio.active_device = SIO_DEV_NONE;
        g_sio.selected_slot = ctrl_port();
        if (byte == 0x01) {
          g_sio.active_device = SIO_DEV_PAD;
          pad_byte(byte);
        } else {
          no_device_reply();
        }
      }
      break;
    case SIO_DEV_PAD:
      pad_byte(byte);
      break;
    default:
      route_unowned(byte);
      break;
  }
  sio_diag_byte(byte, state_before, device_before, g_sio_diag.sio_mc_abort_count != aborts);
}

// Records who caused the coming acknowledge: 1 for the card, 2 for anything else. It has to run
// after the byte was routed, since routing may change the active device, the slot and the card
// state.
void note_pending_source() {
  const bool card = g_sio.active_device == SIO_DEV_CARD;
  g_sio.sio_irq_pending_source = card ? 1 : 2;
  g_sio.sio_irq_pending_slot = uint8_t(card ? g_mc.mc_slot : g_sio.selected_slot);
  g_sio.sio_irq_pending_delay = SIO_ACK_DELAY;
  g_sio.sio_irq_pending_mc_state = uint8_t(g_mc.mc_state);
  g_sio.sio_irq_pending_byte_seq = sio_trace_seq;
}

void handle_shift_complete() {
  sio_process_byte(g_sio.sio_shift_byte);
  g_sio.sio_shift_active = 0;
  ++g_sio_diag.shift_done;
  note(kEvShiftDone, g_sio.sio_shift_byte, g_sio.sio_rx_data);
  note_pending_source();
  // The device code signals its acknowledge by setting the ACK status bit. Here that becomes a
  // countdown of SIO_ACK_DELAY cycles, and the bit is taken back until fire_ack sets it.
  if (g_sio.sio_stat & SIO_STAT_ACK) {
    g_sio.sio_pending_ack = 1;
    g_sio.sio_ack_remaining = SIO_ACK_DELAY;
    g_sio.sio_pending_ack_irq_en = g_sio.sio_shift_ack_irq_en;
  }
  // The acknowledge shows only when it fires.
  g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
  // The buffered byte moves into the shifter with the interrupt enable stored beside it. The next
  // shift and the acknowledge of the byte just finished can then count down together.
  if (g_sio.sio_tx_buffered) {
    ++g_sio_diag.promoted;
    if (g_sio.sio_bus_owner == SIO_BUS_CARD) ++g_sio_diag.promoted_card;
    ++g_sio.sio_bus_byte_index;
    g_sio.sio_tx_buffered = 0;
    start_shift(g_sio.sio_tx_buffer, g_sio.sio_tx_buffer_ack_irq_en);
    g_sio.sio_stat |= SIO_STAT_RX_FULL | SIO_STAT_TX_IDLE;
  } else {
    g_sio.sio_stat |= SIO_STAT_BYTE_DONE;
    // Pacing may stop only if no acknowledge is waiting; otherwise sio_advance would never count
    // it down.
    if (!g_sio.sio_pending_ack) g_sio_timing_active = 0;
  }
}

// Shows the acknowledge; returns true when a card acknowledge had to wait
// for the guest to clear I_STAT bit 7 (it is re-armed 16 cycles ahead).
bool fire_ack() {
  g_sio.sio_stat |= SIO_STAT_ACK;
  // The guest sees ACK on two status reads: the first lowers the count to 1, the second lowers it
  // to 0 and clears the bit after taking its value, and the third no longer shows it.
  g_sio.sio_ack_visible_reads = 2;
  ++g_sio_diag.ack_fired;
  note(kEvAckFired, g_sio.sio_rx_data);
  // The interrupt is raised if it was enabled when the byte was written or is enabled now; with
  // neither, only the status bit appears.
  if (!g_sio.sio_pending_ack_irq_en && !ctrl_ack_irq()) {
    if (!timing_work_left()) g_sio_timing_active = 0;
    return false;
  }
  const bool card = g_sio.sio_irq_pending_source == 1 || g_sio.active_device == SIO_DEV_CARD;
  // I_STAT has a single bit for this source, so raising it while still set would merge two card
  // acknowledges into one and the guest would miss a byte. Pad acknowledges do not wait.
  if (card && (i_stat & (1u << PSX_IRQ_SIO))) {
    g_sio.sio_pending_ack = 1;
    g_sio.sio_ack_remaining = SIO_ACK_RETRY;
    g_sio.sio_pending_ack_irq_en = 1;
    g_sio_timing_active = 1;
    sio_handoff_record(SIO_HANDOFF_ACK_DEFERRED, g_sio.sio_rx_data);
    return true;
  }
  const uint32_t istat_before = i_stat;
  g_sio.sio_stat |= SIO_STAT_IRQ;
  psx_irq_raise(PSX_IRQ_SIO, 0);
  event_ring_record_aux(EVENT_RING_DEQ, kRingDetailSio, 0);
  if (card) {
    sio_card_defer_from_now();
    sio_handoff_record(SIO_HANDOFF_CARD_IRQ, g_sio.sio_rx_data);
  }
  sio_diag_irq(istat_before);
  if (!timing_work_left()) g_sio_timing_active = 0;
  return false;
}

// One pacing step: at most one event, cycles past it are not applied.
void pace_walk(uint32_t n) {
  // A countdown can already be at zero, for instance after a tie. Such an event fires first and
  // uses up the whole call, none of n being applied to the other countdown.
  const bool shift_due = g_sio.sio_shift_active && g_sio.sio_shift_remaining <= 0;
  const bool ack_due = g_sio.sio_pending_ack && g_sio.sio_ack_remaining <= 0;
  if (shift_due) {
    handle_shift_complete();
    return;
  }
  if (ack_due) {
    // Cleared before the call, because fire_ack may arm it again for a retry and looks at the
    // remaining work to decide whether pacing can stop.
    g_sio.sio_pending_ack = 0;
    fire_ack();
    return;
  }
  if (n == 0) return;

  enum { kNone, kShift, kAck } event = kNone;
  // Held in 64 bits so that a large unsigned n compares correctly with the signed counters. With a
  // countdown running, step ends up no larger than that counter, so the casts below lose nothing.
  int64_t step = n;
  // The nearest event sets the step. With 50 cycles of shift and 20 of acknowledge left and n at
  // 64, step becomes 20: the acknowledge fires, the shift keeps 30 and the other 44 cycles are
  // dropped.
  if (g_sio.sio_shift_active && g_sio.sio_shift_remaining <= step) {
    step = g_sio.sio_shift_remaining;
    event = kShift;
  }
  // On a tie the shift goes first; the acknowledge fires on a later step.
  if (g_sio.sio_pending_ack && (g_sio.sio_ack_remaining < step ||
                                (event == kNone && g_sio.sio_ack_remaining <= step))) {
    step = g_sio.sio_ack_remaining;
    event = kAck;
  }
  if (g_sio.sio_shift_active) g_sio.sio_shift_remaining -= int32_t(step);
  if (g_sio.sio_pending_ack) g_sio.sio_ack_remaining -= int32_t(step);
  if (event == kShift) {
    handle_shift_complete();
  } else if (event == kAck) {
    g_sio.sio_pending_ack = 0;
    fire_ack();
  }
}

// Counts calls, not cycles: a countdown of 3 fires on the third call, and one already at 0 fires
// on the first. The interrupt is raised without looking at the control register's enable bit.
void legacy_countdown_step() {
  if (g_sio.sio_irq_countdown > 0) --g_sio.sio_irq_countdown;
  if (g_sio.sio_irq_countdown > 0) return;
  g_sio.sio_irq_pending = 0;
  g_sio.sio_stat |= SIO_STAT_READY_IDLE | SIO_STAT_ACK | SIO_STAT_IRQ;
  g_sio.sio_ack_visible_reads = 2;
  const uint32_t istat_before = i_stat;
  psx_irq_raise(PSX_IRQ_SIO, 1);
  event_ring_record_aux(EVENT_RING_DEQ, kRingDetailSio, 1);
  sio_diag_irq(istat_before);
}

// sio_tick(0), which every register access runs.
inline void tick0() {
  if (__builtin_expect(g_sio.sio_irq_pending, 0)) legacy_countdown_step();
  if (__builtin_expect(s_ruk_unstick_pending, 0)) sio_ruk_card_unstick_pump();
}

// Pad traffic exchanged at once, its acknowledge 1,258 cycles later.
void pad_sync_exchange(uint8_t byte) {
  // Whatever was still shifting, buffered or waiting for acknowledgement is discarded, because
  // this byte completes within the write itself.
  clear_pacing();
  g_sio.sio_bus_owner = SIO_BUS_PAD;
  ++g_sio.sio_bus_byte_index;
  g_sio_timing_active = 0;
  const uint16_t stat_before = g_sio.sio_stat;
  sio_process_byte(byte);
  const bool acked = (g_sio.sio_stat & SIO_STAT_ACK) != 0;
  sio_arm_audit(g_sio.active_device, acked, stat_before);
  // The reply can be read at once, but the acknowledge is hidden again and delayed so that the
  // interrupt does not arrive inside the guest's own write. Without the interrupt enable nothing
  // is scheduled.
  if (acked && ctrl_ack_irq()) {
    g_sio.sio_stat &= uint16_t(~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK));
    g_sio.sio_pending_ack = 1;
    g_sio.sio_ack_remaining = SIO_PAD_SYNC_ACK_DELAY;
    g_sio.sio_pending_ack_irq_en = 1;
    g_sio_timing_active = 1;
    event_ring_record_aux(EVENT_RING_ENQ, kRingDetailSio, SIO_PAD_SYNC_ACK_DELAY);
    note_pending_source();
    // A 0x81 sent while the bus is still marked as the pad's can be routed to the card, and the
    // call above would then have recorded 1.
    g_sio.sio_irq_pending_source = 2;
  } else {
    g_sio.sio_stat |= SIO_STAT_READY_IDLE;
  }
}

void write_data(uint32_t address, uint32_t value) {
  const uint8_t byte = uint8_t(value);
  debug_server_log_sio_write(address, value, 1);
  g_sio.sio_tx_data = byte;
  ++g_sio_diag.sio_tx_writes;
  g_sio_diag.sio_last_ctrl_on_tx = g_sio.sio_ctrl;
  sio_handoff_on_tx(byte);
  note(kEvTx, byte);
  // With the transmitter off the byte is recorded and counted but never reaches a device.
  if (!(g_sio.sio_ctrl & SIO_CTRL_TX_ENABLE)) {
    // The synchronous path covers the pad's address byte and what follows on a bus the pad owns; a
    // byte for an active card is always paced.
    ++g_sio_diag.sio_tx_gated;
  } else if (pad_sync_mode() && g_sio.active_device != SIO_DEV_CARD &&
             (byte == 0x01 || g_sio.active_device == SIO_DEV_PAD ||
              g_sio.sio_bus_owner == SIO_BUS_PAD)) {
    pad_sync_exchange(byte);
  } else {
    // The first byte after a select names the owner, and later bytes leave it alone, so a 0x01 in
    // the middle of card data does not turn the bus into the pad's.
    if (g_sio.sio_bus_byte_index == 0) {
      g_sio.sio_bus_owner = byte == 0x81 ? SIO_BUS_CARD : byte == 0x01 ? SIO_BUS_PAD : SIO_BUS_OTHER;
    }
    ++g_sio.sio_bus_byte_index;
    if (!g_sio.sio_shift_active) {
      start_shift(byte, ctrl_ack_irq());
      g_sio.sio_stat &= uint16_t(~SIO_STAT_READY_IDLE);
    } else if (g_sio.sio_tx_buffered) {
      ++g_sio_diag.tx_dropped;
      note(kEvDropped, byte);
    } else {
      g_sio.sio_tx_buffered = 1;
      g_sio.sio_tx_buffer = byte;
      g_sio.sio_tx_buffer_ack_irq_en = ctrl_ack_irq();
      g_sio.sio_stat &= uint16_t(~SIO_STAT_TX_IDLE);
      ++g_sio_diag.tx_buffered;
      note(kEvBuffered, byte);
    }
  }
  tick0();
}

// The abort and the open record are reported first, while the card state they describe is still
// there. Control becomes 0, which write_ctrl then sees as its new value.
void port_reset() {
  if (g_mc.mc_state != 0) sio_diag_card_abort(g_mc.mc_state);
  if (sio_txn_is_open()) sio_txn_close(SIO_TXN_RESET);
  g_sio.sio_stat = SIO_STAT_READY_IDLE;
  g_sio.sio_mode = 0;
  g_sio.sio_ctrl = 0;
  g_sio.sio_baud = 0;
  pad_protocol_idle();
  mc_clear_exchanges();
  g_sio.active_device = SIO_DEV_NONE;
  g_sio.sio_irq_pending = 0;
  g_sio.sio_irq_countdown = 0;
  g_sio.sio_ack_visible_reads = 0;
  clear_pacing();
  g_sio.sio_bus_owner = SIO_BUS_NONE;
  g_sio.sio_bus_byte_index = 0;
  g_sio_timing_active = 0;
  note(kEvReset, 0);
}

// Select dropped: the transaction ends and both protocols go idle. A card
// acknowledge that was still due is shown now; one the guest cannot take
// yet (I_STAT bit 7 still set) is carried over.
void end_transaction() {
  int32_t carried = 0;
  if (g_sio.active_device == SIO_DEV_CARD) {
    if (g_sio.sio_pending_ack) sio_handoff_record(SIO_HANDOFF_SELECT_DROP, g_sio.sio_rx_data);
    // A shift that has run out but was not yet handled is finished first, since it may produce the
    // acknowledge that the next step shows without waiting for its delay.
    if (g_sio.sio_shift_active && g_sio.sio_shift_remaining <= 0) handle_shift_complete();
    if (g_sio.sio_pending_ack) {
      g_sio.sio_pending_ack = 0;
      // A true result means the acknowledge was armed again; its delay is kept aside because
      // clear_pacing below would wipe it.
      if (fire_ack()) carried = g_sio.sio_ack_remaining < 1 ? SIO_ACK_RETRY : g_sio.sio_ack_remaining;
    }
    if (g_mc.mc_state != 0 && sio_txn_is_open()) sio_txn_close(SIO_TXN_ENDED);
    // The working flag goes back to its slot, so the port keeps it after the transaction.
    if (sio_port_ok(g_mc.mc_slot)) g_mc.mc_slots[g_mc.mc_slot].flag = g_mc.mc_flag;
  }
  mc_clear_exchanges();
  pad_protocol_idle();
  g_sio.active_device = SIO_DEV_NONE;
  clear_pacing();
  g_sio.sio_bus_owner = SIO_BUS_NONE;
  g_sio.sio_bus_byte_index = 0;
  g_sio_timing_active = 0;
  if (carried) {
    g_sio.sio_pending_ack = 1;
    g_sio.sio_ack_remaining = carried;
    g_sio.sio_pending_ack_irq_en = 1;
    // No device is active any more, so this source value is the only thing that tells fire_ack the
    // retry belongs to a card and must wait for I_STAT.
    g_sio.sio_irq_pending_source = 1;
    g_sio_timing_active = 1;
  }
  g_sio.sio_stat |= SIO_STAT_READY_IDLE;
  note(kEvEnd, 0);
  ruk_card_unstick_maybe();
}

void write_ctrl(uint16_t value) {
  const uint16_t old = g_sio.sio_ctrl;
  g_sio.sio_ctrl = value;
  note(kEvCtrl, value, old);
  // Clears what the guest can see now. An acknowledge still counting down is not cancelled and
  // will set the bits again when it fires.
  if (value & SIO_CTRL_ACK) {
    g_sio.sio_stat &= uint16_t(~(SIO_STAT_ACK | SIO_STAT_IRQ));
    g_sio.sio_ack_visible_reads = 0;
  }
  if (value & SIO_CTRL_RESET) port_reset();
  // Read back instead of using value, because a reset has zeroed the register. A reset during a
  // selected transaction therefore also counts as a select drop and runs end_transaction.
  const uint16_t now = g_sio.sio_ctrl;
  if (!(old & SIO_CTRL_SELECT) && (now & SIO_CTRL_SELECT)) {
    g_sio.sio_bus_owner = SIO_BUS_NONE;
    g_sio.sio_bus_byte_index = 0;
    note(kEvSelect, now);
  }
  // Turning the transmitter off cancels the pacing. This comes before the select test, so a write
  // that clears both bits reaches end_transaction with no shift or acknowledge left.
  if ((old & SIO_CTRL_TX_ENABLE) && !(now & SIO_CTRL_TX_ENABLE) && timing_work_left()) {
    clear_pacing();
    if (!(now & SIO_CTRL_SELECT)) {
      g_sio.sio_bus_owner = SIO_BUS_NONE;
      g_sio.sio_bus_byte_index = 0;
    }
    g_sio_timing_active = 0;
    g_sio.sio_stat |= SIO_STAT_READY_IDLE;
  }
  if ((old & SIO_CTRL_SELECT) && !(now & SIO_CTRL_SELECT)) end_transaction();
  tick0();
}

}  // namespace


extern "C" {

// s_stat_seen survives, so the first status read afterwards is noted if it differs from the last
// value seen before.
void sio_init(void) {
  std::memset(&g_sio, 0, sizeof g_sio);
  g_sio.sio_stat = SIO_STAT_READY_IDLE;
  g_sio.sio_rx_data = 0xFF;
  g_sio_timing_active = 0;
  pad_reset_all();
  mc_reset_all();
  sio_diag_reset_machine();
}

// Tests the same two conditions as tick0 and has to stay in step with it. The ACK read count in
// sio_read is not part of the answer.
int sio_stat_read_acts(void) { return (g_sio.sio_irq_pending | s_ruk_unstick_pending) != 0; }

uint32_t sio_read(uint32_t address) {
  count_access();
  tick0();
  // The low five bits select the register: an address ending in 0x4A gives 0x0A, the control
  // register.
  switch (address & 0x1Fu) {
    case kRegData: {
      const uint8_t v = g_sio.sio_rx_data;
      // Only the full flag is cleared; the byte stays, so a second read returns the same value
      // until another exchange replaces it.
      g_sio.sio_stat &= uint16_t(~SIO_STAT_RX_FULL);
      note(kEvRx, v);
      if (g_sio.active_device == SIO_DEV_CARD && g_mc.mc_state >= 10 && g_mc.mc_state <= 12)
        card_data_writes_arm(v, g_mc.mc_state, g_mc.mc_data_idx, g_mc.mc_slot);
      return v;
    }
    case kRegStat: {
      // Taken before the ACK count is lowered, so the read that uses up the count still returns
      // the bit.
      const uint16_t v = g_sio.sio_stat;
      if (v != s_stat_seen) {
        note(kEvStat, v, s_stat_seen);
        s_stat_seen = v;
      }
      if (g_sio.sio_ack_visible_reads > 0 && --g_sio.sio_ack_visible_reads == 0) {
        g_sio.sio_stat &= uint16_t(~SIO_STAT_ACK);
      }
      return v;
    }
    case kRegMode:
      return g_sio.sio_mode;
    case kRegCtrl:
      return g_sio.sio_ctrl;
    case kRegBaud:
      return g_sio.sio_baud;
    default:
      return 0;
  }
}

void sio_write(uint32_t address, uint32_t value) {
  count_access();
  switch (address & 0x1Fu) {
    case kRegData:
      write_data(address, value);
      // Returns without the tick0 below, because write_data runs its own, as write_ctrl does; a
      // second one would step the legacy countdown twice for one access.
      return;
    case kRegCtrl:
      write_ctrl(uint16_t(value));
      return;
    case kRegMode:
      g_sio.sio_mode = uint16_t(value);
      note(kEvMode, value);
      break;
    case kRegBaud:
      g_sio.sio_baud = uint16_t(value);
      note(kEvBaud, value);
      break;
    default:
      break;
  }
  tick0();
}

// Paces without testing g_sio_timing_active and then runs tick0, so the legacy countdown moves
// here and on register accesses, but not in sio_advance.
void sio_tick(uint32_t cycles) {
  if (cycles > 0) pace_walk(cycles);
  tick0();
}

void sio_tick_quantum(void) { sio_tick(64); }

// Returns early when nothing is counting. One call handles at most one event, so a long slice
// loses the cycles beyond it.
void sio_advance(uint32_t cycles) {
  ++g_sio_diag.advance_called;
  if (cycles == 0 || !g_sio_timing_active) return;
  ++g_sio_diag.advance_with_work;
  pace_walk(cycles);
}

// Gives the nearest countdown, or kNoEvent if the mask leaves this interrupt out or nothing is
// running: 300 cycles of shift and 120 of acknowledge give 120. The end of a shift counts although
// it raises nothing itself, because the acknowledge is armed there. Advancing by no more than the
// result keeps pace_walk from dropping cycles.
uint32_t sio_cycles_to_irq(uint32_t mask) {
  if (!(mask & (1u << PSX_IRQ_SIO))) return kNoEvent;
  uint32_t d = g_sio.sio_irq_pending && g_sio.sio_irq_countdown > 0 ? uint32_t(g_sio.sio_irq_countdown)
                                                                    : kNoEvent;
  if (g_sio_timing_active) {
    if (g_sio.sio_pending_ack && g_sio.sio_ack_remaining > 0 && uint32_t(g_sio.sio_ack_remaining) < d)
      d = uint32_t(g_sio.sio_ack_remaining);
    if (g_sio.sio_shift_active && g_sio.sio_shift_remaining > 0 && uint32_t(g_sio.sio_shift_remaining) < d)
      d = uint32_t(g_sio.sio_shift_remaining);
  }
  return d;
}

uint64_t sio_get_advance_called(void) { return g_sio_diag.advance_called; }
uint64_t sio_get_advance_with_work(void) { return g_sio_diag.advance_with_work; }

// The peeks have none of the effects of sio_read: no tick, no cleared full flag and no used-up ACK
// read.
uint32_t sio_peek_stat(void) { return g_sio.sio_stat; }
uint32_t sio_peek_ctrl(void) { return g_sio.sio_ctrl; }
uint32_t sio_peek_rx_data(void) { return g_sio.sio_rx_data; }

// A null pointer skips that value, so callers can ask for just the ones they need.
void sio_get_freeze_diag(int* irq_pending, int* countdown, uint32_t* stat, uint32_t* ctrl, int* card_busy) {
  if (irq_pending) *irq_pending = g_sio.sio_irq_pending;
  if (countdown) *countdown = g_sio.sio_irq_countdown;
  if (stat) *stat = g_sio.sio_stat;
  if (ctrl) *ctrl = g_sio.sio_ctrl;
  if (card_busy) *card_busy = sio_card_protocol_active();
}

}  // extern "C"
