/* Parity and device traces, and the RAM read watch. All start unarmed; the
 * guest paths test the armed flags before anything else.
 *
 * The parity trace follows guest thread switching event by event (for
 * comparing a compiled run with a reference run): each dispatch and yield
 * with the current thread control block (TCB), two words of one watched
 * TCB and up to six watched guest words with their last writers. It freezes
 * itself at a trigger pc so the moments before a divergence stay held. The
 * device trace records every interrupt raise with guest cycle and host
 * frame. Rings come from zero pages at the first arming (when they cannot
 * be had the trace stays unarmed). Emulation thread only; no locks. */
#ifndef PSX_DEBUG_TRACES_H
#define PSX_DEBUG_TRACES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PARITY_TRACE_RECORDS 131072u
#define DEVICE_TRACE_RECORDS 1048576u
#define PARITY_WATCH_SLOTS 6

/* Parity kinds. */
enum {
  PARITY_KIND_DISPATCH = 0,
  PARITY_KIND_CHANGETHREAD = 1,
  PARITY_KIND_RFE = 2,
  PARITY_KIND_YIELD = 3,
  PARITY_KIND_SAVE = 4,
  PARITY_KIND_RESTORE = 5,
  PARITY_KIND_TRIGGER = 6
};

/* A parity record; a read record uses the same form (kind 0, the address
 * read in epc, the value in target and in its watch slot). */
typedef struct ParityRecord {
  uint64_t seq;
  uint32_t frame;
  uint32_t kind;
  uint64_t cycle;
  uint32_t cur_tcb;
  uint32_t pc, ra, sp;
  uint32_t epc, state;
  uint32_t target;
  uint32_t w[PARITY_WATCH_SLOTS];
  uint32_t wwpc[PARITY_WATCH_SLOTS];
  uint64_t wwcy[PARITY_WATCH_SLOTS];
  uint32_t wwf[PARITY_WATCH_SLOTS];
  uint32_t wwt[PARITY_WATCH_SLOTS];
} ParityRecord;

typedef struct DeviceRecord {
  uint64_t seq;
  uint64_t cycle;
  uint32_t frame;
  uint32_t source; /* interrupt line */
  uint32_t detail;
} DeviceRecord;

/* Reads one guest word for the parity trace (user = the CPU context). */
typedef uint32_t (*ParityReadFn)(void* user, uint32_t address);

/* Nonzero while the parity trace is armed and not frozen: the store path
 * tests it before calling parity_trace_note_write. */
extern int g_parity_trace_live;
/* The 4 KiB RAM pages a store must touch to reach a watched word, one bit
 * each, while the trace is live (else all clear): the common store tests
 * its page here and takes the slow path only on a hit. */
extern uint32_t g_parity_watch_pages[16];

/* Stores the configuration: watch count clamped to 0..6, slots past it 0;
 * clears the last writers and the read records. */
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_offset, uint32_t state_offset,
                         const uint32_t* watch, int count);
/* Arming allocates the rings the first time; without them it stays off. */
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
/* Empties both rings and unfreezes; arming and configuration stay. */
void parity_trace_reset(void);
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityReadFn read, void* user);
/* A guest store of size bytes (0 counts as 1) at address. */
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc);
void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t pc);
/* The record of sequence seq while held, else null. */
const ParityRecord* parity_trace_at(uint64_t seq);
/* The last min(n, total, ring) records, oldest first; returns the count. */
unsigned parity_trace_get(ParityRecord* out, unsigned n);
unsigned parity_trace_reads_get(ParityRecord* out, unsigned n);
const char* parity_kind_str(int kind);

/* Device-event trace (source = interrupt line, detail). */
void device_trace_arm(int on);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
void device_trace_reset(void);
void device_trace_note(int source, int detail);
const DeviceRecord* device_trace_at(uint64_t seq);
unsigned device_trace_get(DeviceRecord* out, unsigned n);
const char* device_source_str(int source);

/* RAM read watch: reported by raw RAM word reads while the flag is 1 (the
 * frame RAM recording of debug_rings). */
extern int g_ram_read_watch_active;
void debug_server_trace_ram_read_watch(uint32_t ram_offset, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
