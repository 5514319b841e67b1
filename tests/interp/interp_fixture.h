// Shared set-up of the interpreter tests: zeroed RAM and time base, a CPU
// context on the real bus, helpers to place code and run it.
#ifndef PSX_TESTS_INTERP_FIXTURE_H
#define PSX_TESTS_INTERP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "frontend/machine_setup.h"
#include "mips_asm.h"
#include "psx_runtime.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_boot();
    psx_cycles_reset_for_boot();
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    dirty_ram_ld_delay_discard();
    g_unsupported_seen = 0;
    machine_cpu_prepare(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
  }

  void TearDown() override { memory_set_sr_ptr(nullptr); }

  // Writes words into RAM at a guest address (any RAM alias).
  void place(uint32_t addr, std::initializer_list<uint32_t> words) {
    uint8_t* ram = memory_get_ram_ptr();
    uint32_t off = addr & 0x1FFFFC;
    for (uint32_t w : words) {
      std::memcpy(ram + off, &w, 4);
      off += 4;
    }
  }
  void poke(uint32_t addr, uint32_t value) { place(addr, {value}); }
  uint32_t peek(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (addr & 0x1FFFFC), 4);
    return v;
  }

  // Runs one instruction word as if fetched at pc (the word is also put in
  // RAM when pc is a RAM address, for delay slots that follow it).
  int exec(uint32_t pc, uint32_t word, uint32_t* next = nullptr) {
    if ((pc & 0x1FFFFFFF) < 0x200000) poke(pc, word);
    uint32_t n = 0;
    g_unsupported_seen = 0;
    int r = exec_one_fetched(&cpu, pc, word, &n);
    if (next) *next = n;
    return r;
  }

  // Runs the RAM words from pc on, sequentially, count instructions.
  void run_seq(uint32_t pc, int count) {
    for (int i = 0; i < count; ++i) {
      uint32_t next = 0;
      exec_one_fetched(&cpu, pc, peek(pc), &next);
      pc = next;
    }
  }

  CPUState cpu;
};

#endif
