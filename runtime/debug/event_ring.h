/* The shared event ring: one fixed-size entry per interrupt, DMA or device
 * event decision, with the guest cycle and execution context. */
#ifndef PSX_DEBUG_EVENT_RING_H
#define PSX_DEBUG_EVENT_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum EventRingKind {
  EVENT_RING_IRQ_DELIVER = 1,
  EVENT_RING_IRQ_GATE = 2,
  EVENT_RING_ISTAT_RAISE = 3,
  EVENT_RING_ISTAT_CHANGE = 4,
  EVENT_RING_DMA_KICK = 5,
  EVENT_RING_DMA_DONE = 6,
  EVENT_RING_MODE = 7,
  EVENT_RING_DMA_SCHED = 8,
  EVENT_RING_ENQ = 9,
  EVENT_RING_DEQ = 10
};

#define EVENT_RING_SIZE 65536u

typedef struct EventRingEntry {
  uint64_t seq;
  uint64_t cycle;
  uint32_t pc;
  uint32_t func;
  uint32_t ovl;
  uint32_t istat;
  uint32_t imask;
  uint32_t aux;
  uint16_t kind;
  uint8_t mode;
  uint8_t detail;
} EventRingEntry;

void event_ring_record_aux(int kind, int detail, int aux);
void event_ring_record(int kind, int detail);
void event_ring_clear(void);

/* The last n entries (256 when n <= 0; the caller keeps n <= 65,536) as
 * {"total":..,"events":[..]}, stopping before an entry once size - 600 is
 * reached; always closed. Returns the length. */
int event_ring_dump_json(char* buf, int size, int n);
/* Every held entry as a JSON array, one per line, into path (NULL:
 * "event_ring.json") through a temporary file renamed over it. Returns the
 * entries written, -1 when the file cannot be written (an old one stays). */
int event_ring_dump_file(const char* path);
/* Names as printed: "NONE" and "UNKNOWN" outside the tables. */
const char* event_ring_kind_name(unsigned kind);
const char* event_ring_mode_name(unsigned mode);

/* Sequence number of the next entry (= entries recorded since the clear). */
uint64_t event_ring_total(void);
/* Copy of entry seq (must be one of the last EVENT_RING_SIZE); 0 when it is
 * not held. */
int event_ring_get(uint64_t seq, EventRingEntry* out);

#ifdef __cplusplus
}
#endif

#endif
