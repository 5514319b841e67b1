/* Compiled as strict C99, warnings as errors (the overlay interface too). */
#include "psx_codegen.h"
#include "psx_mod_plugin.h"
#include "psx_overlay_abi.h"
#include "psx_runtime.h"

#define SHAPE_FN(name) c99_##name
#include "generated_shape.inc"

/* Trap and escape entry points with the shapes generated code uses (built,
 * never run: they stop the program). */
void c99_traps(CPUState* ctx) {
  if (psx_syscall(ctx, ctx->gpr[2])) return;
  psx_rfe_mark_escape();
  psx_restore_state_escape();
  psx_unknown_dispatch(ctx, 0x80010000u, 0x10000u);
  gte_write_ctrl(ctx, 31, gte_read_ctrl(ctx, 31));
  gte_precision_store_word(ctx->gpr[4], 14);
  psx_gte_set(ctx, psx_gte_cmd_latency(0x30));
  psx_icache_fetch_fn(ctx, 0xBFC00000u);
  psx_cyc_load_word_timing_only(ctx, 0x1F801814u, 2, 0);
  psx_cyc_charge(2);
  psx_advance_cycles(3);
  (void)psx_mult_latency_s(ctx->gpr[2]);
  (void)psx_cyc_load_word_slow(ctx, 0x1F801070u, 2, 0);
  (void)psx_cyc_load_half_slow(ctx, 0x1F801070u, 2, 0);
  if (ctx->gpr[1] & 1u) psx_unaligned_access(ctx, 0x80010001u, 0x80010000u);
  if (ctx->gpr[1] & 2u) psx_arith_overflow(ctx);
  psx_break(ctx, 0x400, 0x80010000u);
}
