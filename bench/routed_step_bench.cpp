// The router's glue per routed call: game text in a clean page without a
// compiled entry runs one instruction per call (each call ends with the
// boundary's interrupt poll), as a wholly interpreted game runs. Every hook
// present, idle skip on (its watch sees no loop here), cycle accounting on.
// Counter: routed calls (instructions) per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "frontend/machine_setup.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "tests/interp/mips_asm.h"

namespace {

const int kIdleSkip = [] { return setenv("PSX_IDLE_SKIP", "1", 1); }();

constexpr uint32_t kText = 0x80050000;  // game text window, clean page
constexpr uint32_t kRun = 1024;         // instructions, then back to the start

using namespace mips;

void BM_RoutedCleanTextStep(benchmark::State& state) {
  (void)kIdleSkip;
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
  dirty_ram_reset_for_boot();
  psx_cycles_reset_for_boot();
  uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t i = 0; i < kRun; ++i) {
    static const uint32_t kMix[4] = {addu(t0, t0, t1), addiu(t1, t1, 3), xor_(t2, t2, t0), sll(t3, t0, 2)};
    std::memcpy(ram + (kText & 0x1FFFFF) + 4 * i, &kMix[i & 3], 4);
  }
  CPUState cpu;
  machine_cpu_prepare(&cpu);
  uint64_t steps = 0;
  uint32_t pc = kText;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kRun; ++i) {
      dirty_ram_dispatch(&cpu, pc, 0);
      pc = cpu.pc == kText + 4 * kRun ? kText : cpu.pc;
    }
    steps += kRun;
  }
  state.SetItemsProcessed(static_cast<int64_t>(steps));
  state.counters["Mcalls/s"] = benchmark::Counter(static_cast<double>(steps) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoutedCleanTextStep);

}  // namespace
