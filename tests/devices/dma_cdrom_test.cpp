// Channel 3 against the CD-ROM controller reading a fixture disc: one word
// per credited cycle while the drive has data, dirty code pages, the history
// entry and the transfer log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cdrom_drive.h"
#include "disc_fixtures.h"
#include "dma_fixture.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/dma_diag.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

namespace dmatest {
namespace {

namespace fx = disc_fixtures;
using cdrive::ack;
using cdrive::command;
using cdrive::response;
using cdrive::wait_irq;

// User data of a Mode 2 Form 1 sector of the fixture disc.
std::vector<uint8_t> sector_user(uint32_t lba) { return fx::mode2_sector(lba, 0x80); }

void exec(uint8_t cmd, std::initializer_list<uint8_t> params = {}) {
  command(cmd, params);
  wait_irq();
  response();
  ack();
}

class DmaCdrom : public DmaTest {
 protected:
  // The drive holds the sector at 00:02:<sector> with the data request set.
  static void sector_ready(uint8_t sector) {
    cdrive::reset(fx::path("game.cue").c_str());
    exec(0x0E, {0x80});  // double speed
    exec(0x02, {0x00, 0x02, sector});
    exec(0x06);
    wait_irq();  // data ready
    response();
    cdrive::wr(3, 0x80);
  }
  // Copies `words` of the sector to `to` by channel 3, one machine cycle at
  // a time until the channel is done.
  static void copy_words(uint32_t to, uint32_t words);
};

TEST_F(DmaCdrom, SectorOf512WordsOneWordPerCycle) {
  sector_ready(0x20);  // 00:02:20 = LBA 20
  ASSERT_EQ(cdrom_dma_sector_word_count(), 512u);
  ASSERT_EQ(cdrom_get_setloc_lba(), 20);
  const uint32_t log_total = cd_dma_log_get_total();
  ASSERT_FALSE(dirty_ram_is_dirty(0x10000));

  dma_write(kDicr, 0x00880000);
  start(3, 0x10000, 0, 0x11000000);  // block size from the drive
  EXPECT_TRUE(dma_cdrom_transfer_active());
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(100);
  EXPECT_EQ(dma_read(madr_reg(3)), 0x10000u + 400u) << "one word per cycle";
  EXPECT_EQ(dma_cycles_to_irq(1u << 3), 412u);
  dma_advance(411);
  EXPECT_TRUE(busy(3));
  dma_advance(1);
  EXPECT_FALSE(busy(3));
  EXPECT_EQ(line3(), 1);
  EXPECT_EQ(dma_read(madr_reg(3)), 0x10800u);

  const std::vector<uint8_t> want = sector_user(20);
  EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x10000, want.data(), 2048), 0);
  EXPECT_TRUE(dirty_ram_is_dirty(0x10000)) << "DMA-loaded code pages are dirty";

  ASSERT_EQ(cd_dma_log_get_total(), log_total + 1);
  int32_t lba = -1;
  uint32_t off = 0, len = 0;
  EXPECT_EQ(cd_dma_log_get_entry(log_total, &lba, &off, &len), 2048u);
  EXPECT_EQ(lba, 20);
  EXPECT_EQ(off, 0x10000u);

  const DmaCdromHistoryEntry* h = nullptr;
  ASSERT_EQ(dma_debug_get_cdrom_history(&h), 1u);
  EXPECT_EQ(h[0].state, 1u);
  EXPECT_EQ(h[0].words, 512u);
  EXPECT_EQ(h[0].words_moved, 512u);
  EXPECT_EQ(h[0].lba, 20);
  EXPECT_EQ(h[0].ram_start, 0x10000u);
  EXPECT_EQ(h[0].ram_end, 0x10800u);
  EXPECT_EQ(h[0].cdrom.has_disc, 1u);
  uint32_t first, last;
  std::memcpy(&first, want.data(), 4);
  std::memcpy(&last, want.data() + 2044, 4);
  EXPECT_EQ(h[0].first_words[0], first);
  EXPECT_EQ(h[0].last_words[15], last);
}

TEST_F(DmaCdrom, NoDataNoWordsAndHighTransfersAreNotLogged) {
  sector_ready(0x21);
  cdrive::wr(3, 0x00);  // data request off: the drive is not ready
  const uint32_t log_total = cd_dma_log_get_total();
  start(3, 0x1C0000, 0, 0x01000000);
  dma_advance(1000);
  EXPECT_EQ(dma_read(madr_reg(3)), 0x1C0000u) << "no credit while the drive has no data";
  cdrive::wr(3, 0x80);
  dma_advance(512);
  EXPECT_FALSE(busy(3));
  EXPECT_EQ(cd_dma_log_get_total(), log_total) << "at or above 0x1C0000: not logged";
  const std::vector<uint8_t> want = sector_user(21);
  EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x1C0000, want.data(), 2048), 0);
}

// At real speed a sector that comes while INT1 waits unacknowledged and a
// channel 3 transfer still runs refills the transfer: no interrupt.
TEST_F(DmaCdrom, ASectorArrivingUnderARunningTransferRefillsIt) {
  sector_ready(0x16);  // LBA 16, its INT1 not acknowledged
  start(3, 0x10000, 0x400, 0x11000000);  // 1,024 words: two sectors' worth
  dma_advance(512);
  EXPECT_TRUE(busy(3)) << "the drive's sector ran out: the transfer waits";
  cdrive::run_for(225792);  // LBA 17 arrives
  dma_advance(512);
  EXPECT_FALSE(busy(3));
  for (uint32_t k = 0; k < 2; ++k) {
    const std::vector<uint8_t> want = sector_user(16 + k);
    EXPECT_EQ(std::memcmp(memory_get_ram_ptr() + 0x10000 + 2048 * k, want.data(), 2048), 0) << k;
  }
  EXPECT_EQ(cdrive::irq_flag(), 1) << "still the first INT1";
  CdromDebugSnapshot d;
  cdrom_debug_snapshot(&d);
  EXPECT_EQ(d.int1_pending_now, 0) << "no data-ready held for the refill";
}

// One cycle of the machine: the drive, then the DMA, in the scheduler's order.
void tick() {
  ++psx_cycle_count;
  cdrom_advance(1);
  dma_advance(1);
}

void DmaCdrom::copy_words(uint32_t to, uint32_t words) {
  cdrive::wr(3, 0x80);
  start(3, to, words, 0x11000000);
  for (uint32_t i = 0; i < 2 * words + 100 && busy(3); ++i) tick();
  ASSERT_FALSE(busy(3));
}

// A ReadN from LBA 16 at the largest instant budget, a sector every 500
// cycles, each copied by channel 3 (one word a cycle): the next sector waits
// for the copy, whether the guest acknowledges INT1 first or starts the DMA
// first. 2,340-byte sectors keep real speed, and arrive whole too.
TEST_F(DmaCdrom, SpedUpReadsWaitForTheGuestsCopy) {
  for (const uint8_t mode : {0x80, 0xA0}) {
    for (const bool dma_first : {false, true}) {
      SCOPED_TRACE(std::string(mode == 0x80 ? "2,048 bytes: " : "2,340 bytes: ") +
                   (dma_first ? "DMA, then the acknowledge" : "acknowledge, then the DMA"));
      cdrive::reset(fx::path("game.cue").c_str());
      cdrom_set_speed(0);
      cdrom_set_instant_rate(4096);
      exec(0x0E, {mode});
      exec(0x02, {0x00, 0x02, 0x16});
      exec(0x06);
      for (uint32_t lba = 16; lba < 28; ++lba) {
        wait_irq(1000000);  // the channel is idle meanwhile
        ASSERT_EQ(cdrive::irq_flag(), 1) << "INT1 for LBA " << lba;
        EXPECT_EQ(response(), std::vector<uint8_t>{0x22});
        if (!dma_first) ack();
        const std::vector<uint8_t> want = fx::mode2_sector(lba, mode);
        copy_words(0x10000, uint32_t(want.size() / 4));
        if (dma_first) ack();
        ASSERT_EQ(std::memcmp(memory_get_ram_ptr() + 0x10000, want.data(), want.size()), 0) << "LBA " << lba;
      }
    }
  }
}

// A guest that acknowledges each INT1, then copies the sector by DMA in
// chunks, waiting between them: 140,000 cycles a sector, slower than every
// sped-up period at double speed, faster than the real one. At every divisor
// and chunk size each sector arrives whole, 2,340-byte ones (real speed
// always) included.
TEST_F(DmaCdrom, AGuestCopyingInChunksGetsEverySectorWhole) {
  constexpr uint32_t kSectorCycles = 140000;
  for (const uint8_t mode : {0x80, 0xA0}) {
    for (const int32_t divisor : {1, 2, 4, 8, 0}) {
      for (const uint32_t chunk : {16u, 117u, 256u}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " divisor " + std::to_string(divisor) + " chunk " +
                     std::to_string(chunk));
        cdrive::reset(fx::path("game.cue").c_str());
        cdrom_set_speed(divisor);
        exec(0x0E, {mode});
        exec(0x02, {0x00, 0x02, 0x16});
        exec(0x06);
        for (uint32_t lba = 16; lba < 22; ++lba) {
          wait_irq(1000000);
          ASSERT_EQ(cdrive::irq_flag(), 1) << "INT1 for LBA " << lba;
          response();
          ack();
          const std::vector<uint8_t> want = fx::mode2_sector(lba, mode);
          const uint32_t words = uint32_t(want.size() / 4);
          for (uint32_t at = 0; at < words; at += chunk) {
            const uint32_t n = std::min(chunk, words - at);
            copy_words(0x10000 + 4 * at, n);
            cdrive::step(uint64_t{kSectorCycles} * n / words - n);
          }
          cdrive::wr(3, 0x00);
          ASSERT_EQ(std::memcmp(memory_get_ram_ptr() + 0x10000, want.data(), want.size()), 0) << "LBA " << lba;
        }
      }
    }
  }
}

// A guest that copies each sector by DMA, rewinds it with a data-request
// reset and copies it again, the second copy starting 64 cycles before the
// next sector is due: at every sped-up divisor that sector waits for the copy.
TEST_F(DmaCdrom, ACopyAfterARewindHoldsTheNextSector) {
  for (const int32_t divisor : {2, 4, 8, 0}) {
    SCOPED_TRACE("divisor " + std::to_string(divisor));
    cdrive::reset(fx::path("game.cue").c_str());
    cdrom_set_speed(divisor);
    exec(0x0E, {0x80});
    exec(0x02, {0x00, 0x02, 0x16});
    exec(0x06);
    for (uint32_t lba = 16; lba < 24; ++lba) {
      for (int i = 0; i < 1000000 && cdrive::irq_flag() == 0; ++i) tick();
      ASSERT_EQ(cdrive::irq_flag(), 1) << "INT1 for LBA " << lba;
      response();
      ack();
      cdrive::wr(3, 0x80);
      start(3, 0x10000, 0x00010200, 0x11000000);
      for (int i = 0; i < 2000 && busy(3); ++i) tick();
      ASSERT_FALSE(busy(3));
      cdrive::wr(3, 0x00);
      const uint32_t due = cdrom_cycles_to_irq(1u << PSX_IRQ_CDROM);
      ASSERT_GT(due, 64u);
      cdrive::step(due - 64);
      cdrive::wr(3, 0x80);
      start(3, 0x20000, 0x00010200, 0x11000000);
      for (int i = 0; i < 2000 && busy(3); ++i) tick();
      ASSERT_FALSE(busy(3));
      cdrive::wr(3, 0x00);
      const std::vector<uint8_t> want = sector_user(lba);
      ASSERT_EQ(std::memcmp(memory_get_ram_ptr() + 0x10000, want.data(), 2048), 0) << "LBA " << lba;
      ASSERT_EQ(std::memcmp(memory_get_ram_ptr() + 0x20000, want.data(), 2048), 0) << "LBA " << lba;
    }
  }
}

}  // namespace
}  // namespace dmatest
