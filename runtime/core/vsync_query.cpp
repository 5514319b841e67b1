/*
 * Carries out natively one guest call, the vsync counter query made with -1 in register 4, while
 * charging cycles and touching the stack as the guest instructions would. Control goes from the
 * configured addresses through an address match to the replay, which returns 1 when it did the
 * work and 0, with the guest registers untouched, when the call does not fit. Before the replay,
 * idle cycles may be skipped if the CD-ROM is loading and the return address is on a site list.
 * Switches, lists and counters are file-wide and unlocked.
 */
#include "runtime/core/vsync_query.h"

#include <cstdio>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/interp/precise_slice.h"

namespace {

constexpr uint32_t kGpustatReg = 0x1F801814u;
constexpr uint32_t kTimer1CountReg = 0x1F801110u;
constexpr uint32_t kHorizonMin = 65;
constexpr uint32_t kHorizonMax = 1200000;
constexpr uint32_t kFrameBytes = 32;

// Register numbers and masks of the routine's instructions.
constexpr uint32_t kV0 = 2, kV1 = 3, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31;
// Register number to mask, so bit(29) is 0x20000000; r must stay below 32.
constexpr uint32_t bit(uint32_t r) { return 1u << r; }

struct SiteList {
  uint32_t pcs[PSX_VSYNC_QUERY_MAX_SITES];
  uint32_t count;
  bool has(uint32_t pc) const {
    for (uint32_t i = 0; i < count; ++i) {
      if (pcs[i] == pc) return true;
    }
    return false;
  }
  void add(uint32_t pc) {
    // Zero, a duplicate or an address beyond the capacity is dropped silently, so count never
    // passes the array size.
    if (pc == 0 || has(pc) || count >= PSX_VSYNC_QUERY_MAX_SITES) return;
    pcs[count++] = pc;
  }
};

uint32_t s_cfg_func = 0;
uint32_t s_cfg_counter = 0;
uint32_t s_cfg_gpustat_ptr = 0;
uint32_t s_cfg_timer1_ptr = 0;
uint32_t s_cfg_timer1_cache = 0;
int32_t s_enabled = 1;
int32_t s_horizon_enabled = 1;
int32_t s_extra_horizon_enabled = 1;
int32_t s_horizon_any = 0;
SiteList s_horizon_sites = {};
SiteList s_extra_horizon_sites = {};
uint64_t s_calls = 0;
uint64_t s_handled = 0;
uint64_t s_fallback_mode = 0;
uint64_t s_fallback_diagnostic = 0;
uint64_t s_fallback_layout = 0;
uint64_t s_horizon_hits = 0;
uint64_t s_horizon_cycles = 0;
uint64_t s_extra_horizon_hits = 0;
uint64_t s_extra_horizon_cycles = 0;

// Skips idle cycles to the next interrupt while the CD-ROM loads.
void event_horizon(bool listed, bool extra) {
  if (!s_horizon_enabled || !cdrom_load_in_progress()) return;
  if (!(s_horizon_any || listed || (extra && s_extra_horizon_enabled))) return;
  uint32_t d = cycles_to_next_event();
  // An event 64 cycles away or nearer is too close to skip to, so the drive's own distance is
  // tried instead. With d = 40 and cd = 5000 the skip is 5000 cycles; with cd = 30, d stays 40 and
  // the range check below ends it.
  if (d <= 64) {
    uint32_t cd = cdrom_cycles_to_irq(0xFFFFFFFFu);
    if (cd >= kHorizonMin) d = cd;
  }
  if (d < kHorizonMin || d > kHorizonMax) return;
  psx_advance_cycles(d);
  // With horizon_any on, each skip counts here, even one from an extra site.
  if (listed || s_horizon_any) {
    ++s_horizon_hits;
    s_horizon_cycles += d;
  } else {
    ++s_extra_horizon_hits;
    s_extra_horizon_cycles += d;
  }
}

}  // namespace

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                                   uint32_t timer1_ptr, uint32_t timer1_cache) {
  s_cfg_func = func;
  s_cfg_counter = counter;
  s_cfg_gpustat_ptr = gpustat_ptr;
  s_cfg_timer1_ptr = timer1_ptr;
  s_cfg_timer1_cache = timer1_cache;
}

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t addr) {
  // A zero function address means nothing is configured, so a call to address 0 does not match
  // either.
  if (s_cfg_func == 0 || addr != s_cfg_func) return 0;
  return psx_vsync_query_hle_enter(ctx, s_cfg_func, s_cfg_counter, s_cfg_gpustat_ptr,
                                   s_cfg_timer1_ptr, s_cfg_timer1_cache);
}

// The routine: a 32-byte frame holding ra, s1 and s0; the GPUSTAT and
// timer-1 registers read through the pointers the game keeps; v1 = the cached
// timer value, v0 = the vsync counter.
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t f, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t cache) {
  // Each entry ends in exactly one of handled or the three fallback counters, so those four add up
  // to this one.
  ++s_calls;
  uint32_t* g = ctx->gpr;
  if (!s_enabled || g[4] != 0xFFFFFFFFu) {
    ++s_fallback_mode;
    return 0;
  }
  if (g_precise_mode) {
    ++s_fallback_diagnostic;
    return 0;
  }
  // Both pointer words must hold the expected register addresses, because the replay charges its
  // register reads on that assumption.
  if (ctx->read_word(gpustat_ptr) != kGpustatReg || ctx->read_word(timer1_ptr) != kTimer1CountReg) {
    ++s_fallback_layout;
    return 0;
  }
  ++s_handled;
  const uint32_t ra = g[kRa];
  const bool listed = s_horizon_sites.has(ra);
  const bool extra = !listed && s_extra_horizon_sites.has(ra);
  event_horizon(listed, extra);

  const uint32_t s0 = g[kS0], s1 = g[kS1];
  const uint32_t sp = g[kSp] - kFrameBytes;
  // Each fetch comes ahead of the steps of its 16-byte group: f covers the four instructions at
  // offsets 0 to 12, f + 16 the next four.
  psx_icache_fetch(ctx, f);
  psx_cyc_step(ctx, bit(kSp));  // addiu sp, sp, -32
  // The lowered stack pointer is published before the interrupt poll, so a handler using the guest
  // stack starts below this frame. From 0x801FFF00 it becomes 0x801FFEE0, with ra saved at
  // 0x801FFEF8.
  g[kSp] = sp;
  psx_cyc_step(ctx, bit(kRa) | bit(kSp));  // sw ra, 24(sp)
  ctx->write_word(sp + 24, ra);
  psx_cyc_step(ctx, bit(kS1) | bit(kSp));  // sw s1, 20(sp)
  ctx->write_word(sp + 20, s1);
  psx_cyc_step(ctx, bit(kS0) | bit(kSp));  // sw s0, 16(sp)
  ctx->write_word(sp + 16, s0);
  psx_icache_fetch(ctx, f + 16);
  psx_cyc_step(ctx, bit(kV0));  // lui v0, %hi(gpustat_ptr)
  const uint32_t gpustat = psx_cyc_load_word(ctx, gpustat_ptr, kS0, bit(kV0));
  psx_cyc_step(ctx, bit(kV0));  // lui v0, %hi(timer1_ptr)
  const uint32_t timer1 = psx_cyc_load_word(ctx, timer1_ptr, kS1, bit(kV0));
  psx_icache_fetch(ctx, f + 32);
  // Only the time of the two register reads matters: v0 and v1 are overwritten later by the
  // counter and the cached value.
  psx_cyc_load_word_timing_only(ctx, gpustat, kV0, bit(kS0));
  psx_cyc_step(ctx, 0);  // nop
  psx_cyc_load_word_timing_only(ctx, timer1, kV1, bit(kS1));
  psx_cyc_step(ctx, 0);  // nop
  psx_icache_fetch(ctx, f + 48);
  psx_cyc_step(ctx, bit(kV1));  // lui v1, %hi(cache)
  const uint32_t cached = psx_cyc_load_word(ctx, cache, kV1, bit(kV1));
  psx_cyc_step(ctx, bit(kV0));  // lui v0, %hi(counter)
  psx_cyc_step(ctx, bit(kV1));  // nop
  psx_icache_fetch(ctx, f + 64);
  // Folds the batched cycles first, so device events due by now are served before the poll. The
  // counter is loaded after it and so includes a change made by a handler.
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, f + 304);  // b to the epilogue
  psx_icache_fetch(ctx, f + 304);
  const uint32_t count = psx_cyc_load_word(ctx, counter, kV0, bit(kV0));
  psx_cyc_step(ctx, bit(kRa) | bit(kSp));  // lw ra, 24(sp)
  // Saved registers come back from guest memory rather than the locals above, so a frame changed
  // during the poll takes effect as it would in the routine.
  const uint32_t new_ra = ctx->read_word(sp + 24);
  psx_cyc_step(ctx, bit(kS1) | bit(kSp));  // lw s1, 20(sp)
  const uint32_t new_s1 = ctx->read_word(sp + 20);
  psx_icache_fetch(ctx, f + 320);
  psx_cyc_step(ctx, bit(kS0) | bit(kSp));  // lw s0, 16(sp)
  const uint32_t new_s0 = ctx->read_word(sp + 16);
  psx_cyc_step(ctx, bit(kRa));  // jr ra
  psx_cyc_step(ctx, bit(kSp));  // addiu sp, sp, 32 (delay slot)
  g[kV1] = cached;
  g[kV0] = count;
  g[kRa] = new_ra;
  g[kS1] = new_s1;
  g[kS0] = new_s0;
  g[kSp] = sp + kFrameBytes;
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, new_ra);
  // Set after the last poll, so execution resumes at the reloaded return address.
  ctx->pc = new_ra;
  return 1;
}

int psx_vsync_query_hle_set_enabled(int on) { return s_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_horizon_enabled(int on) { return s_horizon_enabled = on ? 1 : 0; }
int psx_vsync_query_hle_set_extra_horizon_enabled(int on) {
  return s_extra_horizon_enabled = on ? 1 : 0;
}
// Lifts only the site check; the horizon switch, a load in progress and the distance range still
// apply.
int psx_vsync_query_hle_set_horizon_any(int on) { return s_horizon_any = on ? 1 : 0; }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc) { s_horizon_sites.add(pc); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc) {
  s_extra_horizon_sites.add(pc);
}

// Writes the members without enclosing braces, for the caller to embed. Returns the length stored:
// when the text is cut short that is size - 1, so 15 for a 16-byte buffer.
int psx_vsync_query_hle_stats_json(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  int n = std::snprintf(
      buf, size,
      "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
      "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
      "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
      "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
      s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any,
      static_cast<unsigned long long>(s_calls), static_cast<unsigned long long>(s_handled),
      static_cast<unsigned long long>(s_fallback_mode),
      static_cast<unsigned long long>(s_fallback_diagnostic),
      static_cast<unsigned long long>(s_fallback_layout), s_horizon_sites.count,
      static_cast<unsigned long long>(s_horizon_hits),
      static_cast<unsigned long long>(s_horizon_cycles), s_extra_horizon_sites.count,
      static_cast<unsigned long long>(s_extra_horizon_hits),
      static_cast<unsigned long long>(s_extra_horizon_cycles));
  if (n < 0) return 0;
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
  if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
  if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}

}  // extern "C"
