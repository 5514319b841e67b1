// A linked-list walk under the device service, with root counters, delayed
// completions, the vblank and SPU sample boundaries around it: folded at
// random points the service steps the walk on its own between the other
// devices' events, and every register read, interrupt and event-ring cycle
// matches a run that steps every device one cycle at a time.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dma_fixture.h"
#include "frontend/machine_setup.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/event_ring.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/spu.h"

namespace dmatest {
namespace {

constexpr uint32_t kListBase = 0x20000;
constexpr uint32_t kSpuWords = 0x30000;
constexpr uint32_t kTimer = 0x1F801100u;

struct Record {
  std::vector<uint64_t> values;       // per fold: cycle, registers, I_STAT
  std::vector<EventRingEntry> events;  // the event ring of the run
  std::vector<uint64_t> pumps;        // cycles of the audio pumps
};

Record* s_record = nullptr;
void pump() { s_record->pumps.push_back(psx_cycle_count); }

// An ordering table of nodes with 0-15 words (GP0 NOPs), empty ones among
// them; the last links to the end marker.
void build_list(std::mt19937& rng, uint32_t nodes) {
  uint32_t at = kListBase;
  for (uint32_t i = 0; i < nodes; ++i) {
    const uint32_t words = rng() % 3 == 0 ? 0 : rng() % 16;
    const uint32_t next = i + 1 < nodes ? at + 4 * (words + 1) : 0xFFFFFFu;
    set_ram(at, (words << 24) | next);
    for (uint32_t k = 1; k <= words; ++k) set_ram(at + 4 * k, 0);
    at += 4 * (words + 1);
  }
}

class WalkService : public DmaTest {
 protected:
  void TearDown() override {
    psx_set_midframe_audio_pump(nullptr);
    g_event_step_conservative = 0;
    psx_cycles_reset_for_boot();
    DmaTest::TearDown();
  }

  // One run from a fresh machine: the same program, folded at the same
  // points; conservative steps every cycle through every device.
  Record run(uint32_t seed, bool conservative) {
    std::mt19937 rng(seed);
    Record r;
    s_record = &r;
    psx_cycles_reset_for_boot();
    machine_devices_init();
    spu_init();
    psx_set_midframe_audio_pump(pump);
    g_event_step_conservative = conservative ? 1 : 0;
    i_stat = 0;
    event_ring_clear();
    i_mask = 0x7FF;
    build_list(rng, 300 + rng() % 300);

    // Counter 0 pulses at a target on the system clock, counter 1 counts
    // scan lines to a wrap, counter 2 toggles at a target on the eighth
    // clock; each starts at a random count.
    mmio_write32(kTimer + 0x08, 50 + rng() % 400);
    mmio_write32(kTimer + 0x04, 0x0058);
    mmio_write32(kTimer + 0x00, rng() % 50);
    mmio_write32(kTimer + 0x14, 0x0120);
    mmio_write32(kTimer + 0x10, 0xFFF0);
    mmio_write32(kTimer + 0x28, 20 + rng() % 200);
    mmio_write32(kTimer + 0x24, 0x02D8);
    // SPU sample boundaries live (interrupt enable), the pump a counter.
    spu_write(0x1F801DAAu, 0x8040);
    enable(2);
    enable(4);
    mmio_write32(kDicr, 0x00940000u);  // master, channels 2 and 4

    uint32_t spu_words_left = 3;
    for (int fold = 0; fold < 4000; ++fold) {
      const uint32_t pick = rng() % 100;
      if (pick < 2 && !(mmio_read32(chcr_reg(2)) & (1u << 24))) {
        mmio_write32(madr_reg(2), kListBase);
        mmio_write32(chcr_reg(2), 0x01000401u);  // a walk
      } else if (pick < 3 && spu_words_left > 0) {
        --spu_words_left;
        mmio_write32(madr_reg(4), kSpuWords);
        mmio_write32(bcr_reg(4), 1 + rng() % 20);
        mmio_write32(chcr_reg(4), 0x01000201u);  // a delayed completion
      }
      const uint32_t sizes[] = {1, 2, 3, 9, 40, 200};
      psx_advance_cycles(1 + rng() % sizes[rng() % 6]);
      r.values.push_back(psx_cycle_count);
      for (uint32_t a : {0x00u, 0x10u, 0x20u, 0x04u, 0x24u}) r.values.push_back(mmio_read16(kTimer + a));
      r.values.push_back(mmio_read32(chcr_reg(2)));
      r.values.push_back(mmio_read32(kDicr));
      r.values.push_back(i_stat);
      mmio_write32(kDicr, mmio_read32(kDicr));  // acknowledge
      i_stat = 0;
    }
    const uint64_t total = event_ring_total();
    for (uint64_t s = total > EVENT_RING_SIZE ? total - EVENT_RING_SIZE : 0; s < total; ++s) {
      EventRingEntry e;
      if (event_ring_get(s, &e)) r.events.push_back(e);
    }
    psx_set_midframe_audio_pump(nullptr);
    return r;
  }
};

TEST_F(WalkService, FoldedAnywhereTheWalkAndItsNeighboursMatchEveryCycleStepping) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    const Record every = run(seed, true);
    const Record served = run(seed, false);
    ASSERT_EQ(served.values.size(), every.values.size());
    for (size_t i = 0; i < every.values.size(); ++i)
      ASSERT_EQ(served.values[i], every.values[i]) << "seed " << seed << " fold " << i / 9 << " value " << i % 9;
    ASSERT_EQ(served.events.size(), every.events.size()) << seed;
    size_t walks = 0;
    for (size_t i = 0; i < every.events.size(); ++i) {
      const EventRingEntry& a = every.events[i];
      const EventRingEntry& b = served.events[i];
      EXPECT_EQ(b.cycle, a.cycle) << "seed " << seed << " event " << i << " kind " << a.kind;
      EXPECT_EQ(b.kind, a.kind);
      EXPECT_EQ(b.detail, a.detail);
      EXPECT_EQ(b.aux, a.aux);
      EXPECT_EQ(b.istat, a.istat);
      walks += a.kind == EVENT_RING_DMA_DONE && a.detail == 2;
    }
    EXPECT_GE(walks, 3u) << "walks completed, seed " << seed;
    EXPECT_EQ(served.pumps, every.pumps) << "audio pumps, seed " << seed;
    EXPECT_GT(every.pumps.size(), 100u);
  }
}

}  // namespace
}  // namespace dmatest
