/*
 * Checks which small .cfg files the launcher writes to remember the game, the disc set and the
 * BIOS, and in which folders. lm_persist_setup_sidecars takes its values from the model and writes
 * to the working folder, the running executable's folder and the built executable's folder, and
 * also hands the choices to a hook recorded in lf::g_persist. Tests call it again after changing
 * the model, because stale files have to disappear as well as new ones appear. The last test uses
 * the single-file writer directly to reach its length and separator rules.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include <string>

#include "launcher/launcher_sidecars.h"
#include "launcher_features/feature_fixture.h"
#include "platform/paths.h"

namespace {

using lf::Bench;

// The reader is installed as a plain function, which cannot carry a path of its own, so it takes
// the path from this global.
std::string g_exe;
std::string fake_module() { return g_exe; }

// The running executable lives in a folder of its own.
struct ExeFolder {
  explicit ExeFolder(const std::string& exe) {
    g_exe = exe;
    platform::set_module_file_reader_for_tests(fake_module);
  }
  // Undone in the destructor, so a failed ASSERT that leaves the test early cannot leave the fake
  // path to later tests.
  ~ExeFolder() { platform::set_module_file_reader_for_tests(nullptr); }
};

TEST(LauncherSidecars, ThreePlacesAndTheHook) {
  Bench b;
  b.with_setup_host();
  psx_test::TempDir exe_dir, built_dir;
  ExeFolder exe(exe_dir.file("psxbrenmark"));
  const std::string game = b.make_file("game.cue");
  b.init(game);
  const std::string bios = b.make_file("good.bin");
  lf::copy_settings_text(b.m->settings.bios_path, bios);
  // Neither executable exists as a file; the folder part of the path is what counts.
  lf::copy_settings_text(b.m->built_exe_path, built_dir.file("psxbrenmark"));
  EXPECT_EQ(lm_persist_setup_sidecars(b.m), 7);
  for (const std::string& folder : {b.dir.path(), exe_dir.path(), built_dir.path()}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(psx_test::read_file(folder + "/rom.cfg"), game + "\n");
    EXPECT_EQ(psx_test::read_file(folder + "/disc.cfg"), game + "\n");
    EXPECT_EQ(psx_test::read_file(folder + "/bios.cfg"), bios + "\n");
  }
  EXPECT_EQ(lf::g_persist.game, game);
  EXPECT_EQ(lf::g_persist.bios, bios);

  // The built-in BIOS, and no game: the game's files go, bios.cfg keeps
  // the choice as an empty line.
  b.m->settings.bios_path[0] = 0;
  launcher_model_set_rom(b.m, nullptr);
  lm_persist_setup_sidecars(b.m);
  for (const std::string& folder : {b.dir.path(), exe_dir.path(), built_dir.path()}) {
    EXPECT_FALSE(psx_test::file_exists(folder + "/rom.cfg"));
    EXPECT_FALSE(psx_test::file_exists(folder + "/disc.cfg"));
    EXPECT_EQ(psx_test::read_file(folder + "/bios.cfg"), "\n");
  }
  EXPECT_EQ(lf::g_persist.game, "");
  EXPECT_EQ(lf::g_persist.bios, "");

  // A BIOS is remembered only where the player may choose one.
  b.m->bios_choice_offered = false;
  lf::copy_settings_text(b.m->settings.bios_path, bios);
  lm_persist_setup_sidecars(b.m);
  // The earlier calls left a bios.cfg here, so its absence shows that it was deleted and not
  // merely left unwritten.
  EXPECT_FALSE(psx_test::file_exists("bios.cfg"));
}

// Beside an executable, a BIOS and a disc inside its folder are named
// relative to it (the folder may move); the working folder keeps full paths.
TEST(LauncherSidecars, ChoicesInsideTheExecutablesFolderAreStoredRelativeToIt) {
  Bench b;
  b.with_setup_host();
  psx_test::TempDir exe_dir;
  ExeFolder exe(exe_dir.file("psxbrenmark"));
  ASSERT_EQ(mkdir(exe_dir.file("discs").c_str(), 0755), 0);
  // Made by hand inside the executable's folder, since make_file would put them in the bench's own
  // folder.
  const std::string game = exe_dir.file("discs/game.cue"), bios = exe_dir.file("good.bin");
  ASSERT_TRUE(psx_test::write_file(game, "x"));
  ASSERT_TRUE(psx_test::write_file(bios, "b"));
  b.init(game);
  lf::copy_settings_text(b.m->settings.bios_path, bios);
  lm_persist_setup_sidecars(b.m);
  EXPECT_EQ(psx_test::read_file(exe_dir.file("disc.cfg")), "discs/game.cue\n");
  EXPECT_EQ(psx_test::read_file(exe_dir.file("bios.cfg")), "good.bin\n");
  EXPECT_EQ(psx_test::read_file(b.dir.file("disc.cfg")), game + "\n");
  EXPECT_EQ(psx_test::read_file(b.dir.file("bios.cfg")), bios + "\n");
}

TEST(LauncherSidecars, DiscSets) {
  Bench b;
  b.with_setup_host();
  psx_test::TempDir exe_dir;
  ExeFolder exe(exe_dir.file("psxbrenmark"));
  // Disc 2 is never created, yet disc.cfg lists it: one disc at hand is enough to write the whole
  // roster, in roster order. rom.cfg names the opened disc alone.
  const std::string d1 = b.make_file("Game (Disc 1).cue"), d2 = b.dir.file("Game (Disc 2).cue");
  BrenmarkLauncherCDiscSlot roster[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, d2.c_str()}};
  b.cfg.disc_roster = roster;
  b.cfg.disc_roster_count = 2;
  b.init(d1);
  EXPECT_EQ(lm_persist_setup_sidecars(b.m), 9);
  EXPECT_EQ(psx_test::read_file("disc.cfg"), d1 + "\n" + d2 + "\n");
  EXPECT_EQ(psx_test::read_file("rom.cfg"), d1 + "\n");
  EXPECT_EQ(lf::g_persist.discs, (std::vector<std::string>{d1, d2}));

  // With no disc of the set at hand, the game alone.
  std::remove(d1.c_str());
  lm_persist_setup_sidecars(b.m);
  EXPECT_EQ(psx_test::read_file("disc.cfg"), d1 + "\n");
}

TEST(LauncherSidecars, LineBreaksAndLongPathsAreNotWritten) {
  Bench b;
  b.init();
  // These files hold one path a line, so a name with a line break would read back as two paths.
  const std::string evil = b.make_file("a\nb.cue");
  launcher_model_set_rom(b.m, evil.c_str());
  testing::internal::CaptureStderr();
  lm_persist_setup_sidecars(b.m);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(psx_test::file_exists("rom.cfg"));
  EXPECT_FALSE(psx_test::file_exists("disc.cfg"));
  EXPECT_NE(err.find("line break"), std::string::npos) << err;

  // A joined path of 1,100 characters is skipped, 1,099 are written.
  for (size_t joined : {size_t(1099), size_t(1100)}) {
    std::string dir = b.dir.path();
    // Takes off the separator and the 7 characters of "rom.cfg": 1,099 asks for a folder path of
    // 1,091 characters, 1,100 for one of 1,092.
    const size_t want = joined - 1 - std::string("rom.cfg").size();
    while (dir.size() < want) {
      // Built from pieces of at most 200 characters, because Linux file systems commonly limit a
      // single name to 255 bytes.
      size_t chunk = std::min<size_t>(200, want - dir.size() - 1);
      // With 202 characters to go, a piece of 200 and its '/' would leave 1, room for a '/' and no
      // name. Taking 199 leaves 2, enough for "/d".
      if (want - dir.size() - 1 - chunk == 1) --chunk;  // never leave a lone separator
      dir += "/" + std::string(chunk, 'd');
      mkdir(dir.c_str(), 0755);
    }
    ASSERT_EQ(dir.size(), want);
    const char* line = "x";
    lm_write_sidecar_in_dir(dir.c_str(), "rom.cfg", &line, 1);
    EXPECT_EQ(psx_test::file_exists(dir + "/rom.cfg"), joined == 1099) << joined;
  }
  const char* line = "x";
  lm_write_sidecar_in_dir(b.dir.path().c_str(), "", &line, 1);
  // Only '/' separates: a folder ending in a backslash gets one.
  const std::string win = b.dir.file("win\\");
  ASSERT_EQ(mkdir(win.c_str(), 0755), 0);
  lm_write_sidecar_in_dir(win.c_str(), "bios.cfg", &line, 1);
  EXPECT_EQ(psx_test::read_file(win + "/bios.cfg"), "x\n");
  // The folder already ends in '/', and the file still has to land directly inside it.
  lm_write_sidecar_in_dir((b.dir.path() + "/").c_str(), "bios.cfg", &line, 1);
  EXPECT_EQ(psx_test::read_file(b.dir.file("bios.cfg")), "x\n");
}

}  // namespace
