#include "memory_fixture.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/memory/io_router.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

using memtest::MemoryTest;

class IoRouter : public MemoryTest {
 protected:
  const ImaskTraceEntry& last_trace() {
    uint32_t next;
    const ImaskTraceEntry* ring = memory_get_imask_trace(&next, nullptr);
    return ring[(next + IMASK_TRACE_SIZE - 1) % IMASK_TRACE_SIZE];
  }
  uint64_t trace_total() {
    uint64_t total;
    memory_get_imask_trace(nullptr, &total);
    return total;
  }
};

TEST_F(IoRouter, IStatWritesOnlyClearBitsWrittenAsZero) {
  i_stat = 0xFFFFFFFFu;
  uint64_t acks = g_vblank_ack_count;
  psx_write_word(0x1F801070, 0xFFFFFFFEu);
  EXPECT_EQ(i_stat, 0xFFFFFFFEu);
  EXPECT_EQ(g_vblank_ack_count, acks + 1);
  psx_write_word(0x1F801070, 0xFFFFFFFEu);  // bit 0 already clear: no acknowledge
  EXPECT_EQ(g_vblank_ack_count, acks + 1);
  psx_write_word(0x1F801070, 0);
  EXPECT_EQ(i_stat, 0xFFFFF800u);  // bits 11-31 never change

  // A vblank acknowledge is counted only when the write clears bit 0.
  struct Case {
    uint32_t address;
    int width;
    uint32_t value;
    uint32_t after;
    uint64_t acks;
  } cases[] = {
      {0x1F801070, 4, 0xFFFFFFFF, 0x7FF, 0},  // writing 1 keeps bit 0
      {0x1F801070, 4, 0xFFFFFFF0, 0x7F0, 1},
      {0x1F801070, 2, 0xFFFE, 0x7FE, 1},  // clears bit 0
      {0x1F801070, 2, 0xFFFF, 0x7FF, 0},
      {0x1F801072, 2, 0x0000, 0x7FF, 0},  // upper half: bits 16-31 are above the register
      {0x1F801070, 1, 0x7F, 0x77F, 0},    // low byte: clears bit 7
      {0x1F801070, 1, 0xFE, 0x7FE, 1},
      {0x1F801071, 1, 0x00, 0x0FF, 0},    // second byte: clears bits 8-10
      {0x1F801073, 1, 0x00, 0x7FF, 0},
  };
  for (const auto& c : cases) {
    i_stat = 0x7FF;
    acks = g_vblank_ack_count;
    if (c.width == 4)
      psx_write_word(c.address, c.value);
    else if (c.width == 2)
      psx_write_half(c.address, c.value);
    else
      psx_write_byte(c.address, c.value);
    EXPECT_EQ(i_stat, c.after) << std::hex << c.address << " width " << c.width;
    EXPECT_EQ(g_vblank_ack_count - acks, c.acks) << std::hex << c.address << " width " << c.width;
  }
}

// Devices are brought up to the present before every access: cycles still
// in the batch show in a root counter read right after them.
TEST_F(IoRouter, AccessesSeeTheCyclesChargedBeforeThem) {
  psx_cycles_reset_for_boot();
  timers_init();
  psx_read_word(0x80000000);  // anything that leaves the bus idle
  const uint32_t before = psx_read_half(0x1F801100);
  psx_cyc_charge(40);
  ASSERT_NE(g_psx_cyc_batch, 0u) << "the charge must wait in the batch";
  EXPECT_EQ(psx_read_half(0x1F801100) - before, 40u);
  psx_cyc_charge(25);
  psx_write_half(0x1F801104, 0);  // a write syncs too: the mode write resets the count
  EXPECT_EQ(psx_read_half(0x1F801100), 0u);
}

// A wait loop of 12 cycles polling the CD-ROM's interrupt flags through
// Init's two answers (the first acknowledged at once): cycles from the
// command to the poll that sees the second. With full_sync a status read
// (which brings every device up) precedes each poll.
uint64_t cdrom_second_answer_seen_after(bool full_sync) {
  psx_cycles_reset_for_boot();
  i_stat = 0;
  cdrom_set_speed(1);
  cdrom_set_game_speed(1);
  cdrom_set_instant_rate(32);
  cdrom_init("/nonexistent/no-disc.cue");
  psx_write_byte(0x1F801800, 0);
  psx_write_byte(0x1F801801, 0x0A);
  psx_write_byte(0x1F801800, 1);  // bank 1: 0x1F801803 reads the flags
  const uint64_t start = psx_get_cycle_count();
  int answers = 0;
  for (int i = 0; i < 40000; ++i) {
    psx_cyc_charge(12);
    if (full_sync) psx_read_byte(0x1F801800);
    if ((psx_read_byte(0x1F801803) & 7u) == 0) continue;
    if (++answers == 2) return psx_get_cycle_count() - start;
    psx_write_byte(0x1F801803, 0x1F);
  }
  return 0;
}

// The flags poll brings the devices up only when an event is due; the answer
// must still show at the very poll a fully synced read would show it.
TEST_F(IoRouter, PolledCdromFlagsShowTheAnswerAtTheSameCycleAsASyncedRead) {
  const uint64_t synced = cdrom_second_answer_seen_after(true);
  const uint64_t polled = cdrom_second_answer_seen_after(false);
  ASSERT_NE(synced, 0u) << "Init's second answer never came";
  EXPECT_GE(synced, 131072u);
  EXPECT_EQ(polled, synced);
  cdrom_init("/nonexistent/no-disc.cue");
}

// The BIOS's word-by-word GPU send loop names the RAM word it sends from.
TEST_F(IoRouter, Gp0SourceOfTheBiosSendLoop) {
  CPUState cpu{};
  cpu.gpr[4] = 0x80012348;  // a0 already past the word being sent
  CPUState* const saved = debug_cpu_ptr;
  const struct {
    uint32_t store_pc;
    CPUState* cpu;
    int32_t source;
  } cases[] = {
      {0xBFC38B1Cu, &cpu, 0x12344},
      {0xBFC38B18u, &cpu, 0x1F801810},  // any other store site
      {0xBFC38B1Cu, nullptr, 0x1F801810},  // no CPU to read a0 from
  };
  for (const auto& c : cases) {
    debug_cpu_ptr = c.cpu;
    g_debug_last_store_pc = c.store_pc;
    psx_write_word(0x1F801810, 0x20000000u);  // a packet's first word
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, c.source) << std::hex << c.store_pc;
    gpu_write_gp1(0x01000000u);
  }
  debug_cpu_ptr = saved;
}

TEST_F(IoRouter, IStatReadsByLane) {
  i_stat = 0x0000065Au;
  EXPECT_EQ(psx_read_word(0x1F801070), 0x65Au);
  EXPECT_EQ(psx_read_half(0x1F801070), 0x65Au);
  EXPECT_EQ(psx_read_half(0x1F801072), 0u);
  EXPECT_EQ(psx_read_byte(0x1F801070), 0x5Au);
  EXPECT_EQ(psx_read_byte(0x1F801071), 0x06u);
  i_mask = 0x481u;
  EXPECT_EQ(psx_read_word(0x1F801074), 0x481u);
  EXPECT_EQ(psx_read_half(0x1F801074), 0x481u);
  EXPECT_EQ(psx_read_byte(0x1F801075), 0x04u);
  EXPECT_EQ(psx_read_byte(0x1F801077), 0u);
}

TEST_F(IoRouter, IMaskWritesMergeLanesAndKeepBits0To10) {
  psx_write_word(0x1F801074, 0xFFFFFFFFu);
  EXPECT_EQ(i_mask, 0x7FFu);
  psx_write_word(0x1F801074, 0x00000100u);
  EXPECT_EQ(i_mask, 0x100u);

  i_mask = 0x00Fu;
  psx_write_byte(0x1F801074, 0x80);  // bit 7 on, bits 0-6 as written
  EXPECT_EQ(i_mask, 0x080u);
  i_mask = 0x70Fu;
  psx_write_byte(0x1F801074, 0x80);  // bits 8-10 untouched
  EXPECT_EQ(i_mask, 0x780u);
  psx_write_byte(0x1F801075, 0x01);
  EXPECT_EQ(i_mask, 0x180u);
  psx_write_half(0x1F801074, 0x0005);
  EXPECT_EQ(i_mask, 0x005u);
}

TEST_F(IoRouter, IMaskTraceRecordsEveryWrite) {
  uint64_t total = trace_total();
  uint32_t on = memory_get_imask_bit7_set_count(), off = memory_get_imask_bit7_clear_count();
  i_mask = 0x011u;
  g_debug_last_store_pc = 0x80045678u;
  g_psx_last_fn_entry = 0x80015D88u;
  psx_write_half(0x1F801076, 0x0004);  // bits 16-31 are cut: nothing changes
  EXPECT_EQ(i_mask, 0x011u);
  EXPECT_EQ(trace_total(), total + 1);
  EXPECT_EQ(last_trace().width, 16);
  EXPECT_EQ(last_trace().old_mask, 0x011u);
  EXPECT_EQ(last_trace().store_pc, 0x80045678u);
  EXPECT_EQ(last_trace().func, 0x80015D88u);
  EXPECT_EQ(last_trace().in_exception, 0);

  psx_write_word(0x1F801074, 0x7FF);
  EXPECT_EQ(last_trace().width, 32);
  EXPECT_EQ(last_trace().new_mask, 0x7FFu);
  EXPECT_EQ(last_trace().bit7_on, 1);
  EXPECT_EQ(last_trace().bit7_off, 0);
  psx_write_word(0x1F801074, 0);
  EXPECT_EQ(last_trace().bit7_off, 1);
  psx_write_byte(0x1F801074, 0x80);
  EXPECT_EQ(last_trace().width, 8);
  EXPECT_EQ(trace_total(), total + 4);
  EXPECT_EQ(memory_get_imask_bit7_set_count(), on + 2);
  EXPECT_EQ(memory_get_imask_bit7_clear_count(), off + 1);
  g_debug_last_store_pc = 0;
  g_psx_last_fn_entry = 0;

  // The ring wraps at 4,096 entries.
  uint32_t next;
  memory_get_imask_trace(&next, nullptr);
  for (uint32_t i = 0; i < IMASK_TRACE_SIZE; ++i) interrupt_write_mask_masked(i, 0xFF, 8);
  uint32_t next2;
  memory_get_imask_trace(&next2, nullptr);
  EXPECT_EQ(next2, next);
  EXPECT_EQ(trace_total(), total + 4 + IMASK_TRACE_SIZE);
}

// Cause bit 10 follows I_STAT & I_MASK after every write of either, at
// every width.
TEST_F(IoRouter, InterruptRegisterWritesRefreshCauseIp2) {
  uint32_t cause = 0;
  psx_irq_set_cause_ptr(&cause);
  auto ip2 = [&] { return (cause >> 10) & 1u; };
  i_stat = 0x004;
  psx_write_word(0x1F801074, 0x004);
  EXPECT_EQ(ip2(), 1u);
  psx_write_half(0x1F801074, 0x001);
  EXPECT_EQ(ip2(), 0u);
  psx_write_byte(0x1F801074, 0x04);
  EXPECT_EQ(ip2(), 1u);
  psx_write_byte(0x1F801070, 0xFB);  // acknowledge line 2
  EXPECT_EQ(ip2(), 0u);
  i_stat = 0x100;
  psx_write_half(0x1F801070, 0xFFFF);  // nothing cleared: refreshed all the same
  EXPECT_EQ(ip2(), 0u);
  psx_write_byte(0x1F801075, 0x01);  // I_MASK bit 8
  EXPECT_EQ(ip2(), 1u);
  psx_write_word(0x1F801070, 0);
  EXPECT_EQ(ip2(), 0u);
  psx_irq_set_cause_ptr(nullptr);
}

TEST_F(IoRouter, MemoryControlAndRamSizeMergeLanes) {
  psx_write_word(0x1F801008, 0x11223344u);
  EXPECT_EQ(mem_ctrl[2], 0x11223344u);
  psx_write_half(0x1F80100A, 0xAAAA);
  EXPECT_EQ(mem_ctrl[2], 0xAAAA3344u);
  psx_write_byte(0x1F801009, 0x55);
  EXPECT_EQ(mem_ctrl[2], 0xAAAA5544u);
  EXPECT_EQ(psx_read_half(0x1F80100A), 0xAAAAu);
  EXPECT_EQ(psx_read_byte(0x1F80100B), 0xAAu);
  psx_write_word(0x1F80103C, 0x0Cu);
  EXPECT_EQ(psx_read_word(0x1F80103C), 0x0Cu);
  psx_write_byte(0x1F80103F, 0x80);
  EXPECT_EQ(mem_ctrl[15], 0x8000000Cu);

  psx_write_word(0x1F801060, 0x00000B88u);
  psx_write_half(0x1F801062, 0x1234);
  psx_write_byte(0x1F801060, 0x77);
  EXPECT_EQ(ram_size_reg, 0x12340B77u);
  EXPECT_EQ(psx_read_half(0x1F801062), 0x1234u);
  EXPECT_EQ(psx_read_byte(0x1F801061), 0x0Bu);
}

TEST_F(IoRouter, OpenBusCounting) {
  struct Case {
    const char* what;
    bool write;
    int width;
    uint32_t address;
    int reads;   // expected open-bus read counts added
    int writes;  // expected open-bus write counts added
  } cases[] = {
      {"16-bit read of a CD-ROM register", false, 2, 0x1F801800, 1, 0},
      {"16-bit read of GPUSTAT", false, 2, 0x1F801814, 1, 0},
      {"16-bit write to the GPU", true, 2, 0x1F801810, 0, 1},
      {"8-bit write to the GPU", true, 1, 0x1F801814, 0, 1},
      {"8-bit write to the SPU", true, 1, 0x1F801C00, 0, 1},
      {"8-bit read of the SPU", false, 1, 0x1F801C01, 1, 0},
      {"8-bit read of a root counter", false, 1, 0x1F801100, 1, 0},
      {"32-bit read of expansion 2", false, 4, 0x1F802040, 0, 0},
      {"16-bit read of expansion 2", false, 2, 0x1F802040, 1, 0},
      {"8-bit read of expansion 2", false, 1, 0x1F802041, 0, 0},
      {"32-bit write to expansion 2", true, 4, 0x1F802000, 0, 0},
      {"16-bit write to expansion 2", true, 2, 0x1F802FFE, 0, 1},
      {"32-bit read of an unused register", false, 4, 0x1F801200, 1, 0},
      {"32-bit read of 0x1F803000", false, 4, 0x1F803000, 1, 0},
      {"8-bit read of SIO1", false, 1, 0x1F801050, 1, 0},
      {"8-bit write to SIO1 reaches the port", true, 1, 0x1F801050, 0, 0},
      {"16-bit SIO1 read reaches the port", false, 2, 0x1F801054, 0, 0},
      {"32-bit read of the CD-ROM", false, 4, 0x1F801800, 0, 0},
      {"8-bit read of the CD-ROM", false, 1, 0x1F801803, 0, 0},
      {"8-bit DMA read", false, 1, 0x1F8010F6, 0, 0},
      {"16-bit MDEC read", false, 2, 0x1F801826, 0, 0},
      {"16-bit timer write", true, 2, 0x1F801104, 0, 0},
      {"8-bit timer write", true, 1, 0x1F801105, 0, 0},
  };
  for (const auto& c : cases) {
    uint64_t r = g_io_openbus_reads, w = g_io_openbus_writes;
    if (c.write) {
      if (c.width == 4) psx_write_word(c.address, 0);
      if (c.width == 2) psx_write_half(c.address, 0);
      if (c.width == 1) psx_write_byte(c.address, 0);
    } else {
      uint32_t v = c.width == 4 ? psx_read_word(c.address)
                   : c.width == 2 ? psx_read_half(c.address)
                                  : psx_read_byte(c.address);
      if (c.reads) {
        EXPECT_EQ(v, 0u) << c.what;
      }
    }
    EXPECT_EQ(g_io_openbus_reads - r, uint64_t(c.reads)) << c.what;
    EXPECT_EQ(g_io_openbus_writes - w, uint64_t(c.writes)) << c.what;
  }
}

TEST_F(IoRouter, EveryRoutedAccessIsCounted) {
  uint64_t n = g_mmio_access_count, hits = g_shadow_mmio_hits;
  g_shadow_mmio_watch = 3;
  psx_read_word(0x1F801070);
  psx_write_half(0x1F801074, 0);
  psx_read_byte(0x1F802000);
  psx_read_word(0x1F800000);  // scratchpad: not routed
  psx_read_word(0x80000000);  // RAM: not routed
  EXPECT_EQ(g_mmio_access_count, n + 3);
  EXPECT_EQ(g_shadow_mmio_hits, hits + 9);
  g_shadow_mmio_watch = -1;
  psx_read_word(0x1F801070);
  EXPECT_EQ(g_shadow_mmio_hits, hits + 8);
  g_shadow_mmio_watch = 0;
}

}  // namespace
