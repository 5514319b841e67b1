// DMA controller: registers, DICR and line 3, the CHCR write order, each
// channel's transfer and completion timing, the scheduler queries, the
// diagnostics and the insane-length stop.
#include <gtest/gtest.h>

#include <vector>

#include "dma_fixture.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/event_ring.h"
#include "runtime/devices/dma_diag.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

namespace dmatest {
namespace {

constexpr uint32_t kStart = 1u << 24;
constexpr uint32_t kNone = 0xFFFFFFFFu;

class Dma : public DmaTest {};

TEST_F(Dma, ResetValuesAndRegisterWindow) {
  EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
  EXPECT_EQ(dma_read(kDicr), 0u);
  dma_write(madr_reg(5), 0x12345678);
  dma_write(bcr_reg(5), 0x9ABCDEF0);
  dma_write_masked(bcr_reg(5), 0x00001111, 0x0000FFFF);
  EXPECT_EQ(dma_read(madr_reg(5)), 0x12345678u);
  EXPECT_EQ(dma_read(bcr_reg(5)), 0x9ABC1111u);
  const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
  EXPECT_EQ(dma_read(madr_reg(5) + 12), 0u) << "the fourth word of a channel";
  EXPECT_EQ(g_io_openbus_reads, reads);
  EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
  EXPECT_EQ(g_io_openbus_reads, reads + 1);
  dma_write(0x1F8010FCu, 1);
  dma_write(madr_reg(1) + 12, 1);
  EXPECT_EQ(g_io_openbus_writes, writes + 2);
}

TEST_F(Dma, OrderingTableClearLinksDownwardsAndRaisesOnce) {
  dma_write(kDicr, 0x00C00000);  // master and channel 6 enable
  start(6, 0x801000, 4, 0x11000002);
  EXPECT_EQ(ram(0x1000), 0xFFCu);
  EXPECT_EQ(ram(0xFFC), 0xFF8u);
  EXPECT_EQ(ram(0xFF8), 0xFF4u);
  EXPECT_EQ(ram(0xFF4), 0x00FFFFFFu);
  EXPECT_EQ(dma_read(madr_reg(6)), 0x801000u) << "MADR stays";
  EXPECT_FALSE(busy(6));
  EXPECT_EQ(chcr(6) & (1u << 28), 0u);
  EXPECT_EQ(dma_read(kDicr), 0xC0C00000u) << "flag 30 and bit 31";
  EXPECT_EQ(line3(), 1);
  dma_write(chcr_reg(6), 0x11000002);
  EXPECT_EQ(line3(), 0) << "bit 31 was still asserted";

  // A one-entry table is just the end marker; offsets wrap within RAM.
  set_ram(0, 0);
  start(6, 0x0, 2, 0x11000002);
  EXPECT_EQ(ram(0), 0x1FFFFCu);
  EXPECT_EQ(ram(0x1FFFFC), 0x00FFFFFFu);
}

TEST_F(Dma, DicrAcknowledgeForceAndEdges) {
  dma_write(kDicr, 0x00C00000);
  start(6, 0x1000, 1, 0x11000002);
  ASSERT_EQ(line3(), 1);
  dma_write(kDicr, 0x40C00000);  // acknowledge flag 30
  EXPECT_EQ(dma_read(kDicr), 0x00C00000u);
  EXPECT_EQ(line3(), 0);

  dma_write(kDicr, 0x00008000);
  EXPECT_EQ(dma_read(kDicr), 0x80008000u) << "force asserts bit 31";
  EXPECT_EQ(line3(), 1);
  dma_write(kDicr, 0x00008000);
  EXPECT_EQ(line3(), 0) << "no edge while asserted";

  // Writable bits only; bit 31 and the flags are never written as 1.
  dma_write(kDicr, 0xFFFFFFFF);
  EXPECT_EQ(dma_read(kDicr), 0x80FF807Fu);

  // A flag needs the channel's enable and the master.
  dma_write(kDicr, 0x00400000);
  start(6, 0x1000, 1, 0x11000002);
  EXPECT_EQ(dma_read(kDicr), 0x00400000u);
  dma_write(kDicr, 0x00C00000);
  line3();
  start(6, 0x1000, 1, 0x11000002);
  EXPECT_EQ(line3(), 1);
  // Master off: bit 31 drops, the flag stays; master on again raises.
  dma_write(kDicr, 0x00400000);
  EXPECT_EQ(dma_read(kDicr), 0x40400000u);
  dma_write(kDicr, 0x00C00000);
  EXPECT_EQ(dma_read(kDicr), 0xC0C00000u);
  EXPECT_EQ(line3(), 1);
  // Byte lanes: the top byte acknowledges, the rest stays.
  dma_write_masked(kDicr, 0x40000000, 0xFF000000);
  EXPECT_EQ(dma_read(kDicr), 0x00C00000u);
}

TEST_F(Dma, ChcrWriteOrder) {
  // DPCR never starts a waiting channel.
  dma_write(kDpcr, 0);
  dma_write(madr_reg(6), 0x2000);
  dma_write(bcr_reg(6), 2);
  dma_write(chcr_reg(6), 0x11000002);
  EXPECT_TRUE(busy(6)) << "disabled: waits";
  EXPECT_EQ(chcr(6) & (1u << 28), 1u << 28) << "the trigger stays until a start";
  dma_write(kDpcr, 0x08000000);
  EXPECT_TRUE(busy(6));
  EXPECT_EQ(ram(0x2000), 0u);
  // A write that misses bit 24 does nothing more.
  dma_write_masked(chcr_reg(6), 0x00000002, 0x000000FF);
  EXPECT_TRUE(busy(6));
  EXPECT_EQ(ram(0x2000), 0u);
  // The next CHCR write with bit 24 starts it.
  dma_write_masked(chcr_reg(6), 0x01000000, 0xFF000000);
  EXPECT_FALSE(busy(6));
  EXPECT_EQ(ram(0x2000), 0x1FFCu);

  // A start while the same asynchronous channel runs is ignored; a write of
  // bit 24 as 0 cancels without completion or interrupt.
  dma_write(kDicr, 0x00C10000);  // master, channels 0 and 6
  start(0, 0x3000, 0x10, 0x01000201);
  DmaDebugState st;
  dma_debug_get_state(&st);
  ASSERT_TRUE(st.mdec[0].active);
  EXPECT_EQ(st.mdec[0].total, 0x10u);
  dma_write(bcr_reg(0), 0x20);
  dma_write(chcr_reg(0), 0x01000201);
  dma_debug_get_state(&st);
  EXPECT_EQ(st.mdec[0].total, 0x10u) << "second start ignored";
  dma_write(chcr_reg(0), 0x00000201);
  dma_debug_get_state(&st);
  EXPECT_FALSE(st.mdec[0].active);
  dma_advance(1000);
  EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u);
  EXPECT_EQ(line3(), 0);
}

TEST_F(Dma, GpuBlockMovesAtOnceAndCompletesWordsCyclesLater) {
  // Sixteen words: a CPU-to-VRAM copy of 26 x 1 pixels.
  std::vector<uint32_t> words = {0xA0000000u, 0x00050003u, 0x0001001Au};
  for (uint32_t i = 0; i < 13; ++i) words.push_back(0x00010001u * (i + 1) + 0x00200000u);
  set_ram(0x4000, words);
  start(2, 0x4000, 0x10, 0x01000001);
  EXPECT_EQ(vram(3, 5), 1u);
  EXPECT_EQ(vram(4, 5), 0x21u);
  EXPECT_EQ(vram(28, 5), 0x2Du);
  EXPECT_EQ(dma_read(madr_reg(2)), 0x4040u);
  EXPECT_TRUE(busy(2));
  EXPECT_EQ(dma_cycles_to_internal_event(), 16u);
  EXPECT_EQ(cycles_to_complete(2, 100), 16u);

  // Backwards.
  set_ram(0x5000, 0xE1000123u);
  start(2, 0x5000, 1, 0x01000003);
  EXPECT_EQ(dma_read(madr_reg(2)), 0x4FFCu);
  EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x123u) << "the word reached GP0";
}

TEST_F(Dma, GpuSyncMode1UploadAndReadBack) {
  std::vector<uint32_t> pix;
  for (uint32_t i = 0; i < 8; ++i) pix.push_back(0x7C000000u + i * 0x00030005u);
  set_ram(0x6000, pix);
  gpu_write_gp0(0xA0000000u);
  gpu_write_gp0(0x000A0010u);  // (16, 10)
  gpu_write_gp0(0x00020008u);  // 8 x 2
  start(2, 0x6000, 0x00020004, 0x01000201);  // 2 blocks of 4 words
  EXPECT_EQ(dma_read(madr_reg(2)), 0x6020u);
  EXPECT_EQ(cycles_to_complete(2, 100), 8u);
  EXPECT_EQ(vram(16, 10), 0u);
  EXPECT_EQ(vram(17, 10), 0x7C00u);
  EXPECT_EQ(vram(16, 11), 0x0014u);
  EXPECT_EQ(vram(17, 11), 0x7C0Cu);

  gpu_write_gp0(0xC0000000u);
  gpu_write_gp0(0x000A0010u);
  gpu_write_gp0(0x00020008u);
  start(2, 0x7000, 0x00020004, 0x01000200);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ram(0x7000 + 4 * i), pix[i]) << i;
  EXPECT_EQ(cycles_to_complete(2, 100), 8u);

  // Sync mode 1 takes a zero half as written: no words, done at once with
  // MADR aligned; to RAM outside sync mode 1 nothing moves.
  start(2, 0x8003, 0x00000004, 0x01000201);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(dma_read(madr_reg(2)), 0x8000u);
  set_ram(0x9000, 0xDEADBEEFu);
  start(2, 0x9000, 4, 0x01000000);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(ram(0x9000), 0xDEADBEEFu);
}

// Rectangles from RAM land pixel by pixel as the stream orders them: rows
// wrapping at the VRAM edges, the mask bit set, odd sizes, a source that
// wraps at the end of RAM; the word after the transfer is a command again.
TEST_F(Dma, GpuUploadsLandInStreamOrder) {
  struct Case {
    int x, y, w, h;
    uint32_t madr;
    bool set_mask;
  };
  const Case cases[] = {{1020, 510, 9, 3, 0x4000, true}, {5, 7, 1, 5, 0x4000, false},
                        {100, 0, 2, 3, 0x4000, false},   {0, 20, 64, 2, 0x4000, false},
                        {300, 40, 7, 4, 0x1FFFF0, false}};
  for (const Case& c : cases) {
    const uint32_t pixels = uint32_t(c.w * c.h), words = (pixels + 1) / 2;
    std::vector<uint32_t> data;
    for (uint32_t i = 0; i < words; ++i) data.push_back((i * 0x9E3779B9u) & 0x7FFF7FFFu);
    for (uint32_t i = 0; i < words; ++i) set_ram((c.madr + 4 * i) & 0x1FFFFCu, data[i]);
    gpu_write_gp0(c.set_mask ? 0xE6000001u : 0xE6000000u);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(uint32_t(c.y) << 16 | uint32_t(c.x));
    gpu_write_gp0(uint32_t(c.h) << 16 | uint32_t(c.w));
    start(2, c.madr, words, 0x01000001);
    for (uint32_t k = 0; k < pixels; ++k) {
      const uint16_t want = uint16_t(data[k / 2] >> (16 * (k % 2))) | (c.set_mask ? 0x8000 : 0);
      const int px = (c.x + int(k) % c.w) & 0x3FF, py = (c.y + int(k) / c.w) & 0x1FF;
      ASSERT_EQ(vram(px, py), want) << c.x << "," << c.y << " pixel " << k;
    }
    gpu_write_gp0(0xE1000123u);
    EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x123u) << c.x << "," << c.y;
    gpu_write_gp0(0xE6000000u);
  }
}

TEST_F(Dma, SpuCompletesFortyEightCyclesPerWord) {
  start(4, 0x1000, 0x00010100, 0x01000201);  // 256 words from RAM
  EXPECT_EQ(dma_read(madr_reg(4)), 0x1400u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 12288u);
  dma_advance(12287);
  EXPECT_TRUE(busy(4));
  dma_advance(1);
  EXPECT_FALSE(busy(4));

  set_ram(0x2000, 0xFFFFFFFFu);
  start(4, 0x2000, 2, 0x01000000);  // to RAM: words land, stepping forwards
  EXPECT_EQ(dma_read(madr_reg(4)), 0x2008u);
  EXPECT_EQ(cycles_to_complete(4, 200), 96u);
}

TEST_F(Dma, InsaneSyncMode1LengthStops) {
  psx_test::TempDir dir(true);
  // The same BCR in sync mode 0 moves only its block size.
  start(4, 0x10000, 0x10001000, 0x01000001);
  EXPECT_EQ(dma_read(madr_reg(4)), 0x14000u);
  EXPECT_EXIT(start(4, 0x10000, 0x10001000, 0x01000201), ::testing::ExitedWithCode(1),
              "DMA ch4 insane transfer length 0x1000000 words \\(MADR=0x00010000 BCR=0x10001000 CHCR=0x01000201\\)");
}

TEST_F(Dma, ParallelPortAndMdecWrongDirection) {
  set_ram(0x3000, 0x11111111u);
  start(5, 0x3004, 2, 0x01000002);  // to RAM, backwards: zeros
  EXPECT_EQ(ram(0x3004), 0u);
  EXPECT_EQ(ram(0x3000), 0u);
  EXPECT_EQ(dma_read(madr_reg(5)), 0x2FFCu);
  EXPECT_FALSE(busy(5));

  dma_write(kDicr, 0x00820000);  // master, channel 1
  start(1, 0x3000, 4, 0x01000201);  // channel 1 from RAM: wrong way
  EXPECT_TRUE(busy(1));
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(1));
  EXPECT_EQ(line3(), 1);
}

TEST_F(Dma, MdecChannelsMeterWords) {
  // A quantisation table (1 + 32 words) in by channel 0: one word a cycle.
  std::vector<uint32_t> table(33, 0x01010101u);
  table[0] = 0x40000001u;
  set_ram(0x1000, table);
  mdec_write(0x1F801824, 0x60000000);  // both DMA requests on
  start(0, 0x1000, 0x00010021, 0x01000201);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(10);
  EXPECT_EQ(dma_read(madr_reg(0)), 0x1028u);
  EXPECT_EQ(cycles_to_complete(0, 100), 23u);

  // A monochrome decode of one empty block gives 64 bytes = 16 words, out
  // by channel 1 at 14 cycles a word.
  const std::vector<uint32_t> decode = {0x20000001u, 0xFE000000u | 0x0000u};
  set_ram(0x2000, decode);
  start(0, 0x2000, 2, 0x01000201);
  EXPECT_EQ(cycles_to_complete(0, 10), 2u);
  start(1, 0x3000, 16, 0x01000200);
  dma_advance(13);
  EXPECT_EQ(dma_read(madr_reg(1)), 0x3000u) << "nothing before 14 cycles";
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_EQ(dma_read(madr_reg(1)), 0x3004u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
  EXPECT_EQ(cycles_to_complete(1, 1000), 15u * 14u);
}

TEST_F(Dma, CdromTowardsTheDriveAndWithoutData) {
  start(3, 0x1000, 0x00010200, 0x11000001);
  EXPECT_EQ(chcr(3), 0x00000001u) << "bits 24 and 28 cleared, nothing else";
  EXPECT_EQ(dma_read(kDicr), 0u);

  dma_write(kDicr, 0x00880000);
  start(3, 0x1000, 0x00010200, 0x11000000);  // the drive has no data
  EXPECT_TRUE(busy(3));
  EXPECT_TRUE(dma_cdrom_transfer_active());
  EXPECT_EQ(dma_cycles_to_internal_event(), kNone);
  EXPECT_EQ(dma_cycles_to_irq(1u << 3), 0x200u);
  dma_advance(5000);
  EXPECT_TRUE(busy(3));
  const DmaCdromHistoryEntry* hist = nullptr;
  const uint64_t seq = dma_debug_get_cdrom_history(&hist);
  ASSERT_EQ(seq, 1u);
  EXPECT_EQ(hist[0].state, 0u) << "open";
  dma_write(chcr_reg(3), 0);
  EXPECT_FALSE(dma_cdrom_transfer_active());
  EXPECT_EQ(hist[0].state, 2u) << "cancelled";
  EXPECT_EQ(line3(), 0);
}

TEST_F(Dma, SchedulerQueries) {
  EXPECT_EQ(dma_cycles_to_irq(0x7FF), kNone);
  EXPECT_EQ(dma_cycles_to_internal_event(), kNone);
  start(4, 0x1000, 2, 0x01000201);  // completes in 96
  start(2, 0x2000, 5, 0x01000001);  // five GP0 NOPs: completes in 5
  EXPECT_EQ(dma_cycles_to_irq(0), kNone) << "I_MASK bit 3 clear";
  EXPECT_EQ(dma_cycles_to_irq(1u << 3), 5u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), kNone) << "no channel raises";
  dma_write(kDicr, 0x00900000);  // master, channel 4
  EXPECT_EQ(dma_cycles_to_deliverable_irq(1u << 3), 96u);
  dma_advance(5);
  EXPECT_EQ(dma_cycles_to_irq(1u << 3), 91u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 91u);
}

TEST_F(Dma, TraceRecordsStartsCompletionsAndDicrWrites) {
  dma_debug_clear_trace();
  g_debug_last_store_pc = 0x80012340u;
  dma_write(kDicr, 0x00C00000);
  start(6, 0x1000, 3, 0x11000002);
  g_debug_last_store_pc = 0;
  const DmaTraceRecord* ring = nullptr;
  ASSERT_EQ(dma_debug_get_trace(&ring), 3u);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring[0].kind, uint32_t(DMA_TRACE_DICR_WRITE));
  EXPECT_EQ(ring[0].channel, kNone);
  EXPECT_EQ(ring[0].madr_before, kDicr);
  EXPECT_EQ(ring[0].bcr_before, 0x00C00000u);
  EXPECT_EQ(ring[0].dicr_after, 0x00C00000u);
  EXPECT_EQ(ring[0].pc, 0x80012340u);
  EXPECT_EQ(ring[1].kind, uint32_t(DMA_TRACE_START));
  EXPECT_EQ(ring[1].channel, 6u);
  EXPECT_EQ(ring[1].words, 3u);
  EXPECT_EQ(ring[1].chcr_before, 0x11000002u);
  EXPECT_EQ(ring[1].chcr_after, 0x00000002u) << "as the start left it";
  EXPECT_EQ(ring[2].kind, uint32_t(DMA_TRACE_COMPLETE));
  EXPECT_EQ(ring[2].dicr_before, 0x00C00000u);
  EXPECT_EQ(ring[2].dicr_after, 0xC0C00000u);
  EXPECT_EQ(ring[2].istat_after & 8u, 8u);
  EXPECT_EQ(ring[2].seq, 2u);

  // Event ring: KICK, ENQ, DONE, DEQ with the channel and its CHCR.
  std::vector<std::pair<int, int>> kinds;
  for (uint64_t s = 0; s < event_ring_total(); ++s) {
    EventRingEntry e;
    ASSERT_TRUE(event_ring_get(s, &e));
    kinds.push_back({e.kind, e.detail});
  }
  const std::vector<std::pair<int, int>> want = {
      {EVENT_RING_DMA_KICK, 6}, {EVENT_RING_ENQ, 7}, {EVENT_RING_DMA_DONE, 6}, {EVENT_RING_DEQ, 7}};
  EXPECT_EQ(kinds, want);
}

TEST_F(Dma, CdLogEntryBounds) {
  const uint32_t total = cd_dma_log_get_total();
  int32_t lba = 0;
  uint32_t off = 0, len = 0;
  EXPECT_EQ(cd_dma_log_get_entry(total, &lba, &off, &len), total > CD_DMA_LOG_SIZE ? total - CD_DMA_LOG_SIZE : 0);
  EXPECT_EQ(lba, -1);
  cd_dma_log_append(16, 0x10000, 0x800);
  lba = 0;
  EXPECT_EQ(cd_dma_log_get_entry(total, &lba, &off, &len), 0x800u);
  EXPECT_EQ(lba, 16);
  EXPECT_EQ(off, 0x10000u);
  EXPECT_EQ(cd_dma_log_get_total(), total + 1);
}

}  // namespace
}  // namespace dmatest
