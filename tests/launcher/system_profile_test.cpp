/*
 * Pins how a config is matched to a system profile and what the profiles hold. The console name is
 * compared first, ignoring ASCII case; if it is missing or unknown, the choices the config offers
 * decide between the PlayStation and SNES profiles. The remaining tests read the profile records
 * directly, because other code relies on their counts, name order and null fields.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/system_profile.h"

namespace {

// Two empty strings are equal, but a null on either side, or on both, is not. Trailing spaces
// count. The last two pairs differ by 0x20, just as "A" and "a" do, so folding by flipping that
// bit without checking for a letter would wrongly match them.
TEST(SystemProfile, StreqCiFoldsOnlyAsciiLetters) {
  EXPECT_EQ(lps_streq_ci("PlayStation", "PLAYSTATION"), 1);
  EXPECT_EQ(lps_streq_ci("", ""), 1);
  EXPECT_EQ(lps_streq_ci("psx", "psx "), 0);
  EXPECT_EQ(lps_streq_ci("a", nullptr), 0);
  EXPECT_EQ(lps_streq_ci(nullptr, nullptr), 0);
  EXPECT_EQ(lps_streq_ci("\xC3\xA9", "\xC3\x89"), 0);  // é / É: not folded
  EXPECT_EQ(lps_streq_ci("[", "{"), 0);                // only A-Z move
}

TEST(SystemProfile, ElevenNamesSelectTheirProfiles) {
  // Thirteen names reach eleven profiles, because Genesis and NES each answer to two. The whole
  // name has to match: "Nintendo" gives nes although "Nintendo 64" begins with it.
  struct Case {
    const char* name;
    const char* id;
  } cases[] = {{"PLAYSTATION", "psx"},
               {"super nintendo", "snes"},
               {"Nintendo 64", "n64"},
               {"SEGA GENESIS", "genesis"},
               {"genesis", "genesis"},
               {"GAME BOY ADVANCE", "gba"},
               {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
               {"Nintendo", "nes"},
               {"GAME BOY COLOR", "gbc"},
               {"GAME BOY", "gb"},
               {"NINTENDO DS", "nds"},
               {"master system", "smsgg"},
               {"VIRTUAL BOY", "vb"}};
  for (const Case& c : cases) {
    BrenmarkLauncherCConfig cfg{};
    cfg.console_name = c.name;
    cfg.bios_choice_offered = 1;  // a match wins over the fallback
    const LauncherSystemProfile* p = launcher_profile_select(&cfg);
    // Stops the test here on a null, before p->id is read through it.
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_STREQ(p->id, c.id) << c.name;
  }
  // Valid indexes run from 0 to 10, and one step past either end gives null.
  EXPECT_EQ(launcher_profile_count(), 11);
  EXPECT_EQ(launcher_profile_at(11), nullptr);
  EXPECT_EQ(launcher_profile_at(-1), nullptr);
}

TEST(SystemProfile, UnknownNamesFallBackByOfferedChoices) {
  EXPECT_EQ(launcher_profile_select(nullptr), &kSystemProfileSnes);
  BrenmarkLauncherCConfig cfg{};
  EXPECT_EQ(launcher_profile_select(&cfg), &kSystemProfileSnes);
  cfg.console_name = "ATARI";
  EXPECT_EQ(launcher_profile_select(&cfg), &kSystemProfileSnes);
  // Pointers to members let one loop set the five flags in turn. Each gets a fresh config, which
  // shows that a single flag is enough to choose PlayStation, with or without an unknown name.
  int BrenmarkLauncherCConfig::*flags[] = {
      &BrenmarkLauncherCConfig::pad_modes_offered, &BrenmarkLauncherCConfig::window_size_offered,
      &BrenmarkLauncherCConfig::renderer_offered, &BrenmarkLauncherCConfig::bios_choice_offered,
      &BrenmarkLauncherCConfig::supersampling_offered};
  for (auto flag : flags) {
    BrenmarkLauncherCConfig one{};
    one.*flag = 1;
    EXPECT_EQ(launcher_profile_select(&one), &kSystemProfilePsx);
    one.console_name = "Unknown";
    EXPECT_EQ(launcher_profile_select(&one), &kSystemProfilePsx);
  }
  // cfg still carries the unknown name from above, so the extra flag is the only thing that could
  // change the result.
  cfg.antialiasing_offered = 1;  // not one of the five
  EXPECT_EQ(launcher_profile_select(&cfg), &kSystemProfileSnes);
}

TEST(SystemProfile, PlayStationProfile) {
  const LauncherSystemProfile& p = kSystemProfilePsx;
  const char* names[] = {"Up",           "Down",          "Left",         "Right",        "Triangle",
                         "Circle",       "Cross",         "Square",       "L1",           "L2",
                         "R1",           "R2",            "L3",           "R3",           "Start",
                         "Select",       "L-Stick Up",    "L-Stick Down", "L-Stick Left", "L-Stick Right",
                         "R-Stick Up",   "R-Stick Down",  "R-Stick Left", "R-Stick Right"};
  // Checked with ASSERT because the loop below indexes the names up to 23. The count equals the 24
  // ints a port has in the binding tables.
  ASSERT_EQ(p.button_count, 24);
  for (int i = 0; i < 24; ++i) EXPECT_STREQ(p.button_names[i], names[i]) << i;
  EXPECT_EQ(p.max_players, 8);
  EXPECT_EQ(p.pad_modes, nullptr);
  EXPECT_EQ(p.pad_mode_count, 0);
  EXPECT_EQ(p.disc_media, 1);
  EXPECT_EQ(p.ws_cells, 0);
  EXPECT_EQ(p.key_slots, 2);
  EXPECT_EQ(p.save_kind, 2);
  EXPECT_EQ(p.card_count, 2);
  EXPECT_EQ(p.hotkey_mask, 0x8391);
  EXPECT_STREQ(p.media_noun, "Disc");
  EXPECT_STREQ(p.brand_image, "brand_psx.tga");
  EXPECT_EQ(p.wordmark_image, nullptr);
  std::string panels;
  // The list ends with a null pointer. Joining it into one string checks the panels, their order
  // and their number together.
  for (const char* const* n = p.panels_settings; *n; ++n) panels += std::string(*n) + ",";
  EXPECT_EQ(panels, "video,audio,input,system,hotkeys,");
}

TEST(SystemProfile, OtherFamilies) {
  const LauncherSystemProfile& g = kSystemProfileGenesis;
  // Checked with ASSERT because both entries are indexed below.
  ASSERT_EQ(g.pad_mode_count, 2);
  EXPECT_EQ(g.pad_modes[0].id, 0);
  EXPECT_STREQ(g.pad_modes[0].label, "3-Button");
  EXPECT_EQ(g.pad_modes[0].button_count, 8);
  EXPECT_EQ(g.pad_modes[1].id, 1);
  EXPECT_STREQ(g.pad_modes[1].label, "6-Button");
  EXPECT_EQ(g.pad_modes[1].button_count, 12);
  // Index 11 is the last of the 12 buttons in 6-button mode, beyond the 8 that 3-button mode uses.
  EXPECT_STREQ(g.button_names[11], "Mode");
  EXPECT_EQ(kSystemProfileN64.button_count, 18);
  EXPECT_EQ(kSystemProfileN64.max_players, 4);
  EXPECT_STREQ(kSystemProfileN64.button_names[17], "Stick Right");
  EXPECT_EQ(kSystemProfileGba.button_count, 10);
  EXPECT_EQ(kSystemProfileGba.screen_kind_count, 5);
  EXPECT_STREQ(kSystemProfileGb.screen_kinds[6], "Super Game Boy (No Border)");
  EXPECT_STREQ(kSystemProfileNes.renderer_names[0], "Accelerated");
  EXPECT_EQ(kSystemProfileNes.fixed_sample_rate, 1);
  EXPECT_EQ(kSystemProfileSnes.layout_columns, 3);
  EXPECT_EQ(kSystemProfileSnes.hotkey_mask, 0x7FF);
  // Starts at 1 because PlayStation, whose media noun is "Disc", sits at index 0 and would fail
  // these checks.
  for (int i = 1; i < launcher_profile_count(); ++i) {
    const LauncherSystemProfile* p = launcher_profile_at(i);
    EXPECT_STREQ(p->media_noun, "ROM") << p->id;
    EXPECT_EQ(p->disc_media, 0) << p->id;
    EXPECT_EQ(p->verify_fallback, nullptr) << p->id;
    EXPECT_EQ(p->memcard_hook, nullptr) << p->id;
  }
}

}  // namespace
