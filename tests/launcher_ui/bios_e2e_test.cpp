// The BIOS the launcher shows, end to end at 1100 x 880 and 670 x 536: the
// test flavour of the executable (its registry has no OpenBIOS) in a fresh
// install folder on the demo disc, and the launcher_e2e host (whose check
// takes the empty path as OpenBIOS), driven by LNG_SCRIPT on an X server of
// their own. What the window said is read back through the driver's text
// probe, what it drew from its shots, and what PLAY did from the run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/ui/launcher_theme.h"
#include "support/launcher_script.h"
#include "support/own_display.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

using launcher_test::kRunEnd;

const char* const kClosed = "psxbrenmark: launcher closed; exiting.\n";
const char* const kNotReady = "BIOS not ready to Play\n";

struct Box {
  int x0, y0, x1, y1;
};

// Where one window size puts the controls these tests press. The test
// flavour draws with the built-in font; launcher_e2e has the font beside
// it, and a settings view of its own.
struct Layout {
  const char* size;
  const char* play;
  std::vector<std::string> to_system;  // from the top of the settings view to the SYSTEM panel
  const char* use_openbios;            // the SYSTEM panel's button
  Box reason;                          // where the SYSTEM panel states why PLAY refuses
  // "BIOS not ready to Play" for a file no build can use, and for a retail
  // image.
  const char *browse, *settings, *cancel;
  const char *retail_generate, *retail_browse, *retail_cancel;
  const char* browser_use;  // the built-in browser's "Use selected file"
  // launcher_e2e's settings view and dialog.
  std::vector<std::string> host_to_system;
  const char* host_use_openbios;
  const char* host_dialog_use_openbios;
};

const Layout kLayouts[] = {
    {"size:1100x880", "click:970,818", {}, "click:702,432", {630, 457, 1040, 495},
     "click:401,546", "click:531,546", "click:647,546",
     "click:418,569", "click:600,569", "click:730,569", "click:303,725",
     {}, "click:690,480", "click:507,542"},
    {"size:670x536", "click:540,474", {"wheel:335,300,-5", "wait:2", "wheel:335,300,-5", "wait:3"},
     "click:175,236", {100, 258, 600, 297},
     "click:186,374", "click:316,374", "click:432,374",
     "click:203,397", "click:385,397", "click:515,397", "click:129,473",
     {"wheel:335,300,-5", "wait:2", "wheel:335,300,-2", "wait:3"}, "click:163,315", "click:292,370"},
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string demo_file(const char* name) { return std::string(PSX_DEMO_DIR) + "/disc/" + name; }

// The test flavour copied into <tmp>/install, run from <tmp>/work on the
// demo's game.toml (whose disc is the demo's).
class Install {
 public:
  Install() {
    fs::create_directories(dir_.file("install"));
    fs::create_directories(dir_.file("work"));
    fs::create_directories(dir_.file("bin"));
    fs::copy_file(PSX_VPADS_EXE, dir_.file("install/psxbrenmark"));
  }
  launcher_test::ScriptRun run(const std::string& bios, const std::vector<std::string>& commands) const {
    psx_test::OwnDisplay display;
    EXPECT_FALSE(display.name().empty()) << "Xvfb did not start";
    launcher_test::ScriptRunOptions o;
    o.cwd = dir_.file("work");
    // Mesa's software driver keeps allocations no suppression can name.
    // No desktop picker on PATH: Browse opens the built-in browser.
    o.env = {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}, {"PATH", dir_.file("bin")},
             {"HOME", dir_.file("work")}};
    o.unset = launcher_test::kProductRoadUnset;
    o.timeout_ms = 240000;
    std::vector<std::string> args = {"--launcher", "--game", demo_file("game.toml")};
    if (!bios.empty()) args.insert(args.end(), {"--bios", bios});
    return launcher_test::run_launcher_script(dir_.file("install/psxbrenmark"), args,
                                              launcher_test::join_script(commands), o);
  }
  std::string file(const std::string& rel) const { return dir_.file(rel); }

 private:
  psx_test::TempDir dir_;
};

// launcher_e2e with the BIOS choice offered, on a fixture disc.
launcher_test::ScriptRun run_host(const psx_test::TempDir& dir, const std::string& bios,
                                  const std::vector<std::string>& commands) {
  psx_test::OwnDisplay display;
  EXPECT_FALSE(display.name().empty()) << "Xvfb did not start";
  launcher_test::ScriptRunOptions o;
  o.cwd = dir.path();
  o.env = {{"DISPLAY", display.name()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  o.unset = launcher_test::kProductRoadUnset;
  return launcher_test::run_launcher_script(
      PSX_LAUNCHER_E2E, {"--disc", dir.file("game.cue"), "--bios", bios, "--bios-offered"},
      launcher_test::join_script(commands), o);
}

std::string value_of(const std::string& out, const std::string& key) {
  const size_t at = out.find(key + "=");
  if (at == std::string::npos) return "(missing)";
  const size_t end = out.find('\n', at);
  return out.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// Pixels of the warning colour's hue in the box (the glyphs' edges blend it
// with the panel).
int warn_pixels(const launcher_test::Shot& s, const Box& b) {
  const LauncherTheme& t = *launcher_theme_for_console("psx");
  const int wr = static_cast<int>(t.warn[0] * 255.0f), wb = static_cast<int>(t.warn[2] * 255.0f);
  int n = 0;
  for (int y = b.y0; y < b.y1 && y < s.height; ++y) {
    for (int x = b.x0; x < b.x1 && x < s.width; ++x) {
      const unsigned char* px = s.pixel(x, y);
      n += px[0] > wr * 3 / 4 && px[2] < wb + 40 && px[0] > px[2] + 80;
    }
  }
  return n;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The text a dialog shows under its title.
std::string under_title(const std::string& text, const char* title) {
  const size_t at = text.find(title);
  if (at == std::string::npos) return "";
  const std::string rest = text.substr(at + std::strlen(title));
  return rest.substr(0, rest.find('\n'));
}

// The SYSTEM panel of the test flavour, which has no OpenBIOS, for no BIOS,
// a good one and a 1000-byte one: the line names what PLAY would boot (no
// OpenBIOS stands in for an empty choice), the reason PLAY refuses stands
// under it in the warning colour, and "Use OpenBIOS" is disabled with a
// hover text saying why; PLAY then does what the panel said.
TEST(BiosE2e, SystemPanelAgreesWithPlayInABuildWithoutOpenBios) {
  const struct Case {
    const char* name;
    bool has_bios;
    const char* line;    // after "BIOS ", "" for the path
    const char* reason;  // under the line, "" for none
    const char* play;    // what PLAY does: "plays", "asks", "nothing"
  } cases[] = {
      {"no BIOS", false, "No BIOS selected", "PlayStation BIOS required (SCPH1001.BIN).", "nothing"},
      {"good", true, "", "", "plays"},
      {"1000 bytes", true, "", "BIOS must be exactly 512 KiB (got 1000). Use SCPH1001.BIN.", "asks"},
  };
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(l.size) + " " + c.name);
      Install in;
      std::string bios;
      if (c.has_bios) {
        const bool good = std::string(c.name) == "good";
        bios = in.file(good ? "good.bin" : "small.bin");
        ASSERT_TRUE(psx_test::write_file(
            bios, good ? psx_test::read_file(psx_test::guest_rom("discboot")) : std::string(1000, 'b')));
      }
      const std::string shot = in.file("system.png");
      const std::vector<std::string> script =
          std::vector<std::string>{l.size, "wait:3", "view:settings", "wait:6"} + l.to_system +
          std::vector<std::string>{"texts", "wait:1", "shot:" + shot, l.use_openbios, "wait:3", "texts", "wait:1",
                                   l.play, "wait:5", "texts", "wait:1"};
      const launcher_test::ScriptRun r = in.run(bios, script);
      ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::vector<std::string> texts = launcher_test::probed_texts(r);
      ASSERT_GE(texts.size(), 2u) << r.err;
      const std::string line = std::string("BIOS ") + (*c.line ? c.line : bios.c_str()) + " [ Browse ]";
      EXPECT_TRUE(has(texts[0], line + "\n[ Use OpenBIOS ]\n" + c.reason)) << texts[0];
      EXPECT_FALSE(has(texts[0], "OpenBIOS [")) << texts[0];
      if (!*c.reason) {
        EXPECT_FALSE(has(texts[0], "BIOS must")) << texts[0];
      }
      // The pointer then rests on the button: disabled, it kept the choice
      // and says why.
      EXPECT_TRUE(has(texts[1], line + "\n[ Use OpenBIOS ]\nThis build has no OpenBIOS: browse for a BIOS file."))
          << texts[1];

      const launcher_test::Shot s = launcher_test::decode_shot(shot);
      ASSERT_GT(s.width, 0);
      if (*c.reason) {
        EXPECT_GT(warn_pixels(s, l.reason), 100);
      } else {
        EXPECT_EQ(warn_pixels(s, l.reason), 0);
      }

      const std::string play = c.play;
      EXPECT_EQ(has(r.out, kRunEnd), play == "plays") << r.out;
      EXPECT_EQ(has(r.out, kClosed), play != "plays") << r.out;
      if (play != "plays") {
        ASSERT_EQ(texts.size(), 3u) << r.err;
        EXPECT_EQ(has(texts[2], kNotReady), play == "asks") << texts[2];
        if (play == "asks") {
          EXPECT_EQ(under_title(texts[2], kNotReady), c.reason) << texts[2];
        }
      }
    }
  }
}

// Where the build has an OpenBIOS (launcher_e2e's check), a BIOS file that
// cannot be used shows its reason under the line, and "Use OpenBIOS"
// changes the line to OpenBIOS, which PLAY then starts with.
TEST(BiosE2e, UseOpenBiosChangesTheLineWhereThereIsOne) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.size);
    psx_test::TempDir dir;
    psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
    const std::string missing = dir.file("missing.bin");
    const std::vector<std::string> script =
        std::vector<std::string>{l.size, "wait:3", "view:settings", "wait:6"} + l.host_to_system +
        std::vector<std::string>{"texts", "wait:1", l.host_use_openbios, "wait:3", "texts", "wait:1", l.play,
                                 "wait:3"};
    const launcher_test::ScriptRun r = run_host(dir, missing, script);
    ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> texts = launcher_test::probed_texts(r);
    ASSERT_EQ(texts.size(), 2u) << r.err;
    EXPECT_TRUE(has(texts[0], "BIOS " + missing + " [ Browse ]\n[ Use OpenBIOS ]\nBIOS file not found.")) << texts[0];
    EXPECT_TRUE(has(texts[1], "BIOS OpenBIOS [ Browse ]\n[ Use OpenBIOS ]\n")) << texts[1];
    EXPECT_FALSE(has(texts[1], "BIOS file not found.")) << texts[1];
    EXPECT_EQ(value_of(r.out, "result"), "0");
    EXPECT_EQ(value_of(r.out, "bios_path"), "");
  }
}

// "BIOS not ready to Play" in the test flavour, for a missing file, a
// 1000-byte one, a folder and a retail image it was not compiled with: each
// opens with its own first line (the check's reason, or the retail text),
// offers no OpenBIOS, and every way out shown works: Escape and Cancel
// close it, Settings shows the settings view, "Generate & rebuild" stays
// disabled without a setup host, and Browse opens the built-in browser
// whose pick PLAY then boots.
TEST(BiosE2e, NotReadyToPlaySaysWhyAndEachWayOutWorks) {
  const std::string unusable_row = "[ Browse\xE2\x80\xA6 ] [ Settings ] [ Cancel ]";
  const struct Case {
    const char* name;
    const char* first;  // the line under the title
  } cases[] = {
      {"missing.bin", "BIOS file not found."},
      {"small.bin", "BIOS must be exactly 512 KiB (got 1000). Use SCPH1001.BIN."},
      {"folder.bin", "BIOS path is a folder, not a file."},
      {"retail.bin", "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same"},
  };
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(l.size) + " " + c.name);
      Install in;
      const std::string bios = in.file(c.name), good = in.file("good.bin");
      const std::string name = c.name;
      const bool retail = name == "retail.bin";
      if (name == "small.bin") {
        ASSERT_TRUE(psx_test::write_file(bios, std::string(1000, 'b')));
      } else if (name == "folder.bin") {
        fs::create_directories(bios);
      } else if (retail) {
        ASSERT_TRUE(psx_test::write_file(bios, std::string(524288, 'r')));
      }
      ASSERT_TRUE(psx_test::write_file(good, psx_test::read_file(psx_test::guest_rom("discboot"))));
      const std::string shot = in.file("dialog.png");
      std::vector<std::string> script = {l.size, "wait:3", l.play, "wait:3", "texts", "wait:1", "shot:" + shot,
                                         "key:escape", "wait:3", "texts", "wait:1",
                                         l.play, "wait:3", retail ? l.retail_cancel : l.cancel, "wait:3", "texts",
                                         "wait:1", l.play, "wait:3"};
      if (retail) {
        script = script + std::vector<std::string>{l.retail_generate, "wait:3", "texts", "wait:1", l.retail_cancel,
                                                   "wait:3", l.play, "wait:3", l.retail_browse};
      } else {
        script = script + std::vector<std::string>{l.settings, "wait:3", "texts", "wait:1", l.play, "wait:3",
                                                   l.browse};
      }
      script = script + std::vector<std::string>{"wait:3", "texts", "wait:1"} + launcher_test::typed(good) +
               std::vector<std::string>{"wait:1", l.browser_use, "wait:3", l.play, "wait:5"};
      const launcher_test::ScriptRun r = in.run(bios, script);
      ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::vector<std::string> texts = launcher_test::probed_texts(r);
      ASSERT_EQ(texts.size(), 5u) << r.err;

      // Its own first line, and only the ways out that work here.
      EXPECT_EQ(under_title(texts[0], kNotReady).substr(0, std::strlen(c.first)), c.first) << texts[0];
      EXPECT_TRUE(has(texts[0], retail ? "[ Generate & rebuild\xE2\x80\xA6 ] [ Browse\xE2\x80\xA6 ] [ Cancel ]"
                                       : unusable_row))
          << texts[0];
      EXPECT_FALSE(has(texts[0], "OpenBIOS")) << texts[0];
      // The reason heads the dialog in the warning colour; the retail text
      // is plain.
      const launcher_test::Shot s = launcher_test::decode_shot(shot);
      ASSERT_GT(s.width, 0);
      const Box first = s.width == 1100 ? Box{330, 345, 780, 390} : Box{115, 173, 565, 218};
      if (retail) {
        EXPECT_EQ(warn_pixels(s, first), 0);
      } else {
        EXPECT_GT(warn_pixels(s, first), 100);
      }

      EXPECT_FALSE(has(texts[1], kNotReady)) << "Escape\n" << texts[1];
      EXPECT_FALSE(has(texts[2], kNotReady)) << "Cancel\n" << texts[2];
      if (retail) {
        EXPECT_TRUE(has(texts[3], kNotReady)) << "Generate & rebuild\n" << texts[3];
        EXPECT_TRUE(has(texts[3], "Generate is unavailable (project/SDK not found).")) << texts[3];
      } else {
        EXPECT_FALSE(has(texts[3], kNotReady)) << "Settings\n" << texts[3];
        EXPECT_TRUE(has(texts[3], "[ < Back ]")) << "Settings\n" << texts[3];
      }
      EXPECT_FALSE(has(texts[4], kNotReady)) << "Browse\n" << texts[4];
      EXPECT_TRUE(has(texts[4], "Select BIOS file\nBuilt-in browser")) << "Browse\n" << texts[4];
      EXPECT_TRUE(has(r.out, kRunEnd)) << r.out;
      EXPECT_FALSE(has(r.out, kClosed)) << r.out;
    }
  }
}

// Where the build has an OpenBIOS (launcher_e2e's check), the dialog for a
// file that cannot be used offers it too, and taking it plays.
TEST(BiosE2e, NotReadyToPlayOffersOpenBiosWhereThereIsOne) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.size);
    psx_test::TempDir dir;
    psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
    const launcher_test::ScriptRun r =
        run_host(dir, dir.file("missing.bin"),
                 {l.size, "wait:3", l.play, "wait:3", "texts", "wait:1", l.host_dialog_use_openbios, "wait:3",
                  l.play, "wait:3"});
    ASSERT_TRUE(launcher_test::script_ran_cleanly(r)) << r.err;
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<std::string> texts = launcher_test::probed_texts(r);
    ASSERT_EQ(texts.size(), 1u) << r.err;
    EXPECT_EQ(under_title(texts[0], kNotReady), "BIOS file not found.") << texts[0];
    EXPECT_TRUE(has(texts[0], "[ Browse\xE2\x80\xA6 ] [ Use OpenBIOS ] [ Settings ] [ Cancel ]")) << texts[0];
    EXPECT_EQ(value_of(r.out, "result"), "0");
    EXPECT_EQ(value_of(r.out, "bios_path"), "");
  }
}

}  // namespace
