// The front end's side of the launcher: the settings exchange (fill, the
// remembered and adopted BIOS, write-back with its files), the checks the
// launcher calls back, the dump converter job, the configuration record and
// the readiness check. The executable's folder is a temporary install.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/launcher_callbacks.h"
#include "frontend/launcher_handoff.h"
#include "frontend/launcher_settings.h"
#include "frontend/netplay_hooks.h"
#include "frontend/prepare_disc.h"
#include "frontend/runtime_paths.h"
#include "launcher/launcher_notices.h"
#include "platform/paths.h"
#include "runtime/core/bios_registry.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using PSXBrenmarkV4::HostStartValues;
using PSXBrenmarkV4::LauncherExchange;

// The path module_file hands out. The platform layer takes the reader as a plain function, which
// cannot capture the fixture, so Install::SetUp passes the path through this variable and sets it
// before it registers the reader.
std::string s_module_file;
std::string module_file() { return s_module_file; }

std::string demo_cue() { return std::string(PSX_DEMO_DIR) + "/disc/demo.cue"; }
std::string rom_bytes(const char* name) { return psx_test::read_file(psx_test::guest_rom(name)); }

// A temporary install: the executable's folder is <tmp>/install/bin.
class Install : public ::testing::Test {
 protected:
  // Builds bin one level below install, so that searches which climb from the executable have
  // parent folders to find things in. The root is made canonical first because the tests compare
  // whole path strings, and a temporary folder reached through a link would give a different
  // spelling.
  void SetUp() override {
    root_ = fs::canonical(dir_.path());
    exe_dir_ = root_ / "install/bin";
    fs::create_directories(exe_dir_);
    s_module_file = (exe_dir_ / "psxbrenmark").string();
    platform::set_module_file_reader_for_tests(module_file);
    argv0_ = s_module_file;
    g_lnch_argv0 = argv0_;
    // The exchange borrows all three pointers. They lead to members declared before x_, so they
    // outlive it, but argv0_ must not be reassigned after this, since x_.argv0 points into its
    // buffer.
    x_.opts = &opts_;
    x_.kept = &kept_;
    x_.argv0 = argv0_.c_str();
    x_.bios_selectable = true;
    // With no card path set, the fill builds the default from this folder: slot 1 becomes
    // card1.mcd beside the executable.
    kept_.memcard_dir = exe_dir_.string();
  }
  // Both the reader and the notice queue are process-wide. A notice left by one test, as
  // InitialDisc does, would otherwise be the first one the next test reads.
  void TearDown() override {
    platform::set_module_file_reader_for_tests(nullptr);
    launcher_notices_clear();
  }

  std::string exe_file(const std::string& name) const { return (exe_dir_ / name).string(); }
  // Creates the missing parent folders too. The ASSERT sits in a void helper, so a failed write
  // ends this helper and marks the test failed, but the calling test goes on.
  void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(psx_test::write_file(p.string(), bytes));
  }

  psx_test::TempDir dir_;
  fs::path root_, exe_dir_;
  std::string argv0_;
  HostLaunchOptions opts_;
  HostStartValues kept_;
  LauncherExchange x_;
  // Zeroed, because Readiness fills in the BIOS path alone and hands the record on without a fill
  // before it.
  BrenmarkLauncherCSettings rec_{};
};

using LauncherSettings = Install;

// Each table row sets the globals and runs the fill again on the same record, so a field the fill
// left alone would still show the row before. Renderer 0 counts as a choice when renderer_set says
// so, and shows as 1 otherwise; 2 needs Vulkan on offer and falls back to 1 without it.
TEST_F(LauncherSettings, ValuesGoInByTheTableRules) {
  struct Case {
    int renderer;
    bool renderer_set, vulkan;
    int shown;
  } renderers[] = {{0, false, false, 1}, {0, true, false, 0}, {2, false, false, 1}, {2, false, true, 2},
                   {-1, false, true, 1}, {1, false, false, 1}};
  for (const Case& c : renderers) {
    g_video_renderer = c.renderer;
    kept_.renderer_set = c.renderer_set;
    kept_.offer_vulkan = c.vulkan;
    PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
    EXPECT_EQ(rec_.renderer_index, c.shown) << c.renderer << " set " << c.renderer_set << " vulkan " << c.vulkan;
  }
  // Only the sign matters: 0 shows as 1, any negative as 3, any positive as 2. So -7 and -1 look
  // the same in the launcher, and write-back turns choice 3 into plain -1.
  struct Vsync {
    int in, shown;
  } vsyncs[] = {{0, 1}, {-1, 3}, {-7, 3}, {1, 2}, {5, 2}};
  for (const Vsync& v : vsyncs) {
    g_video_vsync = v.in;
    PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
    EXPECT_EQ(rec_.vsync_mode, v.shown) << v.in;
  }
  g_video_vsync = 1;
  // 7:3 is 21:9 divided by three, so it finds the 21:9 entry although neither number matches it.
  g_video_aspect_num = 7, g_video_aspect_den = 3;
  // Two hotkey values on either side of a limit: 50 is replaced by 1272 in the record, while 1001
  // goes through unchanged.
  g_hotkey_pad_rewind = 50;
  g_hotkey_pad_fast_forward = 1001;
  g_video_fmv_filter = 9;
  // 960 is three times 320, which gives window scale 3 below.
  g_video_win_w = 960;
  // 8000 * 100 / 32767 is 24.4, shown as 24 percent; 32767 is the full range and shows as 100.
  kept_.effective_pad_deadzone[0] = 8000;
  kept_.effective_pad_deadzone[1] = 32767;
  kept_.pad_device[0] = "Gamepad";
  kept_.pad_device[1] = "gamepad";
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  EXPECT_EQ(rec_.output_kind, 2);
  EXPECT_EQ(rec_.reserved_1, 1);
  EXPECT_EQ(rec_.aspect_index, 2);  // 21:9 by ratio
  EXPECT_EQ(rec_.widescreen, 0);
  EXPECT_EQ(rec_.hotkey_pad[0], 1272);
  EXPECT_EQ(rec_.hotkey_pad[2], 1001);
  EXPECT_EQ(rec_.fmv_filter, 1);
  EXPECT_EQ(rec_.window_scale, 3);
  EXPECT_EQ(rec_.deadzone_pct[0], 24);
  EXPECT_EQ(rec_.deadzone_pct[1], 100);
  // The exclusion of generic names is case-sensitive.
  EXPECT_EQ(rec_.source_kind[0], 2);
  EXPECT_STREQ(rec_.device_guid[0], "Gamepad");
  EXPECT_EQ(rec_.source_kind[1], 2);
  // The lower-case word is the generic name that write-back stores for a pad without identity, so
  // it must not show up as if it were a device GUID.
  EXPECT_STREQ(rec_.device_guid[1], "");
  EXPECT_EQ(rec_.memcard_enabled[0], 1);
  EXPECT_EQ(std::string(rec_.memcard_path[0]), exe_file("card1.mcd"));
  // These globals outlive the test and TearDown does not touch them, so they are put back by hand.
  // The checks above are EXPECTs, which go on after a failure, so these lines are still reached.
  g_video_aspect_num = 4, g_video_aspect_den = 3;
  g_hotkey_pad_rewind = 1272;
  g_hotkey_pad_fast_forward = 1528;
  g_video_fmv_filter = 0;
}

TEST_F(LauncherSettings, DeadZoneScale) {
  const int table[][2] = {{0, 0}, {32767, 100}, {8000, 24}, {3277, 10}};
  for (const auto& row : table) EXPECT_EQ(PSXBrenmarkV4::launcher_deadzone_percent(row[0]), row[1]) << row[0];
  // 32767 * 24 / 100 is 7864.08, cut to 7864. The way there and back is therefore not exact: 8000
  // shows as 24 percent and returns as 7864, which is the value the PLAY test below expects.
  EXPECT_EQ(PSXBrenmarkV4::launcher_deadzone_units(24), 7864);
  EXPECT_EQ(PSXBrenmarkV4::launcher_deadzone_units(100), 32767);
}

// Runs the whole exchange as PLAY does: fill from the globals and kept_, change the record as the
// launcher would, then write back. The results are checked in four places: the globals, kept_, the
// option record and the files on disk.
TEST_F(LauncherSettings, PlayWritesTheChoicesBackInOrder) {
  kept_.effective_pad_deadzone[0] = 8000;
  kept_.pad_device[0] = "keyboard";
  kept_.pad_device[1] = "03000000de2800000112000011010000";
  kept_.language_options = {{"en", "English"}, {"fr", "Français"}};
  kept_.language = "fr";
  g_video_vsync = 1;
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  EXPECT_EQ(rec_.language_index, 1);
  rec_.vsync_mode = 3;
  rec_.aspect_index = 2;
  rec_.source_kind[0] = 2;  // a pad without identity: "gamepad"
  rec_.source_kind[1] = 2;  // the GUID stays
  // Both slots now ask for a pad and name none. Slot 1 already held a GUID, so it keeps that one;
  // slot 0 held the keyboard and so gets the generic name instead.
  rec_.device_guid[1][0] = '\0';
  rec_.language_index = 5;  // beyond the list: unchanged
  // Neither value is taken as it is: the hotkey 50 ends up as 2040 and the rewind depth 0 as 50
  // after the write-back.
  rec_.hotkey_pad[1] = 50;
  rec_.rewind_depth = 0;
  // The file lies outside install, so disc.cfg must hold its full path. Its content is no cue
  // sheet, which shows that write-back remembers the choice without mounting it.
  put(root_ / "discs/b.cue", "x");
  const std::string chosen = (root_ / "discs/b.cue").string();
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, chosen.c_str());

  EXPECT_EQ(g_video_vsync, -1);
  EXPECT_EQ(g_video_aspect_num, 21);
  EXPECT_EQ(g_video_aspect_den, 9);
  EXPECT_EQ(kept_.pad_device[0], "gamepad");
  EXPECT_EQ(kept_.pad_device[1], "03000000de2800000112000011010000");
  EXPECT_EQ(kept_.language, "fr");
  EXPECT_EQ(kept_.effective_pad_deadzone[0], 7864);
  EXPECT_EQ(g_hotkey_pad_save_state_menu, 2040);
  EXPECT_EQ(g_rewind_depth, 50);
  // No BIOS chosen: the built-in one, remembered as an empty line.
  EXPECT_EQ(opts_.bios_path, "bios/openbios.bin");
  EXPECT_FALSE(opts_.bios_explicit);
  EXPECT_EQ(psx_test::read_file(exe_file("bios.cfg")), "\n");
  EXPECT_EQ(psx_test::read_file(exe_file("disc.cfg")), chosen + "\n");
  EXPECT_EQ(kept_.default_disc_path, chosen);

  const std::string toml = psx_test::read_file(exe_file("settings.toml"));
  EXPECT_NE(toml.find("adaptive"), std::string::npos) << toml;
  EXPECT_NE(toml.find("\"21:9\""), std::string::npos) << toml;
  // These words must be missing from the whole text, since find also matches inside longer keys.
  // As adaptive_view is among them, the hit for "adaptive" above cannot come from that key and
  // must be the vsync value.
  for (const char* never : {"low_latency_input", "adaptive_view", "tessaly", "auto_skip_fmv", "turbo_loads"}) {
    EXPECT_EQ(toml.find(never), std::string::npos) << never << "\n" << toml;
  }
  // Reads the file back through the loader, so the saved form is also proven readable: both the
  // dead zone of the first pad and the common one come back as 7864.
  const PSXBrenmarkV4::UserSettings back = PSXBrenmarkV4::load_user_settings(exe_file("settings.toml"));
  EXPECT_EQ(back.vsync, -1);
  EXPECT_EQ(back.pad_deadzone[0], 7864);
  EXPECT_EQ(back.deadzone, 7864);
  g_video_vsync = 1;
  g_video_aspect_num = 4, g_video_aspect_den = 3;

  // A remembered BIOS that cannot be used (missing, or 1000 bytes) stays
  // named through the fill and a PLAY where this build has no built-in one:
  // bios.cfg keeps it (relative to the install it lies in).
  put(exe_dir_ / "small.bin", std::string(1000, 'b'));
  // Each pass writes the full path into bios.cfg, and PLAY rewrites it as the bare file name
  // because both files belong directly beside the executable. The run's own option keeps the full
  // path.
  for (const std::string& bios : {exe_file("missing.bin"), exe_file("small.bin")}) {
    put(exe_dir_ / "bios.cfg", bios + "\n");
    PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
    EXPECT_EQ(std::string(rec_.bios_path), bios);
    PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
    EXPECT_EQ(psx_test::read_file(exe_file("bios.cfg")), fs::path(bios).filename().string() + "\n");
    EXPECT_EQ(opts_.bios_path, bios);
  }
}

TEST_F(LauncherSettings, VsyncOutsideTheThreeChoicesKeepsItsValue) {
  // Starts from 0 and not from the 1 these tests put back at the end, so a write-back that reset
  // the value to 1 would be noticed.
  g_video_vsync = 0;
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  rec_.vsync_mode = 7;
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  EXPECT_EQ(g_video_vsync, 0);
  EXPECT_EQ(PSXBrenmarkV4::load_user_settings(exe_file("settings.toml")).vsync, 0);
  g_video_vsync = 1;
}

// The default cards and their folder, inside the install, are stored
// relative to it; a card elsewhere keeps its full path.
TEST_F(LauncherSettings, CardsInsideTheInstallAreStoredRelativeToIt) {
  // Slot 1 is left unset so that it takes the default card, while slot 2 gets a path outside the
  // install. Together they show both ways of storing in one file.
  kept_.card_path[1] = "/cards/two.mcd";
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  const std::string toml = psx_test::read_file(exe_file("settings.toml"));
  // The three lines are searched as one string, which also fixes their order and spacing. The
  // folder is stored as "." because the cards lie in the executable's own folder.
  EXPECT_NE(toml.find("dir     = \".\"\ncard1   = \"card1.mcd\"\ncard2   = \"/cards/two.mcd\"\n"), std::string::npos)
      << toml;
  EXPECT_EQ(kept_.card_path[0], exe_file("card1.mcd")) << "the run itself uses the full path";
}

// A BIOS and a disc inside the install are remembered relative to it in
// bios.cfg, disc.cfg and settings.toml; the run itself uses full paths, and
// files elsewhere keep theirs.
TEST_F(LauncherSettings, BiosAndDiscInsideTheInstallAreStoredRelativeToIt) {
  put(exe_dir_ / "bios/SCPH1001.BIN", rom_bytes("canonical"));
  put(exe_dir_ / "discs/game.cue", "x");
  put(root_ / "elsewhere/scph.bin", rom_bytes("canonical"));
  put(root_ / "elsewhere/other.cue", "x");
  // Each row gives the full paths the launcher picks and the text expected in the files: the first
  // pair lies below the executable's folder and is shortened, the second lies elsewhere and stays
  // whole.
  const struct {
    fs::path bios, disc;
    std::string stored_bios, stored_disc;
  } cases[] = {{exe_dir_ / "bios/SCPH1001.BIN", exe_dir_ / "discs/game.cue", "bios/SCPH1001.BIN", "discs/game.cue"},
               {root_ / "elsewhere/scph.bin", root_ / "elsewhere/other.cue", (root_ / "elsewhere/scph.bin").string(),
                (root_ / "elsewhere/other.cue").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_bios);
    PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
    // Must come after the fill, which puts the BIOS remembered in bios.cfg into this field. In the
    // second pass that would be the one chosen in the first.
    std::snprintf(rec_.bios_path, sizeof rec_.bios_path, "%s", c.bios.c_str());
    PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, c.disc.c_str());
    EXPECT_EQ(psx_test::read_file(exe_file("bios.cfg")), c.stored_bios + "\n");
    EXPECT_EQ(psx_test::read_file(exe_file("disc.cfg")), c.stored_disc + "\n");
    const PSXBrenmarkV4::UserSettings back = PSXBrenmarkV4::load_user_settings(exe_file("settings.toml"));
    // The settings loader returns the path as it is stored, still relative. read_cached_path
    // further down resolves it against the executable's folder, which is why that check compares
    // with the full path.
    EXPECT_EQ(back.bios_path.string(), c.stored_bios);
    EXPECT_EQ(back.disc_path.string(), c.stored_disc);
    EXPECT_EQ(opts_.bios_path, c.bios.string());
    EXPECT_EQ(kept_.default_disc_path, c.disc.string());
    // The next start reads the same files back.
    EXPECT_EQ(read_cached_path(argv0_.c_str(), "bios.cfg"), c.bios);
    EXPECT_EQ(read_cached_path(argv0_.c_str(), "disc.cfg"), c.disc);
  }
}

TEST_F(LauncherSettings, PathsAreNeverCutIntoTheRecord) {
  // The path is 605 characters long, too long for its record field. The field is left empty,
  // because a shortened path would name a different file.
  kept_.card_path[0] = "/" + std::string(600, 'c') + ".mcd";
  kept_.card_path[1] = "/cards/two.mcd";
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  EXPECT_STREQ(rec_.memcard_path[0], "");
  EXPECT_STREQ(rec_.memcard_path[1], "/cards/two.mcd");
  // The empty field comes back from the launcher looking like a card that was never named.
  // Write-back must take it as unchanged, or PLAY would lose the player's long path.
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  EXPECT_EQ(kept_.card_path[0], "/" + std::string(600, 'c') + ".mcd") << "the card stays";
}

TEST_F(LauncherSettings, TheChosenBiosWinsAndIsRemembered) {
  put(exe_dir_ / "bios/SCPH1001.BIN", rom_bytes("canonical"));
  // An older choice from settings.toml. After PLAY this optional must be empty, so that it cannot
  // compete with the BIOS just chosen.
  kept_.settings_bios_path = "/elsewhere/other.bin";
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  // The detour through ".." checks that the path is normalised before it is used and stored: both
  // the option and bios.cfg hold it without the detour.
  std::snprintf(rec_.bios_path, sizeof rec_.bios_path, "%s", exe_file("bios/../bios/SCPH1001.BIN").c_str());
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  EXPECT_EQ(opts_.bios_path, exe_file("bios/SCPH1001.BIN"));
  EXPECT_TRUE(opts_.bios_explicit);
  EXPECT_FALSE(kept_.settings_bios_path.has_value());
  EXPECT_EQ(psx_test::read_file(exe_file("bios.cfg")), "bios/SCPH1001.BIN\n");

  // Not selectable in this build: nothing goes in, the built-in one comes out.
  x_.bios_selectable = false;
  // The record still holds the BIOS chosen above and bios.cfg still names it, so the fill has to
  // empty the field itself and not merely skip it.
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  EXPECT_STREQ(rec_.bios_path, "");
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  EXPECT_EQ(opts_.bios_path, "bios/openbios.bin");
  EXPECT_EQ(psx_test::read_file(exe_file("bios.cfg")), "\n");
}

TEST_F(LauncherSettings, RetailBiosIsAdoptedFromTheNearestFolder) {
  const std::string rom = rom_bytes("canonical");
  // Two usable copies, one in the bios folder and one directly beside the executable. The search
  // must stop at the one in the bios folder.
  put(exe_dir_ / "bios/SCPH1001.BIN", rom);
  put(exe_dir_ / "SCPH1001.BIN", rom);
  testing::internal::CaptureStderr();
  // The adoption happens during the fill, before any PLAY, and is written to bios.cfg at once. The
  // next start then finds the path there and has no need to search.
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  const std::string bios = exe_file("bios/SCPH1001.BIN");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxbrenmark: setup adopted retail BIOS " + bios + "\n");
  EXPECT_EQ(std::string(rec_.bios_path), bios);
  EXPECT_EQ(psx_test::read_file(exe_file("bios.cfg")), "bios/SCPH1001.BIN\n");

  // A bios.cfg, even an empty line, stops the search.
  ASSERT_TRUE(psx_test::write_file(exe_file("bios.cfg"), "\n"));
  // The ROM files are still in place, so only bios.cfg can hold the search back. PLAY with the
  // built-in BIOS writes just such an empty line, and searching again would undo that choice at
  // the next start.
  testing::internal::CaptureStderr();
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(rec_.bios_path, "");
}

TEST_F(LauncherSettings, RetailSearchWalksUpAndTakesOnlyKnownImages) {
  // Right name and right size with a single bit changed, so only a check of the content can turn
  // it down.
  std::string changed = rom_bytes("canonical");
  changed[100] ^= 1;
  put(exe_dir_ / "SCPH1001.BIN", changed);            // not a known image
  fs::create_directories(exe_dir_ / "bios/scph1001.bin");  // a folder
  // Opening a FIFO for reading waits until someone writes to it. A search that opened files
  // without looking at their type would hang here.
  ASSERT_EQ(mkfifo((exe_dir_ / "SCPH-1001.BIN").c_str(), 0600), 0);
  // The one good image, in a system folder beside bin, one level above the executable, and under a
  // lower-case name. All three decoys are nearer and must be passed over to reach it.
  put(root_ / "install/system/scph-1001.bin", rom_bytes("canonical"));
  EXPECT_EQ(PSXBrenmarkV4::discover_retail_bios_near(argv0_.c_str()), root_ / "install/system/scph-1001.bin");
  fs::remove(root_ / "install/system/scph-1001.bin");
  // With the good image gone only the decoys remain, and the search ends with an empty path.
  EXPECT_EQ(PSXBrenmarkV4::discover_retail_bios_near(argv0_.c_str()), fs::path());
}

TEST_F(LauncherSettings, MultitapAnalogReachesTheGameToml) {
  // This setting belongs to the game, so PLAY writes it into the game's own toml, here from true
  // to false. The values kept for the run must follow the file.
  put(root_ / "game/game.toml", "[game]\nname = \"G\"\n\n[controller]\nmultitap_analog = true\n");
  opts_.game_path = (root_ / "game/game.toml").string();
  opts_.game_given = true;
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  rec_.multitap_analog = 0;
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  EXPECT_NE(psx_test::read_file((root_ / "game/game.toml").string()).find("multitap_analog = false"),
            std::string::npos);
  EXPECT_FALSE(kept_.multitap_analog);
}

// The toast now showing is text.
bool toast_is(const std::string& text) {
  // The text of a toast cannot be read back, only its picture. So the current picture is copied,
  // the expected text is pushed as a new toast, and the two pictures are compared. A side effect
  // is that the expected text is the toast showing afterwards.
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  if (!host_osd_image(&px, &w, &h)) return false;
  // Copied before the push, since px points to memory of the OSD and the next picture may be drawn
  // into the same place.
  const std::vector<uint32_t> shown(px, px + static_cast<size_t>(w) * h);
  host_osd_push(text.c_str(), 1000);
  if (!host_osd_image(&px, &w, &h)) return false;
  return shown == std::vector<uint32_t>(px, px + static_cast<size_t>(w) * h);
}

// The player's files as the player (the tests run as root, who may write
// any file): the whole install handed to that user for body.
int as_player(const fs::path& root, const std::function<int()>& body) {
  const bool root_user = geteuid() == 0;
  auto hand = [&](uid_t uid) {
    // lchown changes a link itself and leaves its target's owner alone; the target gets its turn
    // as an entry of its own if it lies under root. The iterator does not yield root itself.
    for (const auto& e : fs::recursive_directory_iterator(root)) (void)!lchown(e.path().c_str(), uid, uid);
  };
  // Only root can give files away. For an ordinary user this step is skipped, as the files already
  // belong to the one running the test.
  if (root_user) hand(65534);
  const int r = psx_test::run_unprivileged(root.string(), body);
  if (root_user) hand(0);
  return r;
}

// A settings.toml the player made read-only, or a link to such a file, stays
// byte for byte at PLAY while the launcher's choices apply to this run; the
// player reads why on stderr and in a toast. A link to a writable file is
// written through and stays a link. bios.cfg and disc.cfg are kept alike.
TEST_F(LauncherSettings, ReadOnlyFilesStayAsTheyAreAndTheChoicesApply) {
  const std::string pinned = "# mine: keep supersampling at 2\n[video]\nsupersampling = 2\n";
  const fs::path settings = exe_dir_ / "settings.toml", own = root_ / "dotfiles/settings.toml";
  fs::create_directories(own.parent_path());
  // The body reports by number, so that r names the step that failed. The tens digit gives the
  // case and the last digit the check: 24 means the second case, a link to a read-only file, whose
  // content was changed. From 51 on it is the part about bios.cfg and disc.cfg.
  const int r = as_player(root_, [&] {
    const struct {
      const char* name;
      bool link, writable;
    } cases[] = {{"read-only file", false, false}, {"link to a read-only file", true, false},
                 {"link to a writable file", true, true}};
    int step = 0;
    for (const auto& c : cases) {
      step += 10;
      std::error_code ec;
      // Removing works on the link and not on its target. A read-only file can be removed as well,
      // because the folder's permissions decide that and not the file's.
      fs::remove(settings, ec);
      fs::remove(own, ec);
      const fs::path file = c.link ? own : settings;
      if (!psx_test::write_file(file.string(), pinned) || chmod(file.c_str(), c.writable ? 0644 : 0444) != 0)
        return step + 1;
      if (c.link) fs::create_symlink(own, settings);
      // Starts at the 2 the pinned file holds, and the launcher then picks 4. The two values tell
      // apart what the run uses and what the file still says.
      g_video_scale = 2;
      PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
      rec_.supersampling = 4;
      testing::internal::CaptureStderr();
      PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
      const std::string err = testing::internal::GetCapturedStderr();
      if (g_video_scale != 4) return step + 2;  // the run uses the choice
      // Saving by renaming a new file over the name would replace the link with a plain file,
      // cutting the player's settings off from the place they are kept.
      if (c.link != fs::is_symlink(settings)) return step + 3;
      const std::string now = psx_test::read_file(file.string());
      if (!c.writable) {
        if (now != pinned) return step + 4;
        // The warning names settings.toml in the install, also when it is the link's target that
        // is read-only.
        const std::string line = "psxbrenmark: WARNING: " + settings.string() +
                                 " is read-only, so it was not saved (the launcher's choices apply to this run)\n";
        if (err.find(line) == std::string::npos) return step + 5;
        if (!toast_is("settings.toml is read-only: not saved")) return step + 6;
      } else {
        if (PSXBrenmarkV4::load_user_settings(settings).supersampling != 4) return step + 7;
        if (err.find("not saved") != std::string::npos) return step + 8;
      }
    }
    // A read-only bios.cfg and disc.cfg keep what they say.
    fs::remove(settings);
    for (const char* name : {"bios.cfg", "disc.cfg"}) {
      const fs::path f = exe_dir_ / name;
      if (!psx_test::write_file(f.string(), "/pinned/path\n") || chmod(f.c_str(), 0444) != 0) return 51;
    }
    PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
    testing::internal::CaptureStderr();
    PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, demo_cue().c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* name : {"bios.cfg", "disc.cfg"}) {
      if (psx_test::read_file(exe_file(name)) != "/pinned/path\n") return 52;
      if (err.find(exe_file(name) + " is read-only") == std::string::npos) return 53;
    }
    // The disc is still saved in settings.toml and used for this run, although disc.cfg refused
    // it.
    if (PSXBrenmarkV4::load_user_settings(settings).disc_path != fs::path(demo_cue())) return 54;
    if (kept_.default_disc_path != demo_cue()) return 55;
    // One failed file is named in the toast, as above; with more than one the toast gives their
    // number.
    return toast_is("2 settings files were not saved") ? 0 : 56;
  });
  EXPECT_EQ(r, 0);
  g_video_scale = 1;
}

// Any other failed save (here the install's folder cannot take a new file)
// is told the same way.
TEST_F(LauncherSettings, FailedSaveIsTold) {
  const int r = as_player(root_, [&] {
    // Without write permission on the folder no new file can be created in it, which fails the
    // save without any read-only file being there.
    if (chmod(exe_dir_.c_str(), 0555) != 0) return 1;
    PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
    testing::internal::CaptureStderr();
    PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
    const std::string err = testing::internal::GetCapturedStderr();
    // Put back before the first check can return, so that the temporary folder can be cleaned up
    // whatever the result.
    chmod(exe_dir_.c_str(), 0755);
    // Ends at the colon on purpose: the reason that follows is not compared.
    const std::string line = "psxbrenmark: WARNING: " + exe_file("settings.toml") +
                             " was not saved (the launcher's choices apply to this run): ";
    if (err.find(line) == std::string::npos) return 2;
    if (fs::exists(exe_file("settings.toml"))) return 3;
    // No disc was handed over, so the two files are settings.toml and bios.cfg, which PLAY writes
    // even when no BIOS is chosen.
    return toast_is("2 settings files were not saved") ? 0 : 4;
  });
  EXPECT_EQ(r, 0);
}

TEST_F(LauncherSettings, NetplayRequestOfTheLobby) {
  // A request of zero must leave netplay off. This is checked first, so that what is set below can
  // only come from the request.
  PSXBrenmarkV4::launcher_settings_fill(x_, &rec_);
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  EXPECT_EQ(g_netplay_from_lobby, 0);
  EXPECT_EQ(opts_.netplay.enabled, 0);

  int32_t head[3] = {1, 1, 0};  // request, slot, input player
  // The request is a raw block with fixed offsets: three 32-bit numbers take 12 bytes, then come
  // two text fields of 64 bytes each at 12 and 76, and the remaining numbers start at 140. The
  // lengths 13 and 14 include the closing zero of each address.
  std::memcpy(rec_.netplay_request, head, sizeof head);
  std::memcpy(rec_.netplay_request + 12, "0.0.0.0:7777", 13);
  std::memcpy(rec_.netplay_request + 76, "10.0.0.2:7777", 14);
  // Begins with the session 42 and the delay 4. No 2 stands anywhere in it: the two slots and two
  // players expected below follow from the mask 3, which has two bits set.
  const int32_t tail[] = {42, 4, 1, 0, 0, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  std::memcpy(rec_.netplay_request + 140, tail, sizeof tail);
  testing::internal::CaptureStdout();
  PSXBrenmarkV4::launcher_settings_write_back(x_, rec_, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "psxbrenmark: launcher netplay slot=1 slots=2 mask=0x3 bind=0.0.0.0:7777 peer=10.0.0.2:7777 session=42\n");
  const PsxNetplayConfig& c = opts_.netplay;
  EXPECT_EQ(c.enabled, 1);
  EXPECT_EQ(c.delay, 4);
  EXPECT_EQ(c.turn_allowed, 1);
  EXPECT_EQ(c.force_turn, 1);
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.slot_count, 2);
  EXPECT_EQ(c.player_count, 2);
  EXPECT_EQ(c.identity_present, 0);
  EXPECT_EQ(c.identity[31], 0xFF);
  EXPECT_EQ(c.identity_number, -1);
  EXPECT_EQ(g_netplay_from_lobby, 1);
  // The flag is process-wide, and a later test would otherwise look as if it had come from the
  // lobby.
  g_netplay_from_lobby = 0;
}

using LauncherChecks = Install;

// The return value only says whether a verdict was written: 0 without a place to put it, 1
// otherwise, even for a file that is missing. Whether the BIOS can be used stands in v.ok.
TEST_F(LauncherChecks, BiosFiles) {
  BrenmarkLauncherCBiosVerify v;
  EXPECT_EQ(ae_bios_verify("x", nullptr), 0);
  put(exe_dir_ / "good.bin", rom_bytes("canonical"));
  // The test ROM is compiled into this build and so is usable, yet its CRC is not that of the
  // retail dump. That is why ok and crc_warning are both set.
  ASSERT_EQ(ae_bios_verify(exe_file("good.bin").c_str(), &v), 1);
  EXPECT_EQ(v.ok, 1);
  EXPECT_EQ(v.crc_warning, 1);
  char expect[160];
  std::snprintf(expect, sizeof expect, "CRC32 %08X (validated dump is SCPH1001 CRC32 37157331).",
                psx_bios_find("TESTBIOS")->image->crc32);
  EXPECT_STREQ(v.message, expect);

  // One flipped bit makes an image of the right size that this build does not know, which leads to
  // the rebuild message and not to the one about the size.
  std::string other = rom_bytes("canonical");
  other[7] ^= 1;
  put(exe_dir_ / "other.bin", other);
  ASSERT_EQ(ae_bios_verify(exe_file("other.bin").c_str(), &v), 1);
  EXPECT_EQ(v.ok, 0);
  EXPECT_EQ(v.needs_rebuild, 1);
  EXPECT_EQ(v.crc_warning, 1);
  // This registry has no OpenBIOS to fall back on.
  EXPECT_STREQ(v.message, "This BIOS is not compiled into the current build. Generate & rebuild to switch.");

  // 512 KiB is 524288 bytes, so 600000 is turned down by size before its content matters.
  put(exe_dir_ / "big.bin", std::string(600000, 'x'));
  ASSERT_EQ(ae_bios_verify(exe_file("big.bin").c_str(), &v), 1);
  EXPECT_EQ(v.ok, 0);
  EXPECT_STREQ(v.message, "BIOS must be exactly 512 KiB (got 600000). Use SCPH1001.BIN.");

  // A FIFO would block the UI thread's open; a folder is no file, and says
  // so.
  ASSERT_EQ(mkfifo(exe_file("fifo.bin").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* message;
  } refused[] = {{exe_file("fifo.bin"), "BIOS file not found."},
                 {exe_dir_.string(), "BIOS path is a folder, not a file."},
                 {exe_file("missing.bin"), "BIOS file not found."}};
  for (const auto& r : refused) {
    ASSERT_EQ(ae_bios_verify(r.path.c_str(), &v), 1);
    EXPECT_EQ(v.ok, 0) << r.path;
    EXPECT_STREQ(v.message, r.message) << r.path;
  }

  // The built-in BIOS: this registry bundles none.
  ASSERT_EQ(psx_bios_bundled(), nullptr);
  // An empty path is a valid question here and stands for the built-in BIOS.
  ASSERT_EQ(ae_bios_verify("", &v), 1);
  EXPECT_EQ(v.ok, 0);
  EXPECT_STREQ(v.message, "PlayStation BIOS required (SCPH1001.BIN).");
}

TEST_F(LauncherChecks, Discs) {
  BrenmarkLauncherCDiscVerify d;
  EXPECT_EQ(ae_disc_verify("", &d), 0);
  EXPECT_EQ(ae_disc_verify(demo_cue().c_str(), nullptr), 0);
  // The expected serial and CRC are globals shared with the launcher. They are cleared first, so
  // that the demo disc is judged by its own structure alone: verdict 1 is good, 2 a warning and 3
  // bad.
  g_lnch_expected_serial.clear();
  g_lnch_has_crc = false;
  ASSERT_EQ(ae_disc_verify(demo_cue().c_str(), &d), 1);
  EXPECT_EQ(d.verdict, 1);
  EXPECT_EQ(d.header_ok, 1);
  EXPECT_EQ(d.tracks_ok, 1);
  // Another game's disc: bad, the serial expected shown when the disc has none.
  g_lnch_expected_serial = "SLUS-01234";
  ASSERT_EQ(ae_disc_verify(demo_cue().c_str(), &d), 1);
  EXPECT_EQ(d.verdict, 3);
  EXPECT_STREQ(d.serial, "SLUS-01234");
  // The right game with a CRC that does not match: a warning.
  g_lnch_expected_serial.clear();
  g_lnch_has_crc = true;
  g_lnch_expected_crc = 0x12345678;
  ASSERT_EQ(ae_disc_verify(demo_cue().c_str(), &d), 1);
  EXPECT_EQ(d.verdict, 2);
  // Switches the CRC comparison off again. The expected number may stay, as it counts only while
  // this flag is set.
  g_lnch_has_crc = false;
  ASSERT_EQ(mkfifo(exe_file("fifo.cue").c_str(), 0600), 0);
  for (const std::string& p : {exe_file("fifo.cue"), exe_file("missing.cue")}) {
    ASSERT_EQ(ae_disc_verify(p.c_str(), &d), 1);
    EXPECT_EQ(d.verdict, 3) << p;
  }
}

TEST_F(LauncherChecks, MemoryCards) {
  BrenmarkLauncherCMemcard m;
  EXPECT_EQ(ae_memcard_inspect(nullptr, &m), 0);
  EXPECT_EQ(ae_memcard_inspect("", &m), 0);
  ASSERT_EQ(mkfifo(exe_file("fifo.mcd").c_str(), 0600), 0);
  for (const std::string& p : {exe_file("missing.mcd"), exe_file("fifo.mcd"), exe_dir_.string()}) {
    // Fills the record with a pattern, so that the zeros checked below must have been written by
    // the call and cannot be left over from before.
    std::memset(&m, 0x55, sizeof m);
    ASSERT_EQ(ae_memcard_inspect(p.c_str(), &m), 1) << p;
    EXPECT_EQ(m.formatted, 0) << p;
    EXPECT_EQ(m.used_blocks, 0) << p;
  }
}

// A stand-in converter: logs its arguments, then acts on the source's name.
class PrepareDisc : public Install {
 protected:
  void SetUp() override {
    // The base comes first, because the paths below are built from the root_ it sets.
    Install::SetUp();
    log_ = (root_ / "argv.log").string();
    // The script lies in install, one level above the executable, where it has to be found by
    // climbing. It logs its arguments, then takes the third as the output folder. A source with
    // "fail" in its path ends with exit code 2 before anything is written, and one with "binonly"
    // gets no cue sheet. The whole path is searched for these words, so they count in folder names
    // as well.
    put(root_ / "install" / PSX_PREPARE_DISC_SCRIPT,
        "import os, sys\n"
        "open(" + quoted(log_) + ", 'w').write('\\n'.join(sys.argv[1:]))\n"
        "src, out = sys.argv[1], sys.argv[3]\n"
        "title = " + quoted(PSX_PREPARE_DISC_TITLE) + "\n"
        "if 'fail' in src: sys.exit(2)\n"
        "open(os.path.join(out, title + ' (USA).bin'), 'w').write('bin')\n"
        "cue = 'FILE \"%s (USA).bin\" BINARY\\n  TRACK 01 MODE2/2352\\n    INDEX 01 00:00:00\\n' % title\n"
        "if 'binonly' not in src: open(os.path.join(out, title + ' (USA).cue'), 'w').write(cue)\n");
  }
  // Adds the quotes and escapes nothing, so the text must hold no single quote or backslash, or
  // the Python string would end early or change.
  static std::string quoted(const std::string& s) { return "'" + s + "'"; }
  // Both buffers are read whatever the result, so the converter job has to leave a terminated
  // string in each of them on failure too.
  int run(const std::string& source, std::string* out, std::string* message) {
    char path[1024], text[256];
    const int r = ae_prepare_disc(source.c_str(), path, sizeof path, text, sizeof text, nullptr, nullptr);
    *out = path;
    *message = text;
    return r;
  }
  std::string log_;
};

TEST_F(PrepareDisc, ConverterRunsWithTheSourceUnchanged) {
  const fs::path qern = root_ / "install/qern";
  // A space, an ampersand and %PATH% would all be changed or split by a command shell. The log
  // must show the name exactly as it was given, as one argument.
  for (const std::string name : {"dump a&b %PATH%.iso", "plain.iso"}) {
    put(root_ / name, "raw");
    std::string out, message;
    ASSERT_EQ(run((root_ / name).string(), &out, &message), 1) << message;
    EXPECT_EQ(out, (qern / PSX_PREPARE_DISC_TITLE " (USA).cue").string());
    EXPECT_EQ(message, "");
    EXPECT_EQ(psx_test::read_file(log_),
              (root_ / name).string() + "\n--out-dir\n" + qern.string()) << name;
  }
  put(root_ / "binonly.iso", "raw");
  fs::remove(qern / PSX_PREPARE_DISC_TITLE " (USA).cue");
  std::string out, message;
  ASSERT_EQ(run((root_ / "binonly.iso").string(), &out, &message), 1);
  EXPECT_EQ(out, (qern / PSX_PREPARE_DISC_TITLE " (USA).bin").string());
}

TEST_F(PrepareDisc, ALeadingDashIsNoOption) {
  psx_test::TempDir work(true);
  // The source has to be named without a folder for its dash to come first, so it is placed in the
  // current folder.
  put(fs::current_path() / "-o.iso", "raw");
  std::string out, message;
  ASSERT_EQ(run("-o.iso", &out, &message), 1) << message;
  // The job puts "./" in front, so that the converter's argument parser sees a file and not an
  // option. Nine characters cover the first logged line with its line break.
  EXPECT_EQ(psx_test::read_file(log_).substr(0, 9), "./-o.iso\n");
}

TEST_F(PrepareDisc, Failures) {
  std::string out, message;
  put(root_ / "fail.iso", "raw");
  EXPECT_EQ(run((root_ / "fail.iso").string(), &out, &message), 0);
  EXPECT_EQ(message, "prepare_disc.py failed (exit 2). Check the dump is 2448 bytes/sector.");
  EXPECT_EQ(out, "");
  ASSERT_EQ(mkfifo((root_ / "fifo.iso").c_str(), 0600), 0);
  // A FIFO, a folder and a missing file all count as no source. They are refused with the same
  // message before the converter is started.
  for (const fs::path& p : {root_ / "fifo.iso", root_, root_ / "missing.iso"}) {
    EXPECT_EQ(run(p.string(), &out, &message), 0);
    EXPECT_EQ(message, "Source dump not found.") << p;
  }
  // No message buffer: the same result.
  char path[64];
  EXPECT_EQ(ae_prepare_disc((root_ / "fail.iso").c_str(), path, sizeof path, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ae_prepare_disc("", path, sizeof path, nullptr, 0, nullptr, nullptr), 0);
  // Comes last, as the cases before it need the script. The source below does exist, so the
  // message about a missing dump cannot hide the one about the missing script.
  fs::remove(root_ / "install" / PSX_PREPARE_DISC_SCRIPT);
  put(root_ / "plain.iso", "raw");
  EXPECT_EQ(run((root_ / "plain.iso").string(), &out, &message), 0);
  EXPECT_EQ(message, "tools/prepare_disc.py not found near the executable.");
}

using LauncherConfig = Install;

// The label depends on the letters at the start of the id, in either case, and not on the number.
// An id that is too short or unknown gives null, which is different from an empty label.
TEST_F(LauncherConfig, RegionLabels) {
  struct {
    const char *id, *label;
  } rows[] = {{"slus-00001", "(USA)"}, {"SCUS-1", "(USA)"},   {"lsp-99", "(USA)"},   {"SCES-1", "(Europe)"},
              {"SLES-1", "(Europe)"},  {"slpm-1", "(Japan)"}, {"SCPS-1", "(Japan)"}, {"SLPS-1", "(Japan)"},
              {"SL", nullptr},         {"ABCD-1", nullptr},   {"", nullptr}};
  for (const auto& r : rows) EXPECT_STREQ(launcher_region_label(r.id), r.label) << r.id;
  // The game's own region text comes first.
  kept_.region = "(Korea)";
  // This id alone would give "(USA)", so the Korean label can only come from the region text.
  kept_.game_id = "SLUS-1";
  LauncherConfigStore store;
  BrenmarkLauncherCConfig c;
  launcher_fill_config(kept_, argv0_.c_str(), &store, &c);
  EXPECT_STREQ(c.region, "(Korea)");
}

// Fills the same record twice. The first game has one disc, no Vulkan and no converter script; the
// second turns each of these round, so every optional part is seen both absent and present.
TEST_F(LauncherConfig, RecordForTheGame) {
  kept_.game_name = "Demo";
  kept_.game_id = "SCES-12345";
  kept_.players = 2;
  kept_.offer_vulkan = false;
  // A single disc leaves nothing to choose from, so no roster is handed over.
  kept_.disc_set = {demo_cue()};
  LauncherConfigStore store;
  BrenmarkLauncherCConfig c;
  launcher_fill_config(kept_, argv0_.c_str(), &store, &c);
  EXPECT_STREQ(c.title, "Demo");
  EXPECT_STREQ(c.region, "(Europe)");
  EXPECT_STREQ(c.console_id, "psx");
  EXPECT_STREQ(c.console_name, "PLAYSTATION");
  EXPECT_STREQ(c.media_noun, "Disc");
  EXPECT_EQ(c.renderer_count, 2);
  EXPECT_EQ(c.hotkey_count, 4);
  EXPECT_STREQ(c.hotkey_labels[3], "Fast-forward toggle");
  EXPECT_EQ(c.disc_roster, nullptr);
  EXPECT_EQ(c.disc_roster_count, 0);
  EXPECT_EQ(c.prepare_disc, nullptr);
  EXPECT_EQ(c.generate_label, nullptr);
  EXPECT_EQ(c.disc_verify, &ae_disc_verify);
  EXPECT_EQ(c.bios_verify, &ae_bios_verify);
  const int offered[] = {c.pad_modes_offered,    c.window_size_offered,    c.renderer_offered,
                         c.supersampling_offered, c.antialiasing_offered,   c.texture_filter_offered,
                         c.screen_kind_offered,   c.audio_options_offered,  c.deadzone_offered,
                         c.perspective_offered,   c.rewind_offered,         c.vsync_offered,
                         c.host_shortcuts_offered, c.fmv_filter_offered};
  for (int o : offered) EXPECT_EQ(o, 1);

  kept_.game_name.clear();
  kept_.offer_vulkan = true;
  // Discs are numbered from 1 by their place in the set, so the second entry is number 2 even
  // though both name the same file.
  kept_.disc_set = {demo_cue(), demo_cue()};
  put(root_ / PSX_PREPARE_DISC_SCRIPT, "");  // found above the executable's folder
  // Store and record are used again, so this fill must replace what the first one left, such as
  // the title that now has to be null.
  launcher_fill_config(kept_, argv0_.c_str(), &store, &c);
  EXPECT_EQ(c.title, nullptr);
  EXPECT_EQ(c.renderer_count, 3);
  ASSERT_EQ(c.disc_roster_count, 2);
  EXPECT_EQ(c.disc_roster[1].number, 2);
  EXPECT_EQ(c.disc_roster[1].label, nullptr);
  EXPECT_STREQ(c.disc_roster[1].path, demo_cue().c_str());
  EXPECT_EQ(c.prepare_disc, &ae_prepare_disc);
  EXPECT_STREQ(c.generate_label, "Convert 2448-byte dump\u2026");
}

// The launcher opens on the disc the run would boot: --disc, the configured
// disc, then the one disc.cfg remembers (as a relaunch after the setup's
// rebuild leaves it).
TEST_F(LauncherConfig, InitialDisc) {
  const std::string other = exe_file("other.cue");
  EXPECT_EQ(launcher_initial_disc(opts_, kept_, argv0_.c_str()), "") << "nothing anywhere";
  put(exe_dir_ / "disc.cfg", demo_cue() + "\n");
  EXPECT_EQ(launcher_initial_disc(opts_, kept_, argv0_.c_str()), demo_cue());
  // The configured disc would come before disc.cfg, but it does not exist yet, so the remembered
  // one still wins. Once the file is written below, the order turns round.
  kept_.default_disc_path = other;
  EXPECT_EQ(launcher_initial_disc(opts_, kept_, argv0_.c_str()), demo_cue()) << "the configured disc is missing";
  put(other, psx_test::read_file(demo_cue()));
  EXPECT_EQ(launcher_initial_disc(opts_, kept_, argv0_.c_str()), other);
  // A relative name is looked up beside the executable but handed back as it was written.
  kept_.default_disc_path = "other.cue";  // beside the executable
  EXPECT_EQ(launcher_initial_disc(opts_, kept_, argv0_.c_str()), "other.cue");
  opts_.disc_path = demo_cue();
  EXPECT_EQ(launcher_initial_disc(opts_, kept_, argv0_.c_str()), demo_cue());
  // Now neither the configured nor the remembered disc exists. The configured one is returned all
  // the same, so that the launcher can show what is missing.
  opts_.disc_path.reset();
  fs::remove(other);
  put(exe_dir_ / "disc.cfg", exe_file("gone.cue") + "\n");
  kept_.default_disc_path = other;
  // None of the lookups so far has queued a notice, so the one read below must come from the next
  // call.
  EXPECT_EQ(launcher_notice_front(nullptr, nullptr), 0);
  EXPECT_EQ(launcher_initial_disc(opts_, kept_, argv0_.c_str()), other) << "shown as missing";
  // The launcher says which remembered disc was gone.
  const char* caption = nullptr;
  const char* text = nullptr;
  ASSERT_EQ(launcher_notice_front(&caption, &text), 1);
  EXPECT_STREQ(caption, "Remembered disc not found");
  EXPECT_EQ(std::string(text), "The disc remembered in disc.cfg is gone:\n" + exe_file("gone.cue") +
                                   "\n\nChoose a disc in the launcher.");
}

TEST_F(LauncherConfig, Readiness) {
  put(exe_dir_ / "bios/SCPH1001.BIN", rom_bytes("canonical"));
  std::snprintf(rec_.bios_path, sizeof rec_.bios_path, "%s", exe_file("bios/./SCPH1001.BIN").c_str());
  std::string disc = demo_cue();
  // 0 means ready. The call also rewrites the BIOS path in the record, here taking out the "/./".
  EXPECT_EQ(launcher_readiness(&rec_, &disc, "", argv0_.c_str()), 0);
  EXPECT_EQ(std::string(rec_.bios_path), exe_file("bios/SCPH1001.BIN")) << "canonical";
  EXPECT_EQ(disc, demo_cue());

  disc = exe_file("missing.cue");
  EXPECT_EQ(launcher_readiness(&rec_, &disc, "", argv0_.c_str()), 1);
  EXPECT_EQ(disc, "");
  // This file exists but holds no disc image, so being there is not enough. As with a missing
  // disc, the path is emptied.
  put(exe_dir_ / "junk.iso", std::string(4096, 'j'));
  disc = exe_file("junk.iso");
  EXPECT_EQ(launcher_readiness(&rec_, &disc, "", argv0_.c_str()), 1);
  EXPECT_EQ(disc, "");

  // A BIOS that cannot be used is not ready and stays named, so the
  // launcher says why (missing, or the wrong size).
  put(exe_dir_ / "small.bin", std::string(1000, 'b'));
  for (const std::string& bios : {exe_file("missing.bin"), exe_file("small.bin")}) {
    std::snprintf(rec_.bios_path, sizeof rec_.bios_path, "%s", bios.c_str());
    // Set anew in each pass, because the calls above emptied it. With a good disc, the result 1
    // can only come from the BIOS, and the disc has to keep its path.
    disc = demo_cue();
    EXPECT_EQ(launcher_readiness(&rec_, &disc, "", argv0_.c_str()), 1) << bios;
    EXPECT_EQ(std::string(rec_.bios_path), bios);
    EXPECT_EQ(disc, demo_cue());
  }
}

}  // namespace
