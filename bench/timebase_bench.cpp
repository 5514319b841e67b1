#include <benchmark/benchmark.h>

#include "runtime/core/cpu_timing.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/io_router.h"

namespace {

CPUState fresh_cpu() {
  CPUState ctx = {};
  ctx.pending_load_reg = 32;
  ctx.last_load_reg = 32;
  return ctx;
}

}  // namespace

// Per instruction in generated code: the timing step and its charge, with a
// flush at every eighth instruction (a branch). Items are instructions.
static void BM_CycStepPerInstruction(benchmark::State& state) {
  psx_cycles_reset_for_boot();
  CPUState ctx = fresh_cpu();
  g_psx_cyc_bb_defer = 1;
  uint32_t mask = 0x14;
  for (auto _ : state) {
    for (int i = 0; i < 8; ++i) {
      psx_cyc_step(&ctx, mask);
      mask = (mask << 1) | (mask >> 31);
    }
    psx_cyc_batch_flush();
    benchmark::ClobberMemory();
  }
  g_psx_cyc_bb_defer = 0;
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_CycStepPerInstruction);

// A load in the shadow of the previous one: the countdown path.
static void BM_CycStepInLoadShadow(benchmark::State& state) {
  psx_cycles_reset_for_boot();
  CPUState ctx = fresh_cpu();
  g_psx_cyc_bb_defer = 1;
  for (auto _ : state) {
    ctx.pending_load_reg = 9;
    ctx.pending_load_latency = 5;
    for (int i = 0; i < 8; ++i) psx_cyc_step(&ctx, 1u << 4);
    psx_cyc_batch_flush();
    benchmark::ClobberMemory();
  }
  g_psx_cyc_bb_defer = 0;
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_CycStepInLoadShadow);

// One emulated second with idle devices, folded in chunks of the argument
// (16: a branch every few instructions; 16384: the service horizon). Time per
// iteration is host time per emulated second: 10 ms is 1% of a host second.
static void BM_DeviceServicePerEmulatedSecond(benchmark::State& state) {
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  auto one_second = [chunk] {
    for (uint32_t done = 0; done < PSX_CYCLES_PER_SECOND; done += chunk) psx_advance_cycles(chunk);
  };
  psx_cycles_reset_for_boot();
  // Services per emulated second, counted once outside the timed loop.
  g_plp_cycle_diag = 1;
  g_plp_svc_calls = 0;
  one_second();
  g_plp_cycle_diag = 0;
  state.counters["services_per_s"] = benchmark::Counter(static_cast<double>(g_plp_svc_calls));
  for (auto _ : state) one_second();
}
BENCHMARK(BM_DeviceServicePerEmulatedSecond)->Arg(16)->Arg(16384)->Unit(benchmark::kMillisecond);

// A guest wait loop: 12 cycles of code, then a read of a CD-ROM register.
// Arg 1 polls the interrupt flags (devices brought up only when an event is
// due), arg 0 the status register (devices brought up at every read). Items
// are loop iterations.
static void BM_CdromRegisterPoll(benchmark::State& state) {
  const uint32_t reg = state.range(0) != 0 ? 0x1F801803u : 0x1F801800u;
  psx_cycles_reset_for_boot();
  for (auto _ : state) {
    psx_advance_cycles(12);
    benchmark::DoNotOptimize(mmio_read8(reg));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CdromRegisterPoll)->Arg(0)->Arg(1);
