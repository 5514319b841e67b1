// Guest time base: the cycle counter, the charges that move it, the device
// service that brings every device up to it, and the idle-loop skip.
//
// State: psx_cycle_count, the folded count; the open batch g_psx_cyc_batch
// with its limit (0: none open) and an attached block-local accumulator
// g_psx_cyc_local_acc, both charged but not folded yet; g_psx_cyc_bb_defer,
// the generated functions on the host stack; s_devices_synced_cycle, where
// the devices were last brought up to; the service mark
// psx_next_service_cycle; psx_in_device_service while they are stepped; the
// table of device calls s_dev; the live count saved by a cycle replay; the
// watchdog's and the pc sampler's next cycles; the idle watch s_idle.
//
// Invariants:
//   1. Now is psx_cycles_now(): the folded count, the open batch and the
//      accumulator. Outside the service only a fold adds to the count; the
//      count goes back only at boot, at a restore, in a cycle replay and
//      inside the service, which rewinds it to s_devices_synced_cycle and
//      steps it up again.
//   2. The devices stand at s_devices_synced_cycle; their event distances
//      count from there. The mark is set only when they stand at the count:
//      their nearest event, at most PSX_SERVICE_HORIZON ahead. A mark of 0
//      services at the next fold.
//   3. A batch opened outside generated code holds fewer cycles than its
//      limit, the distance to the mark but at most PSX_BATCH_LIMIT_OUTSIDE:
//      it never crosses the mark. Inside generated code it grows until the
//      next fold. The accumulator stays below 2^28 and is detached while it
//      folds, so no cycle counts twice.
//   4. In the service every step ends on or before the nearest event, and an
//      event's own cycle is a step of one. The devices are stepped in one
//      order: SIO, CD-ROM, DMA, timers, interrupts, then the SPU sample.
//   5. While the devices are stepped a charge only adds to the count: no
//      batch, and no service from inside the service.
//   6. During a lockstep replay no device moves, and cycles count only
//      inside a live replay. Under the conservative switch every cycle is
//      stepped through every device and the mark stays 0.
//
// Order: the CPU charges (psx_cyc_charge inline, psx_cyc_charge_slow here)
// into the batch or the accumulator; a fold (psx_cyc_batch_flush before
// every interrupt poll, psx_advance_cycles, psx_cyc_add) adds them to the
// count. A fold that reaches the mark calls psx_devices_service_to_now: from
// s_devices_synced_cycle, each round first services the scheduled events,
// then takes the nearest distance; at the target it sets the next mark and
// stops, else it steps to the event or the target (step_devices; while a
// list walk asks for every cycle, step_walk_span). After the service come
// the watchdog and the pc sampler, when theirs is due. The bus calls
// psx_devices_mmio_sync before an I/O access, psx_devices_event_read_sync
// before reading a register that changes only at an event, and
// psx_devices_reschedule after a write. The interrupt poll calls
// psx_idle_note_check at each pc it reaches with nothing pending; a loop
// seen repeating alike for kIdleStreakToSkip notes is skipped by whole
// iterations through psx_advance_cycles, up to the next event the guest can
// observe.
//
// Sections:
//   [SECTION] State
//   [SECTION] Devices
//   [SECTION] Charging and folding
//   [SECTION] Device service
//   [SECTION] Boot, restore, replay, switches
//   [SECTION] Idle-loop skip
#include "runtime/core/timebase.h"

#include <emmintrin.h>

#include <cstring>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/state/netplay.h"
#include "runtime/state/selfcheck.h"

// [SECTION] State

extern "C" {
uint64_t psx_cycle_count = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
int32_t g_psx_cyc_bb_defer = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
int32_t g_event_step_conservative = 0;
uint64_t g_psx_cycle_fast_limit = 0;

int32_t g_plp_cycle_diag = 0;
uint64_t g_plp_adv_calls = 0;
uint64_t g_plp_adv_sum = 0;
uint64_t g_plp_adv_max_chunk = 0;
uint64_t g_plp_svc_calls = 0;

int32_t g_idle_skip_enabled = -1;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;
}

namespace {

uint64_t s_devices_synced_cycle = 0;
uint64_t s_next_watchdog = 0;
uint64_t s_next_pc_sample = 0;
uint8_t s_cycle_replay_active = 0;
uint64_t s_cycle_replay_live = 0;

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
constexpr uint64_t kWatchdogPeriod = 0x10000;
constexpr uint64_t kPcSamplePeriod = 0x100000;

// [SECTION] Devices
// In the order the service calls them.

const PsxDeviceOps kDevices = {
    interrupts_service_scheduled_events,
    interrupts_cycles_to_vblank,
    timers_cycles_to_irq,
    cdrom_cycles_to_irq,
    dma_cycles_to_internal_event,
    dma_cycles_to_deliverable_irq,
    sio_cycles_to_irq,
    psx_spu_sample_event_cycles_to_next,
    sio_advance,
    cdrom_advance,
    dma_advance,
    timers_advance,
    interrupts_advance_cycles,
    psx_spu_sample_event_service,
    dma_cycles_beside_walk,
    dma_walk_words,
    dma_walk_step,
    dma_advance_beside_walk,
};
const PsxDeviceOps* s_dev = &kDevices;

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Distance to the nearest event of the devices other than DMA, whether the
// guest sees it or not; may be 0.
uint32_t nearest_event_beside_dma() {
  uint32_t d = s_dev->vblank_cycles_to_next();
  d = min_u32(d, s_dev->timers_cycles_to_irq(kNoEvent));
  d = min_u32(d, s_dev->cdrom_cycles_to_irq(kNoEvent));
  d = min_u32(d, s_dev->sio_cycles_to_irq(kNoEvent));
  return min_u32(d, s_dev->spu_sample_cycles_to_next());
}

// Distance to the nearest event of any device; at least 1.
uint32_t nearest_device_event() {
  // A GPU list walk asks for every cycle: nothing can be nearer.
  uint32_t d = s_dev->dma_cycles_to_internal_event();
  if (d <= 1) return 1;
  d = min_u32(d, nearest_event_beside_dma());
  return d == 0 ? 1 : d;
}

// One step of k cycles through every device.
void step_devices(uint32_t k) {
  psx_cycle_count += k;
  s_dev->sio_advance(k);
  s_dev->cdrom_advance(k);
  s_dev->dma_advance(k);
  s_dev->timers_advance(k);
  s_dev->interrupts_advance(k);
  s_dev->spu_sample_service();
}

// While a linked-list walk steps every cycle, every device would be stepped
// one cycle at a time. Up to the next event of any other device (and at most
// to the target), only the walk and the drive, whose steps depend on their
// split, need that: they are stepped cycle by cycle, and the devices that
// move alike in one step as in many get one, in their order, when the span
// ends (at the walk's end at the latest). A node's words short of the
// walk's end look at no time and touch nothing of the drive's: the walk
// emits them in one go and the drive then steps through their cycles. The
// SPU's step acts only on a sample boundary, an event, so it has nothing to
// do in a span; the DMA's other work only when a delayed completion is
// pending. False when no span starts here.
bool step_walk_span(uint64_t target) {
  if (s_dev->dma_cycles_beside_walk == nullptr) return false;
  const uint32_t dma = s_dev->dma_cycles_beside_walk();
  if (dma == 0) return false;
  const uint32_t d = min_u32(dma, nearest_event_beside_dma());
  if (d <= 1) return false;  // another device's event is next: a full step
  uint32_t k = 0;
  bool walking = true;
  do {
    uint64_t room = target - psx_cycle_count;
    if (room > d - 1 - k) room = d - 1 - k;
    const uint32_t words = s_dev->dma_walk_words();
    if (words >= 2 && room >= 2) {
      const uint32_t n = words < room ? words : static_cast<uint32_t>(room);
      s_dev->dma_walk_step(n);
      for (uint32_t i = 0; i < n; ++i) {
        ++psx_cycle_count;
        s_dev->cdrom_advance(1);
      }
      k += n;
    } else {
      ++psx_cycle_count;
      ++k;
      s_dev->cdrom_advance(1);
      walking = s_dev->dma_walk_step(1) != 0;
    }
  } while (walking && k < d - 1 && psx_cycle_count < target);
  s_dev->sio_advance(k);
  if (dma != kNoEvent) s_dev->dma_advance_beside_walk(k);
  s_dev->timers_advance(k);
  s_dev->interrupts_advance(k);
  return true;
}

void set_service_mark() {
  psx_next_service_cycle = psx_cycle_count + min_u32(nearest_device_event(), PSX_SERVICE_HORIZON);
}

inline void service_if_due() {
  if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) {
    psx_devices_service_to_now();
  }
}

// Closes the open batch and folds it; the batch value is returned.
inline uint32_t close_batch() {
  uint32_t b = g_psx_cyc_batch;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  return b;
}

void local_accumulator_charge(uint32_t n) {
  uint32_t* acc = g_psx_cyc_local_acc;
  uint32_t v = *acc;
  uint32_t s = v + n;
  if (s >= v && s <= 0x0FFFFFFFu) {
    *acc = s;
    return;
  }
  // Detached while it folds, so the current cycle never counts it twice.
  *acc = 0;
  g_psx_cyc_local_acc = nullptr;
  psx_advance_cycles(v);
  g_psx_cyc_local_acc = acc;
  *acc = n;
}

}  // namespace

// [SECTION] Charging and folding

extern "C" void psx_cyc_charge_slow(uint32_t n) {
  if (g_ls_replay_active | g_event_step_conservative) {
    psx_advance_cycles(n);
    return;
  }
  if (psx_in_device_service) {
    psx_cycle_count += n;  // a device charging during its own step
    return;
  }
  if (g_psx_cyc_local_acc != nullptr) {
    local_accumulator_charge(n);
    return;
  }
  uint32_t b = g_psx_cyc_batch;
  uint32_t s = b + n;
  if (s < b) {
    psx_cyc_add(close_batch());
    psx_cyc_add(n);
    return;
  }
  if (g_psx_cyc_bb_defer > 0) {
    g_psx_cyc_batch = s;  // unbounded inside generated code
    return;
  }
  if (b != 0) {
    if (s < g_psx_cyc_batch_limit) {
      g_psx_cyc_batch = s;
      return;
    }
    close_batch();
    psx_cyc_add(s);
    return;
  }
  // Opening a batch: never across the service mark, never above 64 cycles.
  uint32_t limit = 1;
  if (psx_next_service_cycle > psx_cycle_count) {
    uint64_t ahead = psx_next_service_cycle - psx_cycle_count;
    limit = ahead < PSX_BATCH_LIMIT_OUTSIDE ? static_cast<uint32_t>(ahead) : PSX_BATCH_LIMIT_OUTSIDE;
  }
  if (n < limit) {
    if (n != 0) {
      g_psx_cyc_batch = n;
      g_psx_cyc_batch_limit = limit;
    }
    return;
  }
  psx_cyc_add(n);
}

extern "C" void psx_cyc_local_fold(void) {
  uint32_t* acc = g_psx_cyc_local_acc;
  if (acc == nullptr) return;
  uint32_t v = *acc;
  *acc = 0;
  g_psx_cyc_local_acc = nullptr;
  psx_advance_cycles(v);
  g_psx_cyc_local_acc = acc;
}

extern "C" void psx_plp_note_advance(uint32_t cycles) {
  ++g_plp_adv_calls;
  g_plp_adv_sum += cycles;
  if (cycles > g_plp_adv_max_chunk) g_plp_adv_max_chunk = cycles;
}

extern "C" uint64_t psx_get_cycle_count(void) { return psx_cycles_now(); }

extern "C" void psx_advance_cycles_slow(uint32_t n) {
  if (g_ls_replay_active) {
    // Replayed cycles count only inside a live cycle replay; no device moves.
    if (s_cycle_replay_active) psx_cycle_count += n;
    return;
  }
  if (g_event_step_conservative) {
    if (psx_in_device_service) {
      // A device charging while it is being stepped: stepping it again from
      // inside its own advance would re-enter it.
      psx_cycle_count += n;
      return;
    }
    psx_in_device_service = 1;
    s_dev->service_scheduled_events();
    for (uint32_t i = 0; i < n; ++i) {
      step_devices(1);
      s_dev->service_scheduled_events();
    }
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;  // every later fold services
    psx_in_device_service = 0;
    return;
  }
  psx_cycle_count += n;
  service_if_due();
}

// [SECTION] Device service

extern "C" void psx_devices_service_to_now(void) {
  if (psx_in_device_service) return;
  if (g_plp_cycle_diag) ++g_plp_svc_calls;
  g_psx_cycle_fast_limit = 0;
  psx_in_device_service = 1;

  const uint64_t target = psx_cycle_count;
  if (s_devices_synced_cycle < target) {
    const PhasePartScope part(PHASE_PART_DEVICES);
    psx_cycle_count = s_devices_synced_cycle;
    for (;;) {
      s_dev->service_scheduled_events();
      // The distance after the last service is also the next mark's.
      const uint32_t d = nearest_device_event();
      if (psx_cycle_count >= target) {
        psx_next_service_cycle = psx_cycle_count + min_u32(d, PSX_SERVICE_HORIZON);
        break;
      }
      uint64_t left = target - psx_cycle_count;
      if (d == 1 && left >= 2 && step_walk_span(target)) continue;
      uint32_t s = left < d ? static_cast<uint32_t>(left) : d;
      if (s >= 2 && s == d) {
        // Every event is reached by a single-cycle step of its own.
        step_devices(s - 1);
        step_devices(1);
      } else {
        step_devices(s);
      }
    }
    s_devices_synced_cycle = target;
  } else {
    set_service_mark();
  }
  psx_in_device_service = 0;

  if (target >= s_next_watchdog) {
    s_next_watchdog = target + kWatchdogPeriod;
    starvation_watchdog_check();
  }
  if (target >= s_next_pc_sample) {
    s_next_pc_sample = target + kPcSamplePeriod;
    starvation_ring_pc_sample();
  }
}

extern "C" uint64_t psx_cycles_since_device_sync(void) {
  const uint64_t now = psx_get_cycle_count();
  return now > s_devices_synced_cycle ? now - s_devices_synced_cycle : 0;
}

extern "C" void psx_devices_mmio_sync(void) {
  psx_cyc_batch_flush();
  if (psx_in_device_service) return;
  if (s_devices_synced_cycle != psx_cycle_count) {
    psx_devices_service_to_now();
  } else {
    set_service_mark();
  }
}

extern "C" void psx_devices_event_read_sync(void) {
  psx_cyc_batch_flush();
  if (psx_in_device_service) return;
  if ((g_ls_replay_active | g_event_step_conservative) != 0 || psx_cycle_count >= psx_next_service_cycle ||
      cdrom_steps_split_sensitive()) {
    psx_devices_mmio_sync();
  }
}

extern "C" void psx_devices_reschedule(void) {
  if (psx_in_device_service || s_devices_synced_cycle != psx_cycle_count) return;
  set_service_mark();
}

// [SECTION] Boot, restore, replay, switches

namespace {

// Idle-skip watch (see psx_idle_note_check).
struct IdleWatch {
  uint32_t pc;
  uint8_t have_snap;
  uint32_t gpr[32];  // r1-r31 used
  uint32_t hi, lo;
  uint64_t last_cycle;
  uint64_t last_stores;
  uint64_t last_mmio;
  uint32_t quantum;
  int32_t progress_reg;  // register index, -1 none, -2 not idle
  int32_t progress_delta;
  uint32_t streak;
};
IdleWatch s_idle = {0, 0, {}, 0, 0, 0, 0, 0, 0, -2, 0, 0};

void idle_forget() {
  s_idle.pc = 0;
  s_idle.streak = 0;
  s_idle.have_snap = 0;
}

}  // namespace

extern "C" void psx_cycles_reset_for_boot(void) {
  psx_cycle_count = 0;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  if (g_psx_cyc_local_acc != nullptr) *g_psx_cyc_local_acc = 0;
  g_psx_cyc_local_acc = nullptr;
  g_psx_cyc_bb_defer = 0;
  s_devices_synced_cycle = 0;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;
  g_psx_cycle_fast_limit = 0;
  s_next_watchdog = 0;
  s_next_pc_sample = 0;
}

extern "C" void psx_cycles_resync_after_restore(CPUState* ctx) {
  if (g_psx_cyc_local_acc != nullptr) *g_psx_cyc_local_acc = 0;
  g_psx_cyc_local_acc = nullptr;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  g_psx_cyc_bb_defer = 0;
  s_devices_synced_cycle = psx_cycle_count;
  psx_next_service_cycle = 0;
  psx_in_device_service = 0;

  idle_forget();
  s_idle.progress_reg = -2;
  s_idle.last_cycle = psx_cycle_count;

  if (ctx != nullptr) {
    ctx->muldiv_ready_cycle = psx_cycle_count;
    ctx->gte_ready_cycle = psx_cycle_count;
    std::memset(ctx->load_stall, 0, sizeof ctx->load_stall);
    ctx->stall_reg = 0;
    ctx->pending_load_latency = 0;
    ctx->last_load_reg = 32;
    ctx->pending_load_reg = 32;
  }
  dirty_ram_ld_delay_discard();
  dirty_ram_irq_ambient_resync_after_restore();
}

extern "C" int psx_cycle_replay_begin(uint64_t start_cycle) {
  if (!g_ls_replay_active || s_cycle_replay_active) return 0;
  s_cycle_replay_live = psx_cycle_count;
  psx_cycle_count = start_cycle;
  s_cycle_replay_active = 1;
  return 1;
}

extern "C" uint64_t psx_cycle_replay_end(void) {
  uint64_t reached = psx_cycle_count;
  if (s_cycle_replay_active) {
    psx_cycle_count = s_cycle_replay_live;
    s_cycle_replay_active = 0;
  }
  return reached;
}

extern "C" void psx_event_step_conservative_env_init(void) {
  static int s_conservative = -1;
  if (psx_switch(&s_conservative, PSX_SW_EXPERIMENTAL, "PSX_EVENT_STEP_CONSERVATIVE")) {
    g_event_step_conservative = 1;
  }
}

extern "C" void psx_cycles_watchdog_fire(void) {}
extern "C" void psx_cycles_pc_sample_fire(void) {}

extern "C" void psx_devices_set_ops_for_tests(const PsxDeviceOps* ops) {
  s_dev = ops != nullptr ? ops : &kDevices;
}

// [SECTION] Idle-loop skip

namespace {

constexpr uint32_t kIdleMaxQuantum = 0x8000;
constexpr uint64_t kIdleMaxSkip = 1200000;
constexpr uint32_t kIdleStreakToSkip = 3;
constexpr uint32_t kIdleStreakCap = 999999;

// Bit r set when register r (1-31) differs between the two files.
inline uint32_t changed_registers(const uint32_t* a, const uint32_t* b) {
  uint32_t mask = 0;
  for (int i = 0; i < 32; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const uint32_t same = uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y))));
    mask |= (~same & 0xFu) << i;
  }
  return mask & ~1u;
}

void idle_snapshot(const CPUState* ctx) {
  std::memcpy(s_idle.gpr, ctx->gpr, sizeof s_idle.gpr);
  s_idle.hi = ctx->hi;
  s_idle.lo = ctx->lo;
  s_idle.have_snap = 1;
  s_idle.last_cycle = psx_cycle_count;
  s_idle.last_stores = g_guest_store_count;
  s_idle.last_mmio = g_mmio_access_count;
}

}  // namespace

extern "C" int psx_idle_skip_is_enabled(void) {
  // Asked at every interrupt check: the flags read in place, no calls.
  if (g_psx_netplay_active || g_selfcheck_phase != PSX_SC_OFF) return 0;
  return psx_switch(&g_idle_skip_enabled, PSX_SW_EXPERIMENTAL, "PSX_IDLE_SKIP");
}

extern "C" uint32_t psx_idle_cycles_to_next_observable_event(void) {
  const uint32_t mask = i_mask;
  uint32_t d = kNoEvent;
  if (mask & 1u) d = s_dev->vblank_cycles_to_next();
  d = min_u32(d, s_dev->timers_cycles_to_irq(mask));
  d = min_u32(d, s_dev->cdrom_cycles_to_irq(mask));
  d = min_u32(d, s_dev->dma_cycles_to_deliverable_irq(mask));
  d = min_u32(d, s_dev->sio_cycles_to_irq(mask));
  if (mask & (1u << 9)) d = min_u32(d, s_dev->spu_sample_cycles_to_next());
  if (d == kNoEvent) return d;
  // The devices' distances count from their last update; the guest has run
  // on since (compiled code brings them up only at an event or an I/O).
  const uint64_t elapsed = psx_cycles_since_device_sync();
  return elapsed + 1 >= d ? 1 : d - static_cast<uint32_t>(elapsed);
}

namespace {

// The note, told whether a delivered handler runs and whether the switch is
// known to be on (the poll knows both).
void idle_note(CPUState* ctx, uint32_t pc, bool in_handler, bool known_on) {
  if (g_ls_replay_active || g_idle_note_suppress || (!known_on && !psx_idle_skip_is_enabled())) return;
  if (pc == 0 || in_handler || g_psx_call_bail || g_precise_mode || g_ls_mode) {
    idle_forget();
    return;
  }

  const bool same_place = pc == s_idle.pc && g_guest_store_count == s_idle.last_stores &&
                          g_mmio_access_count == s_idle.last_mmio;
  if (!same_place || !s_idle.have_snap) {
    if (same_place) {
      idle_snapshot(ctx);
    } else {
      s_idle.pc = pc;
      s_idle.have_snap = 0;
      s_idle.last_cycle = psx_cycle_count;
      s_idle.last_stores = g_guest_store_count;
      s_idle.last_mmio = g_mmio_access_count;
    }
    s_idle.streak = 0;
    s_idle.quantum = 0;
    s_idle.progress_reg = -2;
    s_idle.progress_delta = 0;
    return;
  }

  // Same pc, no store and no I/O since the last note: what moved?
  const uint32_t moved = changed_registers(ctx->gpr, s_idle.gpr);
  const int changed = moved == 0 ? 0 : (moved & (moved - 1)) == 0 ? 1 : 2;
  int32_t progress = moved == 0 ? -1 : __builtin_ctz(moved);
  int32_t delta = 0;
  if (changed == 0) {
    progress = -1;
  } else if (changed == 1 && ctx->hi == s_idle.hi && ctx->lo == s_idle.lo &&
             ctx->gpr[progress] == s_idle.gpr[progress] - 1u) {
    delta = -1;  // a countdown loop
  } else {
    progress = -2;
  }
  if (changed == 0 && (ctx->hi != s_idle.hi || ctx->lo != s_idle.lo)) progress = -2;

  const uint64_t q = psx_cycle_count - s_idle.last_cycle;
  if (progress == -2 || q < 1 || q > kIdleMaxQuantum) {
    s_idle.streak = 0;
    idle_snapshot(ctx);
    return;
  }
  const uint32_t quantum = static_cast<uint32_t>(q);
  if (quantum != s_idle.quantum || progress != s_idle.progress_reg ||
      delta != s_idle.progress_delta) {
    s_idle.quantum = quantum;
    s_idle.progress_reg = progress;
    s_idle.progress_delta = delta;
    s_idle.streak = 1;
    idle_snapshot(ctx);
    return;
  }
  const uint32_t before = s_idle.streak;
  if (s_idle.streak < kIdleStreakCap) ++s_idle.streak;
  if (before < kIdleStreakToSkip) {
    idle_snapshot(ctx);
    return;
  }

  const uint32_t e = psx_idle_cycles_to_next_observable_event();
  if (quantum >= e) {
    idle_snapshot(ctx);  // the next event is within one iteration
    return;
  }
  uint64_t iterations = (static_cast<uint64_t>(quantum) + e - 1) / quantum;
  if (progress >= 0) {
    // The loop would have stopped when its counter reached 0.
    const int32_t counter = static_cast<int32_t>(ctx->gpr[progress]);
    const uint64_t limit = counter > 1 ? static_cast<uint64_t>(counter) - 1 : 0;
    if (iterations > limit) iterations = limit;
  }
  const uint64_t skipped = iterations * quantum;
  if (iterations == 0 || skipped > kIdleMaxSkip) {
    idle_snapshot(ctx);
    return;
  }
  if (progress >= 0) ctx->gpr[progress] -= static_cast<uint32_t>(iterations);
  ++g_idle_skip_count;
  g_idle_skip_cycles += skipped;
  g_idle_skip_last_pc = pc;
  g_idle_skip_last_quantum = quantum;
  psx_advance_cycles(static_cast<uint32_t>(skipped));
  s_idle.streak = 0;
  idle_snapshot(ctx);
}

}  // namespace

extern "C" void psx_idle_note_check(CPUState* ctx, uint32_t pc) {
  idle_note(ctx, pc, psx_get_in_exception() != 0, false);
}

extern "C" void psx_idle_note_check_outside_handler(CPUState* ctx, uint32_t pc) { idle_note(ctx, pc, false, true); }
