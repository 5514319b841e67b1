#include <benchmark/benchmark.h>

#include "runtime/core/psx_switch.h"

// A cached switch read sits on hot paths: it must cost a load and a compare.
static void BM_SwitchCachedRead(benchmark::State& state) {
  static int cache = -1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(psx_switch(&cache, PSX_SW_DEFAULT_ON, "PSX_BENCH_SWITCH"));
  }
}
BENCHMARK(BM_SwitchCachedRead);
