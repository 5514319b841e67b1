// Dispatcher throughput: BIOS-table dispatches through psx_dispatch with the
// per-dispatch hook and every neighbour hook in place, on a synthetic table of
// the real BIOS's 3,989 entries; and game-table lookups over 15,820 entries.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_tables.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_glue.h"

namespace {

CPUState make_cpu() {
  CPUState c;
  std::memset(&c, 0, sizeof c);
  c.pending_load_reg = 32;
  c.gpr[29] = 0x801FFF00;
  return c;
}

// A chain of ROM-keyed BIOS entries in random order (KSEG1 addresses).
std::vector<uint32_t> rom_chain(size_t n) {
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < bench::kBiosEntries; ++i) {
    const uint32_t k = bench::bios_key(i);
    if (k >= 0x1FC00000u) keys.push_back(0xA0000000u | k);
  }
  std::mt19937 rng(12345);
  std::vector<uint32_t> chain(n);
  for (auto& a : chain) a = keys[rng() % keys.size()];
  return chain;
}

void BM_BiosTableDispatch(benchmark::State& state) {
  psx_bios_activate(&bench::kBackend);
  CPUState cpu = make_cpu();
  const size_t steps = static_cast<size_t>(state.range(0));
  const std::vector<uint32_t> chain = rom_chain(steps + 1);
  bench::g_chain = chain.data() + 1;
  bench::g_chain_len = static_cast<uint32_t>(steps);
  for (auto _ : state) {
    bench::g_chain_pos = 0;
    psx_dispatch(&cpu, chain[0]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(steps + 1));
  state.counters["dispatches/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(steps + 1),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BiosTableDispatch)->Arg(4096);

void BM_GameTableLookup(benchmark::State& state) {
  std::mt19937 rng(777);
  std::vector<uint32_t> probes(4096);
  for (auto& p : probes) {
    // Mostly entries, some addresses in between, all over the text.
    const uint32_t i = rng() % k_psx_game_dispatch_count;
    p = k_psx_game_dispatch[i].address + ((rng() & 3) == 0 ? 4u : 0u);
  }
  size_t i = 0;
  int found = 0;
  for (auto _ : state) {
    found += psx_game_is_function_entry(probes[i]);
    i = (i + 1) & (probes.size() - 1);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_GameTableLookup);

}  // namespace
