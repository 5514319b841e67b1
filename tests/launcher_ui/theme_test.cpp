// Theme choice by console id and the theme records.
#include <gtest/gtest.h>

#include "launcher/ui/launcher_theme.h"

namespace {

// One row of the choice table: a console id and the two values expected from the theme picked for
// it.
struct Expect {
  const char* id;
  float accent_r;  // colour 7's red tells the themes apart
  int scanlines;
};

// Case is ignored and the longest known prefix wins: "gba" and "gbc" have their own themes, while
// "gbz" falls back to that of "gb". An id that only shares a first letter, such as "p" or "none",
// gets the default.
TEST(LauncherTheme, ChoiceByTheFirstThreeCharacters) {
  const Expect cases[] = {
      {"psx", 0.180f, 0}, {"PSX", 0.180f, 0}, {"Ps", 0.180f, 0},     {"ps2", 0.180f, 0},
      {"gba", 0.463f, 0}, {"gbc", 0.859f, 0}, {"gb", 0.545f, 0},     {"gbz", 0.545f, 0},
      {"GE", 0.090f, 0},  {"genesis", 0.090f, 1}, {"nds", 0.078f, 0}, {"n64", 0.878f, 0},
      {"N64", 0.878f, 0}, {"nes", 0.898f, 1}, {"NES", 0.898f, 1},    {"nx4", 0.604f, 1},
      {"snes", 0.604f, 1}, {"vb", 0.604f, 1}, {"smsgg", 0.604f, 1},  {"", 0.604f, 1},
      {"p", 0.604f, 1},   {"n", 0.604f, 1},   {"none", 0.604f, 1},
  };
  for (const Expect& c : cases) {
    const LauncherTheme* t = launcher_theme_for_console(c.id);
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->accent[0], c.accent_r) << c.id;
    // Setting bit 0x20 turns an ASCII capital into a small letter, so "GE" and "genesis" both
    // match. The first two tests stop at an empty id before its second byte is read.
    if (c.id[0] && c.id[1] && (c.id[0] | 0x20) == 'g' && (c.id[1] | 0x20) == 'e') continue;  // Genesis checked below
    EXPECT_EQ(t->scanlines, c.scanlines) << c.id;
  }
  // Addresses are compared, so a null id must give the default record itself.
  EXPECT_EQ(launcher_theme_for_console(nullptr), launcher_theme_default());
  EXPECT_EQ(launcher_theme_for_console("GE")->scanlines, 1);
}

TEST(LauncherTheme, SharedValuesAndRelations) {
  const char* ids[] = {"psx", "gba", "gbc", "gb", "ge", "nds", "n64", "nes", "x"};
  for (const char* id : ids) {
    const LauncherTheme& t = *launcher_theme_for_console(id);
    EXPECT_FLOAT_EQ(t.space_xs, 4.0f);
    EXPECT_FLOAT_EQ(t.space_lg, 24.0f);
    EXPECT_FLOAT_EQ(t.radius_lg, 14.0f);
    EXPECT_FLOAT_EQ(t.font_px, 18.0f);
    EXPECT_FLOAT_EQ(t.spare_metric_b, 13.0f);
    EXPECT_FLOAT_EQ(t.focus_width, 2.5f);
    EXPECT_FLOAT_EQ(t.ok[1], 0.890f);
    EXPECT_FLOAT_EQ(t.scanline[3], 0.180f);
    // Colours 0 to 12 are opaque in each of these themes.
    for (int n = 0; n <= 12; ++n) EXPECT_FLOAT_EQ(launcher_theme_colour(t, n)[3], 1.0f) << id << " " << n;
    // This also compares addresses: the lookup returns the theme's own array, not a copy.
    EXPECT_EQ(launcher_theme_colour(t, 15), t.focus);
  }
  const LauncherTheme& gb = *launcher_theme_for_console("gb");
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(gb.on_accent[i], gb.bg[i]);
  const LauncherTheme& psx = *launcher_theme_for_console("psx");
  EXPECT_FLOAT_EQ(psx.bg[0], 0.039f);
  EXPECT_FLOAT_EQ(psx.bg_mid[2], 0.122f);
  EXPECT_FLOAT_EQ(psx.text_muted[2], 0.639f);
  EXPECT_FLOAT_EQ(launcher_theme_for_console("gbc")->accent_alt[0], 0.604f);
}

}  // namespace
