// The overlay code-generation hash: the value for an empty configuration,
// which orders and repeats count, and what is left out.
#include <gtest/gtest.h>

#include "config/overlay_hash.h"

namespace {

using PSXBrenmarkV4::GameConfig;
using PSXBrenmarkV4::overlay_codegen_config_hash;

// Every list empty, every switch and number zero.
GameConfig empty_config() {
  GameConfig c;
  // A default GameConfig already has entries in these two lists and hashes differently, so both
  // are cleared to reach the truly empty state.
  c.screen_w_imms.clear();
  c.screen_h_imms.clear();
  return c;
}

TEST(OverlayHash, EmptyConfigurationHasItsFixedValue) {
  // The literal pins the algorithm itself; the tests below compare hashes with each other and
  // could still pass if the whole function were replaced by another.
  EXPECT_EQ(overlay_codegen_config_hash(empty_config()), 0x08F84D34u);
  EXPECT_NE(overlay_codegen_config_hash(GameConfig{}), 0x08F84D34u) << "the default immediates count";
}

TEST(OverlayHash, SetsIgnoreOrderAndRepeats) {
  GameConfig a = empty_config(), b = empty_config();
  // Sorted and without the repeat this is {1, 3}, the same set as b's.
  a.depth_sites = {3, 1, 3};
  b.depth_sites = {1, 3};
  EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
  b.depth_sites = {1, 3, 5};
  EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
  // The same values under another group name are another configuration.
  GameConfig c = empty_config();
  c.bias_sites = {1, 3};
  EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(c));
}

TEST(OverlayHash, LoadChargeBatchCountsRepeats) {
  GameConfig a = empty_config(), b = empty_config();
  // Two equal entries against one: this list is not reduced to a set.
  a.load_charge_batch_funcs = {0x80010000, 0x80010000};
  b.load_charge_batch_funcs = {0x80010000};
  EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
  // The lists are made equal first, so the switch is the one remaining difference.
  b.load_charge_batch_funcs = {0x80010000, 0x80010000};
  b.load_charge_batch = true;
  EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
}

TEST(OverlayHash, PatchesMixTheirMaskedAddressNotTheirTexts) {
  GameConfig a = empty_config(), b = empty_config();
  // 0x80012340 and 0xA0012340 differ within their top three bits alone, so both mask to
  // 0x00012340. The second list also holds the patches in the opposite order, which must not count
  // either.
  a.patches = {{"one", 0x80012340, 1, 2, "first"}, {"two", 0x80012000, 3, 4, ""}};
  b.patches = {{"other", 0x00012000, 3, 4, "x"}, {"", 0xA0012340, 1, 2, "y"}};
  EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
  b.patches[0].replacement = 5;
  EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
}

TEST(OverlayHash, SitesSortByAddressThenExpected) {
  GameConfig a = empty_config(), b = empty_config();
  // The two addresses differ, so they alone settle the order here.
  a.cull_keep_sites = {{0x80020000, 7, 1}, {0x80010000, 9, 0}};
  b.cull_keep_sites = {{0x80010000, 9, 0}, {0x80020000, 7, 1}};
  EXPECT_EQ(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
  b.cull_keep_sites[1].result = 0;
  EXPECT_NE(overlay_codegen_config_hash(a), overlay_codegen_config_hash(b));
}

TEST(OverlayHash, SwitchesAndConeWordsCountButOtherSettingsDoNot) {
  const uint32_t base = overlay_codegen_config_hash(empty_config());
  GameConfig c = empty_config();
  c.auto_backdrop = true;
  EXPECT_NE(overlay_codegen_config_hash(c), base);
  // Starting again from empty keeps each change on its own.
  c = empty_config();
  c.queue_type_masks[2] = 1;
  EXPECT_NE(overlay_codegen_config_hash(c), base);
  c = empty_config();
  // Three settings change at once and the hash stays at the base value, so none of them is mixed
  // in.
  c.dome_call_sites = {0x80010000};
  c.count_site = 0x80010004;
  c.name = "another game";
  EXPECT_EQ(overlay_codegen_config_hash(c), base);
}

}  // namespace
