/*
 * Checks the tracking that decides, per 4 KB page of the 2 MB RAM, whether code there counts as
 * dirty and whether it may still run natively. The first tests cover fixed address regions, the
 * bitmap of executable marks and its generation counter, and the per-page write counts of watched
 * overlays. The later ones register a reference copy of the game text: bus stores that differ from
 * it mark a page modified, and native checks then compare live RAM with the reference. Tests write
 * through psx_write_* when a store must be noticed and through the raw RAM pointer when it must
 * not.
 */
#include <cstdlib>
#include <cstring>

#include "frontend/frontend_hooks.h"
#include "memory_fixture.h"
#include "runtime/core/psx_switch.h"
#include "runtime/memory/dirty_ram.h"

namespace {

using memtest::MemoryTest;
using memtest::ram_word;
using memtest::write_ram_word;

class DirtyRam : public MemoryTest {};

// Copies the whole bitmap through the word getter so one comparison also catches stray bits. It
// has 16 words of 32 pages; page p is bit p % 32 of word p / 32.
std::vector<uint32_t> bitmap() {
  std::vector<uint32_t> v;
  for (int i = 0; i < dirty_ram_get_bitmap_word_count(); ++i) v.push_back(dirty_ram_get_bitmap_word(i));
  return v;
}

// With no marks set, only the address decides: by default offsets from 0x98000 to the end of RAM
// are dirty, and offsets beyond RAM are not.
TEST_F(DirtyRam, RegionRulesWithDefaultBounds) {
  struct Case {
    uint32_t offset;
    int dirty;
  } cases[] = {
      {0x0, 0}, {0x8000, 0}, {0x10000, 0}, {0x97FFF, 0}, {0x98000, 1},
      {0x9FFFF, 1}, {0x1FFFFF, 1}, {0x200000, 0}, {0xFFFFFFFF, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dirty_ram_is_dirty(c.offset), c.dirty) << std::hex << c.offset;

  // Moving the text start up to 0x11000 opens a dirty gap from 0x10000 to it, so 0x10800 turns
  // dirty while 0xFFFF, below the gap, does not.
  g_text_image_lo = 0x11000;
  EXPECT_EQ(dirty_ram_is_dirty(0x10800), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x11000), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0xFFFF), 0);
  g_overlay_region_floor = 0x40000;
  EXPECT_EQ(dirty_ram_is_dirty(0x3FFFF), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x40000), 1);
}

TEST_F(DirtyRam, InterpretSwitches) {
  struct Case {
    const char* name;
    uint32_t offset;
  } cases[] = {{"PSX_FORCE_INTERP", 0x10000}, {"PSX_SHELLWIN_INTERP", 0x30000}};
  for (const auto& c : cases) {
    // Resetting before each setenv keeps a value read in an earlier round from deciding this one.
    psx_switch_reset_for_tests();
    setenv(c.name, "1", 1);
    EXPECT_EQ(dirty_ram_is_dirty(c.offset), 1) << c.name;
    // Offsets below 0x10000 stay outside the reach of both switches.
    EXPECT_EQ(dirty_ram_is_dirty(0xFFFF), 0) << c.name;
    unsetenv(c.name);
    psx_switch_reset_for_tests();
    // A switch set to "0" counts as off, so being present in the environment is not enough.
    setenv(c.name, "0", 1);
    EXPECT_EQ(dirty_ram_is_dirty(c.offset), 0) << c.name;
    unsetenv(c.name);
    psx_switch_reset_for_tests();
  }
  // "yes" turns the switch on just as "1" does. Its window runs from 0x30000 to 0x5AFFF inclusive,
  // probed here at both edges.
  setenv("PSX_SHELLWIN_INTERP", "yes", 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x5AFFF), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x5B000), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x2FFFF), 0);
  unsetenv("PSX_SHELLWIN_INTERP");
  psx_switch_reset_for_tests();
}

TEST_F(DirtyRam, MarkExecutableRangeSetsItsPages) {
  uint32_t gen = g_dirty_ram_code_gen;
  // An empty range and one starting at the end of RAM are dropped whole: no bits and no new
  // generation.
  dirty_ram_mark_executable_range(0x1000, 0);
  dirty_ram_mark_executable_range(0x200000, 0x1000);
  EXPECT_EQ(g_dirty_ram_code_gen, gen);
  EXPECT_EQ(bitmap(), std::vector<uint32_t>(16, 0));

  dirty_ram_mark_executable_range(0x1FF000, 0x2000);  // clamped at the end of RAM
  std::vector<uint32_t> want(16, 0);
  // 0x1FF000 is page 511, which is word 15, bit 31.
  want[15] = 0x80000000u;
  EXPECT_EQ(bitmap(), want);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  dirty_ram_mark_executable_range(0x1FF000, 4);  // nothing new: still a new generation
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);

  dirty_ram_mark_executable_range(0x1FFF, 2);  // straddles pages 1 and 2
  dirty_ram_mark_executable_range(0x1F0000, 0xFFFFFFFFu);  // wraps: up to page 511
  // Bits 1 and 2 give 0x6. Below, 0x1F0000 is page 496, or word 15 bit 16, so marking up to page
  // 511 fills the upper half of that word.
  want[0] = 0x6;
  want[15] = 0xFFFF0000u;
  EXPECT_EQ(bitmap(), want);
  // These offsets are not dirty by region, so only the marks can make them so. A mark covers its
  // whole page: two marked bytes make 0x1000 to 0x2FFF dirty.
  EXPECT_EQ(dirty_ram_is_dirty(0x0FFF), 0);
  EXPECT_EQ(dirty_ram_is_dirty(0x1000), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x2FFF), 1);
  EXPECT_EQ(dirty_ram_is_dirty(0x3000), 0);
}

TEST_F(DirtyRam, BaselineClearForgetsMarksInTheGameText) {
  // The floor is put in the middle of page 0x40 to show how a partly covered page is treated.
  g_text_image_lo = 0x11000;
  g_overlay_region_floor = 0x40800;
  // Every page is marked first, so a bit cleared outside the expected span would show up.
  dirty_ram_mark_executable_range(0, 0x200000);
  dirty_ram_clear_image_baseline();
  // Pages 0x11 to 0x40 cleared; the floor's own page is the last one.
  for (uint32_t p = 0; p < DIRTY_RAM_PAGE_COUNT; ++p) {
    bool cleared = p >= 0x11 && p <= 0x40;
    EXPECT_EQ((dirty_ram_get_bitmap_word(int(p / 32)) >> (p % 32)) & 1u, cleared ? 0u : 1u) << p;
  }
  // A floor at or below 0x10000 clears nothing.
  dirty_ram_mark_executable_range(0, 0x200000);
  g_overlay_region_floor = 0x10000;
  dirty_ram_clear_image_baseline();
  EXPECT_EQ(bitmap(), std::vector<uint32_t>(16, 0xFFFFFFFFu));
}

TEST_F(DirtyRam, SnapshotWords) {
  uint32_t src[40];
  for (uint32_t i = 0; i < 40; ++i) src[i] = 0x1000u + i;
  uint32_t gen = g_dirty_ram_code_gen;
  // Of the 40 words offered only the first 16 are taken, hence the 64 bytes compared. Indexes
  // outside the bitmap read as 0.
  dirty_ram_set_bitmap_words(src, 40);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  EXPECT_EQ(std::memcmp(dirty_ram_get_bitmap(), src, 64), 0);
  EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(-1), 0u);
  // Even a restore of no words starts a new generation.
  dirty_ram_set_bitmap_words(nullptr, 0);
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);
  uint32_t two[2] = {7, 8};
  // A short snapshot replaces only the words it brings; word 2 keeps 0x1002 from the first one.
  dirty_ram_set_bitmap_words(two, 2);
  EXPECT_EQ(dirty_ram_get_bitmap_word(0), 7u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(1), 8u);
  EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0x1002u);
}

TEST_F(DirtyRam, OverlayPageGenerations) {
  overlay_watch_set_range(0x40000, 0x2000);  // pages 0x40 and 0x41
  // Starting counts are kept so that the checks measure growth. A sum adds the counts of the pages
  // its range touches, so a length of 1 picks out a single page.
  uint32_t p40 = overlay_watch_pagegen_sum(0x40000, 1);
  uint32_t p41 = overlay_watch_pagegen_sum(0x41000, 1);
  psx_write_word(0x80040010, 1);
  psx_write_byte(0x80041FFF, 1);
  psx_write_half(0x80041000, 1);
  psx_write_word(0x80042000, 1);  // not watched
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 1), p40 + 1);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x41000, 0x1000), p41 + 2);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), p40 + p41 + 3);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x42000, 0x1000), 0u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0), 0u);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 4), 0u);

  // A RAM restore counts as a write to every page.
  uint32_t all = overlay_watch_pagegen_sum(0, 0x200000);
  overlay_watch_invalidate_after_ram_restore();
  // The three stores plus one for each of the two pages make 5.
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), p40 + p41 + 5);
  EXPECT_EQ(overlay_watch_pagegen_sum(0, 0x200000), all + 512);

  // Page 0x40 is no longer watched but keeps its count in the sum; only the store to page 0x41
  // adds to it, giving 6.
  overlay_watch_clear_range(0x40000, 0x1000);
  psx_write_word(0x80040010, 1);
  psx_write_word(0x80041010, 1);
  EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), p40 + p41 + 6);
}

// A reference text image for [0x20000, 0x23000), kept alive for the life of
// the process since the registration outlives any one test.
uint8_t s_text[0x3000];

// Starts each test with RAM equal to the reference. The copy into RAM bypasses the bus and comes
// before the registration, so no page begins as modified.
class TextImage : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    // Refilled for each test because blessing writes into this very array.
    for (uint32_t i = 0; i < sizeof s_text; ++i) s_text[i] = uint8_t(i * 13 + 1);
    std::memcpy(memory_get_ram_ptr() + 0x20000, s_text, sizeof s_text);
    dirty_ram_register_text_image(0x20000, s_text, sizeof s_text);
  }
};

TEST_F(TextImage, RegistrationBoundsAndResets) {
  EXPECT_EQ(dirty_ram_text_image_registered(), 1);
  EXPECT_EQ(text_ref_lo, 0x20000u);
  EXPECT_EQ(text_ref_hi, 0x23000u);
  dirty_ram_register_text_image(0x200000, s_text, 16);  // ignored
  dirty_ram_register_text_image(0x10000, nullptr, 16);
  dirty_ram_register_text_image(0x10000, s_text, 0);
  EXPECT_EQ(text_ref_lo, 0x20000u);
  dirty_ram_register_text_image(0x1FF000, s_text, sizeof s_text);  // clamped to RAM
  // 0x1FF000 + 0x3000 would end at 0x202000, so the end is cut to 0x200000.
  EXPECT_EQ(text_ref_hi, 0x200000u);
}

TEST_F(TextImage, StoresOfDifferentValuesMarkThePageModified) {
  uint32_t same;
  std::memcpy(&same, s_text + 0x100, 4);
  // Stores at all three widths that repeat the reference value leave the modified bits alone.
  psx_write_word(0x80020100, same);
  psx_write_half(0x80021100, uint32_t(s_text[0x1100]) | uint32_t(s_text[0x1101]) << 8);
  psx_write_byte(0x80022100, s_text[0x2100]);
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 0u);
  psx_write_byte(0x80021100, s_text[0x1100] ^ 1);
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 1u << 1);  // page 0x21
  psx_write_word(0x80022FFC, 0);  // last word of the image
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), (1u << 1) | (1u << 2));
  psx_write_word(0x80023000, 0x12345678u);  // just past it
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), (1u << 1) | (1u << 2));
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(16), 0u);
}

TEST_F(TextImage, NativeOkComparesModifiedPagesAndRemembersDivergence) {
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
  // Outside the image the region rules decide.
  EXPECT_EQ(dirty_ram_text_native_ok(0x1F000), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x98000), 0);

  // Read after the refusal at 0x98000, so that one cannot enter the differences below.
  uint64_t blocked = dirty_ram_text_native_blocked();
  uint8_t* ram = memory_get_ram_ptr();
  psx_write_byte(0x80020010, s_text[0x10] ^ 0xFF);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20100), 1);  // the 256 bytes from there still match
  // The 256 bytes from 0x20000 include the changed one at 0x20010. The failed comparison marks the
  // whole page as diverged, which is why 0x20100, accepted a moment ago, is refused further down.
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(1), 1u);
  EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 1);
  // Putting the byte back does not lift the refusal of the page.
  ram[0x20010] = s_text[0x10];
  EXPECT_EQ(dirty_ram_text_native_ok(0x20100), 0);
  EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 2);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
  // Re-registering starts over.
  dirty_ram_register_text_image(0x20000, s_text, sizeof s_text);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20100), 1);
  EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);

  // A dirty page compares too (the last 256 bytes are clipped at the end).
  dirty_ram_mark_executable_range(0x22000, 4);
  EXPECT_EQ(dirty_ram_text_native_ok(0x22FFC), 1);
  // Changed behind the bus, so no store marks the page modified; the executable mark alone makes
  // the check compare it.
  ram[0x22FFF] ^= 1;
  EXPECT_EQ(dirty_ram_text_native_ok(0x22FFC), 0);
  ram[0x22FFF] ^= 1;
}

TEST_F(TextImage, RangeChecks) {
  uint64_t blocked = dirty_ram_text_native_blocked();
  // The two ranges use different address segments, 0x80000000 and 0xA0000000, for the same RAM.
  // The second ends exactly at the image end, 0x23000.
  DirtyRamRange ok[] = {{0x80020000u, 0x100}, {0xA0021000u, 0x2000}};
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ok, 2), 1);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges(ok, 2), 1);
  // An empty list or a null pointer is refused without counting as blocked.
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ok, 0), 0);
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(nullptr, 1), 0);
  EXPECT_EQ(dirty_ram_text_native_blocked(), blocked);

  struct Case {
    DirtyRamRange range;
    const char* why;
  } refused[] = {
      {{0x80020000u, 0}, "empty"},
      {{0x8001FFFCu, 8}, "starts below the image"},
      {{0x80022F00u, 0x101}, "runs past the image"},
      {{0x80023000u, 4}, "starts at its end"},
  };
  for (const auto& c : refused) {
    // The good range comes first, so a single bad range must refuse the whole list. Each of the
    // four refusals counts once.
    DirtyRamRange pair[] = {ok[0], c.range};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(pair, 2), 0) << c.why;
  }
  EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + 4);

  // A modified page compares the whole range and records the first mismatch.
  uint8_t* ram = memory_get_ram_ptr();
  ram[0x21234] ^= 0x5A;
  // RAM already holds this value, so the store changes nothing there. The page is marked because
  // the value differs from the reference, not from the old contents.
  psx_write_byte(0x80021234, ram[0x21234]);
  uint64_t mism;
  DirtyRamTextMismatch last;
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ok, 2), 0);
  dirty_ram_text_exact_mismatch_stats(&mism, &last);
  EXPECT_EQ(mism, 1u);
  EXPECT_EQ(last.range_lo, 0x21000u);
  EXPECT_EQ(last.range_len, 0x2000u);
  // The offset is a RAM offset, not a distance from range_lo, which would be 0x234.
  EXPECT_EQ(last.offset, 0x21234u);
  EXPECT_EQ(last.live, uint32_t(s_text[0x1234] ^ 0x5A));
  EXPECT_EQ(last.reference, uint32_t(s_text[0x1234]));
  // Put back: the modified page compares equal again.
  ram[0x21234] = s_text[0x1234];
  // Unlike dirty_ram_text_native_ok, a failed range check leaves no lasting refusal behind.
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ok, 2), 1);
}

TEST_F(TextImage, BlessAdoptsPatchedText) {
  uint8_t* ram = memory_get_ram_ptr();
  uint8_t patch[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The patch straddles pages 0x20 and 0x21, four bytes in each.
  std::memcpy(ram + 0x20FFC, patch, sizeof patch);
  psx_write_byte(0x80020FFC, patch[0]);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20F00), 0);  // diverged
  dirty_ram_text_bless(0x20FFC, patch, sizeof patch);
  // Blessing copies the patch into the registered buffer itself, so that buffer must stay writable
  // and alive.
  EXPECT_EQ(std::memcmp(s_text + 0xFFC, patch, sizeof patch), 0);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(1), 0u);
  EXPECT_NE(dirty_ram_text_modified_bitmap_word(1), 0u);  // modified bits stay
  // The page is still compared because its modified bit remains, but the reference now matches.
  EXPECT_EQ(dirty_ram_text_native_ok(0x20F00), 1);
  // Only the part overlapping the image is taken.
  uint8_t tail[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  dirty_ram_text_bless(0x22FFC, tail, sizeof tail);
  // Of the eight bytes from 0x22FFC, only four lie before the image end at 0x23000.
  EXPECT_EQ(std::memcmp(s_text + 0x2FFC, tail, 4), 0);
  dirty_ram_text_bless(0x1FFF0, tail, 0);
  dirty_ram_text_bless(0x1FFF0, nullptr, 8);
}

TEST_F(TextImage, RestoreAndResetClearTextTracking) {
  psx_write_byte(0x80020010, s_text[0x10] ^ 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
  dirty_ram_text_guard_resync_after_restore();
  EXPECT_EQ(dirty_ram_text_modified_bitmap_word(1), 0u);
  EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(1), 0u);
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
  // Diverges the page again, to show that the overlay invalidation also drops text divergence.
  psx_write_byte(0x80020010, s_text[0x10] ^ 2);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0);
  overlay_watch_invalidate_after_ram_restore();
  EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
  dirty_ram_mark_executable_range(0x1000, 1);
  uint32_t gen = g_dirty_ram_code_gen;
  dirty_ram_reset_for_boot();
  EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
  EXPECT_EQ(bitmap(), std::vector<uint32_t>(16, 0));
  EXPECT_EQ(dirty_ram_text_image_registered(), 1);  // the registration stays
}

TEST(TextImageNone, WithoutAnImageTheRegionRulesDecide) {
  // A registration lasts for the life of the process, so this test needs one in which no image was
  // ever registered.
  if (!memtest::in_fresh_process()) return;
  EXPECT_EQ(dirty_ram_text_image_registered(), 0);
  DirtyRamRange r[] = {{0x80020000u, 4}};
  // Without an image a range list is refused but not counted as blocked, whereas the single-offset
  // check falls back to the region rules.
  EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(r, 1), 0);
  EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
  EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
  EXPECT_EQ(dirty_ram_text_native_ok(0x98000), 0);
  uint8_t src[4] = {1, 2, 3, 4};
  dirty_ram_text_bless(0x20000, src, 4);  // ignored
  EXPECT_EQ(dirty_ram_text_image_registered(), 0);
}

}  // namespace
