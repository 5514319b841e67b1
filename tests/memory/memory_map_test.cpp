/*
 * Checks how guest addresses decode to RAM, scratchpad, I/O registers, BIOS ROM, expansion region
 * 1 and KSEG2, and what a store sets off besides the write, such as counters, page marks and
 * hooks. Tests seed or inspect RAM through the fixture's direct helpers and drive the other side
 * through the bus, so one path checks the other. Much of the state is global: tests compare
 * counters with a starting value, put hooks and modes back themselves, and use a child process
 * where a game start or a mod allocation could reach other tests.
 */
#include <cstring>

#include "memory_fixture.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/psx_switch.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/io_router.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

using memtest::bios_word;
using memtest::MemoryTest;
using memtest::ram_word;
using memtest::write_ram_word;

class MemoryMap : public MemoryTest {};

// Narrow results are widened to 32 bits without sign, so one table can hold expected values of
// every width.
uint32_t read(uint32_t address, int width) {
  switch (width) {
    case 4: return psx_read_word(address);
    case 2: return psx_read_half(address);
    default: return psx_read_byte(address);
  }
}

void write(uint32_t address, int width, uint32_t value) {
  switch (width) {
    case 4: psx_write_word(address, value); break;
    case 2: psx_write_half(address, value); break;
    default: psx_write_byte(address, value); break;
  }
}

TEST_F(MemoryMap, ReadDecodeTable) {
  // Guest memory is little-endian: with this word at 4, the half at 6 is 0x1122 and the byte at 7
  // is 0x11, as the table expects.
  write_ram_word(4, 0x11223344u);
  // This is the last word of the 2 MiB. The table reads it at 0x807FFFFC, the end of the fourth
  // mirror, because 0x7FFFFC & 0x1FFFFF = 0x1FFFFC.
  write_ram_word(0x1FFFFC, 0xCAFEF00Du);
  uint8_t* sp = memory_get_scratchpad_ptr();
  uint32_t spw = 0x55667788u, spend = 0x99AABBCCu;
  std::memcpy(sp + 0x10, &spw, 4);
  std::memcpy(sp + 0x3FC, &spend, 4);
  i_stat = 0x5;
  i_mask = 0x7F;
  psx_write_word(0x1F801060, 0x00000B88u);

  struct Case {
    uint32_t address;
    int width;
    uint32_t value;
  } cases[] = {
      // RAM and its mirrors in every segment.
      {0x00000004, 4, 0x11223344u},
      {0x00200004, 4, 0x11223344u},
      {0x80200004, 4, 0x11223344u},
      {0xA0600004, 4, 0x11223344u},
      {0x80000006, 2, 0x1122u},
      {0xA0000007, 1, 0x11u},
      {0x807FFFFC, 4, 0xCAFEF00Du},
      {0x00800000, 4, 0},  // past the mirrors: unmapped
      // Expansion region 1 reads all ones.
      {0x1F000120, 4, 0xFFFFFFFFu},
      {0x1F000122, 2, 0xFFFFu},
      {0x1F000123, 1, 0xFFu},
      {0x9F7FFFFC, 4, 0xFFFFFFFFu},
      // Scratchpad in every segment; the byte after it is unmapped.
      {0x1F800010, 4, 0x55667788u},
      {0x9F800010, 4, 0x55667788u},
      {0xBF800012, 2, 0x5566u},
      {0x1F8003FC, 4, 0x99AABBCCu},
      {0x1F800400, 4, 0},
      // I/O registers kept by the bus.
      {0x1F801070, 4, 0x5},
      {0xBF801074, 4, 0x7F},
      {0x1F801060, 4, 0xB88u},
      {0x1F801060, 2, 0xB88u},
      {0x1F801061, 1, 0x0Bu},
      // BIOS ROM, no mirrors.
      {0xBFC00000, 4, bios_word(0)},
      {0x9FC00004, 4, bios_word(1)},
      {0x1FC7FFFC, 4, bios_word(0x1FFFF)},
      {0xBFC00002, 2, bios_word(0) >> 16},
      {0xBFC00001, 1, (bios_word(0) >> 8) & 0xFF},
      {0x1FC80000, 4, 0},
      // KSEG2: the cache-control register answers word reads only.
      {0xC0000000, 4, 0},
      {0xFFFE0130, 2, 0},
      {0xFFFFFFFC, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(c.address, c.width), c.value)
        << std::hex << "address 0x" << c.address << " width " << c.width;
}

// Most rows store through one address and read back through another, which shows that both decode
// to the same byte. The RAM and scratchpad rows each use a word of their own and count on the
// zeroed memory from SetUp: the half 0x5678 at 0x100E fills the upper part of word 0x100C, so
// 0x56780000 comes back.
TEST_F(MemoryMap, StoreDecodeTable) {
  struct Case {
    uint32_t address;
    int width;
    uint32_t value;
    uint32_t read_back_at;  // word read after the store
    uint32_t expect;
  } cases[] = {
      {0x80001000, 4, 0xDEADBEEFu, 0x00001000, 0xDEADBEEFu},
      {0xA0601004, 4, 0x01020304u, 0x80001004, 0x01020304u},  // mirror
      {0x00001008, 2, 0x1234ABCDu, 0x00001008, 0x0000ABCDu},  // low 16 bits only
      {0x0000100E, 2, 0x00005678u, 0x0000100C, 0x56780000u},
      {0x80001013, 1, 0x1FFu, 0x80001010, 0xFF000000u},  // low 8 bits only
      {0x1F800020, 4, 0xA5A5A5A5u, 0x1F800020, 0xA5A5A5A5u},
      {0xBF800026, 2, 0xBEEFu, 0x1F800024, 0xBEEF0000u},
      {0x9F800029, 1, 0x42u, 0x1F800028, 0x00004200u},
      {0xBFC00000, 4, 0x12345678u, 0xBFC00000, bios_word(0)},  // ROM is read-only
      {0x1FC00004, 1, 0x12u, 0x1FC00004, bios_word(1)},
      {0x1F000100, 4, 0x12345678u, 0x1F000100, 0xFFFFFFFFu},  // expansion 1
  };
  for (const auto& c : cases) {
    write(c.address, c.width, c.value);
    EXPECT_EQ(psx_read_word(c.read_back_at), c.expect)
        << std::hex << "store at 0x" << c.address << " width " << c.width;
  }
}

TEST_F(MemoryMap, CacheControlAndKseg2Counters) {
  // The counters run on across tests in one process, so the checks below use differences from
  // these starting values.
  uint64_t reads = g_kseg2_ignored_reads, writes = g_kseg2_ignored_writes;
  psx_write_word(0xFFFE0130, 0x0001E988u);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
  EXPECT_EQ(g_kseg2_ignored_reads, reads);
  EXPECT_EQ(g_kseg2_ignored_writes, writes);
  EXPECT_EQ(psx_read_half(0xFFFE0130), 0u);  // not the register: ignored
  psx_write_half(0xFFFE0130, 1);
  psx_write_byte(0xC0000000, 1);
  psx_write_word(0xFFFE0134, 1);
  EXPECT_EQ(psx_read_byte(0xD0000000), 0u);
  // The two ignored reads are the half at the register's own address and the byte at 0xD0000000.
  // The three ignored writes are the half there, the byte at 0xC0000000 and the word at
  // 0xFFFE0134.
  EXPECT_EQ(g_kseg2_ignored_reads, reads + 2);
  EXPECT_EQ(g_kseg2_ignored_writes, writes + 3);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x0001E988u);
}

TEST_F(MemoryMap, IsolatedCacheDropsStores) {
  uint64_t stores = g_guest_store_count;
  uint64_t kseg2 = g_kseg2_ignored_writes;
  // Bit 16 isolates the cache. The memory code reads sr_ through the pointer lent in SetUp, so a
  // plain assignment is enough.
  sr_ = 0x00010000u;
  psx_write_word(0x80000100, 0x11111111u);
  psx_write_half(0x80000104, 0x2222u);
  psx_write_byte(0x80000106, 0x33u);
  psx_write_word(0x1F800000, 0x44444444u);
  // Half and byte stores test isolation before the KSEG2 test; words after.
  psx_write_half(0xC0000000, 1);
  psx_write_byte(0xC0000000, 1);
  EXPECT_EQ(g_kseg2_ignored_writes, kseg2);
  psx_write_word(0xC0000000, 1);
  EXPECT_EQ(g_kseg2_ignored_writes, kseg2 + 1);
  psx_write_word(0xFFFE0130, 0x5u);  // the cache-control register still takes it
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x5u);
  // All eight stores since the start count, the dropped ones included, so the counter goes up
  // before or apart from the decision to drop.
  EXPECT_EQ(g_guest_store_count, stores + 8);
  EXPECT_EQ(ram_word(0x100), 0u);
  EXPECT_EQ(ram_word(0x104), 0u);
  EXPECT_EQ(psx_read_word(0x1F800000), 0u);

  // Bit 22 is set here and bit 16 is not, so stores land again: only the isolation bit matters,
  // not a nonzero register.
  sr_ = 0x00400000u;
  psx_write_word(0x80000100, 0x11111111u);
  EXPECT_EQ(ram_word(0x100), 0x11111111u);
  // With no register attached the status reads as 0, which means not isolated, so the next store
  // must land.
  memory_set_sr_ptr(nullptr);
  EXPECT_EQ(memory_get_sr(), 0u);
  psx_write_word(0x80000100, 0x22222222u);
  EXPECT_EQ(ram_word(0x100), 0x22222222u);
}

TEST_F(MemoryMap, AccessesAtTheEndsStayInsideTheArrays) {
  write_ram_word(0x1FFFFC, 0xA1B2C3D4u);
  // Misaligned accesses are aligned down.
  EXPECT_EQ(psx_read_word(0x801FFFFE), 0xA1B2C3D4u);
  // 0x801FFFFF aligns down to 0x801FFFFE, the upper half of the last word, so the result is
  // 0xA1B2.
  EXPECT_EQ(psx_read_half(0x801FFFFF), 0xA1B2u);
  EXPECT_EQ(psx_read_word(0x1F8003FF), psx_read_word(0x1F8003FC));
  EXPECT_EQ(psx_read_word(0xBFC7FFFF), bios_word(0x1FFFF));
  EXPECT_EQ(psx_read_half(0xBFC7FFFF), bios_word(0x1FFFF) >> 16);
  // Taken as it stands, this address would put three of the four bytes past the end of RAM;
  // aligned down, it replaces the last word.
  psx_write_word(0x801FFFFF, 0x01020304u);
  EXPECT_EQ(ram_word(0x1FFFFC), 0x01020304u);
  psx_write_half(0x1F8003FF, 0xBEEFu);
  EXPECT_EQ(psx_read_half(0x1F8003FE), 0xBEEFu);
  psx_write_word(0x1F8003FD, 0x0A0B0C0Du);
  EXPECT_EQ(psx_read_word(0x1F8003FC), 0x0A0B0C0Du);
}

TEST_F(MemoryMap, ForwardersAndRawReadsAgree) {
  write_ram_word(0x40, 0x89ABCDEFu);
  EXPECT_EQ(psx_guest_read_word(0x80000040), 0x89ABCDEFu);
  EXPECT_EQ(psx_guest_read_half(0x80000042), 0x89ABu);
  EXPECT_EQ(psx_guest_read_byte(0x80000041), 0xCDu);
  EXPECT_EQ(psx_read_word_raw(0x80000040), 0x89ABCDEFu);
  EXPECT_EQ(psx_read_half_raw(0x80000040), 0xCDEFu);
  // RAM starts at zero, so after the half and byte stores the whole words read 2 and 3, which also
  // shows that the neighbouring bytes were left alone.
  psx_write_word_raw(0x80000044, 1);
  psx_write_half_raw(0x80000048, 2);
  psx_write_byte_raw(0x8000004C, 3);
  EXPECT_EQ(ram_word(0x44), 1u);
  EXPECT_EQ(ram_word(0x48), 2u);
  EXPECT_EQ(ram_word(0x4C), 3u);
}

TEST_F(MemoryMap, LowBootScratchAndRamPointer) {
  // Five words are filled but only four are to be cleared; the fifth, at offset 16, shows that the
  // clear stops in time.
  for (uint32_t off = 0; off < 20; off += 4) write_ram_word(off, 0xFFFFFFFFu);
  memory_clear_low_boot_scratch();
  for (uint32_t off = 0; off < 16; off += 4) EXPECT_EQ(ram_word(off), 0u);
  EXPECT_EQ(ram_word(16), 0xFFFFFFFFu);
  EXPECT_EQ(g_psx_ram, memory_get_ram_ptr());
}

TEST_F(MemoryMap, D44WatchRecordsWordStoresBeforeTheStore) {
  uint64_t seq = g_d44_seq;
  // This value goes straight into the array, so it makes no ring entry of its own and the sequence
  // number still points at the next free one.
  write_ram_word(PSX_D44_RAM_OFFSET, 0x1111u);
  g_debug_last_store_pc = 0x80012345u;
  psx_write_word(0x80079D44, 0x2222u);
  psx_write_half(0x80079D44, 0x3333u);  // halves and bytes are not watched
  psx_write_word(0x80079D48, 0x4444u);
  ASSERT_EQ(g_d44_seq, seq + 1);
  const D44RingEntry& e = g_d44_ring[seq % PSX_D44_RING_SIZE];
  EXPECT_EQ(e.seq, seq);
  // The old value can only be 0x1111 if the entry was filled in before the store replaced the
  // word.
  EXPECT_EQ(e.old_value, 0x1111u);
  EXPECT_EQ(e.new_value, 0x2222u);
  EXPECT_EQ(e.store_pc, 0x80012345u);
  EXPECT_EQ(e.dma_channel, -1);
  g_debug_last_store_pc = 0;
}

TEST_F(MemoryMap, LowBootStoresLandBeforeGameStart) {
  // The BIOS pcs whose stores are dropped after game start still store
  // before it.
  g_debug_last_store_pc = 0xBFC10A00u;
  psx_write_word(0x80000008, 0x77u);
  g_debug_last_store_pc = 0xBFC04E90u;
  psx_write_word(0x80000000, 0x88u);
  g_debug_last_store_pc = 0;
  EXPECT_EQ(ram_word(8), 0x77u);
  EXPECT_EQ(ram_word(0), 0x88u);
}

TEST_F(MemoryMap, StoresFeedCodePageTracking) {
  // One bit stands for a 4 KiB page: RAM offset 0x1000 is page 1, bit 1 of bitmap word 0, and
  // 0xF000 below is page 15. The generation rises only when a store sets a bit that was clear.
  uint32_t gen = g_dirty_ram_code_gen;
  psx_write_word(0x80001000, 1);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 1);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  psx_write_byte(0x80001FFF, 1);  // same page: already set, no new generation
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  psx_write_word(0x80010000, 1);  // above 64 KiB: no dirty bit
  psx_write_half(0x801FF000, 1);
  for (int i = 0; i < DIRTY_RAM_BITMAP_WORDS; ++i)
    EXPECT_EQ(dirty_ram_get_bitmap_word(i), i == 0 ? (1u << 1) : 0u) << i;
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  psx_write_byte(0x8000F000, 1);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), (1u << 1) | (1u << 15));
}

TEST_F(MemoryMap, StoreToExecutedPageForgetsItsPcBits) {
  // Pages 0x20 and 0x21 have run; a store to 0x20 forgets only that page.
  g_dirty_ram_exec_page_bitmap[1] = 0x3u;
  // The page bitmap holds 32 pages in a word, so page 0x20 is bit 0 of word 1. The pc bitmaps hold
  // one bit per instruction: 4096 / 4 = 1024 bits, or 32 words for each page, which gives the page
  // * 32 bounds.
  for (uint32_t w = 0x20 * 32; w < 0x22 * 32; ++w) {
    g_dirty_ram_exec_pc_bitmap[w] = 0xFFFFFFFFu;
    g_dirty_ram_dispatch_pc_bitmap[w] = 0xFFFFFFFFu;
  }
  psx_write_byte(0x80020ABC, 1);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[1], 0x2u);
  for (uint32_t w = 0x20 * 32; w < 0x21 * 32; ++w) {
    ASSERT_EQ(g_dirty_ram_exec_pc_bitmap[w], 0u) << w;
    ASSERT_EQ(g_dirty_ram_dispatch_pc_bitmap[w], 0u) << w;
  }
  for (uint32_t w = 0x21 * 32; w < 0x22 * 32; ++w) {
    ASSERT_EQ(g_dirty_ram_exec_pc_bitmap[w], 0xFFFFFFFFu) << w;
    ASSERT_EQ(g_dirty_ram_dispatch_pc_bitmap[w], 0xFFFFFFFFu) << w;
  }
}

TEST_F(MemoryMap, MemoryInitResetsTrackingButKeepsCacheControl) {
  psx_write_word(0xFFFE0130, 0x800u);
  psx_write_word(0x80001000, 1);
  psx_write_word(0x1F800000, 1);
  psx_write_word(0x1F801000, 0x1F000000u);
  psx_write_word(0x1F801060, 0xB88u);
  i_stat = 1;
  i_mask = 1;
  g_dirty_ram_exec_page_bitmap[3] = 1;
  overlay_watch_set_range(0x30000, 0x1000);
  // Gives the watched page a store to count, so that the zero sum at the end is the work of the
  // reset.
  psx_write_word(0x80030000, 1);
  uint32_t gen = g_dirty_ram_code_gen;
  // Runs the fixture's setup a second time on memory that is now in use, and with it memory_init.
  SetUp();
  // The generation rises instead of going back to 0, so a value remembered from before the reset
  // cannot pass for the current one.
  EXPECT_GT(g_dirty_ram_code_gen, gen);
  EXPECT_EQ(psx_read_word(0xFFFE0130), 0x800u);
  EXPECT_EQ(ram_word(0x1000), 0u);
  EXPECT_EQ(psx_read_word(0x1F800000), 0u);
  EXPECT_EQ(mem_ctrl[0], 0u);
  EXPECT_EQ(ram_size_reg, 0u);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(i_mask, 0u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0u);
  EXPECT_EQ(g_dirty_ram_exec_page_bitmap[3], 0u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x30000, 0x1000), 0u);
}

// The flush hook is a plain function pointer without a context argument, so the count has to live
// outside the test.
int s_flushes = 0;
void count_flush() { ++s_flushes; }

TEST_F(MemoryMap, OverlayCycleFlushRunsBeforeEveryStoreOnly) {
  s_flushes = 0;
  g_overlay_flush_pending_cycles = count_flush;
  psx_write_word(0x80000100, 1);
  psx_write_half(0x80000100, 1);
  psx_write_byte(0x80000100, 1);
  psx_read_word(0x80000100);
  psx_read_half(0x80000100);
  psx_read_byte(0x80000100);
  // TearDown does not clear this hook, so it has to go here or later tests would keep calling
  // count_flush.
  g_overlay_flush_pending_cycles = nullptr;
  EXPECT_EQ(s_flushes, 3);
}

TEST_F(MemoryMap, LockstepReplayKeepsStoresAwayFromMemory) {
  g_ls_mode = 2;
  psx_write_word(0x80000200, 0x1234u);
  psx_write_half(0x80000204, 0x1234u);
  psx_write_byte(0x80000208, 0x12u);
  g_ls_mode = 0;
  // ram_word looks at the array itself, so these zeros show that the stores did not land, whatever
  // a bus read would return during replay.
  EXPECT_EQ(ram_word(0x200), 0u);
  EXPECT_EQ(ram_word(0x204), 0u);
  EXPECT_EQ(ram_word(0x208), 0u);
}

TEST_F(MemoryMap, LockstepRecordAndDataShardsStillReachMemory) {
  for (int mode : {0, 1}) {
    g_ls_mode = mode;
    // Pairs the modes: pass 0 runs without lockstep but with data recording on, pass 1 with
    // lockstep recording alone. The stored values include the mode, so pass 1 cannot succeed on
    // what pass 0 left behind.
    g_ds_recording = 1 - mode;
    psx_write_word(0x80000300, 0xABCD0000u + mode);
    EXPECT_EQ(psx_read_word(0x80000300), 0xABCD0000u + mode);
    psx_write_half(0x80000304, 0x5500u + mode);
    EXPECT_EQ(psx_read_half(0x80000304), 0x5500u + mode);
    psx_write_byte(0x80000308, 0x60u + mode);
    EXPECT_EQ(psx_read_byte(0x80000308), 0x60u + mode);
  }
  g_ls_mode = 0;
  g_ds_recording = 0;
}

// After the game started, word stores the BIOS makes to the low boot
// scratch words from its listed pcs are dropped; others land.
TEST_F(MemoryMap, LowBootStoresAfterGameStart) {
  // The child keeps the game-started mark away from tests that need it unset, such as
  // LowBootStoresLandBeforeGameStart.
  if (!memtest::in_fresh_process()) return;
  CPUState ctx{};
  fntrace_mark_game_started(&ctx);
  ASSERT_EQ(fntrace_is_game_started(), 1);

  // Pc, width and offset decide together. Pc 0xBFC10A00 loses words up to offset 0xC but not at
  // 0x10, and its halves and bytes land; 0x800125AC loses offset 0 but not 4; and 0x80012438 lands
  // although 0x80012434, one instruction earlier, does not.
  struct Case {
    uint32_t pc;
    int width;
    uint32_t off;
    bool dropped;
  } cases[] = {
      {0xBFC10A00u, 4, 0x0, true},   {0xBFC10A00u, 4, 0xC, true},
      {0xBFC10A00u, 4, 0x10, false}, {0xBFC10A00u, 2, 0x8, false},
      {0xBFC10A00u, 1, 0x4, false},  {0xBFC04E90u, 4, 0x0, true},
      {0xBFC04EF0u, 4, 0x0, true},   {0xBFC05164u, 4, 0x0, true},
      {0xBFC0D634u, 4, 0x0, true},   {0xBFC3EEB4u, 4, 0x0, true},
      {0xBFC405E4u, 4, 0x0, true},   {0xBFC40788u, 4, 0x0, true},
      {0xBFC41C50u, 4, 0x0, true},   {0x80012434u, 4, 0x0, true},
      {0x800125ACu, 4, 0x0, true},   {0x800125ACu, 4, 0x4, false},
      {0x80012438u, 4, 0x0, false},
  };
  for (const auto& c : cases) {
    // The word starts at zero and each stored value is nonzero, so a nonzero word afterwards means
    // that the store landed.
    write_ram_word(c.off & ~3u, 0);
    g_debug_last_store_pc = c.pc;
    uint32_t a = 0xA0200000u + c.off;  // a mirror: the offset decides
    if (c.width == 4) psx_write_word(a, 0x5A5A5A5Au);
    if (c.width == 2) psx_write_half(a, 0x5A5Au);
    if (c.width == 1) psx_write_byte(a, 0x5Au);
    EXPECT_EQ(ram_word(c.off & ~3u) != 0, !c.dropped)
        << std::hex << "pc 0x" << c.pc << " off 0x" << c.off << " width " << c.width;
  }
  g_debug_last_store_pc = 0;
}

// The BIOS may not put a ready memory-card event back to waiting.
TEST_F(MemoryMap, CardEventGuard) {
  if (!memtest::in_fresh_process()) return;
  CPUState ctx{};
  fntrace_mark_game_started(&ctx);
  const uint32_t off = 0x7000;
  // Lays out the four words around the status at off that the guard's decision depends on. It has
  // to run before each case, because a store that lands replaces the ready status.
  auto arm = [&](uint32_t spec) {
    write_ram_word(off - 4, 0xF0000011u);  // class
    write_ram_word(off, 0x4000u);          // status: ready
    write_ram_word(off + 4, spec);
    write_ram_word(off + 8, 0x2000u);      // mode
  };
  // The armed status is 0x4000 and the cases store 0x2000 or 0x1000, so finding the stored value
  // means that the guard let it through.
  auto lands = [&](uint32_t pc, uint32_t value) {
    g_debug_last_store_pc = pc;
    psx_write_word(0x80000000u + off, value);
    g_debug_last_store_pc = 0;
    return ram_word(off) == value;
  };

  // A switch reset goes with each change of the environment variable, so no answer from the
  // previous setting is carried over.
  psx_switch_reset_for_tests();
  unsetenv("PSX_DRAV_CARD_EVCB_PROTECT");
  arm(0x100);
  EXPECT_TRUE(lands(0xBFC117E4u, 0x2000)) << "switch off";

  psx_switch_reset_for_tests();
  setenv("PSX_DRAV_CARD_EVCB_PROTECT", "1", 1);
  for (uint32_t spec : {4u, 0x100u, 0x200u, 0x2000u, 0x8000u}) {
    arm(spec);
    EXPECT_FALSE(lands(0xBFC117E4u, 0x2000)) << std::hex << "spec " << spec;
  }
  // From here each case changes one condition and keeps the others: spec, pc, stored value, mode,
  // class. Each store lands, so the guard drops a store only when all five match.
  arm(0x400);
  EXPECT_TRUE(lands(0xBFC117E4u, 0x2000)) << "other spec";
  arm(0x100);
  EXPECT_TRUE(lands(0xBFC117E0u, 0x2000)) << "other pc";
  arm(0x100);
  EXPECT_TRUE(lands(0xBFC117E4u, 0x1000)) << "other value";
  arm(0x100);
  write_ram_word(off + 8, 0x1000);
  EXPECT_TRUE(lands(0xBFC117E4u, 0x2000)) << "other mode";
  arm(0x100);
  write_ram_word(off - 4, 0xF0000010u);
  EXPECT_TRUE(lands(0xBFC117E4u, 0x2000)) << "other class";

  psx_switch_reset_for_tests();
  setenv("PSX_DRAV_CARD_EVCB_PROTECT", "yes", 1);  // only a leading '1' switches it on
  arm(0x100);
  EXPECT_TRUE(lands(0xBFC117E4u, 0x2000));
  unsetenv("PSX_DRAV_CARD_EVCB_PROTECT");
  psx_switch_reset_for_tests();
}

TEST(ModAreas, AllocateResolveAndDecode) {
  // The addresses expected below assume that nothing has been allocated before, so the body needs
  // a new process.
  if (!memtest::in_fresh_process()) return;
  // Nothing allocated: no mod byte answers and linked-list pointers are RAM.
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00F00000u), 0x100000u);
  EXPECT_EQ(psx_read_word(0x9F000000u), 0xFFFFFFFFu);
  EXPECT_EQ(psx_read_word(0x80F00000u), 0u);

  // The 16 bytes cover offsets 0 to 0xF, so the word at 0xC is the last one inside and 0x10 is
  // already outside.
  EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
  psx_write_word(0x9F00000Cu, 0xFEEDFACEu);
  EXPECT_EQ(psx_read_word(0x9F00000Cu), 0xFEEDFACEu);
  EXPECT_EQ(psx_read_word(0x1F00000Cu), 0xFEEDFACEu);
  EXPECT_EQ(psx_read_byte(0xBF00000Fu), 0xFEu);
  EXPECT_EQ(psx_read_half(0x1F00000Eu), 0xFEEDu);
  psx_write_word(0x9F000010u, 0x12345678u);  // past the allocation: expansion 1
  EXPECT_EQ(psx_read_word(0x9F000010u), 0xFFFFFFFFu);
  // Byte 0xD is the second lowest of the word at 0xC, so 0xFEEDFACE becomes 0xFEED77CE.
  psx_write_byte(0x9F00000Du, 0x77u);
  EXPECT_EQ(psx_read_word(0x9F00000Cu), 0xFEED77CEu);

  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 0), 0x80F00000u);
  // The first block ends at offset 4 and rounding up to 16 puts this one at 0x10. It ends at 0x18,
  // which makes 0xF00014 the last word that resolves to the mod area.
  EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(8, 16), 0x80F00010u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00F00000u), 0xF00000u);
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x80F00016u), 0xF00014u);
  // Past the allocation the address is wrapped into RAM: 0xF00018 & 0x1FFFFF = 0x100018.
  EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00F00018u), 0x100018u);  // past the end
  psx_write_word(0x80F00014u, 0xA5A5A5A5u);
  EXPECT_EQ(psx_read_word(0x80F00014u), 0xA5A5A5A5u);
  EXPECT_EQ(psx_read_word(0x1FF00014u), 0xA5A5A5A5u);  // any non-RAM address, low 24 bits
  EXPECT_EQ(psx_read_word(0x00F00014u), 0xA5A5A5A5u);
  psx_write_half(0x80F00018u, 0x1234u);  // past the allocation: dropped
  EXPECT_EQ(psx_read_half(0x80F00018u), 0u);
  // Allocations are zeroed; the areas' words survive a memory reset.
  EXPECT_EQ(psx_read_word(0x80F00010u), 0u);

  // Refused: bad alignment, zero length, does not fit.
  EXPECT_EQ(psx_mod_memory_alloc(1, 3), 0u);
  // 8192 is a power of two and still refused, while 4096 is accepted below.
  EXPECT_EQ(psx_mod_memory_alloc(1, 8192), 0u);
  EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
  // The length equals the whole area, but 16 bytes are already taken.
  EXPECT_EQ(psx_mod_memory_alloc(0x100000u, 0), 0u);
  // Added to the 16 bytes in use, this length would wrap to 15 in 32 bits and seem to fit, so the
  // size check has to hold against overflow.
  EXPECT_EQ(psx_mod_memory_alloc(0xFFFFFFFFu, 0), 0u);
  // The whole remaining area fits exactly, then nothing more.
  EXPECT_EQ(psx_mod_memory_alloc(0x100000u - 0x1000u, 4096), 0x9F001000u);
  // The last block starts at 0x1000, the first 4096 boundary after the bytes in use, and 0x1000 +
  // 0xFF000 = 0x100000 ends the area. The gap that alignment left before it is not handed out,
  // even for one byte.
  EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);
  psx_write_word(0x9F0FFFFCu, 0x0BADF00Du);
  EXPECT_EQ(psx_read_word(0x9F0FFFFCu), 0x0BADF00Du);
  EXPECT_EQ(psx_read_word(0x9F100000u), 0xFFFFFFFFu);
}

}  // namespace
