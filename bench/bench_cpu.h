// A CPU context whose word accessors are the bus's, as generated code calls
// them, with its status register (BEV set, cache not isolated) wired into the
// memory map.
#ifndef PSX_BENCH_BENCH_CPU_H
#define PSX_BENCH_BENCH_CPU_H

#include "psx_runtime.h"
#include "runtime/memory/memory.h"

struct BenchCpu {
  CPUState ctx{};
  BenchCpu() {
    ctx.read_word = psx_read_word;
    ctx.write_word = psx_write_word;
    ctx.cop0[PSX_COP0_SR] = 0x00400000u;
    memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
  }
};

#endif
