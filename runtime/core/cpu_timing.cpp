#include "runtime/core/cpu_timing.h"

#include <cstring>

#include "runtime/core/psx_switch.h"

extern "C" {
uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
int32_t g_psx_icache_active = -1;
}

namespace {

// Latency by the count of leading zeros of (operand | 0x400): a multiplier
// whose top set bit is 20 or above takes 14 cycles, bits 11-19 take 10,
// smaller operands 7.
constexpr uint8_t kMultTab24[32] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // 0-11
    10, 10, 10, 10, 10, 10, 10, 10, 10,              // 12-20
    7,                                               // 21
};

// Cycles of each GTE command minus the one its instruction step pays.
constexpr uint8_t kGteLatM1[64] = {
    /* 0x00 */ 14, 14, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0,
    /* 0x10 */ 7, 7, 7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0,
    /* 0x20 */ 29, 0, 0, 0, 0, 0, 0, 0, 4, 7, 16, 0, 0, 4, 4, 0,
    /* 0x30 */ 22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 38,
};

uint32_t s_icache_shadow_entry[PSX_ICACHE_WORDS];
uint32_t s_icache_shadow_live[PSX_ICACHE_WORDS];
int s_icache_shadow_state = 0;  // 0 idle, 1 recorded, 2 replaying

int icache_switch() {
  static int s_icache = -1;
  return psx_switch(&s_icache, PSX_SW_DEFAULT_ON, "PSX_ICACHE");
}

void icache_invalidate_all() {
  for (uint32_t& tag : g_psx_icache_tv) tag = 1;  // bit 1 set: never a fetch address
}

// No tag may match before the first reset either.
const bool s_icache_tags_invalid_at_start = (icache_invalidate_all(), true);

// Charges a stall of gap cycles through the folded count, so that the ready
// cycles compared with it see the wait.
void fold_and_charge(uint64_t gap) {
  psx_advance_cycles(static_cast<uint32_t>(gap));
}

}  // namespace

// ---------------------------------------------------------------------------
// Multiply/divide.

extern "C" uint32_t psx_mult_latency_u(uint32_t operand) {
  return kMultTab24[__builtin_clz(operand | 0x400u)];
}

extern "C" uint32_t psx_mult_latency_s(uint32_t operand) {
  // Negative operands count their magnitude.
  uint32_t sign = static_cast<uint32_t>(static_cast<int32_t>(operand) >> 31);
  return psx_mult_latency_u(operand ^ sign);
}

extern "C" void psx_muldiv_set(CPUState* ctx, uint32_t latency) {
  ctx->muldiv_ready_cycle = psx_cycle_count + latency;
}

extern "C" void psx_muldiv_stall(CPUState* ctx) {
  const uint64_t ready = ctx->muldiv_ready_cycle;
  const uint64_t now = psx_cycle_count;
  if (now >= ready) return;
  if (ready == now + 1) {
    ctx->muldiv_ready_cycle = ready - 1;
    return;
  }
  const uint64_t gap = ready - now;
  // The wait also runs down the load countdown being absorbed.
  uint8_t& countdown = ctx->load_stall[ctx->stall_reg];
  countdown = countdown > gap ? static_cast<uint8_t>(countdown - gap) : 0;
  fold_and_charge(gap);
}

// ---------------------------------------------------------------------------
// GTE.

extern "C" uint32_t psx_gte_cmd_latency(uint32_t function_code) {
  return kGteLatM1[function_code & 0x3F];
}

extern "C" void psx_gte_stall(CPUState* ctx) {
  if (ctx->gte_ready_cycle > psx_cycle_count) fold_and_charge(ctx->gte_ready_cycle - psx_cycle_count);
}

extern "C" void psx_gte_set(CPUState* ctx, uint32_t latency) {
  psx_gte_stall(ctx);
  ctx->gte_ready_cycle = psx_cycle_count + latency;
}

extern "C" void psx_gte_read(CPUState* ctx, uint32_t rt) {
  if (ctx->gte_ready_cycle > psx_cycle_count) {
    const uint64_t gap = ctx->gte_ready_cycle - psx_cycle_count;
    ctx->pending_load_latency = static_cast<uint32_t>(gap);
    fold_and_charge(gap);
  } else {
    ctx->pending_load_latency = 0;
  }
  // The transferred register commits at the next step like a loaded one.
  ctx->pending_load_reg = static_cast<uint8_t>(rt);
}

// ---------------------------------------------------------------------------
// Instruction cache.

extern "C" void psx_icache_reset(void) {
  g_psx_icache_active = icache_switch();
  icache_invalidate_all();
}

extern "C" int psx_icache_enabled(void) { return icache_switch(); }

extern "C" void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc) {
  if (g_ls_replay_active && s_icache_shadow_state != 2) return;
  if (g_psx_icache_active < 0) g_psx_icache_active = icache_switch();
  if (g_psx_icache_active == 0) return;
  const uint32_t index = (pc & 0xFFCu) >> 2;
  if (g_psx_icache_tv[index] == pc) return;

  ctx->load_stall[ctx->stall_reg] = 0;  // the fetch holds the bus
  ctx->stall_reg = 0;

  uint32_t cost = 4;  // uncached: KSEG1 and above
  if (pc < 0xA0000000u) {
    // Fill from the missed word to the end of the line; the words before it
    // stay invalid.
    const uint32_t word = (pc >> 2) & 3u;
    const uint32_t line = index & ~3u;
    const uint32_t base = pc & ~0xFu;
    for (uint32_t i = 0; i < 4; ++i) {
      g_psx_icache_tv[line + i] = i < word ? base + 4 * i + 2 : base + 4 * i;
    }
    cost = 7 - word;
  }
  psx_advance_cycles(cost);
}

extern "C" void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }

extern "C" int psx_icache_shadow_record_begin(void) {
  if (s_icache_shadow_state != 0) return 0;
  std::memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof s_icache_shadow_entry);
  s_icache_shadow_state = 1;
  return 1;
}

extern "C" int psx_icache_shadow_replay_begin(void) {
  if (s_icache_shadow_state != 1) return 0;
  std::memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof s_icache_shadow_live);
  std::memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
  s_icache_shadow_state = 2;
  return 1;
}

extern "C" void psx_icache_shadow_replay_end(void) {
  if (s_icache_shadow_state != 2) return;
  std::memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
  s_icache_shadow_state = 0;
}

extern "C" void psx_icache_shadow_abort(void) {
  psx_icache_shadow_replay_end();
  s_icache_shadow_state = 0;
}
