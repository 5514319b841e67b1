/* SIO diagnostics: always-on traces of bytes, interrupts and card
 * transactions, the interrupt-mask hand-off trace, counters, the card read
 * summary and the card-data write watch; the frame-present hold; and the RUK
 * card unstick (a game-specific re-raise of interrupt line 7 while its card
 * code waits for an interrupt the protocol already delivered or aborted).
 *
 * The large rings are allocated on first use; when that fails the ring stays
 * off (its getter reports a null buffer) and the port runs on. Emulation
 * thread only. */
#ifndef PSX_DEVICES_SIO_DIAG_H
#define PSX_DEVICES_SIO_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_TRACE_CAP 0x100000u
#define SIO_IRQ_TRACE_CAP 0x100000u
#define SIO_TXN_CAP 65536u
#define SIO_HANDOFF_CAP 256u
#define CARD_READ_SUMMARY_CAP 32u
#define CARD_DATA_WRITES_CAP 4096u
#define SIO_TXN_LOG_BYTES 256u

typedef struct SioTraceEntry {
  uint32_t seq;
  uint8_t tx;
  uint8_t rx;
  uint8_t mc_state_before;
  uint8_t mc_state_after;
  uint8_t device_before;
  uint8_t device_after;
  uint16_t ctrl;
  uint32_t func;
  uint8_t abort;
  uint8_t countdown; /* legacy countdown, clamped to 255 */
  uint8_t in_exception;
  uint8_t guest_7514;
  uint32_t sr;
  uint8_t saved_state[2];
} SioTraceEntry;

typedef struct SioIrqTraceEntry {
  uint32_t seq;
  uint32_t byte_seq;
  uint32_t istat_before;
  uint32_t istat_after;
  uint32_t mc_state;
  uint32_t device;
  uint32_t ctrl;
  uint32_t func;
  uint32_t guest_7514;
  uint8_t source; /* 1 card, 2 pad */
  uint8_t port;
  uint8_t delay;
} SioIrqTraceEntry;

typedef struct SioCardTxn {
  uint32_t seq;
  uint32_t byte_seq_open;
  uint32_t byte_seq_last;
  uint32_t func_open;
  uint32_t func_close;
  uint8_t port;
  uint8_t cmd;     /* first non-zero command */
  uint16_t sector; /* 0xFFFF until the card state reaches 6 */
  uint16_t ack_bytes;
  uint8_t state_at_close;
  uint8_t close_reason;
  uint16_t byte_count;
  uint8_t tx[SIO_TXN_LOG_BYTES];
  uint8_t rx[SIO_TXN_LOG_BYTES];
} SioCardTxn;

/* Close reasons of a card transaction record. */
enum {
  SIO_TXN_DONE = 1,          /* back to state 0 from 12, 18 or 22 */
  SIO_TXN_READDRESSED = 2,   /* 0x81 while a saved exchange existed */
  SIO_TXN_RESET = 3,         /* CTRL bit 6 */
  SIO_TXN_OTHER_PORT = 4,    /* a byte for the other port found a saved exchange */
  SIO_TXN_REFUSED = 5,       /* back to state 0 from state 1 */
  SIO_TXN_ENDED = 6          /* any other return to 0, or select dropped mid-exchange */
};

typedef struct SioCardHandoff {
  uint8_t kind;
  uint8_t value;
  uint16_t imask;
  uint32_t store_pc;
  uint32_t func;
  uint32_t result_word; /* guest 0x800A6C10 */
  uint32_t wait_word;   /* guest 0x800B4E30 */
  uint32_t done_word;   /* guest 0x800B4E38 */
  uint64_t cycle;
} SioCardHandoff;

enum {
  SIO_HANDOFF_TORN_READ = 1,
  SIO_HANDOFF_IMASK_ON = 2,
  SIO_HANDOFF_IMASK_OFF = 3,
  SIO_HANDOFF_TX = 4,
  SIO_HANDOFF_CARD_IRQ = 5,
  SIO_HANDOFF_PULSE = 6,
  SIO_HANDOFF_SELECT_DROP = 7,
  SIO_HANDOFF_ACK_DEFERRED = 8,
  SIO_HANDOFF_TORN_IRQ = 9,
  SIO_HANDOFF_IMASK_HELD = 10
};

typedef struct CardReadSummaryEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t func;
  uint32_t store_pc;
  uint16_t sector;
  uint8_t port;
  uint8_t command;
  uint8_t checksum;
  uint8_t data_index;
  uint32_t dest;
  uint8_t data[16];
} CardReadSummaryEntry;

typedef struct CardDataWriteEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t ram_offset;
  uint32_t store_pc;
  uint32_t func;
  uint32_t value;
  uint16_t card_state;
  uint8_t data_index;
  uint8_t width;
  uint8_t port;
} CardDataWriteEntry;

/* Rings: buffer and next index through non-null out-pointers; the result is
 * the ring's sequence number. A ring that could not be allocated (or has
 * seen nothing yet) reports a null buffer. */
uint32_t sio_get_trace(const SioTraceEntry** buf, uint32_t* index);
uint32_t sio_get_seq(void);
uint32_t sio_get_irq_ring(const SioIrqTraceEntry** buf, uint32_t* index);
uint32_t sio_get_card_txns(const SioCardTxn** buf, uint32_t* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);
const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);

/* Acknowledge-arm audit (pad synchronous mode): card, pad, none; seven
 * values each (four counts, last CTRL, STAT before, STAT after). */
void sio_get_card_arm_audit(uint32_t record[21]);
uint32_t sio_get_card_arm_countdown_after(void);

uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
/* 1, 64, shift active, shift remaining, TX buffered, ack pending, ack
 * remaining, bus owner, bus byte index, buffered count, dropped count, 0,
 * promoted count, promoted while the card owned the bus, pad bytes during
 * the card's data phase, 0. */
void sio_get_pace_state(uint64_t record[16]);
/* No burst statistics exist: zeroes 80 bytes. */
void sio_get_burst_stats(void* record);

uint32_t card_read_summary_get(const CardReadSummaryEntry** ring);
void card_read_summary_reset(void);
void card_read_summary_set_dest(uint32_t dest);
uint32_t card_data_writes_get(const CardDataWriteEntry** ring, uint64_t* seq, uint32_t* head);
void card_data_writes_reset(void);

/* 1 while a transaction record is open, the card state or a saved state is
 * non-zero, or the cycle count is below the card defer mark. */
int sio_should_defer_thread_switch(void);

/* Test-only: the allocator of the rings not yet allocated (null puts
 * platform_pages_alloc back). */
void sio_diag_set_alloc_for_tests(void* (*alloc)(size_t bytes));

#ifdef __cplusplus
}
#endif

#endif
