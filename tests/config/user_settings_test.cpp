// settings.toml: the reader's row rules, the writer's exact text and the
// round trip between them.
#include "config/user_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

namespace {

// The folder lasts until the function returns, after the settings have been loaded. EXPECT is used
// because gtest's ASSERT macros need a function returning void.
UserSettings load_text(const std::string& toml) {
  psx_test::TempDir dir;
  const std::string path = dir.file("settings.toml");
  EXPECT_TRUE(psx_test::write_file(path, toml));
  return load_user_settings(path);
}

// One row of the reader's table: a small file and the checks on the record it produces. A failed
// check is reported under the row's name.
struct ReadCase {
  const char* name;
  const char* toml;
  std::function<void(const UserSettings&)> check;
};

TEST(UserSettingsReader, RowRules) {
  // Two outcomes recur in these rows. A refused value leaves its has_ flag false, as if the key
  // were absent; an adjusted value sets the flag and stores the nearest or fallback value. Which
  // one applies depends on the key, not on how wrong the value is.
  const std::vector<ReadCase> cases = {
      {"strength as an integer is the wrong type", "[video]\nscanline_strength = 1\n",
       [](const UserSettings& s) { EXPECT_FALSE(s.has_scanline_strength); }},
      {"strength 1.0", "[video]\nscanline_strength = 1.0\n",
       [](const UserSettings& s) {
         EXPECT_TRUE(s.has_scanline_strength);
         EXPECT_EQ(s.scanline_strength, 1.0);
       }},
      {"strength clamped high", "[video]\nscanline_strength = 2.5\n",
       [](const UserSettings& s) { EXPECT_EQ(s.scanline_strength, 1.0); }},
      {"strength clamped low", "[video]\nscanline_strength = -0.3\n",
       [](const UserSettings& s) { EXPECT_EQ(s.scanline_strength, 0.0); }},
      {"strength nan counts as 0", "[video]\nscanline_strength = nan\n",
       [](const UserSettings& s) {
         // Comparisons with NaN are false, so a plain pair of clamp comparisons could let it
         // through. The flag is still set, with 0.0 as the value.
         EXPECT_TRUE(s.has_scanline_strength);
         EXPECT_EQ(s.scanline_strength, 0.0);
       }},
      {"fullscreen true", "[video]\nfullscreen = true\n",
       [](const UserSettings& s) {
         // The boolean form is accepted as well: true stands for mode 1.
         EXPECT_TRUE(s.has_fullscreen);
         EXPECT_EQ(s.fullscreen, 1);
       }},
      {"fullscreen 2", "[video]\nfullscreen = 2\n", [](const UserSettings& s) { EXPECT_EQ(s.fullscreen, 2); }},
      {"fullscreen 7", "[video]\nfullscreen = 7\n",
       [](const UserSettings& s) {
         // An unknown mode number falls back to 0 and still counts as set, unlike the unknown
         // frequency below, which is dropped.
         EXPECT_TRUE(s.has_fullscreen);
         EXPECT_EQ(s.fullscreen, 0);
       }},
      {"fullscreen -1", "[video]\nfullscreen = -1\n",
       [](const UserSettings& s) {
         EXPECT_TRUE(s.has_fullscreen);
         EXPECT_EQ(s.fullscreen, 0);
       }},
      {"fullscreen 2^32+1 is not 1", "[video]\nfullscreen = 4294967297\n",
       [](const UserSettings& s) {
         // 4294967297 cut to 32 bits would be 1, a valid mode. The range test therefore has to
         // come before any narrowing.
         EXPECT_TRUE(s.has_fullscreen);
         EXPECT_EQ(s.fullscreen, 0);
       }},
      {"fullscreen string", "[video]\nfullscreen = \"yes\"\n",
       [](const UserSettings& s) { EXPECT_FALSE(s.has_fullscreen); }},
      {"depth 75 125 / interval 6", "[video]\nrewind_depth = 75\nrewind_interval = 6\n",
       [](const UserSettings& s) {
         // Both values lie exactly halfway between two steps, 50 and 100, then 4 and 8. A tie goes
         // to the lower one.
         EXPECT_EQ(s.rewind_depth, 50);
         EXPECT_EQ(s.rewind_interval, 4);
       }},
      {"depth 125 / interval 10", "[video]\nrewind_depth = 125\nrewind_interval = 10\n",
       [](const UserSettings& s) {
         // Two more ties: 125 between 100 and 150, and 10 between 8 and 12.
         EXPECT_EQ(s.rewind_depth, 100);
         EXPECT_EQ(s.rewind_interval, 8);
       }},
      {"depth 1000 / interval 14", "[video]\nrewind_depth = 1000\nrewind_interval = 14\n",
       [](const UserSettings& s) {
         // 1000 stops at the deepest step, 200. 14 is one away from 15 and two from 12, so it goes
         // up. The rows for 22 and 23 split the wide gap from 15 to 30 in the same way: 22 is 7
         // above 15, and 23 is 7 below 30.
         EXPECT_EQ(s.rewind_depth, 200);
         EXPECT_EQ(s.rewind_interval, 15);
       }},
      {"interval 30, the launcher's longest", "[video]\nrewind_interval = 30\n",
       [](const UserSettings& s) { EXPECT_EQ(s.rewind_interval, 30); }},
      {"interval 22", "[video]\nrewind_interval = 22\n",
       [](const UserSettings& s) { EXPECT_EQ(s.rewind_interval, 15); }},
      {"interval 23", "[video]\nrewind_interval = 23\n",
       [](const UserSettings& s) { EXPECT_EQ(s.rewind_interval, 30); }},
      {"interval 1000", "[video]\nrewind_interval = 1000\n",
       [](const UserSettings& s) { EXPECT_EQ(s.rewind_interval, 30); }},
      {"depth -5", "[video]\nrewind_depth = -5\n",
       [](const UserSettings& s) {
         // A negative depth is pulled up to the smallest step and still counts as set.
         EXPECT_TRUE(s.has_rewind_depth);
         EXPECT_EQ(s.rewind_depth, 50);
       }},
      {"depth beyond 32 bits clamps", "[video]\nrewind_depth = 4294967346\nrewind_interval = -4294967295\n",
       [](const UserSettings& s) {
         // 4294967346 is 2^32 + 50, so narrowing first would give a plausible 50 where the clamp
         // gives 200. The large negative interval ends at the lowest step, 1.
         EXPECT_EQ(s.rewind_depth, 200);
         EXPECT_EQ(s.rewind_interval, 1);
       }},
      {"interpolation fps 60", "[video]\nframe_interpolation_fps = 60\n",
       [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
      {"interpolation fps 120", "[video]\nframe_interpolation_fps = 120\n",
       [](const UserSettings& s) { EXPECT_EQ(s.frame_interpolation_fps, 120); }},
      {"interpolation fps 0", "[video]\nframe_interpolation_fps = 0\n",
       [](const UserSettings& s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
      {"interpolation fps 2^32+120", "[video]\nframe_interpolation_fps = 4294967416\n",
       [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
      {"frequency 22050", "[audio]\nfrequency = 22050\n",
       [](const UserSettings& s) { EXPECT_FALSE(s.has_frequency); }},
      {"frequency 48000", "[audio]\nfrequency = 48000\n",
       [](const UserSettings& s) { EXPECT_EQ(s.frequency, 48000); }},
      {"frequency 2^32+44100", "[audio]\nfrequency = 4295011396\n",
       [](const UserSettings& s) { EXPECT_FALSE(s.has_frequency); }},
      {"selected 0", "[disc]\nselected = 0\n",
       [](const UserSettings& s) {
         // Disc numbers start at 1, so 0 is raised to 1 and not dropped. At the other end, a
         // number beyond 32 bits stops at INT32_MAX.
         EXPECT_TRUE(s.has_disc_selected);
         EXPECT_EQ(s.disc_selected, 1);
       }},
      {"selected beyond 32 bits clamps", "[disc]\nselected = 4294967298\n",
       [](const UserSettings& s) { EXPECT_EQ(s.disc_selected, INT32_MAX); }},
      {"renderer spelled OpenGL", "[video]\nrenderer = \"OpenGL\"\n",
       [](const UserSettings& s) { EXPECT_FALSE(s.has_renderer); }},
      {"renderer vulkan", "[video]\nrenderer = \"vulkan\"\n",
       [](const UserSettings& s) { EXPECT_EQ(s.renderer, 2); }},
      {"vsync names", "[video]\nvsync = \"adaptive\"\n", [](const UserSettings& s) { EXPECT_EQ(s.vsync, -1); }},
      {"p1_mode DIGITAL, p3_mode other", "[controller]\np1_mode = \"DIGITAL\"\np3_mode = \"fast\"\n",
       [](const UserSettings& s) {
         // Mode names match in any case, while the renderer name above does not. An unknown name
         // such as the one for player 3 becomes analog, value 1, and still sets the flag. Player
         // numbers in keys are one higher than the array index.
         EXPECT_EQ(s.pad_mode[0], 2);
         EXPECT_TRUE(s.has_pad_mode[2]);
         EXPECT_EQ(s.pad_mode[2], 1);
       }},
      {"mode text wins over the boolean", "[controller]\np2_analog = false\np2_mode = \"analog\"\n",
       [](const UserSettings& s) { EXPECT_EQ(s.pad_mode[1], 1); }},
      {"boolean form alone", "[controller]\np4_analog = false\n",
       [](const UserSettings& s) {
         // With no mode text, a false p4_analog becomes digital, value 2, in the same field that
         // the text form uses.
         EXPECT_TRUE(s.has_pad_mode[3]);
         EXPECT_EQ(s.pad_mode[3], 2);
       }},
      {"deadzone fills the players without their own", "[controller]\ndeadzone = 5000\np1_deadzone = 3000\n",
       [](const UserSettings& s) {
         // A player's own key beats the shared one. The shared value is copied to the other four
         // players and sets their flags too, so they look as if each had a key.
         EXPECT_EQ(s.pad_deadzone[0], 3000);
         for (int p = 0; p < 5; ++p) EXPECT_TRUE(s.has_pad_deadzone[p]);
         for (int p = 1; p < 5; ++p) EXPECT_EQ(s.pad_deadzone[p], 5000);
         EXPECT_EQ(s.deadzone, 5000);
       }},
      {"deadzone out of range", "[controller]\ndeadzone = 32768\np2_deadzone = -1\n",
       [](const UserSettings& s) {
         // The largest accepted dead zone is 32767. Values outside the range are refused, not
         // clamped, and a refused shared value fills nobody in.
         EXPECT_FALSE(s.has_deadzone);
         EXPECT_FALSE(s.has_pad_deadzone[1]);
       }},
      {"empty player name", "[netplay]\nplayer_name = \"\"\nlobby_url = \"x\"\n",
       [](const UserSettings& s) {
         // An empty player name counts as not set, but the rest of its table is still read.
         EXPECT_FALSE(s.has_player_name);
         EXPECT_TRUE(s.has_lobby_url);
       }},
      {"hotkey range", "[hotkeys]\nrewind_pad = -1\nsave_state_menu_pad = 2098151\nfast_forward_pad = 2098152\n",
       [](const UserSettings& s) {
         // 2098151 is the last accepted code and 2098152 the first refused one. Each key is judged
         // alone, so its neighbours in the table do not suffer.
         EXPECT_FALSE(s.has_rewind_pad);
         EXPECT_EQ(s.save_state_menu_pad, 2098151);
         EXPECT_FALSE(s.has_fast_forward_pad);
       }},
      {"window width range", "[video]\nwindow_width = 0\nsupersampling = 5\n",
       [](const UserSettings& s) {
         // Both are refused outright, where the rewind settings would have been moved to the
         // nearest step.
         EXPECT_FALSE(s.has_window_width);
         EXPECT_FALSE(s.has_supersampling);
       }},
      {"aspect text", "[video]\naspect_ratio = \"16:9\"\n",
       [](const UserSettings& s) {
         // The text is split at the colon into the two numbers of the ratio.
         EXPECT_EQ(s.aspect_num, 16);
         EXPECT_EQ(s.aspect_den, 9);
       }},
      {"tessaly", "[tessaly_timing]\nmode = \"easy\"\nextra_early = 61\nextra_late = 60\n",
       [](const UserSettings& s) {
         // 60 is the inclusive upper limit, so 61 is dropped while the valid keys around it stay.
         EXPECT_EQ(s.tessaly_mode, "easy");
         EXPECT_FALSE(s.has_tessaly_extra_early);
         EXPECT_EQ(s.tessaly_extra_late, 60);
       }},
      {"a table name holding a number is skipped", "video = 5\n[audio]\nspu_hq = true\n",
       [](const UserSettings& s) {
         // This is valid TOML of the wrong shape, so it is not a parse failure and the tables
         // after it are still read.
         EXPECT_FALSE(s.parse_failed);
         EXPECT_TRUE(s.has_spu_hq);
       }},
      {"a table name holding an array of tables", "[[video]]\nrenderer = \"opengl\"\n",
       [](const UserSettings& s) {
         // The renderer inside the array of tables is not picked up, and the file does not count
         // as broken.
         EXPECT_FALSE(s.parse_failed);
         EXPECT_FALSE(s.has_renderer);
       }},
      {"paths and memcards", "[bios]\npath = \"\"\n[memcard]\ndir = \"cards\"\nenable2 = false\n",
       [](const UserSettings& s) {
         // An empty path counts as not set, whereas a false switch does. The flag is what tells an
         // explicit false from a missing key.
         EXPECT_FALSE(s.has_bios_path);
         EXPECT_EQ(s.memcard_dir, fs::path("cards"));
         EXPECT_TRUE(s.has_memcard_enable2);
         EXPECT_FALSE(s.memcard_enable2);
       }},
  };
  for (const ReadCase& c : cases) {
    // Names the row in failures raised inside the lambda, which would otherwise show just a source
    // position.
    SCOPED_TRACE(c.name);
    const UserSettings s = load_text(c.toml);
    // No row in the table is a syntax error, so a refused value must not be reported as a broken
    // file.
    EXPECT_FALSE(s.parse_failed);
    c.check(s);
  }
}

// Flags of the record, as the writer's text shows them.
std::string flagged(const UserSettings& s) { return user_settings_text(s); }

TEST(UserSettingsReader, FileProblems) {
  // The text of a record with nothing flagged. Comparing texts checks all the flagged, writable
  // settings at once, without a field-by-field comparison.
  const std::string defaults = flagged(UserSettings());
  psx_test::TempDir dir;
  // Missing file and empty path: defaults, not a failure.
  UserSettings s = load_user_settings(dir.file("none.toml"));
  // A first start has no settings file yet, so its absence must not look like damage.
  EXPECT_FALSE(s.parse_failed);
  EXPECT_FALSE(load_user_settings("").parse_failed);
  // Empty file: defaults, nothing flagged.
  s = load_text("");
  EXPECT_FALSE(s.parse_failed);
  EXPECT_EQ(flagged(s), defaults);
  // A syntax error anywhere discards every table.
  s = load_text("[video]\nrenderer = \"software\"\n[audio]\nspu_hq = tru\n");
  // The error stands in the second table, after a valid renderer. That renderer must not survive,
  // or half a file would take effect.
  EXPECT_TRUE(s.parse_failed);
  EXPECT_EQ(flagged(s), defaults);
  s = load_text("[video]\nsupersampling = 2\nsupersampling = 3\n");
  // Defining a key twice is an error in TOML itself; the second value does not win.
  EXPECT_TRUE(s.parse_failed);
  // A folder or a FIFO at the path cannot be read (and the FIFO must not block).
  const std::string folder = dir.file("folder.toml");
  fs::create_directory(folder);
  EXPECT_TRUE(load_user_settings(folder).parse_failed);
  const std::string fifo = dir.file("fifo.toml");
  // ASSERT, because without the FIFO the next call would load a missing file, which is no failure,
  // and the test would blame the reader.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(load_user_settings(fifo).parse_failed);
  // The reader's reason comes back with the failure.
  const std::string latin1 = dir.file("latin1.toml");
  // 0xE9 opens a three-byte UTF-8 sequence, but a full stop follows in place of a continuation
  // byte.
  ASSERT_TRUE(psx_test::write_file(latin1, "[bios]\npath = \"/x/bios\xE9.bin\"\n"));
  std::string error;
  EXPECT_TRUE(load_user_settings(latin1, &error).parse_failed);
  EXPECT_EQ(error, "TOML text is not valid UTF-8");
  // The same string is passed again and must hold the new reason alone, with nothing left of the
  // previous one.
  EXPECT_TRUE(load_user_settings(folder, &error).parse_failed);
  EXPECT_EQ(error, folder + ": not a regular file");
}

TEST(UserSettingsReader, NormalizeLauncherDevice) {
  // Blanks and tabs are trimmed from both ends and the rest is put in lower case.
  EXPECT_EQ(normalize_launcher_device("  Keyboard\t"), "keyboard");
  EXPECT_EQ(normalize_launcher_device("   "), "");
  // All kinds of ASCII white space are trimmed at the ends, but the blank between the words stays.
  EXPECT_EQ(normalize_launcher_device("\r\nXbox Pad\v\f"), "xbox pad");
  EXPECT_EQ(normalize_launcher_device("NONE"), "none");
}

// The fixed opening of the written file, blank line included. The writer tests compare byte for
// byte, so a change in its wording has to be made here too.
const char* const kHeader =
    "# psxbrenmark user settings - written by the launcher. Safe to hand-edit.\n"
    "# Overrides the bundled game.toml; the command line overrides this file.\n\n";

TEST(UserSettingsWriter, ConstructorRecordWritesSixLines) {
  // Two comment lines, a blank, [video], a blank and [audio]. These two headings appear even with
  // nothing beneath them; the other tables appear when they have something to write.
  EXPECT_EQ(user_settings_text(UserSettings()), std::string(kHeader) + "[video]\n\n[audio]\n");
}

TEST(UserSettingsWriter, ExampleRecord) {
  UserSettings s;
  s.has_renderer = true;
  s.renderer = 1;
  s.has_supersampling = true;
  s.supersampling = 2;
  s.has_scanline_strength = true;
  // Must be written as 1.0 and not 1, because the reader takes an integer here for the wrong type
  // and drops it.
  s.scanline_strength = 1.0;
  s.has_vsync = true;
  s.vsync = -1;
  s.has_aspect_ratio = true;
  s.aspect_num = 16;
  s.aspect_den = 9;
  s.has_frequency = true;
  s.frequency = 48000;
  s.has_pad_device[0] = true;
  s.pad_device[0] = "keyboard";
  s.has_pad_mode[0] = true;
  s.pad_mode[0] = 2;
  // Player 1's dead zone brings out two lines, its own and the shared deadzone line at the end,
  // although has_deadzone is not set.
  s.has_pad_deadzone[0] = true;
  s.pad_deadzone[0] = 3277;
  s.has_multitap = true;
  // The flag decides whether a line is written, so a false value still gets one.
  s.multitap = false;
  s.has_turbo_loads = true;  // never written
  s.turbo_loads = true;
  // Key order and the padding before the equals signs belong to the format; neither follows the
  // order of the assignments above.
  EXPECT_EQ(user_settings_text(s), std::string(kHeader) +
                                       "[video]\n"
                                       "renderer          = \"opengl\"\n"
                                       "supersampling     = 2\n"
                                       "scanline_strength = 1.0\n"
                                       "vsync             = \"adaptive\"\n"
                                       "aspect_ratio      = \"16:9\"\n"
                                       "\n"
                                       "[audio]\n"
                                       "frequency = 48000\n"
                                       "\n"
                                       "[controller]\n"
                                       "p1_device = \"keyboard\"\n"
                                       "p1_mode   = \"digital\"\n"
                                       "p1_deadzone = 3277\n"
                                       "multitap  = false\n"
                                       "deadzone  = 3277\n");
}

TEST(UserSettingsWriter, EveryTableAndFallbackName) {
  UserSettings s;
  // Numbers outside a setting's range must still give a name the reader knows. Renderer 7 becomes
  // software, texture filter 5 bilinear, FMV filter 9 bicubic, CRT filter 9 raw and vsync 2 on.
  s.has_renderer = true;
  s.renderer = 7;
  s.has_texture_filtering = true;
  s.texture_filtering = 5;
  s.has_fmv_filter = true;
  s.fmv_filter = 9;
  s.has_crt_filter = true;
  s.crt_filter = 9;
  s.has_vsync = true;
  s.vsync = 2;
  s.has_fullscreen = true;
  s.fullscreen = 2;
  // Flagged without a value, so the line shows what the constructor left: false here, 50 for the
  // rewind depth and 0 for the toggle button.
  s.has_geometry_correction = true;
  s.has_frame_interpolation_fps = true;
  s.frame_interpolation_fps = 120;
  s.has_rewind_depth = true;
  s.has_fast_forward_toggle_pad = true;
  s.has_skip_launcher = true;
  s.skip_launcher = true;
  s.has_player_name = true;  // empty: no [netplay]
  s.has_bios_path = true;    // empty path still written
  s.has_disc_selected = true;
  s.disc_selected = 2;
  s.has_memcard_card2 = true;
  s.memcard_card2 = "cards/b.mcd";
  // Mode 0 has no name of its own and is written as analog. Player 5 has no dead zone flag and
  // player 1 neither, so the table ends without a deadzone line.
  s.has_pad_mode[4] = true;
  s.pad_mode[4] = 0;
  s.has_language = true;
  s.language = "fr";
  s.has_tessaly_extra_late = true;
  s.tessaly_extra_late = 9;
  // The expected text also fixes the order of the tables and the single blank line between them.
  EXPECT_EQ(user_settings_text(s), std::string(kHeader) +
                                       "[video]\n"
                                       "renderer          = \"software\"\n"
                                       "texture_filtering = \"bilinear\"\n"
                                       "fmv_filter        = \"bicubic\"\n"
                                       "geometry_correction   = false\n"
                                       "crt_filter        = \"raw\"\n"
                                       "fullscreen        = 2\n"
                                       "vsync             = \"on\"\n"
                                       "frame_interpolation_fps = 120\n"
                                       "rewind_depth      = 50\n"
                                       "\n[audio]\n"
                                       "\n[hotkeys]\nfast_forward_toggle_pad = 0\n"
                                       "\n[launcher]\nskip_launcher = true\n"
                                       "\n[bios]\npath = \"\"\n"
                                       "\n[disc]\nselected = 2\n"
                                       "\n[memcard]\ncard2   = \"cards/b.mcd\"\n"
                                       "\n[controller]\np5_mode   = \"analog\"\n"
                                       "\n[localization]\nlanguage = \"fr\"\n"
                                       "\n[tessaly_timing]\nextra_late = 9\n");
}

TEST(UserSettingsWriter, FloatForms) {
  // Numbers are written with up to six significant digits: 0.1234567 becomes 0.123457. Whole
  // values gain a .0 so that they stay floats. 5e-05 needs none, since an exponent already makes
  // it a float in TOML.
  const std::vector<std::pair<double, const char*>> cases = {
      {0.5, "0.5"}, {0.1234567, "0.123457"}, {0.0, "0.0"}, {1.0, "1.0"}, {0.35, "0.35"},
      {1.0 / 3, "0.333333"}, {5e-05, "5e-05"}};
  for (const auto& [value, text] : cases) {
    UserSettings s;
    s.has_scanline_strength = true;
    s.scanline_strength = value;
    const std::string out = user_settings_text(s);
    // The newline in the search text makes the number end there; without it, 0.5 would also match
    // 0.51.
    EXPECT_NE(out.find(std::string("scanline_strength = ") + text + "\n"), std::string::npos) << out;
  }
}

TEST(UserSettingsWriter, DeadzoneLineAndItsReadBack) {
  psx_test::TempDir dir;
  UserSettings s;
  // The two dead zones disagree on purpose: 3000 for player 1 against 5000 for the shared value.
  s.has_pad_deadzone[0] = true;
  s.pad_deadzone[0] = 3000;
  s.has_deadzone = true;
  s.deadzone = 5000;
  const std::string path = dir.file("settings.toml");
  ASSERT_TRUE(save_user_settings(path, s));
  const std::string text = psx_test::read_file(path);
  // Player 1's value is written on both lines and the shared 5000 is lost.
  EXPECT_NE(text.find("p1_deadzone = 3000\ndeadzone  = 3000\n"), std::string::npos) << text;
  const UserSettings r = load_user_settings(path);
  EXPECT_TRUE(r.has_deadzone);
  // Reading the file back spreads the shared 3000 to players 2 to 5, who had no value when the
  // record was saved. A save and a load can therefore add flags.
  for (int p = 0; p < 5; ++p) {
    EXPECT_TRUE(r.has_pad_deadzone[p]);
    EXPECT_EQ(r.pad_deadzone[p], 3000);
  }
}

TEST(UserSettingsWriter, CreatesTheFolder) {
  psx_test::TempDir dir;
  // Neither a nor a/b exists yet, so saving has to create both levels.
  const std::string path = dir.file("a/b/settings.toml");
  ASSERT_TRUE(save_user_settings(path, UserSettings()));
  // The file holds the same bytes as the text function returns, so the writer tests on text hold
  // for saved files too.
  EXPECT_EQ(psx_test::read_file(path), user_settings_text(UserSettings()));
}

// The writer never writes a file its reader refuses: a text or path that is
// not UTF-8 is left out and named; every other setting is written and loads.
TEST(UserSettingsWriter, TextThatIsNotUtf8IsLeftOutAndNamed) {
  psx_test::TempDir dir;
  const std::string path = dir.file("settings.toml");
  // 0xE9 would need continuation bytes and 0xFF cannot occur in UTF-8, so each text built from
  // this one is invalid. The player name further down ends in the middle of a two-byte sequence.
  const std::string bad = "/games/caf\xE9\xFF";
  UserSettings s;
  s.has_renderer = true, s.renderer = 0;
  s.has_bios_path = true, s.bios_path = bad + "/bios.bin";
  s.has_disc_path = true, s.disc_path = "/games/disc.cue";
  s.has_memcard_card1 = true, s.memcard_card1 = bad + "/card1.mcd";
  s.has_memcard_card2 = true, s.memcard_card2 = "/cards/card2.mcd";
  s.has_player_name = true, s.player_name = "Ann\xC3";
  s.has_pad_device[0] = true, s.pad_device[0] = "keyboard";
  std::vector<std::string> left_out;
  // Saving reports success although three settings were dropped. A caller that wants to tell the
  // user must look at the list.
  ASSERT_TRUE(save_user_settings(path, s, &left_out));
  // The names come in the order of the written file, [netplay] before [bios] before [memcard], not
  // in the order of the assignments above.
  EXPECT_EQ(left_out, (std::vector<std::string>{"[netplay] player_name", "[bios] path", "[memcard] card1"}));
  std::string error;
  const UserSettings back = load_user_settings(path, &error);
  ASSERT_FALSE(back.parse_failed) << error;
  EXPECT_EQ(back.renderer, 0);
  // A setting that was left out comes back as not set, not as an empty or repaired text. The valid
  // card2 in the same table as the bad card1 is unaffected.
  EXPECT_FALSE(back.has_bios_path);
  EXPECT_FALSE(back.has_memcard_card1);
  EXPECT_FALSE(back.has_player_name);
  EXPECT_EQ(back.disc_path, "/games/disc.cue");
  EXPECT_EQ(back.memcard_card2, "/cards/card2.mcd");
  EXPECT_EQ(back.pad_device[0], "keyboard");
}

// A record whose flagged values the reader all accepts, with texts full of
// characters that need escaping. Dead zones follow the reader's fill rule so
// that no flag appears on the way back.
UserSettings random_record(std::mt19937& rng) {
  auto coin = [&] { return (rng() & 1) != 0; };
  // Both ends are included. The standard fixes the numbers of mt19937 but not those of this
  // distribution, so the same seed can give other records with another standard library.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto text = [&] {
    // Quotes, a backslash, control characters and characters that mean something in TOML. The two
    // multi-byte characters are whole pieces, so joining pieces in any order gives valid UTF-8.
    static const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "\n", "\t", "\x01", "\x1f",
                                                    "\x7f", "\xc3\xa9", "\xe2\x82\xac", "'", "#", "=", "/"};
    // The leading letter keeps the text from being empty; an empty name or path would come back as
    // not set and break the comparison.
    std::string t = "x";
    for (int n = pick(0, 12); n > 0; --n) t += pieces[static_cast<size_t>(pick(0, int(pieces.size()) - 1))];
    return t;
  };
  UserSettings s;
  // The comma operator fixes the order of the two draws. The value is drawn even when the flag is
  // off, so the writer must ignore values without a flag.
  s.has_renderer = coin(), s.renderer = pick(0, 2);
  s.has_supersampling = coin(), s.supersampling = pick(1, 4);
  s.has_window_width = coin(), s.window_width = pick(640, 3840);
  s.has_antialiasing = coin(), s.antialiasing = coin();
  s.has_texture_filtering = coin(), s.texture_filtering = pick(0, 1);
  s.has_fmv_filter = coin(), s.fmv_filter = pick(0, 3);
  s.has_geometry_correction = coin(), s.geometry_correction = coin();
  s.has_perspective_texturing = coin(), s.perspective_texturing = coin();
  s.has_crt_filter = coin(), s.crt_filter = pick(0, 3);
  s.has_scanlines = coin(), s.scanlines = coin();
  // A step of one millionth has at most six significant digits, which the writer keeps in full:
  // 123457 gives 0.123457.
  s.has_scanline_strength = coin(), s.scanline_strength = pick(0, 1000000) / 1e6;
  s.has_auto_skip_fmv = coin(), s.auto_skip_fmv = coin();
  s.has_fast_boot = coin(), s.fast_boot = coin();
  s.has_bios_hle = coin(), s.bios_hle = coin();
  s.has_fullscreen = coin(), s.fullscreen = pick(0, 2);
  s.has_low_latency_input = coin(), s.low_latency_input = coin();
  s.has_vsync = coin(), s.vsync = pick(-1, 1);
  s.has_frame_interpolation = coin(), s.frame_interpolation = coin();
  // Either 0 or a value from 90 up, because the reader drops rates such as 60 and the flag would
  // be lost.
  s.has_frame_interpolation_fps = coin(), s.frame_interpolation_fps = coin() ? 0 : pick(90, 500);
  s.has_skip_launcher = coin(), s.skip_launcher = coin();
  s.has_player_name = coin(), s.player_name = text();
  s.has_lobby_url = coin(), s.lobby_url = text();
  static const int kAspects[][2] = {{4, 3}, {16, 9}, {21, 9}, {16, 10}};
  const int a = pick(0, 3);
  // One index picks both numbers, so they form a ratio from the table and not a mixture of two.
  s.has_aspect_ratio = coin(), s.aspect_num = kAspects[a][0], s.aspect_den = kAspects[a][1];
  s.has_adaptive_view = coin(), s.adaptive_view = coin();
  s.has_rewind = coin(), s.rewind = coin();
  // Gives 50, 100, 150 or 200, the steps the reader snaps to. Anything between them would come
  // back changed.
  s.has_rewind_depth = coin(), s.rewind_depth = 50 * pick(1, 4);
  static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
  // The intervals are drawn from the reader's own steps for the same reason.
  s.has_rewind_interval = coin(), s.rewind_interval = kIntervals[pick(0, 5)];
  // Goes up to the last code the reader accepts, with both ends possible.
  s.has_rewind_pad = coin(), s.rewind_pad = pick(0, 2098151);
  s.has_save_state_menu_pad = coin(), s.save_state_menu_pad = pick(0, 2098151);
  s.has_fast_forward_pad = coin(), s.fast_forward_pad = pick(0, 2098151);
  s.has_fast_forward_toggle_pad = coin(), s.fast_forward_toggle_pad = pick(0, 2098151);
  s.has_spu_hq = coin(), s.spu_hq = coin();
  static const int kRates[] = {32000, 32040, 44100, 48000};
  s.has_frequency = coin(), s.frequency = kRates[pick(0, 3)];
  s.has_bios_path = coin(), s.bios_path = text();
  s.has_disc_path = coin(), s.disc_path = text();
  // Starts at 1, because the reader turns 0 into 1.
  s.has_disc_selected = coin(), s.disc_selected = pick(1, 9);
  s.has_memcard_dir = coin(), s.memcard_dir = text();
  s.has_memcard_card1 = coin(), s.memcard_card1 = text();
  s.has_memcard_card2 = coin(), s.memcard_card2 = text();
  s.has_memcard_enable1 = coin(), s.memcard_enable1 = coin();
  s.has_memcard_enable2 = coin(), s.memcard_enable2 = coin();
  for (int p = 0; p < 5; ++p) {
    s.has_pad_device[p] = coin(), s.pad_device[p] = text();
    // Leaves out 0, which is written as analog and would come back as 1.
    s.has_pad_mode[p] = coin(), s.pad_mode[p] = pick(1, 2);
    s.has_pad_deadzone[p] = coin(), s.pad_deadzone[p] = pick(0, 32767);
  }
  // The writer adds a shared line when player 1 has a dead zone, and the reader copies it to
  // players without their own. Doing the same here makes the record equal to what comes back: with
  // 3000 for player 1 and no flag for player 2, player 2 gets 3000 as well.
  if (s.has_pad_deadzone[0]) {
    s.has_deadzone = true;
    s.deadzone = s.pad_deadzone[0];
    for (int p = 1; p < 5; ++p)
      if (!s.has_pad_deadzone[p]) s.has_pad_deadzone[p] = true, s.pad_deadzone[p] = s.deadzone;
  }
  s.has_multitap = coin(), s.multitap = coin();
  s.has_multitap_analog = coin(), s.multitap_analog = coin();
  s.has_language = coin(), s.language = text();
  static const char* const kModes[] = {"off", "easy", "stock", "medium", "custom", "permissive"};
  s.has_tessaly_mode = coin(), s.tessaly_mode = kModes[pick(0, 5)];
  // Both extras stay within the reader's inclusive limit of 60.
  s.has_tessaly_extra_early = coin(), s.tessaly_extra_early = pick(0, 60);
  s.has_tessaly_extra_late = coin(), s.tessaly_extra_late = pick(0, 60);
  return s;
}

TEST(UserSettingsRoundTrip, RandomRecordsComeBackAsWritten) {
  psx_test::TempDir dir;
  const std::string path = dir.file("settings.toml");
  // A fixed seed repeats the same records on each run with the same library, so a failing record
  // number can be reproduced.
  std::mt19937 rng(20);
  for (int i = 0; i < 100; ++i) {
    const UserSettings s = random_record(rng);
    // Each round saves over the previous file, so a longer old text must not leave remains behind
    // a shorter new one.
    ASSERT_TRUE(save_user_settings(path, s));
    const UserSettings r = load_user_settings(path);
    ASSERT_FALSE(r.parse_failed) << psx_test::read_file(path);
    // The second text is made from the loaded record, so a value lost, changed or newly flagged on
    // the way shows up as a difference.
    ASSERT_EQ(user_settings_text(r), user_settings_text(s)) << "record " << i;
    // Strings and paths themselves, not only their written form.
    ASSERT_EQ(r.player_name, s.has_player_name ? s.player_name : std::string());
    // An unflagged device is compared with a fresh record's value and not with an empty string, as
    // the constructor may set one. The drawn but unwritten value must not come back.
    ASSERT_EQ(r.pad_device[3], s.has_pad_device[3] ? s.pad_device[3] : UserSettings().pad_device[3]);
    ASSERT_EQ(r.disc_path, s.has_disc_path ? s.disc_path : fs::path());
  }
}

}  // namespace
