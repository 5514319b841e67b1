#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_cpu.h"
#include "psx_runtime.h"
#include "runtime/memory/memory.h"

// Word loads and stores through the CPU context's accessor slots, as
// generated code makes them, with every hook present and default switches.
// Target: under 3 ns per RAM access.

namespace {

void load_loop(benchmark::State& state, uint32_t base, uint32_t span_mask) {
  BenchCpu cpu;
  CPUState* volatile ctx = &cpu.ctx;
  uint32_t i = 0, sum = 0;
  for (auto _ : state) {
    sum += ctx->read_word(base + ((i += 4) & span_mask));
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void store_loop(benchmark::State& state, uint32_t base, uint32_t span_mask) {
  BenchCpu cpu;
  CPUState* volatile ctx = &cpu.ctx;
  uint32_t i = 0;
  for (auto _ : state) {
    i += 4;
    ctx->write_word(base + (i & span_mask), i);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_LoadWordRam(benchmark::State& s) { load_loop(s, 0x80100000u, 0x3FFC); }
void BM_StoreWordRam(benchmark::State& s) { store_loop(s, 0x80100000u, 0x3FFC); }
// The first 64 KiB: every store also marks its code page.
void BM_StoreWordRamLow(benchmark::State& s) { store_loop(s, 0x80008000u, 0x3FFC); }
void BM_LoadWordScratchpad(benchmark::State& s) { load_loop(s, 0x1F800000u, 0x3FC); }
void BM_StoreWordScratchpad(benchmark::State& s) { store_loop(s, 0x1F800000u, 0x3FC); }
void BM_LoadWordIMask(benchmark::State& s) { load_loop(s, 0x1F801074u, 0); }
void BM_StoreWordIMask(benchmark::State& s) { store_loop(s, 0x1F801074u, 0); }

}  // namespace

BENCHMARK(BM_LoadWordRam);
BENCHMARK(BM_StoreWordRam);
BENCHMARK(BM_StoreWordRamLow);
BENCHMARK(BM_LoadWordScratchpad);
BENCHMARK(BM_StoreWordScratchpad);
BENCHMARK(BM_LoadWordIMask);
BENCHMARK(BM_StoreWordIMask);
