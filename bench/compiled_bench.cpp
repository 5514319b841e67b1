// Guest instructions per second of translated code beside the interpreter's,
// on the interpreter benchmark's three loops (ALU mix, loads and stores,
// branches) assembled into a guest program and translated by psxtrans. Each
// loop runs as one routed call that returns to its caller: from the EXE's
// text it runs compiled; a copy of the same code above the game text runs
// in the interpreter. Every hook present, cycle accounting on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/ps1_exe.h"
#include "frontend/machine_setup.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint32_t kText = 0x80010000;  // the translated EXE's load address
constexpr uint32_t kCopy = 0x80100000;  // the same code where nothing is compiled
constexpr uint32_t kData = 0x80140000;
constexpr uint32_t kReturn = 0x80180000;
constexpr uint32_t kIterations = 10000;

// Loop offsets in the program (loops.S) and instructions one call runs.
constexpr uint32_t kAluLoop = 0x100, kLoadStoreLoop = 0x200, kBranchyLoop = 0x300;

uint64_t straight_loop_insns(uint32_t n) { return 12ull * n + 2; }

// The branchy loop's path depends on its counter and t1 (from 0).
uint64_t branchy_loop_insns(uint32_t n) {
  uint64_t insns = 2;
  int32_t t1 = 0;
  for (uint32_t s0 = n; s0 != 0; --s0) {
    insns += 3;
    if (s0 & 1) {
      t1 += 3;
      insns += 3;
    } else {
      t1 -= 1;
      insns += 1;
    }
    insns += 3;
    if (t1 >= 100) {
      t1 = 0;
      insns += 1;
    }
    insns += 3;
  }
  return insns;
}

std::vector<uint8_t> s_text;  // the reference image of the translated text

bool load_program(std::string* error) {
  static bool loaded = false;
  if (loaded) return true;
  const auto exe = PSXBrenmark::PS1ExeParser::parse_file(PSX_BENCH_LOOPS_EXE, *error);
  if (!exe || (exe->header.t_addr | 0x80000000u) != kText) return false;
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
  dirty_ram_reset_for_boot();
  psx_cycles_reset_for_boot();
  s_text = exe->data;
  std::memcpy(memory_get_ram_ptr() + (kText & 0x1FFFFF), s_text.data(), s_text.size());
  std::memcpy(memory_get_ram_ptr() + (kCopy & 0x1FFFFF), s_text.data(), s_text.size());
  dirty_ram_register_text_image(kText & 0x1FFFFF, s_text.data(), static_cast<uint32_t>(s_text.size()));
  loaded = true;
  return true;
}

void run_loop(benchmark::State& state, uint32_t base, uint32_t offset, uint64_t (*count)(uint32_t)) {
  std::string error;
  if (!load_program(&error)) {
    state.SkipWithError(("benchmark program: " + error).c_str());
    return;
  }
  CPUState cpu;
  machine_cpu_prepare(&cpu);
  const uint32_t entry = base + offset;
  uint64_t insns = 0, interpreted = 0;
  for (auto _ : state) {
    cpu.gpr[16] = kIterations;  // s0
    cpu.gpr[4] = kData;         // a0
    cpu.gpr[9] = 0;             // t1
    cpu.gpr[31] = kReturn;      // ra
    const uint64_t before = g_dirty_ram_insns_run;
    while (dirty_ram_dispatch(&cpu, cpu.pc ? cpu.pc : entry, kReturn) && cpu.pc != kReturn) {
    }
    cpu.pc = 0;
    insns += count(kIterations);
    interpreted += g_dirty_ram_insns_run - before;
  }
  if (base == kText && interpreted != 0) state.SkipWithError("the translated loop was interpreted");
  if (base == kCopy && interpreted != insns) state.SkipWithError("the instruction model disagrees");
  state.SetItemsProcessed(static_cast<int64_t>(insns));
  state.counters["Minsn/s"] = benchmark::Counter(static_cast<double>(insns) / 1e6, benchmark::Counter::kIsRate);
}

void BM_CompiledAluMix(benchmark::State& s) { run_loop(s, kText, kAluLoop, straight_loop_insns); }
void BM_CompiledLoadStore(benchmark::State& s) { run_loop(s, kText, kLoadStoreLoop, straight_loop_insns); }
void BM_CompiledBranchy(benchmark::State& s) { run_loop(s, kText, kBranchyLoop, branchy_loop_insns); }
void BM_InterpretedAluMix(benchmark::State& s) { run_loop(s, kCopy, kAluLoop, straight_loop_insns); }
void BM_InterpretedLoadStore(benchmark::State& s) { run_loop(s, kCopy, kLoadStoreLoop, straight_loop_insns); }
void BM_InterpretedBranchy(benchmark::State& s) { run_loop(s, kCopy, kBranchyLoop, branchy_loop_insns); }

}  // namespace

BENCHMARK(BM_CompiledAluMix);
BENCHMARK(BM_CompiledLoadStore);
BENCHMARK(BM_CompiledBranchy);
BENCHMARK(BM_InterpretedAluMix);
BENCHMARK(BM_InterpretedLoadStore);
BENCHMARK(BM_InterpretedBranchy);
