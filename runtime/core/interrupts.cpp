#include "runtime/core/interrupts.h"

// Least behaviour until the vblank schedule is built: no event pending.
extern "C" {

uint64_t g_vblank_raise_count;
uint64_t g_spu_sample_deadline_queries;
uint64_t g_spu_sample_mode_rejects;
uint64_t g_spu_sample_pump_null_rejects;
uint64_t g_spu_sample_ctrl_rejects;
uint64_t g_spu_sample_enabled_queries;
uint64_t g_spu_sample_service_checks;
uint64_t g_spu_sample_enabled_services;
uint64_t g_spu_sample_raw_boundaries;
uint64_t g_spu_sample_deferred_mismatches;
uint64_t g_spu_sample_service_pumps;
uint32_t g_spu_sample_last_query_phase;
uint32_t g_spu_sample_last_query_delta;
uint32_t g_spu_sample_last_service_phase;

void psx_irq_raise(uint32_t, uint32_t) {}
void psx_irq_set_cause_ptr(uint32_t*) {}
uint32_t* psx_irq_refresh_cause_ip2(void) { return nullptr; }
uint32_t interrupts_cycles_to_vblank(void) { return 0xFFFFFFFFu; }
void interrupts_advance_cycles(uint32_t) {}
void interrupts_service_scheduled_events(void) {}
uint32_t interrupts_get_cycles_since_vblank(void) { return 0; }
void interrupts_set_cycles_since_vblank(uint32_t) {}
void interrupts_set_vblank_cycles(uint32_t) {}
uint32_t interrupts_get_vblank_cycles(void) { return PSX_VBLANK_CYCLES_NTSC; }
uint32_t cycles_to_next_event(void) { return 0xFFFFFFFFu; }
void psx_set_midframe_audio_pump(void (*)(void)) {}
uint32_t psx_spu_sample_event_cycles_to_next(void) { return 0xFFFFFFFFu; }
void psx_spu_sample_event_service(void) {}
void interrupts_note_dispatch(void) {}
int32_t interrupts_dispatch_count(void) { return 0; }
uint64_t interrupts_cosim_hash(uint64_t seed) { return seed; }
void interrupts_cosim_dump(uint32_t* c, uint8_t* e) {
  if (c) *c = 0;
  if (e) *e = 0;
}
void interrupts_init(void) {}
void interrupts_resync_after_restore(void) {}

}  // extern "C"
