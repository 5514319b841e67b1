// Game tables of the TESTBIOS unit: a handful of hand-written functions in
// the shape of generated code, at guest addresses of the game text window.
#include "testbios_game.h"

#include "psx_codegen.h"

namespace {

constexpr uint32_t R(unsigned n) { return 1u << n; }
constexpr unsigned kT0 = 8, kT1 = 9, kA0 = 4, kA1 = 5, kA2 = 6, kV0 = 2, kV1 = 3, kSp = 29, kRa = 31;

inline bool slice(CPUState* ctx, uint32_t block, uint32_t insns) {
  return g_psx_precise_slice && psx_slice_block_impl(ctx, block, insns, 0);
}

inline void epilogue() {
  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

// Leaves the function for target: flush, poll, successor in pc.
inline void leave(CPUState* ctx, uint32_t target) {
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, target);
  ctx->pc = target;
}

}  // namespace

extern "C" {

/* 80020000 addiu sp, sp, -8
 * 80020004 sw    ra, 4(sp)
 * 80020008 jal   80020100
 * 8002000C addiu a0, zero, 5
 * 80020010 lw    ra, 4(sp)       <- interior entry (return address)
 * 80020014 addiu sp, sp, 8
 * 80020018 jr    ra
 * 8002001C addu  v0, v0, a0 */
void func_80020000(CPUState* ctx) {
  uint32_t* r = ctx->gpr;
  ++g_psx_cyc_bb_defer;
  if (ctx->pc) {
    const uint32_t resume = ctx->pc;
    ctx->pc = 0;
    if (resume == 0x80020010) goto L_80020010;
  }
  g_psx_last_fn_entry = 0x80020000;

  if (slice(ctx, 0x80020000, 4)) goto done;
  psx_icache_fetch(ctx, 0x80020000);
  psx_cyc_step(ctx, R(kSp));
  r[kSp] += static_cast<uint32_t>(-8);
  psx_cyc_step(ctx, R(kRa) | R(kSp));
  g_debug_last_store_pc = 0x80020004;
  ctx->write_word(r[kSp] + 4, r[kRa]);
  psx_cyc_step(ctx, R(kRa));
  r[kRa] = 0x80020010;
  psx_cyc_step(ctx, R(kA0));
  r[kA0] = 5;
  leave(ctx, 0x80020100);
  goto done;

L_80020010:
  if (slice(ctx, 0x80020010, 4)) goto done;
  psx_icache_fetch(ctx, 0x80020010);
  r[kRa] = psx_cyc_load_word(ctx, r[kSp] + 4, kRa, R(kSp));
  psx_cyc_step(ctx, R(kSp));
  r[kSp] += 8;
  {
    psx_cyc_step(ctx, R(kRa));
    const uint32_t target = r[kRa];
    psx_cyc_step(ctx, R(kV0) | R(kA0));
    r[kV0] = r[kV0] + r[kA0];
    leave(ctx, target);
  }
done:
  epilogue();
}

/* 80020100 lwl  t0, 3(a1)
 * 80020104 lwr  t0, 0(a1)
 * 80020108 swl  t0, 3(a2)
 * 8002010C swr  t0, 0(a2)
 * 80020110 div  zero, t0, a0
 * 80020114 mflo v0
 * 80020118 beq  a0, zero, 80020128
 * 8002011C nop
 * 80020120 addiu v0, v0, 1
 * 80020124 nop
 * 80020128 mfhi v1               <- branch target
 * 8002012C nop ... 8002013C nop  (falls off its end into 80020140) */
void func_80020100(CPUState* ctx) {
  uint32_t* r = ctx->gpr;
  ++g_psx_cyc_bb_defer;
  if (ctx->pc) ctx->pc = 0;  // no interior entries: start from the top
  g_psx_last_fn_entry = 0x80020100;

  if (slice(ctx, 0x80020100, 10)) goto done;
  psx_icache_fetch(ctx, 0x80020100);
  r[kT0] = psx_lwl(ctx, r[kA1] + 3, r[kT0], kT0, R(kA1));
  r[kT0] = psx_lwr(ctx, r[kA1], r[kT0], kT0, R(kA1));
  psx_cyc_step(ctx, R(kT0) | R(kA2));
  g_debug_last_store_pc = 0x80020108;
  psx_swl(ctx, r[kA2] + 3, r[kT0]);
  psx_cyc_step(ctx, R(kT0) | R(kA2));
  g_debug_last_store_pc = 0x8002010C;
  psx_swr(ctx, r[kA2], r[kT0]);
  psx_icache_fetch(ctx, 0x80020110);
  psx_cyc_step(ctx, R(kT0) | R(kA0));
  {
    const int32_t n = static_cast<int32_t>(r[kT0]);
    const int32_t d = static_cast<int32_t>(r[kA0]);
    if (d == 0) {
      ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
      ctx->hi = static_cast<uint32_t>(n);
    } else if (n == INT32_MIN && d == -1) {
      ctx->lo = 0x80000000u;
      ctx->hi = 0;
    } else {
      ctx->lo = static_cast<uint32_t>(n / d);
      ctx->hi = static_cast<uint32_t>(n % d);
    }
    psx_muldiv_set(ctx, 37);
  }
  psx_cyc_step(ctx, R(kV0));
  r[kV0] = ctx->lo;
  psx_muldiv_stall(ctx);
  {
    const bool taken = r[kA0] == 0;
    psx_cyc_step(ctx, R(kA0) | R(0));
    psx_cyc_step(ctx, R(0));
    psx_cyc_batch_flush();
    if (taken) {
      psx_check_interrupts_at(ctx, 0x80020128);
      goto L_80020128;
    }
    psx_check_interrupts_at(ctx, 0x80020120);
  }

  if (slice(ctx, 0x80020120, 2)) goto done;
  psx_icache_fetch(ctx, 0x80020120);
  psx_cyc_step(ctx, R(kV0));
  r[kV0] += 1;
  psx_cyc_step(ctx, R(0));

L_80020128:
  if (slice(ctx, 0x80020128, 6)) goto done;
  psx_icache_fetch(ctx, 0x80020128);
  psx_cyc_step(ctx, R(kV1));
  r[kV1] = ctx->hi;
  psx_muldiv_stall(ctx);
  psx_cyc_step(ctx, R(0));
  psx_icache_fetch(ctx, 0x80020130);
  for (int i = 0; i < 4; ++i) psx_cyc_step(ctx, R(0));

  // Off the end: straight into the next function while its text is intact.
  if (psx_game_text_native_ok(0x80020140)) {
    func_80020140(ctx);
  } else {
    ctx->pc = 0x80020140;
  }
done:
  epilogue();
}

/* 80020140 addiu v1, v1, 0x100
 * 80020144 jr    ra
 * 80020148 nop */
void func_80020140(CPUState* ctx) {
  uint32_t* r = ctx->gpr;
  ++g_psx_cyc_bb_defer;
  if (ctx->pc) ctx->pc = 0;
  g_psx_last_fn_entry = 0x80020140;

  if (slice(ctx, 0x80020140, 3)) goto done;
  psx_icache_fetch(ctx, 0x80020140);
  psx_cyc_step(ctx, R(kV1));
  r[kV1] += 0x100;
  {
    psx_cyc_step(ctx, R(kRa));
    const uint32_t target = r[kRa];
    psx_cyc_step(ctx, R(0));
    leave(ctx, target);
  }
done:
  epilogue();
}

/* 80020200 lui t0, 0x7FFF
 * 80020204 ori t0, t0, 0xFFFF
 * 80020208 add t1, t0, t0        <- overflows */
void func_80020200(CPUState* ctx) {
  uint32_t* r = ctx->gpr;
  ++g_psx_cyc_bb_defer;
  if (ctx->pc) ctx->pc = 0;
  g_psx_last_fn_entry = 0x80020200;

  if (slice(ctx, 0x80020200, 3)) goto done;
  psx_icache_fetch(ctx, 0x80020200);
  psx_cyc_step(ctx, R(kT0));
  r[kT0] = 0x7FFF0000u;
  psx_cyc_step(ctx, R(kT0));
  r[kT0] |= 0xFFFFu;
  psx_cyc_step(ctx, R(kT0) | R(kT1));
  {
    int32_t sum;
    if (__builtin_add_overflow(static_cast<int32_t>(r[kT0]), static_cast<int32_t>(r[kT0]), &sum)) {
      ctx->pc = 0x80020208;
      psx_arith_overflow(ctx);
      goto done;
    }
    r[kT1] = static_cast<uint32_t>(sum);
  }
done:
  epilogue();
}

/* 80020300 break 0x1234 */
void func_80020300(CPUState* ctx) {
  ++g_psx_cyc_bb_defer;
  if (ctx->pc) ctx->pc = 0;
  g_psx_last_fn_entry = 0x80020300;

  if (slice(ctx, 0x80020300, 1)) goto done;
  psx_icache_fetch(ctx, 0x80020300);
  psx_cyc_step(ctx, 0);
  psx_break(ctx, 0x1234, 0x80020300);
done:
  epilogue();
}

/* 80020400 sw t0, 1(a0)           <- misaligned when a0 is word-aligned */
void func_80020400(CPUState* ctx) {
  uint32_t* r = ctx->gpr;
  ++g_psx_cyc_bb_defer;
  if (ctx->pc) ctx->pc = 0;
  g_psx_last_fn_entry = 0x80020400;

  if (slice(ctx, 0x80020400, 1)) goto done;
  psx_icache_fetch(ctx, 0x80020400);
  psx_cyc_step(ctx, R(kT0) | R(kA0));
  {
    const uint32_t addr = r[kA0] + 1;
    if (addr & 3u) {
      psx_unaligned_access(ctx, addr, 0x80020400);
      goto done;
    }
    g_debug_last_store_pc = 0x80020400;
    ctx->write_word(addr, r[kT0]);
  }
done:
  epilogue();
}

const PsxGameDispatchEntry k_psx_game_dispatch[] = {
    {0x80020000u, 0u, 0, 1, func_80020000},
    {0x80020010u, 0x80020010u, 0, 1, func_80020000},
    {0x80020100u, 0u, 1, 1, func_80020100},
    {0x80020140u, 0u, 2, 1, func_80020140},
    {0x80020200u, 0u, 3, 1, func_80020200},
    {0x80020300u, 0u, 4, 1, func_80020300},
    {0x80020400u, 0u, 5, 1, func_80020400},
};
const uint32_t k_psx_game_dispatch_count = sizeof k_psx_game_dispatch / sizeof k_psx_game_dispatch[0];

const PsxGameCodeRange k_psx_game_code_ranges[] = {
    {0x80020000u, 0x20}, {0x80020100u, 0x40}, {0x80020140u, 0x0C},
    {0x80020200u, 0x0C}, {0x80020300u, 0x04}, {0x80020400u, 0x04},
};
const uint32_t k_psx_game_code_range_count = sizeof k_psx_game_code_ranges / sizeof k_psx_game_code_ranges[0];

const CodegenConfig kCodegenConfig = {};

}  // extern "C"

namespace {
__attribute__((constructor)) void psx_cps_mark_game_ctor() { g_psx_cps_mode = 1; }
}  // namespace
