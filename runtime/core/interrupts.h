/* Interrupt lines, the vblank event and SPU sample-boundary events.
 *
 * Devices raise interrupt lines only through psx_irq_raise. The module keeps
 * the CPU's Cause IP2 bit equal to (I_STAT & I_MASK & 0x7FF) != 0, schedules
 * the vblank on the guest time base and pumps mid-frame audio at SPU sample
 * boundaries. The I_STAT and I_MASK registers themselves live on the bus.
 */
#ifndef PSX_INTERRUPTS_H
#define PSX_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interrupt line numbers. */
enum {
  PSX_IRQ_VBLANK = 0,
  PSX_IRQ_CDROM = 2,
  PSX_IRQ_DMA = 3,
  PSX_IRQ_TIMER0 = 4,
  PSX_IRQ_TIMER1 = 5,
  PSX_IRQ_TIMER2 = 6,
  PSX_IRQ_SIO = 7,
  PSX_IRQ_SPU = 9
};

#define PSX_VBLANK_CYCLES_NTSC 564480u
#define PSX_VBLANK_CYCLES_PAL 677376u
#define PSX_SPU_SAMPLE_CYCLES 768u

/* Sets I_STAT bit (line mod 32), refreshes Cause IP2, notes the device trace. */
void psx_irq_raise(uint32_t line, uint32_t tag);
/* Keeps the CPU context's Cause word and refreshes IP2 at once. */
void psx_irq_set_cause_ptr(uint32_t* cause);
/* Refreshes Cause bit 10 from I_STAT & I_MASK; returns the stored pointer. */
uint32_t* psx_irq_refresh_cause_ip2(void);

/* Device step of the time base: the vblank source. The distance is to the
 * next vblank, or for a vblank a card exchange holds back, to its release;
 * 0 when one is due. */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t n);
/* Raises every vblank that is due (held inside handlers and during a stalled
 * memory-card exchange). */
void interrupts_service_scheduled_events(void);

uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);
/* Vblank period in guest cycles (564,480; the front end sets 677,376 for PAL). */
void interrupts_set_vblank_cycles(uint32_t cycles);
uint32_t interrupts_get_vblank_cycles(void);

/* Cycles until the next interrupt the guest has enabled in I_MASK
 * (0xFFFFFFFF when none). */
uint32_t cycles_to_next_event(void);

/* Mid-frame audio pump (front end); runs at every vblank and at each live SPU
 * sample boundary. Must not charge guest cycles. */
void psx_set_midframe_audio_pump(void (*pump)(void));
/* Distance to the next 768-cycle boundary while sample events are live, else
 * 0xFFFFFFFF. */
uint32_t psx_spu_sample_event_cycles_to_next(void);
/* Device step of the time base: pumps audio at a live sample boundary. */
void psx_spu_sample_event_service(void);

/* Polls since the last vblank outside handlers (the interrupt poll counts,
 * the vblank resets, the freeze watchdog reads). */
void interrupts_note_dispatch(void);
int32_t interrupts_dispatch_count(void);

uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t* cycles_since_vblank, uint8_t* in_exception);

/* Boot reset of the lines, the vblank position and the exception state. */
void interrupts_init(void);
/* After a savestate load: exception state reset, lines and vblank kept. */
void interrupts_resync_after_restore(void);

extern uint64_t g_vblank_raise_count;

/* SPU sample-event statistics. */
extern uint64_t g_spu_sample_deadline_queries;
extern uint64_t g_spu_sample_mode_rejects;
extern uint64_t g_spu_sample_pump_null_rejects;
extern uint64_t g_spu_sample_ctrl_rejects;
extern uint64_t g_spu_sample_enabled_queries;
extern uint64_t g_spu_sample_service_checks;
extern uint64_t g_spu_sample_enabled_services;
extern uint64_t g_spu_sample_raw_boundaries;
extern uint64_t g_spu_sample_deferred_mismatches;
extern uint64_t g_spu_sample_service_pumps;
extern uint32_t g_spu_sample_last_query_phase;
extern uint32_t g_spu_sample_last_query_delta;
extern uint32_t g_spu_sample_last_service_phase;

#ifdef __cplusplus
}
#endif

#endif
