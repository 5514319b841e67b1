// The HLE BIOS hook: tier planning, the boot skip, the B0 event calls and the
// call ring.
#include <gtest/gtest.h>

#include "guest_fixture.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/timebase.h"

namespace guest {
namespace {

// Checks the hook that answers BIOS calls in host code, mostly by loading the argument registers
// and calling bios_hle_dispatch directly. A return of 1 means the call was served, with its result
// in v0, and 0 leaves it to the BIOS code. The fixture activates an image with two anchors, the
// shell entry and the DeliverEvent return address; a test then configures the tiers, in that order
// because activation switches both off. Event tests share a table in guest RAM and compare block
// words, v0 and charged cycles.
constexpr uint32_t kShell = 0x30000;
constexpr uint32_t kDeliverRet = 0x80003000u;
constexpr uint32_t kTable = 0x80004000u;
constexpr uint32_t kEventHandler = 0x80005000u;

int g_handler_runs = 0;
uint32_t g_handler_ra = 0;

// Activates its own image over the one from GuestTest::SetUp, which lacks both anchors. The game
// range is cleared so that a game marked as started by an earlier test does not block the boot
// skip.
class HleBiosTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    fntrace_set_game_range(0);
    g_handler_runs = 0;
    image_ = PsxBiosImage{};
    image_.image_id = "HLETEST";
    image_.shell_entry_phys = kShell;
    image_.deliver_event_ret = kDeliverRet;
    backend_ = test_backend(&image_);
    ASSERT_TRUE(psx_bios_activate(&backend_));
    map(kEventHandler, [](CPUState* c) {
      ++g_handler_runs;
      // Kept so the delivery test can tell the ra given to the handler from the caller's own ra.
      g_handler_ra = c->gpr[31];
      c->pc = c->gpr[31];  // jr ra
    });
  }
  void TearDown() override {
    psx_bios_hle_configure(0, 0);
    GuestTest::TearDown();
  }
  // An event table of n blocks at kTable.
  void make_table(uint32_t n) {
    // The kernel words at 0x120 and 0x124 hold the table's address and its size in bytes, not
    // blocks: 3 blocks give 84.
    set_word(0xA0000120u, kTable);
    set_word(0xA0000124u, 28 * n);
    // A block is seven words: class, status, spec, mode, handler and two that the tests leave at
    // zero. Zeroing also sets the status at +4 to 0, which marks the block free.
    for (uint32_t i = 0; i < 7 * n; ++i) set_word(kTable + 4 * i, 0);
  }
  uint32_t block(uint32_t i) { return kTable + 28 * i; }
  // A B0 call through the hook: t1 = function, a0-a3 = arguments.
  int b0(uint32_t function, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    ctx.gpr[9] = function;
    ctx.gpr[4] = a0;
    ctx.gpr[5] = a1;
    ctx.gpr[6] = a2;
    ctx.gpr[7] = a3;
    return bios_hle_dispatch(&ctx, 0xB0);
  }
  // backend_ keeps a pointer to this image, so a test can edit the fields in place and activate
  // again.
  PsxBiosImage image_{};
  PsxBiosBackend backend_{};
};

TEST_F(HleBiosTest, PlanTruthTable) {
  for (int bits = 0; bits < 64; ++bits) {
    BiosHleRequest r{bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1, (bits >> 4) & 1, (bits >> 5) & 1};
    BiosHlePlan p = psx_bios_hle_plan(r);
    // Fast boot skips the intro even when keep_intro is set, while plain HLE respects it. Either
    // wish needs the gate. A wanted tier whose anchor is absent gives a warning instead of being
    // on, so a tier that nobody wanted stays silent.
    const bool skip_wanted = r.boot_skip_gate && ((r.hle_wanted && !r.keep_intro) || r.fast_boot_wanted);
    EXPECT_EQ(p.call_tier_on, r.hle_wanted && r.has_deliver_event_ret) << bits;
    EXPECT_EQ(p.warn_call_tier_unavailable, r.hle_wanted && !r.has_deliver_event_ret) << bits;
    EXPECT_EQ(p.boot_skip_on, skip_wanted && r.has_shell_entry) << bits;
    EXPECT_EQ(p.warn_boot_skip_unavailable, skip_wanted && !r.has_shell_entry) << bits;
  }
}

TEST_F(HleBiosTest, TiersNeedTheirAnchors) {
  psx_bios_hle_configure(1, 1);
  EXPECT_EQ(psx_bios_hle_enabled(), 1);
  EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
  EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
  EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);

  image_.deliver_event_ret = 0;  // this build's BIOS
  image_.shell_entry_phys = 0;
  ASSERT_TRUE(psx_bios_activate(&backend_));
  EXPECT_EQ(g_psx_bios_hle_hook, nullptr) << "activation switches both tiers off";
  // Asks for both tiers again, to show that they stay off for want of anchors and not just because
  // of the activation.
  psx_bios_hle_configure(1, 1);
  EXPECT_EQ(psx_bios_hle_enabled(), 0);
  EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
  EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
  EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST_F(HleBiosTest, BootSkipOnceBeforeTheGameStarts) {
  psx_bios_hle_configure(0, 1);
  EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
  // A non-zero v0 beforehand proves that the skip itself writes the 0.
  ctx.gpr[2] = 7;
  const uint64_t seq = psx_hle_ring_seq();
  EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 1);
  EXPECT_EQ(ctx.gpr[2], 0u);
  const HleRingEntry* e = psx_hle_ring_entry(seq);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->vector, kShell);
  EXPECT_EQ(e->handled, PSX_HLE_HANDLED_BOOT_SKIP);
  EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 0) << "the second call runs the shell";
  psx_bios_hle_configure(0, 1);  // a new configuration skips once more
  // A call that misses the entry does not use up the skip, as the next line still gets it.
  EXPECT_EQ(bios_hle_dispatch(&ctx, 0x30004), 0) << "only the entry itself";
  EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 1);
}

TEST_F(HleBiosTest, NoBootSkipOnceTheGameStarted) {
  psx_bios_hle_configure(0, 1);
  fntrace_mark_game_started(&ctx);
  EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
  EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 0);
  fntrace_set_game_range(0);  // not started again
  // The refusal above left the skip unspent, so it works here without a new configuration.
  EXPECT_EQ(bios_hle_dispatch(&ctx, kShell), 1);
}

TEST_F(HleBiosTest, BootSkipThroughTheDispatcherReturnsToRa) {
  static int shell_runs;
  shell_runs = 0;
  map(0x80030000u, [](CPUState*) { ++shell_runs; });
  map(kMain, [](CPUState* c) {
    c->gpr[31] = kMain + 8;
    // Addresses are matched on their low 29 bits, so 0x80030000 is the shell entry 0x30000. The
    // hook answers before the mapped shell function runs, and the dispatcher goes on at ra, where
    // v1 is set.
    c->pc = 0x80030000u;  // jal shell
  });
  map(kMain + 8, [](CPUState* c) { c->gpr[3] = 0x33; });
  psx_bios_hle_configure(0, 1);
  psx_dispatch(&ctx, kMain);
  EXPECT_EQ(shell_runs, 0);
  EXPECT_EQ(ctx.gpr[3], 0x33u);
}

TEST_F(HleBiosTest, OpenEventTakesTheFirstFreeBlock) {
  psx_bios_hle_configure(1, 0);
  make_table(3);
  // Block 0 is in use, so the search has to pass it and settle on block 1.
  set_word(block(0) + 4, 0x2000);
  const uint64_t c0 = psx_get_cycle_count();
  EXPECT_EQ(b0(8, 0xF0000003u, 0x20, 0x2000, 0), 1);
  EXPECT_EQ(ctx.gpr[2], 0xF1000001u);
  // Six cycles per block looked at plus 40: the search stops at the second block, which makes 52.
  // The full table below costs 58 for three.
  EXPECT_EQ(psx_get_cycle_count() - c0, 6u * 2 + 40);
  EXPECT_EQ(word(block(1)), 0xF0000003u);
  EXPECT_EQ(word(block(1) + 4), 0x1000u);
  EXPECT_EQ(word(block(1) + 8), 0x20u);
  EXPECT_EQ(word(block(1) + 12), 0x2000u);
  // Takes the last free block. The call that follows still counts as served, with the failure
  // reported in v0.
  set_word(block(2) + 4, 0x1000);
  const uint64_t c1 = psx_get_cycle_count();
  EXPECT_EQ(b0(8, 1, 2, 3, 4), 1);
  EXPECT_EQ(ctx.gpr[2], 0xFFFFFFFFu) << "full table";
  EXPECT_EQ(psx_get_cycle_count() - c1, 6u * 3 + 40);
}

TEST_F(HleBiosTest, EventStatusCalls) {
  psx_bios_hle_configure(1, 0);
  make_table(4);
  set_word(block(2) + 4, 0x1000);
  struct Step {
    uint32_t function, a0, v0, status_after, cycles;
  } steps[] = {
      {12, 0xF1000002u, 1, 0x2000, 40},  // EnableEvent
      {11, 2, 0, 0x2000, 40},            // TestEvent: not ready
      {13, 2, 1, 0x1000, 40},            // DisableEvent
      {9, 2, 1, 0, 36},                  // CloseEvent
      {12, 2, 1, 0, 40},                 // EnableEvent of a free block changes nothing
  };
  // The steps share block 2, and each starts from the status the one before left, so their order
  // matters. The first passes the full handle 0xF1000002 and the others the bare index 2; both
  // reach the same block.
  for (const Step& s : steps) {
    const uint64_t c = psx_get_cycle_count();
    EXPECT_EQ(b0(s.function, s.a0), 1);
    EXPECT_EQ(ctx.gpr[2], s.v0) << s.function;
    EXPECT_EQ(word(block(2) + 4), s.status_after) << s.function;
    EXPECT_EQ(psx_get_cycle_count() - c, s.cycles) << s.function;
  }
  set_word(block(1) + 4, 0x4000);
  EXPECT_EQ(b0(11, 1), 1);
  EXPECT_EQ(ctx.gpr[2], 1u) << "TestEvent of a ready event";
  // Testing a ready event consumes it: 0x4000 falls back to 0x2000, so a second test would report
  // not ready.
  EXPECT_EQ(word(block(1) + 4), 0x2000u);
}

TEST_F(HleBiosTest, DeliverEventRunsHandlersAndMarksReady) {
  psx_bios_hle_configure(1, 0);
  make_table(4);
  auto event = [&](uint32_t i, uint32_t status, uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler) {
    set_word(block(i), cls);
    set_word(block(i) + 4, status);
    set_word(block(i) + 8, spec);
    set_word(block(i) + 12, mode);
    set_word(block(i) + 16, handler);
  };
  // Mode 0x1000 runs the handler, and mode 0x2000 in the next block marks the event ready instead.
  // Blocks 2 and 3 each miss one condition, status or spec, and must stay as they are.
  event(0, 0x2000, 0xF2000001u, 2, 0x1000, kEventHandler);
  event(1, 0x2000, 0xF2000001u, 2, 0x2000, 0);
  event(2, 0x1000, 0xF2000001u, 2, 0x2000, 0);  // disabled
  event(3, 0x2000, 0xF2000001u, 4, 0x2000, 0);  // other spec
  ctx.gpr[31] = 0x80010080u;
  const uint64_t c = psx_get_cycle_count();
  EXPECT_EQ(b0(7, 0xF2000001u, 2), 1);
  EXPECT_EQ(g_handler_runs, 1);
  EXPECT_EQ(g_handler_ra, kDeliverRet);
  EXPECT_EQ(ctx.gpr[31], 0x80010080u) << "ra put back";
  EXPECT_EQ(word(block(1) + 4), 0x4000u);
  EXPECT_EQ(word(block(2) + 4), 0x1000u);
  EXPECT_EQ(word(block(3) + 4), 0x2000u);
  EXPECT_EQ(ctx.gpr[2], 0u);
  // The scan covers the whole table, matching or not: 12 cycles for each of 4 blocks plus 36 is
  // 84.
  EXPECT_EQ(psx_get_cycle_count() - c, 12u * 4 + 36);
}

TEST_F(HleBiosTest, CallTierNeedsASaneTable) {
  psx_bios_hle_configure(1, 0);
  struct Case {
    uint32_t table, size;
  } cases[] = {{0, 28 * 4}, {kTable, 27}, {kTable, 28 + 0x1C000}};
  // The cases are no table, a size one byte short of a block, and 28 + 0x1C000 bytes, which is
  // 4097 blocks.
  for (const Case& c : cases) {
    set_word(0xA0000120u, c.table);
    set_word(0xA0000124u, c.size);
    EXPECT_EQ(b0(8, 1, 2, 3, 4), 0) << c.size;
  }
  // With a valid table in place, the refusals below come from the function number and from the
  // tier being off.
  make_table(2);
  EXPECT_EQ(b0(10), 0) << "other B0 functions run the BIOS code";
  psx_bios_hle_configure(0, 0);
  EXPECT_EQ(b0(8, 1, 2, 3, 4), 0) << "tier off";
}

TEST_F(HleBiosTest, RingMergesRepeatedCalls) {
  psx_bios_hle_configure(0, 1);
  const uint64_t seq = psx_hle_ring_seq();
  ctx.gpr[9] = 0x3F;
  ctx.gpr[4] = 1;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bios_hle_dispatch(&ctx, 0xA0), 0);
  // Three identical calls share one entry and raise its repeat count, so the sequence moves by
  // one. A different a0 is enough to open a new entry.
  EXPECT_EQ(psx_hle_ring_seq(), seq + 1);
  EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 3u);
  ctx.gpr[4] = 2;
  bios_hle_dispatch(&ctx, 0xA0);
  EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
  // Eight other calls push the first out of the comparison window.
  for (uint32_t f = 0; f < 8; ++f) {
    ctx.gpr[9] = 0x100 + f;
    bios_hle_dispatch(&ctx, 0xC0);
  }
  ctx.gpr[9] = 0x3F;
  ctx.gpr[4] = 1;
  bios_hle_dispatch(&ctx, 0xA0);
  // Two entries for 0x3F, eight for the 0xC0 calls and a fresh one for the returning call make 11.
  // The first entry keeps its count of 3 because it is no longer compared.
  EXPECT_EQ(psx_hle_ring_seq(), seq + 11);
  EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 3u);
  EXPECT_EQ(psx_hle_ring_entry(seq + 10)->function, 0x3Fu);
  // The sequence number names the next entry to be written, so looking it up finds nothing yet.
  EXPECT_EQ(psx_hle_ring_entry(seq + 11), nullptr);
  EXPECT_EQ(psx_hle_ring_entry(seq + 2)->vector, 0xC0u);
}

}  // namespace
}  // namespace guest
