/* SIO0 state shared by the port, the pad and card protocols, the snapshot and
 * the diagnostics. Emulation thread only.
 *
 * The three records are what the snapshot covers (with g_sio_timing_active
 * and the pad's per-port extras); the traces and counters of sio_diag are
 * kept apart. */
#ifndef PSX_DEVICES_SIO_STATE_H
#define PSX_DEVICES_SIO_STATE_H

#include <stdint.h>

#include "runtime/devices/sio.h"
#include "runtime/devices/sio_diag.h"

/* STAT bits. */
enum : uint16_t {
  SIO_STAT_TX_READY = 1u << 0,
  SIO_STAT_RX_FULL = 1u << 1,
  SIO_STAT_TX_IDLE = 1u << 2,
  SIO_STAT_ACK = 1u << 7,
  SIO_STAT_IRQ = 1u << 9,
  SIO_STAT_READY_IDLE = SIO_STAT_TX_READY | SIO_STAT_TX_IDLE,       /* 5 */
  SIO_STAT_BYTE_DONE = SIO_STAT_READY_IDLE | SIO_STAT_RX_FULL,      /* 7 */
};

/* CTRL bits. */
enum : uint16_t {
  SIO_CTRL_TX_ENABLE = 1u << 0,
  SIO_CTRL_SELECT = 1u << 1,
  SIO_CTRL_ACK = 1u << 4,
  SIO_CTRL_RESET = 1u << 6,
  SIO_CTRL_ACK_IRQ = 1u << 12,
  SIO_CTRL_PORT2 = 1u << 13,
};

/* Who answers the transaction. */
enum { SIO_DEV_NONE = 0, SIO_DEV_PAD = 1, SIO_DEV_CARD = 2 };
/* Who the transaction's first byte addressed. */
enum { SIO_BUS_NONE = 0, SIO_BUS_CARD = 1, SIO_BUS_PAD = 2, SIO_BUS_OTHER = 3 };

enum {
  SIO_SHIFT_CYCLES = 1088,
  SIO_ACK_DELAY = 170,
  SIO_ACK_RETRY = 16,
  SIO_PAD_SYNC_ACK_DELAY = 1258,
};

struct SioPort {
  uint8_t sio_tx_data;
  uint8_t sio_rx_data;
  uint16_t sio_stat;
  uint16_t sio_mode;
  uint16_t sio_ctrl;
  uint16_t sio_baud;

  int32_t active_device;
  int32_t selected_slot;

  int32_t sio_shift_active;
  int32_t sio_shift_remaining;
  uint8_t sio_shift_byte;
  int32_t sio_shift_ack_irq_en;
  int32_t sio_tx_buffered;
  uint8_t sio_tx_buffer;
  int32_t sio_tx_buffer_ack_irq_en;

  int32_t sio_pending_ack;
  int32_t sio_ack_remaining;
  int32_t sio_pending_ack_irq_en;
  int32_t sio_ack_visible_reads;

  uint8_t sio_bus_owner;
  uint32_t sio_bus_byte_index;

  int32_t sio_irq_pending;
  int32_t sio_irq_countdown;

  uint8_t sio_irq_pending_source;
  uint8_t sio_irq_pending_slot;
  uint8_t sio_irq_pending_delay;
  uint8_t sio_irq_pending_mc_state;
  uint32_t sio_irq_pending_byte_seq;
};

struct PadState {
  uint16_t pad_buttons[2];
  uint8_t pad_stick[2][4]; /* left x, left y, right x, right y */
  uint8_t pad_analog[2];
  int8_t pad_type_req[2];
  uint8_t pad_in_config[2];
  uint8_t analog_mode_locked[2];
  uint8_t pad_supports_config[2];
  uint8_t pad_connected; /* bit 0 port 1, bit 1 port 2 */
  uint8_t pad_rumble_map[2][6];
  uint8_t pad_rumble_small[2];
  uint8_t pad_rumble_large[2];

  int32_t pad_state; /* 0 idle, 1 addressed, 2 replying */
  int32_t pad_active_logical;
  uint8_t pad_current_cmd;
  uint8_t pad_response_len;
  uint8_t pad_response_idx;
  uint8_t pad_response[8];
};

enum { MC_SECTOR_BYTES = 128, MC_SECTORS = 1024, MC_MAX_STATE = 22, MC_FLAG_NEW = 0x08 };

/* A port's saved card exchange; its FLAG lives here between transactions. */
struct CardContext {
  int32_t state;
  uint8_t cmd;
  uint16_t sector;
  uint8_t msb, lsb;
  uint8_t data[MC_SECTOR_BYTES];
  int32_t data_idx;
  uint8_t checksum;
  uint8_t flag;
};

struct CardState {
  int32_t mc_state;
  int32_t mc_slot;
  uint8_t mc_cmd;
  uint16_t mc_sector;
  uint8_t mc_sector_msb, mc_sector_lsb;
  uint8_t mc_data[MC_SECTOR_BYTES];
  int32_t mc_data_idx;
  uint8_t mc_checksum;
  uint8_t mc_flag;
  CardContext mc_slots[2];
};

extern SioPort g_sio;
extern PadState g_pad;
extern CardState g_mc;
extern "C" int32_t g_pad_legacy_cfg;

inline bool sio_port_ok(int32_t port) { return port == 0 || port == 1; }

/* A device's answer to a byte: RX, STAT |= 7, and the acknowledge. */
inline void sio_reply(uint8_t byte, bool ack) {
  g_sio.sio_rx_data = byte;
  g_sio.sio_stat |= SIO_STAT_BYTE_DONE;
  if (ack) g_sio.sio_stat |= SIO_STAT_ACK;
}

/* Device protocols: set sio_rx_data, OR STAT with 7, and with 0x80 when the
 * device acknowledges. */
void pad_process_byte(uint8_t byte);
void mc_process_byte(uint8_t byte);

/* Initial values of the protocols (sio_init) and their return to idle. */
void pad_reset_all(void);
void pad_protocol_idle(void);
void mc_reset_all(void);
/* Live card registers to state 0 and both saved exchanges dropped, FLAGs
 * kept. */
void mc_clear_exchanges(void);
/* Set whenever a saved exchange may hold more than its FLAG (the clear is
 * then due). */
extern uint8_t g_mc_contexts_touched;
/* Saved exchange of a port into the live registers (the saved state is then
 * cleared, its FLAG kept), and back. */
void mc_load_context(int32_t port);
void mc_save_context(int32_t port);

/* ---- Diagnostics the port and the protocols feed (sio_diag.cpp) ---- */

struct SioCounters {
  uint32_t sio_mc_probe_count;
  uint32_t sio_mc_ack_count;
  uint32_t sio_mc_cmd_count;
  uint32_t sio_mc_read_count;
  uint32_t sio_mc_read_done;
  uint32_t sio_mc_last_caller;
  uint32_t sio_mc_abort_count;
  uint32_t sio_mc_abort_state;
  uint32_t sio_mc_abort_ctrl;
  uint32_t sio_mc_max_state;
  uint32_t sio_tx_writes;
  uint32_t sio_tx_gated;
  uint32_t sio_last_ctrl_on_tx;
  uint64_t tx_buffered;
  uint64_t tx_dropped;
  uint64_t promoted;
  uint64_t promoted_card;
  uint64_t pad_during_card_data;
  uint64_t shift_done;
  uint64_t ack_fired;
  uint64_t advance_called;
  uint64_t advance_with_work;
  uint32_t access_count;
};
extern SioCounters g_sio_diag;
extern uint32_t sio_trace_seq;

/* A routed byte: byte trace entry, sequence number incremented. */
void sio_diag_byte(uint8_t tx, uint8_t state_before, uint8_t device_before, int aborted);
/* Interrupt line 7 raised by an acknowledge or the legacy countdown. */
void sio_diag_irq(uint32_t istat_before);
/* A card abort (a saved exchange discarded, or a reset mid-exchange). */
void sio_diag_card_abort(int32_t state);

/* Card transaction records. */
int sio_txn_is_open(void);
void sio_txn_open(int32_t port);
void sio_txn_log(uint8_t tx, uint8_t rx, int ack_grew, int32_t state_before);
void sio_txn_close(int reason);

/* Hand-off trace and the unstick mechanism. */
void sio_handoff_on_tx(uint8_t byte);
void sio_handoff_record(int kind, uint8_t value);
void sio_card_defer_from_now(void);
void ruk_card_unstick_maybe(void);
/* An unstick step is due at the next pump. */
extern uint8_t s_ruk_unstick_pending;
/* Acknowledge-arm audit of the pad synchronous mode. */
void sio_arm_audit(int device, int acked, uint16_t stat_before);
/* Machine reset: no open record, no unstick or hold in progress. */
void sio_diag_reset_machine(void);

/* Hooks of the card protocol and the data register. */
extern "C" void card_read_summary_record(int32_t port, uint8_t command, uint16_t sector,
                                         uint8_t checksum, int32_t data_index, const uint8_t* data);
extern "C" void card_data_writes_arm(uint8_t byte, int32_t card_state, int32_t data_index,
                                     int32_t port);

#endif
