/*
 * Samples once a millisecond which engine the emulation thread is in and adds the result to
 * running totals, a one-second bucket and, for native and compiled code, a table of hot addresses.
 * The start call launches one detached thread whose loop sleeps, reads the clock and takes a step.
 * Readers get a pointer to the live state, not a copy.
 */
#include "runtime/debug/phase_sampler.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/thread.h"
#include "psx_runtime.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

PhaseSamplerState s_state;
std::atomic<bool> s_started{false};

}  // namespace

extern "C" {

uint32_t g_phase_part = PHASE_PART_NONE;

void phot_add_to(uint32_t addrs[PHOT_SLOTS], uint64_t counts[PHOT_SLOTS], uint64_t* drops, uint32_t a) {
  if (a == 0) return;
  // Neighbouring words land far apart: 0x80010000 starts at slot 0, 0x80010004 at 2481 and
  // 0x80010008 at 866.
  const uint32_t h = (a / 4u) * 2481u;
  for (uint32_t k = 0; k < PHOT_PROBES; ++k) {
    const uint32_t slot = (h + k) % PHOT_SLOTS;
    if (addrs[slot] == a) {
      ++counts[slot];
      return;
    }
    if (addrs[slot] == 0) {
      addrs[slot] = a;
      counts[slot] = 1;
      return;
    }
  }
  ++*drops;
}

void phase_sampler_step(uint64_t now_ms) {
  const uint64_t sec = now_ms / 1000u;
  PhaseBucket& b = s_state.buckets[sec % PHASE_BUCKETS];
  // Second 70 shares slot 6 with second 6, so a bucket that holds another second is cleared before
  // its first count.
  if (b.sec != sec) b = PhaseBucket{sec, 0, 0, 0, 0, 0, 0};
  ++b.total;
  ++s_state.samples_all;
  const uint32_t phase = psx_exec_phase();
  const uint32_t part = g_phase_part;
  if (phase != 4 && part != PHASE_PART_NONE && part < PHASE_PARTS) {
    ++s_state.part_total[part];
    if (phase >= 1 && phase <= 3) ++s_state.part_over_phase[phase];
  }
  switch (phase) {
    case 1:
      ++b.interp;
      ++s_state.interp_all;
      break;
    case 2:
      ++b.native;
      ++s_state.native_total;
      phot_add_to(s_state.native_addr, s_state.native_cnt, &s_state.native_drops,
                  overlay_loader_get_inprogress());
      break;
    case 3:
      ++b.stat;
      ++s_state.static_total;
      phot_add_to(s_state.static_addr, s_state.static_cnt, &s_state.static_drops, g_psx_last_fn_entry);
      break;
    case 4:
      ++b.gpu;
      ++s_state.gpu_total;
      break;
    default:
      break;
  }
  if (psx_get_in_exception()) ++b.exc;
}

void phase_sampler_main(void*) {
  for (;;) {
    platform_thread_sleep_ms(1);
    phase_sampler_step(platform_tick_ms());
  }
}

void phase_sampler_start(void) {
  bool expected = false;
  if (!s_started.compare_exchange_strong(expected, true)) return;
  // A failed start puts the flag back, so that a later call can try again.
  if (!platform_thread_start_detached("psx-phase", phase_sampler_main, nullptr)) s_started.store(false);
}

const PhaseSamplerState* phase_sampler_state(void) { return &s_state; }

}  // extern "C"
