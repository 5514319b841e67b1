#include <benchmark/benchmark.h>

#include "debug_bench_run.h"

#include "platform/pages.h"
#include "runtime/core/fntrace.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/interp/dirty_dispatch.h"

// Execution debug commands as the poll runs them, on the emulation thread:
// each one stalls the guest for its whole run (a frame is 16.7 ms).

// The whole per-pc table scanned, one slot in 512 in use. Target: 2 ms.
static void BM_DirtyRamStatsSparseTable(benchmark::State& state) {
  debug_reply_reserve();
  if (!g_dirty_ram_pc_table) {
    g_dirty_ram_pc_table = static_cast<DirtyRamPcEntry*>(
        platform_pages_alloc(DIRTY_RAM_PC_TABLE_SIZE * sizeof(DirtyRamPcEntry)));
  }
  for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; i += 512) {
    g_dirty_ram_pc_table[i] = DirtyRamPcEntry{0x10000 + 4 * i, 1 + i, 10, 1, 0, 1, 0x80010000};
  }
  for (auto _ : state) benchmark::DoNotOptimize(debug_bench_run("dirty_ram_stats", "{}"));
}
BENCHMARK(BM_DirtyRamStatsSparseTable)->Unit(benchmark::kMillisecond);

// The summary over a full unique table, then its rebuild from a full ring
// of 2,048 addresses (half of them find no slot). Target: 1 ms.
static void BM_UnknownDispatchSummaryFullTable(benchmark::State& state) {
  debug_reply_reserve();
  static bool filled = false;
  if (!filled) {
    for (uint32_t i = 0; i < DEBUG_UNKNOWN_RING; ++i) {
      const uint32_t phys = 0x10000 + 4 * ((i * 7919u) % 2048);
      psx_unknown_dispatch_record(phys | 0x80000000u, phys, 0, 0, 0);
    }
    filled = true;
  }
  for (auto _ : state) benchmark::DoNotOptimize(debug_bench_run("unknown_dispatch_log", "{}"));
}
BENCHMARK(BM_UnknownDispatchSummaryFullTable)->Unit(benchmark::kMillisecond);

// A dump that fills its 4 MiB text. Target: 40 ms.
static void BM_FntraceDump4MiB(benchmark::State& state) {
  debug_reply_reserve();
  if (!g_fntrace_ring) {
    g_fntrace_ring = static_cast<FntraceEntry*>(platform_pages_alloc(FNTRACE_RING_ENTRIES * sizeof(FntraceEntry)));
  }
  for (uint32_t s = 0; s < 100000; ++s) {
    g_fntrace_ring[s] = FntraceEntry{s / 60, 0x80010000u + 4 * (s % 500), 0x80020000u + s, s, s ^ 0x5A5A, 0, 0,
                                     0x800F0000u, 0x801FFE00u};
  }
  g_fntrace_seq = 100000;
  size_t bytes = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bytes = debug_bench_run("fntrace_dump", "{\"count\":4194304}"));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FntraceDump4MiB)->Unit(benchmark::kMillisecond);
