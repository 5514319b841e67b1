// The interrupt poll generated code runs at every branch: its fast paths,
// and a whole exception delivery with the handler's RFE escape.
#include <benchmark/benchmark.h>

#include "frontend/machine_setup.h"
#include "psx_runtime.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint32_t kHandler = 0x80001000u;
constexpr uint32_t kResume = 0x80010020u;

// The kernel's handler in the shape of generated code: acknowledge the
// enabled lines, then JR k0 / RFE back to EPC.
void handler(CPUState* ctx) {
  uint32_t pending = ctx->read_word(0x1F801070u) & ctx->read_word(0x1F801074u);
  ctx->write_word(0x1F801070u, ~pending);
  uint32_t sr = ctx->cop0[PSX_COP0_SR];
  ctx->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
  psx_rfe_mark_escape();
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, ctx->cop0[PSX_COP0_EPC]);
  ctx->pc = ctx->cop0[PSX_COP0_EPC];
}

// A one-function BIOS: the handler is all it runs.
void bench_dispatch(CPUState* ctx, uint32_t addr) {
  ++g_psx_dispatch_depth;
  while (addr) {
    ctx->pc = 0;
    if ((addr & 0x1FFFFFFFu) == (kHandler & 0x1FFFFFFFu)) {
      handler(ctx);
    } else {
      psx_unknown_dispatch(ctx, addr, addr & 0x1FFFFFFFu);
    }
    psx_rfe_escape_check(ctx);
    addr = ctx->pc;
  }
  --g_psx_dispatch_depth;
}

PsxBiosImage g_image = {};
PsxBiosBackend g_backend = {&g_image, bench_dispatch, nullptr, nullptr, 0};

void machine(CPUState* ctx) {
  machine_cpu_prepare(ctx);
  interrupts_init();
  psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
  g_image.image_id = "BENCH";
  psx_bios_activate(&g_backend);
  // lui k0 / addiu k0 at the exception vector.
  psx_write_word(0x80000080u, (15u << 26) | (26u << 16) | (kHandler >> 16));
  psx_write_word(0x80000084u, (9u << 26) | (26u << 21) | (26u << 16) | (kHandler & 0xFFFFu));
  ctx->cop0[PSX_COP0_SR] = 0x401;
}

void BM_PollNothingPending(benchmark::State& state) {
  CPUState ctx;
  machine(&ctx);
  for (auto _ : state) {
    psx_check_interrupts_at(&ctx, kResume);
    benchmark::ClobberMemory();
  }
  psx_irq_set_cause_ptr(nullptr);
}
BENCHMARK(BM_PollNothingPending);

void BM_PollPendingMaskedBySr(benchmark::State& state) {
  CPUState ctx;
  machine(&ctx);
  psx_write_word(0x1F801074u, 1);
  psx_irq_raise(PSX_IRQ_VBLANK, 0);
  ctx.cop0[PSX_COP0_SR] = 0x400;
  for (auto _ : state) {
    psx_check_interrupts_at(&ctx, kResume);
    benchmark::ClobberMemory();
  }
  psx_irq_set_cause_ptr(nullptr);
}
BENCHMARK(BM_PollPendingMaskedBySr);

// Raise, deliver, run the handler, RFE escape, verdict and cooldown; the
// 128-cycle cooldown of an acknowledging handler is stepped over each time.
void BM_DeliveryAndRfe(benchmark::State& state) {
  CPUState ctx;
  machine(&ctx);
  psx_write_word(0x1F801074u, 4);
  uint64_t before = 0, after = 0;
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &before, nullptr);
  for (auto _ : state) {
    psx_irq_raise(PSX_IRQ_CDROM, 0);
    psx_check_interrupts_at(&ctx, kResume);
    psx_advance_cycles(128);
  }
  psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &after, nullptr);
  if (after - before != static_cast<uint64_t>(state.iterations())) state.SkipWithError("not every poll delivered");
  psx_irq_set_cause_ptr(nullptr);
}
BENCHMARK(BM_DeliveryAndRfe);

}  // namespace
