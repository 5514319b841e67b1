/* Compiled as strict C99: every inline helper of the runtime header is
 * instantiated here, the way a generated translation unit would use it. */
#include "psx_runtime.h"

uint32_t header_c99_lwl(CPUState* ctx, uint32_t addr, uint32_t cur, uint32_t rt, uint32_t mask) {
  return psx_lwl(ctx, addr, cur, rt, mask);
}

uint32_t header_c99_lwr(CPUState* ctx, uint32_t addr, uint32_t cur, uint32_t rt, uint32_t mask) {
  return psx_lwr(ctx, addr, cur, rt, mask);
}

void header_c99_swl(CPUState* ctx, uint32_t addr, uint32_t value) { psx_swl(ctx, addr, value); }

void header_c99_swr(CPUState* ctx, uint32_t addr, uint32_t value) { psx_swr(ctx, addr, value); }

/* A block the way a generated function lays it out: fetch, steps, a timed
 * load, a multiply, a GTE transfer, then flush and poll at the branch. */
void header_c99_block(CPUState* ctx) {
  uint32_t v;
  ++g_psx_cyc_bb_defer;
  g_psx_last_fn_entry = 0x80010000u;
  if (g_psx_precise_slice && psx_slice_block_impl(ctx, 0x80010000u, 8, 0)) goto out;
  psx_icache_fetch(ctx, 0x80010000u);
  psx_cyc_step(ctx, (1u << 2) | (1u << 4));
  v = psx_cyc_load_word(ctx, ctx->gpr[4], 2, 1u << 4);
  ctx->gpr[2] = v;
  ctx->gpr[3] = (uint32_t)(int32_t)(int16_t)psx_cyc_load_half(ctx, ctx->gpr[4] + 4, 3, 1u << 4);
  ctx->gpr[5] = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(ctx, ctx->gpr[4] + 6, 5, 1u << 4);
  psx_cyc_step(ctx, (1u << 2) | (1u << 3));
  {
    uint64_t p = (uint64_t)ctx->gpr[2] * ctx->gpr[3];
    ctx->lo = (uint32_t)p;
    ctx->hi = (uint32_t)(p >> 32);
    psx_muldiv_set(ctx, psx_mult_latency_u(ctx->gpr[3]));
  }
  psx_cyc_step(ctx, 1u << 6);
  ctx->gpr[6] = ctx->lo;
  psx_muldiv_stall(ctx);
  psx_gte_stall(ctx);
  gte_write_data(ctx, 0, psx_cyc_lwc2_read(ctx, ctx->gpr[4]));
  psx_gte_read(ctx, 7);
  ctx->gpr[7] = gte_read_data(ctx, 7);
  gte_execute(ctx, 0x4A180001u);
  g_debug_last_store_pc = 0x80010020u;
  psx_swl(ctx, ctx->gpr[4] + 9, ctx->gpr[2]);
  ctx->gpr[8] = psx_lwr(ctx, ctx->gpr[4] + 9, ctx->gpr[8], 8, 1u << 4);
  g_debug_last_store_pc = 0x80010028u;
  ctx->write_word(ctx->gpr[4], ctx->gpr[2]);
  gte_precision_store_word(ctx->gpr[4], 14);
  psx_cyc_charge(2);
  psx_advance_cycles(3);
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, 0x80010040u);
  if (psx_game_text_native_ok(0x80010040u)) ctx->pc = 0x80010040u;
out:
  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

/* Trap and escape entry points with the shapes generated code uses. */
void header_c99_traps(CPUState* ctx) {
  if (psx_syscall(ctx, ctx->gpr[2])) return;
  psx_unaligned_access(ctx, 0x80010001u, 0x80010000u);
  psx_arith_overflow(ctx);
  psx_break(ctx, 0x400, 0x80010000u);
  psx_rfe_mark_escape();
  psx_restore_state_escape();
  psx_unknown_dispatch(ctx, 0x80010000u, 0x10000u);
  psx_gte_set(ctx, psx_gte_cmd_latency(0x30));
  psx_icache_fetch_fn(ctx, 0xBFC00000u);
  psx_cyc_load_word_timing_only(ctx, 0x1F801814u, 2, 0);
  (void)psx_mult_latency_s(ctx->gpr[2]);
  (void)gte_read_ctrl(ctx, 31);
  gte_write_ctrl(ctx, 31, 0);
  (void)psx_cyc_load_word_slow(ctx, 0x1F801070u, 2, 0);
  (void)psx_cyc_load_half_slow(ctx, 0x1F801070u, 2, 0);
}
