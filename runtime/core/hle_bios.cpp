/*
 * Serves some BIOS entry points natively and logs the calls that pass through.
 * psx_bios_hle_configure installs bios_hle_dispatch as the dispatcher's hook, which sorts by
 * physical address: the A0 and C0 vectors are only recorded, B0 goes to serve_b0, and the shell
 * entry can be skipped once. The event calls work on the kernel's own table in guest memory, so no
 * second copy of event state has to be kept in step. Vector calls and the skip end in hle_record,
 * which folds repeats into a ring.
 */
#include "runtime/core/hle_bios.h"

#include <cstdlib>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/interp/dirty_dispatch.h"
#include "platform/pages.h"

namespace {

// Kernel words (read uncached): current-process pointer, event table and its size.
constexpr uint32_t kKernelPcbPtr = 0xA0000108u;
constexpr uint32_t kEventTable = 0xA0000120u;
constexpr uint32_t kEventTableSize = 0xA0000124u;
constexpr uint32_t kEventBlockSize = 28;
// Holds the block count to 4096: 0x1C000 is 4096 blocks of 28 bytes, and the largest size under
// the limit, 114715, still divides down to 4096.
constexpr uint32_t kEventTableLimit = kEventBlockSize + 0x1C000u;
// Event control block: class, status, spec, mode, handler.
constexpr uint32_t kEvClass = 0, kEvStatus = 4, kEvSpec = 8, kEvMode = 12, kEvHandler = 16;
constexpr uint32_t kEvFree = 0, kEvDisabled = 0x1000, kEvEnabled = 0x2000, kEvReady = 0x4000;
constexpr uint32_t kModeCallHandler = 0x1000, kModeMarkReady = 0x2000;
constexpr uint32_t kRepeatWindow = 8;

int32_t s_call_hle_on = 0;
int32_t s_boot_skip_on = 0;
// One-shot latch: set by the skip and cleared by psx_bios_hle_configure, so a later jump to the
// shell entry is not served.
uint8_t s_shell_skipped = 0;
HleRingEntry* s_ring = nullptr;  // allocated on first use
uint64_t s_ring_seq = 0;

// Follows two links: the kernel word points to a block whose first word is the result. A pointer
// at or above 2 MiB, the size of main RAM, gives 0 without the second read.
uint32_t current_tcb(CPUState* ctx) {
  uint32_t p = ctx->read_word(kKernelPcbPtr) & 0x1FFFFFFFu;
  if (p >= 0x200000u) return 0;
  return ctx->read_word(0xA0000000u + p);
}

inline uint32_t block_addr(uint32_t table, uint32_t index) { return table + index * kEventBlockSize; }

// Common end of a served call. The cycles are charged before the record is made, so its time stamp
// includes the cost of the call.
void serve(CPUState* ctx, uint32_t function, uint32_t v0, uint32_t cycles) {
  ctx->gpr[2] = v0;
  psx_advance_cycles(cycles);
  hle_record(0xB0, function, ctx, v0, PSX_HLE_HANDLED_CALL);
}

// DeliverEvent(class, spec): handlers run as guest calls returning into the
// kernel's DeliverEvent; mark-ready blocks become ready.
void deliver_event(CPUState* ctx, uint32_t table, uint32_t n) {
  // Read before the loop because handlers are guest code and may overwrite the argument registers,
  // while later blocks must still be compared with the original pair.
  const uint32_t cls = ctx->gpr[4];
  const uint32_t spec = ctx->gpr[5];
  const uint32_t ret = psx_bios_image.deliver_event_ret;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = block_addr(table, i);
    // A block already marked ready fails this test too, so it takes no further delivery until call
    // 11 sets it back to enabled.
    if (ctx->read_word(b + kEvStatus) != kEvEnabled) continue;
    if (ctx->read_word(b + kEvClass) != cls || ctx->read_word(b + kEvSpec) != spec) continue;
    const uint32_t mode = ctx->read_word(b + kEvMode);
    const uint32_t handler = ctx->read_word(b + kEvHandler);
    if (mode == kModeCallHandler && handler != 0) {
      // The handler needs a return address inside the kernel, so the caller's $ra and phase are
      // kept here and put back before the next block is examined.
      const uint32_t saved_ra = ctx->gpr[31];
      const uint32_t saved_phase = g_exec_phase;
      ctx->gpr[31] = ret;
      g_exec_phase = 3;
      psx_dispatch_call(ctx, handler, ret);
      ctx->gpr[31] = saved_ra;
      g_exec_phase = saved_phase;
    } else if (mode == kModeMarkReady) {
      ctx->write_word(b + kEvStatus, kEvReady);
    }
  }
  // The cost follows the table size, not the number of matches: 16 blocks cost 12 * 16 + 36 = 228
  // cycles.
  serve(ctx, 7, 0, 12 * n + 36);
}

void open_event(CPUState* ctx, uint32_t table, uint32_t n) {
  // The lowest free block wins. Block 3 gives handle 0xF1000003 at a cost of 6 * 4 + 40 = 64
  // cycles; a full table gives 0xFFFFFFFF.
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t b = block_addr(table, i);
    if (ctx->read_word(b + kEvStatus) != kEvFree) continue;
    ctx->write_word(b + kEvClass, ctx->gpr[4]);
    ctx->write_word(b + kEvSpec, ctx->gpr[5]);
    ctx->write_word(b + kEvMode, ctx->gpr[6]);
    ctx->write_word(b + kEvHandler, ctx->gpr[7]);
    // A new event starts disabled, so deliver_event passes over it until call 12 enables it.
    ctx->write_word(b + kEvStatus, kEvDisabled);
    serve(ctx, 8, 0xF1000000u | i, 6 * (i + 1) + 40);
    return;
  }
  serve(ctx, 8, 0xFFFFFFFFu, 6 * n + 40);
}

// The kernel-call tier: the six B0 event calls on the kernel's event table.
int serve_b0(CPUState* ctx, uint32_t function) {
  const uint32_t table = ctx->read_word(kEventTable);
  const uint32_t size = ctx->read_word(kEventTableSize);
  if (!s_call_hle_on || table == 0 || size < kEventBlockSize || size >= kEventTableLimit) {
    hle_record(0xB0, function, ctx, 0, PSX_HLE_HANDLED_NONE);
    return 0;
  }
  const uint32_t n = size / kEventBlockSize;
  // Undoes the handle made by open_event: 0xF1000003 selects block 3, at table + 84. Calls 7 and 8
  // carry a class in $a0 and leave this address unused.
  const uint32_t block = block_addr(table, ctx->gpr[4] & 0xFFFFu);
  switch (function) {
    case 7:
      deliver_event(ctx, table, n);
      return 1;
    case 8:
      open_event(ctx, table, n);
      return 1;
    case 9:
      ctx->write_word(block + kEvStatus, kEvFree);
      serve(ctx, 9, 1, 36);
      return 1;
    case 11: {
      uint32_t v0 = 0;
      // A successful test consumes the event: the block returns to enabled, so the next test gives
      // 0 until another delivery.
      if (ctx->read_word(block + kEvStatus) == kEvReady) {
        ctx->write_word(block + kEvStatus, kEvEnabled);
        v0 = 1;
      }
      serve(ctx, 11, v0, 40);
      return 1;
    }
    case 12:
      hle_set_event_status(ctx, block, kEvEnabled);
      serve(ctx, 12, 1, 40);
      return 1;
    case 13:
      hle_set_event_status(ctx, block, kEvDisabled);
      serve(ctx, 13, 1, 40);
      return 1;
    default:
      hle_record(0xB0, function, ctx, 0, PSX_HLE_HANDLED_NONE);
      return 0;
  }
}

}  // namespace

extern "C" {

// Pure decision with no side effects. The call tier is settled first, and a missing anchor there
// yields a warning without ruling out the boot skip.
BiosHlePlan psx_bios_hle_plan(BiosHleRequest req) {
  BiosHlePlan plan{0, 0, 0, 0};
  if (req.hle_wanted) {
    if (req.has_deliver_event_ret) {
      plan.call_tier_on = 1;
    } else {
      plan.warn_call_tier_unavailable = 1;
    }
    // Keeping the intro blocks the skip only while fast boot is not asked for; fast boot overrides
    // it.
    if (req.keep_intro && !req.fast_boot_wanted) return plan;
  } else if (!req.fast_boot_wanted) {
    return plan;
  }
  if (!req.boot_skip_gate) return plan;
  if (req.has_shell_entry) {
    plan.boot_skip_on = 1;
  } else {
    plan.warn_boot_skip_unavailable = 1;
  }
  return plan;
}

void psx_bios_hle_configure(int call_tier_wanted, int boot_skip_wanted) {
  // The anchors are checked again against the active image, so a wanted tier stays off when its
  // address is 0.
  s_call_hle_on = call_tier_wanted && psx_bios_image.deliver_event_ret != 0;
  s_boot_skip_on = boot_skip_wanted && psx_bios_image.shell_entry_phys != 0;
  s_shell_skipped = 0;
  // With both tiers off the hook is null, so vector calls no longer reach the ring through it.
  g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
}

int bios_hle_dispatch(CPUState* ctx, uint32_t phys) {
  if (phys == 0xA0 || phys == 0xC0) {
    hle_record(phys, ctx->gpr[9], ctx, 0, PSX_HLE_HANDLED_NONE);
    return 0;
  }
  if (phys == 0xB0) return serve_b0(ctx, ctx->gpr[9]);
  const uint32_t shell = psx_bios_image.shell_entry_phys;
  if (shell != 0 && phys == shell && s_boot_skip_on && !s_shell_skipped &&
      !fntrace_is_game_started()) {
    s_shell_skipped = 1;
    ctx->gpr[2] = 0;
    hle_record(shell, 0, ctx, 0, PSX_HLE_HANDLED_BOOT_SKIP);
    return 1;
  }
  return 0;
}

int psx_bios_hle_enabled(void) { return s_call_hle_on; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }

const char* psx_bios_hle_backend_name(void) {
  return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}

uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }

// Valid n run from the oldest record held to s_ring_seq - 1. With s_ring_seq at 20000 the oldest
// is 3616, since 20000 - 3616 is exactly the ring size. Folded repeats do not advance the number.
const HleRingEntry* psx_hle_ring_entry(uint64_t n) {
  if (!s_ring || n >= s_ring_seq || s_ring_seq - n > PSX_HLE_RING_SIZE) return nullptr;
  return &s_ring[n % PSX_HLE_RING_SIZE];
}

void hle_record(uint32_t vector, uint32_t function, CPUState* ctx, uint32_t v0, uint8_t handled) {
  if (!s_ring) {
    s_ring = static_cast<HleRingEntry*>(platform_pages_alloc(PSX_HLE_RING_SIZE * sizeof(HleRingEntry)));
    if (!s_ring) psx_fatal_halt("BIOS call ring: out of memory");
  }
  const uint32_t* g = ctx->gpr;
  const uint32_t tcb = current_tcb(ctx);
  const uint8_t in_exc = static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0);
  const uint64_t now = psx_get_cycle_count();
  // Looks back over at most 8 records, newest first, so a guest polling a few events in rotation
  // raises repeat counts instead of flushing the ring. The minimum keeps the index from going
  // below record 0.
  const uint64_t window = s_ring_seq < kRepeatWindow ? s_ring_seq : kRepeatWindow;
  for (uint64_t i = 0; i < window; ++i) {
    HleRingEntry& e = s_ring[(s_ring_seq - 1 - i) % PSX_HLE_RING_SIZE];
    if (e.vector == vector && e.function == function && e.a0 == g[4] && e.a1 == g[5] &&
        e.a2 == g[6] && e.a3 == g[7] && e.ra == g[31] && e.v0 == v0 && e.tcb == tcb &&
        e.handled == handled && e.in_exception == in_exc) {
      ++e.repeat;
      e.last_cycle = now;
      return;
    }
  }
  HleRingEntry& e = s_ring[s_ring_seq % PSX_HLE_RING_SIZE];
  e = HleRingEntry{s_ring_seq, now, now, vector, function, g[4], g[5], g[6], g[7],
                   g[31],      v0,  1,   tcb,    handled,  in_exc};
  ++s_ring_seq;
}

// A free block (status 0) stays free, so enabling or disabling a closed event cannot bring it
// back.
void hle_set_event_status(CPUState* ctx, uint32_t block, uint32_t status) {
  if (ctx->read_word(block + kEvStatus) != 0) ctx->write_word(block + kEvStatus, status);
}

}  // extern "C"
