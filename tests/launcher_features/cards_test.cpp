/*
 * Drives the launcher model's memory-card, multitap, stylus, audio-device and skip-launcher calls
 * directly and checks the state they leave behind. A test fills in the bench's config and settings
 * first, calls init, and then works through the model pointer b.m, writing marks into the model
 * where a case needs a state that init did not give. The runtime's own card functions serve as the
 * yardstick: a card the launcher makes must equal the memcard_format image byte for byte. Steps
 * inside a test share one model, so later expectations rest on what earlier calls left.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include "launcher/launcher_cards.h"
#include "launcher_features/feature_fixture.h"
#include "runtime/devices/memcard.h"

namespace {

using lf::Bench;

// The host's card summary, through the runtime's.
int inspect_card(const char* path, BrenmarkLauncherCMemcard* out) {
  MemcardSummary s;
  // A failed call and a summary marked not valid end the same way: 0 is returned and out is left
  // untouched.
  if (memcard_summary_path(path, &s) != 0 || !s.valid) return 0;
  out->formatted = 1;
  out->used_blocks = s.used_blocks;
  for (int i = 0; i < 15; ++i) out->block_used[i] = s.in_use[i];
  return 1;
}

int g_hook_calls = 0;
int mask_hook(LauncherModel* m, int slot) {
  ++g_hook_calls;
  // The mask is written for either slot but the return value accepts only slot 0. Code that took
  // the mask without heeding the answer would report 0x7 for slot 1, where the test expects the
  // sample 0x09.
  m->memcard_block_mask[slot] = 0x7;
  return slot == 0;
}

TEST(LauncherCards, BlocksUsedRules) {
  Bench b;
  b.cfg.memcard_inspect = nullptr;
  b.init();
  // A null model and slots on either side of 0..1 give an empty mask.
  EXPECT_EQ(launcher_model_memcard_blocks_used(nullptr, 0), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 2), 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, -1), 0);
  // No inspection callback and no profile hook: the sample masks.
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 0), 0x25);
  // The result is a bit mask, not a count: 0x25 has bits 0, 2 and 5 set, 0x09 has bits 0 and 3.
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 1), 0x09);
  // A profile hook decides when it answers.
  LauncherSystemProfile hooked = *b.m->profile;
  // The hook goes into a copy, so the profile the model started with stays unchanged. It remains
  // installed for the rest of the test.
  hooked.memcard_hook = mask_hook;
  b.m->profile = &hooked;
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 0), 0x7);
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 1), 0x09);
  // A card made in this run reads empty until it is inspected.
  b.m->memcard_created[1] = true;
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 1), 0);
  b.m->memcard_inspected[1] = true;
  // 0x4001 sets bits 0 and 14, the two ends of a 15-block mask.
  b.m->memcard_block_mask[1] = 0x4001;
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 1), 0x4001);
  // With an inspection callback, a card it could not read counts nothing.
  b.m->memcard_inspect = inspect_card;
  // The hook would still answer 0x7 for slot 0, and left that mask there earlier. Getting 0 shows
  // that a present callback outranks both the hook and the samples.
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 0), 0);
}

TEST(LauncherCards, NewCardIsTheRuntimesImage) {
  Bench b;
  b.cfg.memcard_inspect = inspect_card;
  b.init();
  const std::string path = b.dir.file("new.mcd");
  EXPECT_EQ(launcher_model_new_memcard(b.m, 0, path.c_str()), 1);
  std::vector<uint8_t> fresh(MEMCARD_SIZE);
  memcard_format(fresh.data());
  EXPECT_TRUE(psx_test::read_file(path) == std::string(fresh.begin(), fresh.end()));
  EXPECT_STREQ(b.m->settings.memcard_path[0], path.c_str());
  EXPECT_TRUE(b.m->memcard_created[0]);
  // The inspected and formatted marks are already set when the call returns, so no separate
  // inspection step is needed after making a card.
  EXPECT_TRUE(b.m->memcard_inspected[0]);
  EXPECT_TRUE(b.m->memcard_formatted[0]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(b.m, 0), 0);
  MemcardSummary s;
  ASSERT_EQ(memcard_summary_path(b.m->settings.memcard_path[0], &s), 0);
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.total_blocks - s.used_blocks, 15);

  // Choosing a card clears the created mark.
  launcher_model_set_memcard_path(b.m, 0, path.c_str());
  // The path is the same as before, so the created mark depends on how the slot was filled, not on
  // which file it names.
  EXPECT_FALSE(b.m->memcard_created[0]);
  EXPECT_TRUE(b.m->memcard_inspected[0]);
}

// The return value tells the cases apart: 0 for a slot outside 0..1 or an empty or null path, -1
// when the file cannot be written or its path does not fit, 1 on success. Slot 1 gets a path first
// so that a refusal can be seen to leave it alone.
TEST(LauncherCards, NewCardRefusals) {
  Bench b;
  b.cfg.memcard_inspect = inspect_card;
  b.init();
  const std::string kept = b.dir.file("kept.mcd");
  launcher_model_set_memcard_path(b.m, 1, kept.c_str());
  EXPECT_EQ(launcher_model_new_memcard(b.m, 2, b.dir.file("x.mcd").c_str()), 0);
  EXPECT_EQ(launcher_model_new_memcard(b.m, -1, b.dir.file("x.mcd").c_str()), 0);
  EXPECT_EQ(launcher_model_new_memcard(b.m, 1, ""), 0);
  EXPECT_EQ(launcher_model_new_memcard(b.m, 1, nullptr), 0);
  EXPECT_FALSE(psx_test::file_exists(b.dir.file("x.mcd")));
  // A missing folder: not written, the slot as it was.
  EXPECT_EQ(launcher_model_new_memcard(b.m, 1, b.dir.file("no/such.mcd").c_str()), -1);
  EXPECT_STREQ(b.m->settings.memcard_path[1], kept.c_str());
  EXPECT_FALSE(b.m->memcard_created[1]);
  // A path the slot cannot hold is refused before anything is formatted
  // (a writable one: nested folders, each name short).
  std::string folder = b.dir.path();
  // Each turn adds 61 characters, so a shorter starting path ends between 400 and 460, which
  // leaves room for a file name of 50 to 110 characters. The folders are made one by one because
  // mkdir does not create parents.
  while (folder.size() < 400) {
    folder += "/" + std::string(60, 'f');
    mkdir(folder.c_str(), 0755);
  }
  // The slash takes one character: a folder of 420 gets a name of 90, and 420 + 1 + 90 = 511, the
  // longest path the slot takes.
  const std::string fits = folder + "/" + std::string(511 - folder.size() - 1, 'c');
  // One character more in the same existing folder, so the refusal comes from the length and not
  // from a missing folder.
  const std::string too_long = fits + "c";
  ASSERT_EQ(fits.size(), 511u);
  EXPECT_EQ(launcher_model_new_memcard(b.m, 1, too_long.c_str()), -1);
  EXPECT_FALSE(psx_test::file_exists(too_long));
  EXPECT_STREQ(b.m->settings.memcard_path[1], kept.c_str());
  EXPECT_EQ(launcher_model_new_memcard(b.m, 1, fits.c_str()), 1);
  EXPECT_STREQ(b.m->settings.memcard_path[1], fits.c_str());
  EXPECT_EQ(psx_test::read_file(fits).size(), size_t(MEMCARD_SIZE));
}

TEST(LauncherCards, ToggleMemcard) {
  Bench b;
  b.settings.memcard_enabled[0] = 1;
  b.init();
  launcher_model_toggle_memcard(b.m, 0);
  EXPECT_EQ(b.m->settings.memcard_enabled[0], 0);
  launcher_model_toggle_memcard(b.m, 0);
  EXPECT_EQ(b.m->settings.memcard_enabled[0], 1);
  // Slot 5 does not exist; the call only has to return.
  launcher_model_toggle_memcard(b.m, 5);
}

TEST(LauncherCards, Multitap) {
  Bench b;
  b.cfg.player_count = 8;
  b.init();
  EXPECT_EQ(launcher_model_multitap_available(b.m), 1);
  EXPECT_EQ(launcher_model_visible_player_count(b.m), 2);
  launcher_model_toggle_multitap(b.m);
  EXPECT_EQ(launcher_model_multitap_enabled(b.m), 1);
  EXPECT_EQ(launcher_model_visible_player_count(b.m), 8);
  b.m->config_player = 5;
  launcher_model_toggle_multitap(b.m);
  EXPECT_EQ(launcher_model_multitap_enabled(b.m), 0);
  // Player 5 is outside the two ports still shown, so the selection is pulled back to 1.
  EXPECT_EQ(b.m->config_player, 1);
  EXPECT_EQ(launcher_model_visible_player_count(b.m), 2);

  Bench four;
  four.cfg.player_count = 4;
  four.settings.multitap = 1;
  four.init();
  EXPECT_EQ(launcher_model_visible_player_count(four.m), 4);
  four.m->config_player = 3;
  launcher_model_toggle_multitap(four.m);
  launcher_model_toggle_multitap(four.m);
  // Switching off changed 3 to 1, and switching on again does not bring the 3 back.
  EXPECT_EQ(four.m->config_player, 1);

  Bench two;
  two.init();
  EXPECT_EQ(launcher_model_multitap_available(two.m), 0);
  launcher_model_toggle_multitap(two.m);
  EXPECT_EQ(two.m->settings.multitap, 0);
  EXPECT_EQ(launcher_model_visible_player_count(two.m), 2);
  EXPECT_EQ(launcher_model_visible_player_count(nullptr), 1);

  // Another family shows every port, with no multitap.
  Bench n64;
  n64.cfg.console_name = "NINTENDO 64";
  n64.cfg.bios_choice_offered = 0;
  n64.cfg.player_count = 4;
  n64.init();
  EXPECT_EQ(launcher_model_multitap_available(n64.m), 0);
  EXPECT_EQ(launcher_model_visible_player_count(n64.m), 4);
}

TEST(LauncherCards, MultitapAnalog) {
  struct Case {
    int players, per_port, default_mode;
    int available;
  };
  // With four players, default mode 1 is enough; mode 2 is refused unless pad modes are offered
  // per player. Two players are refused even with per-player modes.
  for (const Case& c : {Case{4, 0, 1, 1}, Case{4, 0, 2, 0}, Case{4, 1, 2, 1}, Case{2, 1, 1, 0}}) {
    Bench b;
    b.cfg.player_count = c.players;
    b.cfg.pad_modes_offered = 1;
    b.cfg.per_player_pad_modes = c.per_port;
    b.cfg.default_pad_mode = c.default_mode;
    b.init();
    EXPECT_EQ(launcher_model_multitap_analog_available(b.m), c.available);
    launcher_model_toggle_multitap_analog(b.m);
    EXPECT_EQ(launcher_model_multitap_analog_enabled(b.m), c.available);
  }
}

TEST(LauncherCards, StylusAudioAndSkip) {
  Bench b;
  // The stored choice is -1 for off and 1 for on, so toggling must come back to -1 and not to 0.
  b.settings.virtual_stylus = -1;
  b.init();
  EXPECT_EQ(launcher_model_virtual_stylus_available(b.m), 0);
  launcher_model_toggle_virtual_stylus(b.m);
  EXPECT_EQ(b.m->settings.virtual_stylus, -1);
  b.m->virtual_stylus_offered = true;
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(b.m), 0);
  launcher_model_toggle_virtual_stylus(b.m);
  EXPECT_EQ(b.m->settings.virtual_stylus, 1);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(b.m), 1);
  launcher_model_toggle_virtual_stylus(b.m);
  EXPECT_EQ(b.m->settings.virtual_stylus, -1);

  EXPECT_STREQ(launcher_model_audio_device_label(b.m), "(system default)");
  launcher_model_set_audio_device(b.m, std::string(200, 'a').c_str());
  // A name that is too long is cut to 127 characters, not refused as an overlong card path is.
  EXPECT_EQ(std::string(launcher_model_audio_device_label(b.m)), std::string(127, 'a'));
  launcher_model_set_audio_device(b.m, nullptr);
  EXPECT_STREQ(launcher_model_audio_device_label(b.m), "(system default)");

  launcher_model_request_skip_toggle(b.m);
  // Asking to switch on only opens the question. The setting stays 0 until the confirm call, and
  // cancelling closes the question without touching it.
  EXPECT_TRUE(b.m->skip_confirm_open);
  EXPECT_EQ(b.m->settings.skip_launcher, 0);
  launcher_model_skip_cancel(b.m);
  EXPECT_FALSE(b.m->skip_confirm_open);
  launcher_model_request_skip_toggle(b.m);
  launcher_model_skip_confirm(b.m);
  EXPECT_EQ(b.m->settings.skip_launcher, 1);
  EXPECT_FALSE(b.m->skip_confirm_open);
  launcher_model_request_skip_toggle(b.m);  // switching off needs no confirmation
  EXPECT_EQ(b.m->settings.skip_launcher, 0);
  EXPECT_FALSE(b.m->skip_confirm_open);
}

}  // namespace
