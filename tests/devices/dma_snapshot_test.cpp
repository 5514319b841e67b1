// DMA snapshot: round trips in the middle of a walk and of an MDEC transfer,
// and every hostile field refused without any change.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dma_fixture.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"

namespace dmatest {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes snapshot() {
  Bytes b(dma_snapshot_bytes());
  EXPECT_EQ(dma_snapshot_write(b.data()), 1);
  return b;
}

// Copied bytewise because the fields are not aligned: the MDEC input total sits at 92 + 2 = 94.
void put32(Bytes& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }

// Field offsets of the 253-byte layout.
constexpr size_t kMdecIn = 92, kMdecOut = 110, kCd = 128, kWalker = 146, kDelayed = 190;
// Offsets within a section, to be added to its base: the CD start is at 128 + 14 = 142. A delayed
// entry takes 9 bytes, so seven of them fill 190 to 253.
constexpr size_t kTotal = 2, kRemaining = 6, kCdStart = 14;
constexpr size_t kPhase = 1, kEmit = 2, kLimitHit = 3, kCount = 16, kEmitted = 20, kNodes = 28, kLimit = 32;

class DmaSnapshot : public DmaTest {
 protected:
  // A walk of three nodes: two rectangles and an empty end node.
  void SetUp() override {
    DmaTest::SetUp();
    draw_everywhere();
    // Header 0x03001010 means three words follow and the next node is at 0x1010. The packet is a
    // red 8 x 8 rectangle at (16, 16); the next node fills 16 x 4 pixels at (32, 32) in green.
    set_ram(0x1000, {0x03001010u, 0x600000FFu, 0x00100010u, 0x00080008u});
    set_ram(0x1010, {0x03001020u, 0x0200FF00u, 0x00200020u, 0x00040010u});
    set_ram(0x1020, 0x00FFFFFFu);
    // Bit 23 is the master enable and bit 18 that of channel 2, so the end of the walk sets flag
    // 26.
    dma_write(kDicr, 0x00840000);
    start(2, 0x1000, 0, 0x01000401);
  }
  // Opens the drawing area from (0, 0) to (1023, 511); without it the 0x60 rectangle could be
  // clipped away.
  static void draw_everywhere() {
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE407FFFFu);
  }
  // Runs the walk to its end; the cycles it took.
  static uint32_t finish() { return cycles_to_complete(2, 1000); }
};

TEST_F(DmaSnapshot, RoundTripInTheMiddleOfAWalk) {
  dma_advance(3);  // inside the first node
  const Bytes mid = snapshot();
  const uint32_t rest = finish();
  const uint16_t red = vram(16, 16), green = vram(32, 32);
  ASSERT_EQ(red, 0x1Fu);
  ASSERT_EQ(green, 0x3E0u);

  // With VRAM blank and the controller reset, the colours checked at the end can only come from
  // the resumed walk.
  gpu_init();  // VRAM cleared
  draw_everywhere();
  dma_init();
  gp0_ot_rank = 7;
  ASSERT_EQ(dma_snapshot_read(mid.data(), uint32_t(mid.size())), 1);
  EXPECT_EQ(snapshot(), mid) << "written back byte for byte";
  EXPECT_EQ(gp0_ot_rank, -1) << "rank of the loaded walk: no empty node yet";
  // The rectangle's first word went before the snapshot: send it again as
  // the GPU's own state would have had it.
  gpu_write_gp0(0x600000FFu);
  // Command and position are both in the GPU now, so the size word 0x00080008 is the next one it
  // needs from the walk.
  gpu_write_gp0(0x00100010u);
  EXPECT_EQ(finish(), rest) << "the walk carries on with the same timing";
  EXPECT_EQ(vram(16, 16), red);
  EXPECT_EQ(vram(32, 32), green);
  EXPECT_EQ(dma_read(madr_reg(2)), 0x00FFFFFFu);
}

TEST_F(DmaSnapshot, RoundTripInTheMiddleOfAnMdecTransfer) {
  // The walk begun in SetUp must be over, or channel 2 would still be running in the snapshot.
  finish();
  std::vector<uint32_t> table(33, 0x02020202u);
  table[0] = 0x40000001u;
  set_ram(0x2000, table);
  mdec_write(0x1F801824, 0x60000000);
  // One block of 0x21 = 33 words: the table command and its 32 words. At a word per cycle, 12
  // cycles leave 21 to go.
  start(0, 0x2000, 0x00010021, 0x01000201);
  dma_advance(12);
  const Bytes mid = snapshot();
  // The MDEC is saved at the same cycle as the channel: it already holds the command and part of
  // the table, and the remaining words make sense only to an MDEC in that state.
  Bytes mdec(mdec_snapshot_bytes());
  mdec_snapshot_write(mdec.data());
  const uint32_t rest = cycles_to_complete(0, 100);
  const uint32_t madr = dma_read(madr_reg(0));

  dma_init();
  mdec_init();
  ASSERT_EQ(dma_snapshot_read(mid.data(), uint32_t(mid.size())), 1);
  ASSERT_EQ(mdec_snapshot_read(mdec.data(), mdec.size()), 1);
  EXPECT_EQ(snapshot(), mid);
  EXPECT_EQ(cycles_to_complete(0, 100), rest);
  EXPECT_EQ(dma_read(madr_reg(0)), madr);
}

TEST_F(DmaSnapshot, HostileFieldsAreRefusedWithoutChange) {
  dma_advance(2);  // the walker is in phase 3 of a 3-word node
  const Bytes good = snapshot();
  ASSERT_EQ(good[kWalker + kPhase], 3);
  // Each case spoils one field of a valid snapshot, so a refusal can be put down to that field.
  // Values sit just past a bound: 0x80001 words is one more than 2 MB holds, and 4 words emitted
  // is one more than the node's 3. A remaining count of 1 is too high because those transfers are
  // idle with a total of 0.
  struct Case {
    const char* what;
    size_t off;
    uint32_t value;
    int width;  // 1 or 4
  } cases[] = {
      {"mdec input active", kMdecIn, 2, 1},
      {"mdec input started", kMdecIn + 1, 2, 1},
      {"mdec output active", kMdecOut, 2, 1},
      {"mdec remaining above total", kMdecIn + kRemaining, 1, 4},
      {"mdec total too large", kMdecOut + kTotal, 0x80001, 4},
      {"cdrom active", kCd, 2, 1},
      {"cdrom remaining above total", kCd + kRemaining, 1, 4},
      {"cdrom total too large", kCd + kTotal, 0x80001, 4},
      {"cdrom start past RAM", kCd + kCdStart, 0x200000, 4},
      {"cdrom start not a word", kCd + kCdStart, 0x1002, 4},
      {"walker active", kWalker, 2, 1},
      {"walker phase 4", kWalker + kPhase, 4, 1},
      {"walker phase 0 while active", kWalker + kPhase, 0, 1},
      {"walker emit", kWalker + kEmit, 2, 1},
      {"walker limit hit", kWalker + kLimitHit, 2, 1},
      {"node word count", kWalker + kCount, 256, 4},
      {"words emitted above count", kWalker + kEmitted, 4, 4},
      {"phase 3 with every word emitted", kWalker + kEmitted, 3, 4},
      {"nodes above limit", kWalker + kNodes, 0x40001, 4},
      {"limit above 0x40000", kWalker + kLimit, 0x40001, 4},
      {"delayed pending", kDelayed + 9 * 4, 2, 1},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    if (c.width == 1) {
      bad[c.off] = uint8_t(c.value);
    } else {
      put32(bad, c.off, c.value);
    }
    // The controller is reset while the snapshot holds a running walk, so even a partly applied
    // load would show up against `before`. The rank is set after the reset, which therefore cannot
    // disturb the marker.
    dma_init();
    gp0_ot_rank = 5;
    const Bytes before = snapshot();
    EXPECT_EQ(dma_snapshot_read(bad.data(), uint32_t(bad.size())), 0) << c.what;
    EXPECT_EQ(snapshot(), before) << c.what;
    EXPECT_EQ(gp0_ot_rank, 5) << c.what << ": no widescreen hook";
  }

  // An inactive walker with a phase is refused too.
  Bytes idle = good;
  // Only the active byte is cleared; phase 3 stays behind and contradicts it.
  idle[kWalker] = 0;
  EXPECT_EQ(dma_snapshot_read(idle.data(), uint32_t(idle.size())), 0);
  EXPECT_EQ(dma_snapshot_read(good.data(), uint32_t(good.size()) - 1), 0);
  EXPECT_EQ(dma_snapshot_read(nullptr, uint32_t(good.size())), 0);
  // The unspoiled bytes load, which shows that the refusals above came from the changes. The rank
  // moves from the marker 5 to -1, so an accepted load does reach the widescreen state.
  EXPECT_EQ(dma_snapshot_read(good.data(), uint32_t(good.size())), 1);
  EXPECT_EQ(gp0_ot_rank, -1);
}

TEST_F(DmaSnapshot, LoadEndsARunningWalkAndKeepsDicrBit31Computed) {
  finish();
  Bytes idle = snapshot();
  // DICR is stored low byte first at 88 to 91, so this sets its bit 31.
  idle[91] |= 0x80;  // DICR as stored never holds bit 31
  // A second walk is under way when the idle snapshot is loaded, so the load has a pass to end.
  start(2, 0x1000, 0, 0x01000401);
  dma_advance(2);
  gp0_ot_rank = 3;
  ASSERT_EQ(dma_snapshot_read(idle.data(), uint32_t(idle.size())), 1);
  EXPECT_EQ(gp0_ot_rank, -1) << "the running pass ended";
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  // Bit 31 reads as 1 because flag 26, enable 18 and master 23 are all set, not because the loaded
  // byte had it.
  EXPECT_EQ(dma_read(kDicr), 0x84840000u) << "flag 26 from the finished walk";
  // Saving again leaves bit 31 out, even though the register read just above shows it.
  EXPECT_EQ(snapshot()[91] & 0x80, 0);
}

}  // namespace
}  // namespace dmatest
