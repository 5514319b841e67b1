/*
 * Turns elapsed guest cycles into vblank interrupts, sets pending lines for devices and tells
 * callers how far away the next event is. Cycles accumulate in one counter; the service step
 * removes a whole period per vblank, sets the line, then runs the GPU tick and the audio pump.
 * Distance queries read the same counter and card hold as the service step, so the two must stay
 * in agreement. SPU sample events work separately, from the cycle count modulo the sample length.
 */
#include "runtime/core/interrupts.h"

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/event_ring.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/spu.h"

namespace {

constexpr uint32_t kCauseIp2 = 1u << 10;
constexpr uint32_t kLineMask = 0x7FFu;
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
// Event-ring kinds of the vblank schedule.
constexpr uint16_t kRingIstatRaise = 3;
constexpr uint16_t kRingEnqueue = 9;
constexpr uint16_t kRingDequeue = 10;
constexpr uint8_t kRingDetailVblank = 16;
// A memory-card exchange holds the vblank back for at most this many periods
// without serial progress.
constexpr uint64_t kCardHoldPeriods = 10;
constexpr uint32_t kSpuIrqEnable = 1u << 6;

uint32_t* s_cause_ptr = nullptr;
uint32_t cycles_since_vblank = 0;
uint32_t vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
uint32_t last_sio_seq_seen = 0;
uint64_t last_sio_progress_cycle = 0;
int32_t dispatch_count = 0;
void (*s_midframe_audio_pump)(void) = nullptr;
int s_spu_sample_events = -1;

// Changes only bit 10 of Cause and leaves the other bits alone. Until a Cause pointer is stored
// this does nothing; storing one refreshes at once, so lines raised earlier still show up.
inline void refresh_ip2() {
  uint32_t* cause = s_cause_ptr;
  if (!cause) return;
  if (i_stat & i_mask & kLineMask) {
    *cause |= kCauseIp2;
  } else {
    *cause &= ~kCauseIp2;
  }
}

inline int spu_sample_events_switch() {
  return psx_switch(&s_spu_sample_events, PSX_SW_OFF_ONLY_ZERO, "PSX_SPU_SAMPLE_EVENTS");
}

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Cycles until a memory-card exchange stops holding a due vblank back: ten
// periods after its last serial progress; 0 when nothing holds it. Signed:
// progress noted at the folded count can lie ahead of the rewound count a
// device step runs at.
uint32_t card_hold_cycles_left() {
  if (!sio_card_protocol_active()) return 0;
  const int64_t since = static_cast<int64_t>(psx_get_cycle_count() - last_sio_progress_cycle);
  // With the NTSC period the hold is 5,644,800 cycles: 600,000 cycles after the last progress,
  // 5,044,800 are left. Progress lying ahead makes the elapsed time negative and the result longer
  // than ten periods.
  const int64_t left = static_cast<int64_t>(kCardHoldPeriods * vblank_cycles) - since;
  // The upper clamp stops one short of kNoEvent, so a very long hold is not read as having no
  // event.
  return left <= 0 ? 0 : left >= kNoEvent ? kNoEvent - 1 : static_cast<uint32_t>(left);
}

}  // namespace

extern "C" {

uint64_t g_vblank_raise_count = 0;
uint64_t g_spu_sample_deadline_queries = 0;
uint64_t g_spu_sample_mode_rejects = 0;
uint64_t g_spu_sample_pump_null_rejects = 0;
uint64_t g_spu_sample_ctrl_rejects = 0;
uint64_t g_spu_sample_enabled_queries = 0;
uint64_t g_spu_sample_service_checks = 0;
uint64_t g_spu_sample_enabled_services = 0;
uint64_t g_spu_sample_raw_boundaries = 0;
uint64_t g_spu_sample_deferred_mismatches = 0;
uint64_t g_spu_sample_service_pumps = 0;
uint32_t g_spu_sample_last_query_phase = 0;
uint32_t g_spu_sample_last_query_delta = 0;
uint32_t g_spu_sample_last_service_phase = 0;

void psx_irq_raise(uint32_t line, uint32_t tag) {
  i_stat |= 1u << (line & 31u);
  refresh_ip2();
  device_trace_note(line, tag);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
  s_cause_ptr = cause;
  refresh_ip2();
}

uint32_t* psx_irq_refresh_cause_ip2(void) {
  refresh_ip2();
  return s_cause_ptr;
}

uint32_t interrupts_cycles_to_vblank(void) {
  if (cycles_since_vblank < vblank_cycles) return vblank_cycles - cycles_since_vblank;
  return card_hold_cycles_left();  // a held vblank's next event is its release
}

void interrupts_advance_cycles(uint32_t n) {
  cycles_since_vblank += n;
  interrupts_service_scheduled_events();
}

void interrupts_service_scheduled_events(void) {
  // Progress is noted before the handler check, so serial activity during a handler still extends
  // the card hold. Testing for inequality lets the sequence number wrap.
  uint32_t seq = sio_get_seq();
  if (seq != last_sio_seq_seen) {
    last_sio_seq_seen = seq;
    last_sio_progress_cycle = psx_get_cycle_count();
  }
  // No vblank inside a handler: it is raised at the first service after it.
  if (psx_get_in_exception()) return;
  while (cycles_since_vblank >= vblank_cycles) {
    if (card_hold_cycles_left() != 0) return;  // the card exchange is still progressing
    // Subtracting rather than zeroing keeps the overshoot: 564,500 cycles at the NTSC period leave
    // 20 towards the next vblank. If several periods have built up, each gets its own tick and
    // pump call, though the line is a single bit and they merge there.
    cycles_since_vblank -= vblank_cycles;
    dispatch_count = 0;
    uint64_t now = psx_get_cycle_count();
    event_ring_record_aux(kRingDequeue, kRingDetailVblank, static_cast<uint32_t>(now));
    event_ring_record_aux(kRingEnqueue, kRingDetailVblank,
                          static_cast<uint32_t>(now + vblank_cycles));
    i_stat |= 1u << PSX_IRQ_VBLANK;
    refresh_ip2();
    device_trace_note(PSX_IRQ_VBLANK, 0);
    ++g_vblank_raise_count;
    event_ring_record(kRingIstatRaise, 0);
    gpu_vblank_tick();
    if (s_midframe_audio_pump) s_midframe_audio_pump();
  }
}

uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) { cycles_since_vblank = cycles; }
void interrupts_set_vblank_cycles(uint32_t cycles) {
  // Zero is ignored, since subtracting a zero period would never end the loop in the service step.
  if (cycles) vblank_cycles = cycles;
}
uint32_t interrupts_get_vblank_cycles(void) { return vblank_cycles; }

uint32_t cycles_to_next_event(void) {
  uint32_t mask = i_mask;
  uint32_t d = kNoEvent;
  // A masked vblank puts no bound on this distance, although the service step still raises it.
  if (mask & (1u << PSX_IRQ_VBLANK)) d = interrupts_cycles_to_vblank();
  d = min_u32(d, timers_cycles_to_irq(mask));
  d = min_u32(d, cdrom_cycles_to_irq(mask));
  d = min_u32(d, dma_cycles_to_irq(mask));
  d = min_u32(d, sio_cycles_to_irq(mask));
  // The devices' distances count from their last update; the guest has
  // run on since.
  if (d == kNoEvent) return d;
  const uint64_t elapsed = psx_cycles_since_device_sync();
  // The comparison prevents unsigned wraparound: a distance of 500 with 120 cycles elapsed gives
  // 380, with 600 elapsed it gives 0.
  return elapsed >= d ? 0 : d - static_cast<uint32_t>(elapsed);
}

void psx_set_midframe_audio_pump(void (*pump)(void)) { s_midframe_audio_pump = pump; }

// Each query ends in exactly one of the three reject counters or the enabled counter, so those
// four add up to the queries made since startup.
uint32_t psx_spu_sample_event_cycles_to_next(void) {
  ++g_spu_sample_deadline_queries;
  if (!spu_sample_events_switch()) {
    ++g_spu_sample_mode_rejects;
    return kNoEvent;
  }
  if (!s_midframe_audio_pump) {
    ++g_spu_sample_pump_null_rejects;
    return kNoEvent;
  }
  if (!(spu_ctrl_read() & kSpuIrqEnable)) {
    ++g_spu_sample_ctrl_rejects;
    return kNoEvent;
  }
  ++g_spu_sample_enabled_queries;
  uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
  // Exactly on a boundary this gives the full 768, never 0, so a caller that has just serviced one
  // moves on to the next. Phase 700 gives 68.
  uint32_t delta = PSX_SPU_SAMPLE_CYCLES - phase;
  g_spu_sample_last_query_phase = phase;
  g_spu_sample_last_query_delta = delta;
  return delta;
}

// The pump runs only when the count sits exactly on a multiple of 768. A step from 767 to 769
// pumps nothing, so time has to stop at the distance the query returns.
void psx_spu_sample_event_service(void) {
  ++g_spu_sample_service_checks;
  if (!spu_sample_events_switch() || !s_midframe_audio_pump) return;
  ++g_spu_sample_enabled_services;
  uint32_t ctrl = spu_ctrl_read();
  uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
  g_spu_sample_last_service_phase = phase;
  // Statistics only: this counts when the raw counter is on a boundary, and when the getter's
  // count disagrees. The pump decision below uses the getter's count.
  if (psx_cycle_count % PSX_SPU_SAMPLE_CYCLES == 0) {
    ++g_spu_sample_raw_boundaries;
    if (phase != 0) ++g_spu_sample_deferred_mismatches;
  }
  if ((ctrl & kSpuIrqEnable) && phase == 0) {
    ++g_spu_sample_service_pumps;
    s_midframe_audio_pump();
  }
}

void interrupts_note_dispatch(void) { ++dispatch_count; }
int32_t interrupts_dispatch_count(void) { return dispatch_count; }

uint64_t interrupts_cosim_hash(uint64_t seed) {
  uint64_t h = seed;
  // Mixes values in from the lowest byte up, so the result does not depend on host byte order.
  // Changing the order or width of the feeds changes the hash.
  auto feed = [&h](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFFu;
      h *= 0x100000001B3ull;
    }
  };
  feed(cycles_since_vblank, 4);
  feed(last_sio_progress_cycle, 8);
  feed(static_cast<uint64_t>(psx_get_in_exception() ? 1 : 0), 1);
  return h;
}

void interrupts_cosim_dump(uint32_t* cycles, uint8_t* in_exception) {
  if (cycles) *cycles = cycles_since_vblank;
  if (in_exception) *in_exception = static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0);
}

// The Cause pointer, the vblank period and the audio pump survive this reset. The serial sequence
// is sampled so that old activity does not count as new progress, and IP2 is refreshed after the
// registers are cleared so that it drops.
void interrupts_init(void) {
  i_stat = 0;
  i_mask = 0;
  cycles_since_vblank = 0;
  g_vblank_raise_count = 0;
  dispatch_count = 0;
  last_sio_seq_seen = sio_get_seq();
  last_sio_progress_cycle = psx_get_cycle_count();
  irq_poll_reset_for_boot();
  refresh_ip2();
}

void interrupts_resync_after_restore(void) {
  dispatch_count = 0;
  last_sio_seq_seen = sio_get_seq();
  // Restarts the hold from the restored time. A stamp left from before the load could lie far
  // ahead of the new count and hold the vblank much longer.
  last_sio_progress_cycle = psx_get_cycle_count();
  irq_poll_resync_after_restore();
}

}  // extern "C"
