// Interpreted guest instructions per second through the router, with every
// hook present, cycle accounting on and PSX_FORCE_INTERP=1: three loops (ALU
// mix, loads and stores, branches), each run as one routed call that returns
// to its caller.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frontend/machine_setup.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

namespace {

// Switches are read once: set before anything runs.
const int kForceInterp = [] { return setenv("PSX_FORCE_INTERP", "1", 1); }();

constexpr uint32_t kCode = 0x80100000;  // outside the game text window
constexpr uint32_t kData = 0x80140000;
constexpr uint32_t kReturn = 0x80180000;  // the caller's return address
constexpr uint32_t kIterations = 10000;

// R3000A encodings used by the loops.
constexpr uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (static_cast<uint32_t>(imm) & 0xFFFF);
}
enum : uint32_t { zero = 0, a0 = 4, t0 = 8, t1, t2, t3, t4, t5, t6, t7, s0, t8 = 24, ra = 31 };
constexpr uint32_t kNop = 0;
constexpr uint32_t kJrRa = R(0x08, ra, 0, 0);

void place(uint32_t addr, std::initializer_list<uint32_t> words) {
  uint8_t* ram = memory_get_ram_ptr();
  uint32_t off = addr & 0x1FFFFC;
  for (uint32_t w : words) {
    std::memcpy(ram + off, &w, 4);
    off += 4;
  }
}

void place_alu_loop() {
  place(kCode, {
                   R(0x21, t0, t1, t0),         // addu t0, t0, t1
                   R(0x26, t2, t0, t2),         // xor t2, t2, t0
                   R(0x00, 0, t0, t3, 3),       // sll t3, t0, 3
                   R(0x23, t3, t2, t4),         // subu t4, t3, t2
                   R(0x25, t4, t1, t5),         // or t5, t4, t1
                   R(0x2A, t5, t0, t6),         // slt t6, t5, t0
                   I(0x09, t1, t1, 7),          // addiu t1, t1, 7
                   I(0x0C, t5, t7, 0xFF),       // andi t7, t5, 0xFF
                   R(0x03, 0, t4, t8, 2),       // sra t8, t4, 2
                   I(0x09, s0, s0, -1),         // addiu s0, s0, -1
                   I(0x05, s0, zero, -11),      // bne s0, zero, loop
                   kNop,
                   kJrRa,
                   kNop,
               });
}

void place_load_store_loop() {
  place(kCode, {
                   I(0x23, a0, t0, 0),          // lw t0, 0(a0)
                   I(0x23, a0, t1, 4),          // lw t1, 4(a0)
                   R(0x21, t0, t1, t2),         // addu t2, t0, t1
                   I(0x2B, a0, t2, 8),          // sw t2, 8(a0)
                   I(0x21, a0, t3, 2),          // lh t3, 2(a0)
                   I(0x28, a0, t3, 12),         // sb t3, 12(a0)
                   I(0x24, a0, t4, 13),         // lbu t4, 13(a0)
                   I(0x29, a0, t4, 14),         // sh t4, 14(a0)
                   I(0x2B, a0, s0, 0),          // sw s0, 0(a0)
                   I(0x09, s0, s0, -1),         // addiu s0, s0, -1
                   I(0x05, s0, zero, -11),      // bne s0, zero, loop
                   kNop,
                   kJrRa,
                   kNop,
               });
}

void place_branchy_loop() {
  place(kCode, {
                   I(0x0C, s0, t0, 1),          // 0: andi t0, s0, 1
                   I(0x04, t0, zero, 4),        // 1: beq t0, zero, even (6)
                   kNop,                        // 2
                   I(0x09, t1, t1, 3),          // 3: addiu t1, t1, 3
                   I(0x04, zero, zero, 2),      // 4: b join (7)
                   kNop,                        // 5
                   I(0x09, t1, t1, -1),         // 6: even: addiu t1, t1, -1
                   I(0x0A, t1, t2, 100),        // 7: join: slti t2, t1, 100
                   I(0x05, t2, zero, 2),        // 8: bne t2, zero, skip (11)
                   kNop,                        // 9
                   I(0x09, zero, t1, 0),        // 10: addiu t1, zero, 0
                   I(0x09, s0, s0, -1),         // 11: skip: addiu s0, s0, -1
                   I(0x05, s0, zero, -13),      // 12: bne s0, zero, loop (0)
                   kNop,                        // 13
                   kJrRa,
                   kNop,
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

void BM_InterpAluMix(benchmark::State& state) { run_loop(state, place_alu_loop); }
void BM_InterpLoadStore(benchmark::State& state) { run_loop(state, place_load_store_loop); }
void BM_InterpBranchy(benchmark::State& state) { run_loop(state, place_branchy_loop); }

}  // namespace

BENCHMARK(BM_InterpAluMix);
BENCHMARK(BM_InterpLoadStore);
BENCHMARK(BM_InterpBranchy);
