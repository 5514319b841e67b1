/* Guest time base and device scheduling.
 *
 * One 64-bit guest cycle counter. Time moves only through psx_cyc_charge,
 * psx_cyc_batch_flush and psx_advance_cycles (inline in psx_runtime.h);
 * whenever the folded count reaches psx_next_service_cycle every device is
 * stepped up to it, in a fixed order and in steps that end exactly on each
 * device event. While a GPU linked-list walk steps every cycle, only the
 * walk and the CD-ROM drive are stepped cycle by cycle up to the next event
 * of another device; the others, which move alike in one step as in many,
 * get one step there. Also the lockstep cycle replay, the conservative
 * per-cycle stepping switch and the idle-loop skip. Emulation thread only. */
#ifndef PSX_TIMEBASE_H
#define PSX_TIMEBASE_H

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_CYCLES_PER_SECOND 33868800u
#define PSX_CYCLES_PER_FRAME_NTSC 564480u
#define PSX_CYCLES_PER_FRAME_PAL 677376u
#define PSX_CYCLES_PER_SPU_SAMPLE 768u
#define PSX_CYCLES_PER_SCANLINE 2146u

/* The service mark is never further ahead than this. */
#define PSX_SERVICE_HORIZON 0x4000u
/* A batch opened outside generated code holds at most this many cycles. */
#define PSX_BATCH_LIMIT_OUTSIDE 64u

/* Called by the bus before every I/O register access: folds everything and
 * brings the devices up to the count (or sets the mark anew). */
void psx_devices_mmio_sync(void);

/* Called by the bus before a read of a register whose value changes only at
 * a device event or through a write: folds everything and brings the devices
 * up only when an event is due (or the drive's steps depend on their split);
 * between events they move alike whether they are stepped now or at the next
 * service. */
void psx_devices_event_read_sync(void);

/* Called by the bus after every I/O register write: the write may have armed
 * a device event nearer than the service mark, which is set anew from the
 * devices' distances (never while they are being stepped). */
void psx_devices_reschedule(void);

/* Boot: count, batch, accumulator, defer depth, marks and flags to 0. */
void psx_cycles_reset_for_boot(void);
/* Guest cycles since the devices were last brought up to date (their
 * event distances count from then). */
uint64_t psx_cycles_since_device_sync(void);
/* After a savestate load set psx_cycle_count: re-anchors the device
 * schedule there; with a context, also its timing fields. */
void psx_cycles_resync_after_restore(CPUState* ctx);

/* Lockstep cycle replay: only while g_ls_replay_active is set and no replay
 * is live; the live count is saved and the count set to start. The end
 * returns the count reached and puts the live count back. */
int psx_cycle_replay_begin(uint64_t start_cycle);
uint64_t psx_cycle_replay_end(void);

/* PSX_EVENT_STEP_CONSERVATIVE starting with "1": every cycle is stepped
 * through every device. Read once at start-up. */
void psx_event_step_conservative_env_init(void);

/* psx_get_cycle_count inline, for the interrupt poll: the folded count, the
 * open batch and an attached accumulator. */
static inline uint64_t psx_cycles_now(void) {
  uint64_t c = psx_cycle_count + g_psx_cyc_batch;
  if (g_psx_cyc_local_acc != NULL) c += *g_psx_cyc_local_acc;
  return c;
}

/* Idle-loop skip (PSX_IDLE_SKIP starting with "1"; never under netplay or
 * the self-check). The interrupt poll notes each pc it reaches with nothing
 * pending; a loop that repeats without stores, I/O or register progress
 * (or only counting one register down) is skipped up to the next event the
 * guest can observe. */
extern int32_t g_idle_skip_enabled; /* -1 until read; the front end may clear it */
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);
/* The same, from a poll that knows no delivered handler runs and has found
 * psx_idle_skip_is_enabled on. */
void psx_idle_note_check_outside_handler(CPUState* ctx, uint32_t pc);
uint32_t psx_idle_cycles_to_next_observable_event(void);
extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

/* Cycle diagnostics of the post-load probe: while g_plp_cycle_diag (in
 * psx_runtime.h) is set, psx_advance_cycles counts its calls, cycles and
 * largest advance, and the device service its calls. */
extern uint64_t g_plp_adv_calls;
extern uint64_t g_plp_adv_sum;
extern uint64_t g_plp_adv_max_chunk;
extern uint64_t g_plp_svc_calls;

/* Hooks with no callers. */
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

/* Test-only: the device calls of the service, in the order the service
 * makes them. Passing null puts the real devices back. */
typedef struct PsxDeviceOps {
  void (*service_scheduled_events)(void);
  uint32_t (*vblank_cycles_to_next)(void);
  uint32_t (*timers_cycles_to_irq)(uint32_t mask);
  uint32_t (*cdrom_cycles_to_irq)(uint32_t mask);
  uint32_t (*dma_cycles_to_internal_event)(void);
  uint32_t (*dma_cycles_to_deliverable_irq)(uint32_t mask);
  uint32_t (*sio_cycles_to_irq)(uint32_t mask);
  uint32_t (*spu_sample_cycles_to_next)(void);
  void (*sio_advance)(uint32_t cycles);
  void (*cdrom_advance)(uint32_t cycles);
  void (*dma_advance)(uint32_t cycles);
  void (*timers_advance)(uint32_t cycles);
  void (*interrupts_advance)(uint32_t cycles);
  void (*spu_sample_service)(void);
  /* A linked-list walk stepped on its own (all null: never). */
  uint32_t (*dma_cycles_beside_walk)(void);
  uint32_t (*dma_walk_words)(void);
  int (*dma_walk_step)(uint32_t cycles);
  void (*dma_advance_beside_walk)(uint32_t cycles);
} PsxDeviceOps;
void psx_devices_set_ops_for_tests(const PsxDeviceOps* ops);

#ifdef __cplusplus
}
#endif

#endif
