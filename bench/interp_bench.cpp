// Interpreted guest instructions per second through the router, with every
// hook present, cycle accounting on and PSX_FORCE_INTERP=1: four loops (ALU
// mix, the same mix in a long straight run, loads and stores, branches), each
// run as one routed call that returns to its caller; then the same loops
// under a full widescreen and PGXP load.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/machine_setup.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "tests/interp/mips_asm.h"

namespace {

// Switches are read once: set before anything runs.
const int kForceInterp = [] { return setenv("PSX_FORCE_INTERP", "1", 1); }();

constexpr uint32_t kCode = 0x80100000;  // outside the game text window
constexpr uint32_t kData = 0x80140000;
constexpr uint32_t kReturn = 0x80180000;  // the caller's return address
constexpr uint32_t kIterations = 10000;

using namespace mips;

void place(uint32_t addr, const std::vector<uint32_t>& words) {
  uint8_t* ram = memory_get_ram_ptr();
  uint32_t off = addr & 0x1FFFFC;
  for (uint32_t w : words) {
    std::memcpy(ram + off, &w, 4);
    off += 4;
  }
}

void place_alu_loop() {
  place(kCode, {
                   addu(t0, t0, t1),
                   xor_(t2, t2, t0),
                   sll(t3, t0, 3),
                   subu(t4, t3, t2),
                   or_(t5, t4, t1),
                   slt(t6, t5, t0),
                   addiu(t1, t1, 7),
                   andi(t7, t5, 0xFF),
                   sra(t8, t4, 2),
                   addiu(s0, s0, -1),
                   bne(s0, zero, -11),  // loop
                   nop(),
                   jr(ra),
                   nop(),
               });
}

// The ALU mix's body eight times over before the loop's branch: per
// instruction, the straight run's cost with little of the branch's in it.
void place_straight_loop() {
  std::vector<uint32_t> words;
  for (int i = 0; i < 8; ++i) {
    words.insert(words.end(), {addu(t0, t0, t1), xor_(t2, t2, t0), sll(t3, t0, 3), subu(t4, t3, t2), or_(t5, t4, t1),
                               slt(t6, t5, t0), addiu(t1, t1, 7), andi(t7, t5, 0xFF), sra(t8, t4, 2)});
  }
  const int16_t back = static_cast<int16_t>(-static_cast<int>(words.size()) - 2);
  words.insert(words.end(), {addiu(s0, s0, -1), bne(s0, zero, back), nop(), jr(ra), nop()});
  place(kCode, words);
}

void place_load_store_loop() {
  place(kCode, {
                   lw(t0, 0, a0),
                   lw(t1, 4, a0),
                   addu(t2, t0, t1),
                   sw(t2, 8, a0),
                   lh(t3, 2, a0),
                   sb(t3, 12, a0),
                   lbu(t4, 13, a0),
                   sh(t4, 14, a0),
                   sw(s0, 0, a0),
                   addiu(s0, s0, -1),
                   bne(s0, zero, -11),  // loop
                   nop(),
                   jr(ra),
                   nop(),
               });
}

void place_branchy_loop() {
  place(kCode, {
                   andi(t0, s0, 1),      // 0: loop
                   beq(t0, zero, 4),     // 1: to even (6)
                   nop(),                // 2
                   addiu(t1, t1, 3),     // 3
                   beq(zero, zero, 2),   // 4: to join (7)
                   nop(),                // 5
                   addiu(t1, t1, -1),    // 6: even
                   slti(t2, t1, 100),    // 7: join
                   bne(t2, zero, 2),     // 8: to skip (11)
                   nop(),                // 9
                   addiu(t1, zero, 0),   // 10
                   addiu(s0, s0, -1),    // 11: skip
                   bne(s0, zero, -13),   // 12: to loop (0)
                   nop(),                // 13
                   jr(ra),
                   nop(),
               });
}

void run_loop(benchmark::State& state, void (*place_loop)()) {
  (void)kForceInterp;
  std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
  dirty_ram_reset_for_boot();
  psx_cycles_reset_for_boot();
  place_loop();
  CPUState cpu;
  machine_cpu_prepare(&cpu);
  uint64_t insns = 0;
  for (auto _ : state) {
    cpu.gpr[s0] = kIterations;
    cpu.gpr[a0] = kData;
    cpu.gpr[ra] = kReturn;
    uint64_t before = g_dirty_ram_insns_run;
    while (dirty_ram_dispatch(&cpu, cpu.pc ? cpu.pc : kCode, kReturn) && cpu.pc != kReturn) {
    }
    cpu.pc = 0;
    insns += g_dirty_ram_insns_run - before;
  }
  state.SetItemsProcessed(static_cast<int64_t>(insns));
  state.counters["Minsn/s"] =
      benchmark::Counter(static_cast<double>(insns) / 1e6, benchmark::Counter::kIsRate);
}

// The widescreen load the interpreter can carry: every site list full (none
// at the loop's own pcs), the aspect cone and backdrop sites, automatic
// culling, a 16:9 squash on gameplay frames, and PGXP tracking in CPU mode.
void widescreen_load(bool on) {
  static uint32_t sites[64], words[64];
  static int32_t results[64];
  for (int i = 0; i < 64; ++i) sites[i] = 0x80050000u + 4u * static_cast<uint32_t>(i);
  const int n = on ? 64 : 0;
  gpu_ws_set_explicit_cull_sites(sites, n, sites, n, sites, n);
  for (auto set : {gpu_ws_set_slti_lower_cull_sites, gpu_ws_set_negsub_cull_sites, gpu_ws_set_vxrange_cull_sites,
                   gpu_ws_set_depth_cull_sites, gpu_ws_set_plane_nx_sites, gpu_ws_set_xclip_load_sites})
    set(sites, n);
  gpu_ws_set_cull_keep_sites(sites, words, results, n);
  gpu_ws_set_angle_sites(sites, words, n);
  gpu_ws_set_signed_x_bound_sites(sites, words, n);
  gpu_ws_set_aspect_cone(sites, words, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, n, 0, 0, 0, 0, nullptr,
                         nullptr, nullptr);
  psx_ws_set_backdrop_sites(sites, on ? 16 : 0);
  gpu_ws_set_auto_hooks(on, 0);
  gpu_ws_set_full_2d(on);
  gpu_ws_configure(on ? 16 : 4, on ? 9 : 3, 0, 0, on ? 1 : 0);
  pgxp_set_enabled(on);
  pgxp_set_cpu_mode(on);
}

void run_loop_widescreen(benchmark::State& state, void (*place_loop)()) {
  widescreen_load(true);
  run_loop(state, place_loop);
  widescreen_load(false);
}

void BM_InterpAluMix(benchmark::State& state) { run_loop(state, place_alu_loop); }
void BM_InterpStraight(benchmark::State& state) { run_loop(state, place_straight_loop); }
void BM_InterpLoadStore(benchmark::State& state) { run_loop(state, place_load_store_loop); }
void BM_InterpBranchy(benchmark::State& state) { run_loop(state, place_branchy_loop); }
void BM_InterpAluMixWidescreen(benchmark::State& state) { run_loop_widescreen(state, place_alu_loop); }
void BM_InterpLoadStoreWidescreen(benchmark::State& state) { run_loop_widescreen(state, place_load_store_loop); }
void BM_InterpBranchyWidescreen(benchmark::State& state) { run_loop_widescreen(state, place_branchy_loop); }

}  // namespace

BENCHMARK(BM_InterpAluMix);
BENCHMARK(BM_InterpStraight);
BENCHMARK(BM_InterpLoadStore);
BENCHMARK(BM_InterpBranchy);
BENCHMARK(BM_InterpAluMixWidescreen);
BENCHMARK(BM_InterpLoadStoreWidescreen);
BENCHMARK(BM_InterpBranchyWidescreen);
