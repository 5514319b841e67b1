#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_cpu.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"

// Word loads and stores through the CPU context's accessor slots, as
// generated code makes them, with every hook present and default switches
// (target: under 3 ns per RAM access); then the timed loads and the stores
// of overlay code.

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

// The timed loads an overlay library reaches through its service slots
// (17-20) and compiled code through the bus entry points, by address class,
// with the load-delay model on and a fold every eight loads (a branch).
// Under callgrind the entry point's inclusive cost over its calls is the
// host instructions per load.

enum class Timed { kWord, kHalf, kByte, kLwc2 };

void timed_load_loop(benchmark::State& state, Timed kind, uint32_t base, uint32_t span_mask) {
  BenchCpu cpu;
  CPUState* ctx = &cpu.ctx;
  ctx->pending_load_reg = 32;
  ctx->last_load_reg = 32;
  psx_cycles_reset_for_boot();
  psx_devices_service_to_now();
  g_psx_cyc_bb_defer = 1;  // inside a generated function
  uint32_t i = 0, sum = 0;
  for (auto _ : state) {
    for (int k = 0; k < 8; ++k) {
      const uint32_t a = base + ((i += 4) & span_mask);
      const uint32_t rt = 2 + (k & 1);
      switch (kind) {
        case Timed::kWord: sum += psx_cyc_load_word_slow(ctx, a, rt, 1u << 4); break;
        case Timed::kHalf: sum += psx_cyc_load_half_slow(ctx, a, rt, 1u << 4); break;
        case Timed::kByte: sum += psx_cyc_load_byte(ctx, a, rt, 1u << 4); break;
        case Timed::kLwc2: sum += psx_cyc_lwc2_read(ctx, a); break;
      }
    }
    psx_cyc_batch_flush();
  }
  g_psx_cyc_bb_defer = 0;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}

void BM_TimedLoadWordRam(benchmark::State& s) { timed_load_loop(s, Timed::kWord, 0x80100000u, 0x3FFC); }
void BM_TimedLoadHalfRam(benchmark::State& s) { timed_load_loop(s, Timed::kHalf, 0x80100000u, 0x3FFC); }
void BM_TimedLoadByteRam(benchmark::State& s) { timed_load_loop(s, Timed::kByte, 0x80100000u, 0x3FFC); }
void BM_Lwc2Ram(benchmark::State& s) { timed_load_loop(s, Timed::kLwc2, 0x80100000u, 0x3FFC); }
void BM_TimedLoadWordScratchpad(benchmark::State& s) { timed_load_loop(s, Timed::kWord, 0x1F800000u, 0x3FC); }
void BM_TimedLoadWordIMask(benchmark::State& s) { timed_load_loop(s, Timed::kWord, 0x1F801074u, 0); }
// A CD-ROM poll: the interrupt flags, read between device events.
void BM_TimedLoadByteCdromFlags(benchmark::State& s) { timed_load_loop(s, Timed::kByte, 0x1F801803u, 0); }
void BM_TimedLoadHalfSpu(benchmark::State& s) { timed_load_loop(s, Timed::kHalf, 0x1F801DAEu, 0); }

void no_pending_cycles() {}

// Stores made while overlay code runs: its cycle flush is armed.
void overlay_store_loop(benchmark::State& state, uint32_t base, uint32_t span_mask) {
  g_overlay_flush_pending_cycles = no_pending_cycles;
  store_loop(state, base, span_mask);
  g_overlay_flush_pending_cycles = nullptr;
}

void BM_OverlayStoreWordRam(benchmark::State& s) { overlay_store_loop(s, 0x80100000u, 0x3FFC); }
void BM_OverlayStoreWordScratchpad(benchmark::State& s) { overlay_store_loop(s, 0x1F800000u, 0x3FC); }


}  // namespace

BENCHMARK(BM_LoadWordRam);
BENCHMARK(BM_StoreWordRam);
BENCHMARK(BM_StoreWordRamLow);
BENCHMARK(BM_LoadWordScratchpad);
BENCHMARK(BM_StoreWordScratchpad);
BENCHMARK(BM_LoadWordIMask);
BENCHMARK(BM_StoreWordIMask);
BENCHMARK(BM_TimedLoadWordRam);
BENCHMARK(BM_TimedLoadHalfRam);
BENCHMARK(BM_TimedLoadByteRam);
BENCHMARK(BM_Lwc2Ram);
BENCHMARK(BM_TimedLoadWordScratchpad);
BENCHMARK(BM_TimedLoadWordIMask);
BENCHMARK(BM_TimedLoadByteCdromFlags);
BENCHMARK(BM_TimedLoadHalfSpu);
BENCHMARK(BM_OverlayStoreWordRam);
BENCHMARK(BM_OverlayStoreWordScratchpad);
