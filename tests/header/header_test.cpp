// The runtime header built as C99 behaves as it does built as C++: the
// unaligned merges and a generated-function block leave the same state and
// the same cycle count.
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/machine_setup.h"
#include "runtime/core/timebase.h"
#include "runtime/memory/memory.h"

extern "C" {
// C linkage carries no parameter types, so a mismatch with the definitions would link unnoticed;
// change both together. The c99_ and cxx_ sets come from one include file compiled twice with
// different SHAPE_FN prefixes.
uint32_t c99_lwl(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t c99_lwr(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
void c99_swl(CPUState*, uint32_t, uint32_t);
void c99_swr(CPUState*, uint32_t, uint32_t);
void c99_block(CPUState*);
uint32_t cxx_lwl(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t cxx_lwr(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
void cxx_swl(CPUState*, uint32_t, uint32_t);
void cxx_swr(CPUState*, uint32_t, uint32_t);
void cxx_block(CPUState*);
}

namespace {

constexpr uint32_t kData = 0x80002000;

CPUState machine() {
  CPUState ctx;
  machine_cpu_prepare(&ctx);
  // 32 is past the last general register, 31, so it names none of them.
  ctx.last_load_reg = 32;
  ctx.gpr[4] = kData;
  ctx.gpr[8] = 0xAABBCCDD;
  // Gives each word four distinct bytes, such as 0x02040608 for i = 1, so a byte merged from the
  // wrong place shows.
  for (uint32_t i = 0; i < 8; ++i) psx_write_word(kData + 4 * i, 0x01020304u * (i + 1));
  psx_cycles_reset_for_boot();
  return ctx;
}

TEST(RuntimeHeader, UnalignedMergesAgreeBetweenCAndCxx) {
  CPUState ctx = machine();
  for (uint32_t n = 0; n < 8; ++n) {
    EXPECT_EQ(c99_lwl(&ctx, kData + n, 0xAABBCCDD, 2, 0), cxx_lwl(&ctx, kData + n, 0xAABBCCDD, 2, 0));
    EXPECT_EQ(c99_lwr(&ctx, kData + n, 0xAABBCCDD, 2, 0), cxx_lwr(&ctx, kData + n, 0xAABBCCDD, 2, 0));
    // The word is put back before each store; otherwise the second version would merge into the
    // first one's result and could hide a difference.
    psx_write_word(kData + 64, 0x11223344);
    c99_swl(&ctx, kData + 64 + (n & 3), 0xAABBCCDD);
    uint32_t c = psx_read_word(kData + 64);
    psx_write_word(kData + 64, 0x11223344);
    cxx_swl(&ctx, kData + 64 + (n & 3), 0xAABBCCDD);
    EXPECT_EQ(c, psx_read_word(kData + 64)) << n;
    psx_write_word(kData + 64, 0x11223344);
    c99_swr(&ctx, kData + 64 + (n & 3), 0xAABBCCDD);
    c = psx_read_word(kData + 64);
    psx_write_word(kData + 64, 0x11223344);
    cxx_swr(&ctx, kData + 64 + (n & 3), 0xAABBCCDD);
    EXPECT_EQ(c, psx_read_word(kData + 64)) << n;
  }
}

TEST(RuntimeHeader, GeneratedBlockAgreesBetweenCAndCxx) {
  CPUState a = machine();
  c99_block(&a);
  // Saved now because the next machine() call rewrites this word and resets the counter, which
  // both runs share.
  const uint64_t cycles_c = psx_get_cycle_count();
  const uint32_t store_c = psx_read_word(kData + 16);

  CPUState b = machine();
  cxx_block(&b);
  EXPECT_EQ(psx_get_cycle_count(), cycles_c);
  EXPECT_EQ(psx_read_word(kData + 16), store_c);
  // Compares only the first PSX_CPU_BLOCK_BYTES; a field added beyond them needs its own check,
  // like those below.
  EXPECT_EQ(std::memcmp(&a, &b, PSX_CPU_BLOCK_BYTES), 0);
  EXPECT_EQ(std::memcmp(a.load_stall, b.load_stall, sizeof a.load_stall), 0);
  EXPECT_EQ(a.stall_reg, b.stall_reg);
  EXPECT_EQ(a.last_load_reg, b.last_load_reg);
  EXPECT_EQ(a.pending_load_reg, b.pending_load_reg);
  EXPECT_EQ(a.pending_load_latency, b.pending_load_latency);
  EXPECT_EQ(a.muldiv_ready_cycle, b.muldiv_ready_cycle);
  EXPECT_EQ(a.gte_ready_cycle, b.gte_ready_cycle);
  // Keeps the test from passing merely because neither block charged any cycles.
  EXPECT_GT(cycles_c, 20u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
}

}  // namespace
