/*
 * Exercises the launcher model's options for cartridge consoles: transfer-pak slots, battery
 * saves, MSU-1 patching, solar and display choices, and passwords. The file-handling tests put
 * real files in the bench's directory, make one model call and read the bytes back, so both the
 * disk and the model's state are checked. Paths and counts go into the config before init, while
 * marks such as solar_offered are set on the model afterwards to open an option. Calls that
 * succeed and calls that must change nothing often run in turn on the same files, so their order
 * matters.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_cards.h"
#include "launcher/launcher_consoles.h"
#include "launcher/launcher_files.h"
#include "launcher_features/feature_fixture.h"

namespace {

using lf::Bench;

// Holds the save path given to the latest inspection. Null is kept as "<null>" so it can be told
// from an empty path.
std::string g_tpak_save_seen;
int tpak_inspect(const char* rom, const char* save, BrenmarkLauncherCTpakIdentity* out) {
  g_tpak_save_seen = save ? save : "<null>";
  // The file name alone decides the outcome and nothing is opened, so the test can use paths that
  // do not exist. On this return out is left untouched, and clearing the old identity is up to the
  // model.
  if (std::strstr(rom, "unknown")) return 0;
  std::snprintf(out->title, sizeof out->title, "POKEMON");
  out->cart_type = 2;
  return 1;
}

// Only the config is changed here, before init runs, so a test can still replace any of it, as the
// MSU-1 tests do with the console name.
struct CartBench : Bench {
  CartBench() {
    cfg.console_name = "NINTENDO 64";
    cfg.bios_choice_offered = 0;
    cfg.disc_verify = nullptr;
  }
};

TEST(LauncherConsoles, TransferPak) {
  CartBench b;
  b.cfg.tpak_slot_count = 2;
  b.cfg.tpak_inspect = tpak_inspect;
  b.init();
  EXPECT_FALSE(launcher_model_tpak_enabled(b.m, 0));
  launcher_model_set_tpak_rom(b.m, 0, "/carts/red.gb");
  // Choosing a cartridge switches the slot on and inspects it at once. No save is set yet, so the
  // callback gets a null path; setting one below inspects the cartridge again with it.
  EXPECT_EQ(b.m->settings.tpak_state[0], 1);
  EXPECT_TRUE(b.m->tpak_identified[0]);
  EXPECT_STREQ(b.m->tpak_identity[0].title, "POKEMON");
  EXPECT_EQ(g_tpak_save_seen, "<null>");
  launcher_model_set_tpak_save(b.m, 0, "/carts/red.sav");
  EXPECT_EQ(g_tpak_save_seen, "/carts/red.sav");
  EXPECT_TRUE(b.m->tpak_identified[0]);
  // An unknown cartridge clears what was identified.
  launcher_model_set_tpak_rom(b.m, 0, "/carts/unknown.gb");
  EXPECT_FALSE(b.m->tpak_identified[0]);
  EXPECT_STREQ(b.m->tpak_identity[0].title, "");
  // Identification and the switch are separate: a cartridge that nothing recognises still leaves
  // the slot on.
  EXPECT_TRUE(launcher_model_tpak_enabled(b.m, 0));
  launcher_model_toggle_tpak(b.m, 0);
  // Off is stored as -1, because 0 already means that the slot follows its cartridge. State 0
  // therefore reads as on while a ROM is set and as off after the slot is cleared.
  EXPECT_EQ(b.m->settings.tpak_state[0], -1);
  EXPECT_FALSE(launcher_model_tpak_enabled(b.m, 0));
  launcher_model_toggle_tpak(b.m, 0);
  EXPECT_EQ(b.m->settings.tpak_state[0], 1);
  // State 0 follows the cartridge.
  b.m->settings.tpak_state[0] = 0;
  EXPECT_TRUE(launcher_model_tpak_enabled(b.m, 0));
  launcher_model_clear_tpak(b.m, 0);
  EXPECT_STREQ(b.m->settings.tpak_rom[0], "");
  EXPECT_STREQ(b.m->settings.tpak_save[0], "");
  EXPECT_EQ(b.m->settings.tpak_state[0], 0);
  EXPECT_FALSE(launcher_model_tpak_enabled(b.m, 0));
  // Slots past the configured count are ignored.
  launcher_model_set_tpak_rom(b.m, 2, "/carts/red.gb");
  EXPECT_STREQ(b.m->settings.tpak_rom[2], "");
  launcher_model_toggle_tpak(b.m, -1);
}

TEST(LauncherConsoles, BatterySaveImportAndClear) {
  CartBench b;
  const std::string save = b.dir.file("game.srm");
  b.cfg.sram_path = save.c_str();
  b.init();
  const std::string chosen = b.make_file("other.srm", "NEW");
  // No save yet: imported without a backup.
  launcher_model_import_sram(b.m, chosen.c_str());
  EXPECT_EQ(psx_test::read_file(save), "NEW");
  EXPECT_FALSE(psx_test::file_exists(save + ".bak"));
  // The old save is backed up first.
  b.make_file("other.srm", "NEWER");
  // The variable chosen still names other.srm, which was just rewritten with "NEWER".
  launcher_model_import_sram(b.m, chosen.c_str());
  EXPECT_EQ(psx_test::read_file(save), "NEWER");
  EXPECT_EQ(psx_test::read_file(save + ".bak"), "NEW");
  // Importing the save onto itself does nothing.
  launcher_model_import_sram(b.m, save.c_str());
  // Had the save been treated as any other file, the backup step would have put "NEWER" over "NEW"
  // and lost the older copy.
  EXPECT_EQ(psx_test::read_file(save + ".bak"), "NEW");
  // A missing chosen file leaves the save.
  launcher_model_import_sram(b.m, b.dir.file("missing.srm").c_str());
  EXPECT_EQ(psx_test::read_file(save), "NEWER");
  // Clearing backs up, then deletes; a missing save changes nothing.
  launcher_model_clear_sram(b.m);
  EXPECT_FALSE(psx_test::file_exists(save));
  EXPECT_EQ(psx_test::read_file(save + ".bak"), "NEWER");
  launcher_model_clear_sram(b.m);
  // The second clear finds no save and must leave the backup from the first one, by now the only
  // copy.
  EXPECT_EQ(psx_test::read_file(save + ".bak"), "NEWER");
}

TEST(LauncherConsoles, BatterySaveNeedsACompleteBackup) {
  CartBench b;
  const std::string save = b.make_file("game.srm", "KEEP");
  b.cfg.sram_path = save.c_str();
  b.init();
  // A folder standing where the backup file belongs makes writing it fail. Import and clear must
  // both stop there, since either would destroy the only copy of "KEEP".
  ASSERT_EQ(mkdir((save + ".bak").c_str(), 0755), 0);  // no backup can be written
  launcher_model_import_sram(b.m, b.make_file("other.srm", "NEW").c_str());
  EXPECT_EQ(psx_test::read_file(save), "KEEP");
  launcher_model_clear_sram(b.m);
  EXPECT_EQ(psx_test::read_file(save), "KEEP");
}

// A save read only in part is no backup: the import stops with both files
// as they were.
TEST(LauncherConsoles, BatterySaveReadFailingPartWayChangesNothing) {
  CartBench b;
  const std::string old_save(32768, 'S');
  const std::string save = b.make_file("game.srm", old_save);
  b.cfg.sram_path = save.c_str();
  b.init();
  const std::string chosen = b.make_file("other.srm", std::string(32768, 'N'));
  for (bool shrink : {false, true}) {
    // The fault lasts for one turn of the loop, so the checks after it read the files normally.
    // Both kinds of fault meet an import and a clear, and neither call may leave a partial .bak
    // behind.
    psx_test::FailingFileReads fault(4096, shrink);
    launcher_model_import_sram(b.m, chosen.c_str());
    launcher_model_clear_sram(b.m);
  }
  EXPECT_EQ(psx_test::read_file(save), old_save);
  EXPECT_FALSE(psx_test::file_exists(save + ".bak"));
  std::vector<uint8_t> bytes;
  psx_test::FailingFileReads fault(4096);
  // The same rule one level down: the reader reports failure instead of returning a short buffer
  // as success, and the copy leaves no destination file.
  EXPECT_FALSE(lm_read_whole_file(save.c_str(), &bytes));
  EXPECT_FALSE(lm_copy_file(save.c_str(), b.dir.file("copy.srm").c_str()));
  EXPECT_FALSE(psx_test::file_exists(b.dir.file("copy.srm")));
}

TEST(LauncherConsoles, Msu1Patch) {
  CartBench b;
  b.cfg.console_name = "SUPER NINTENDO";
  b.cfg.msu1_offered = 1;
  // An IPS patch with one record: the "PATCH" mark, a three-byte offset of 1, a two-byte length of
  // 2, the data "YZ" and the "EOF" mark. That makes 5 + 3 + 2 + 2 + 3 = 15 bytes, given explicitly
  // because the zero bytes would otherwise end the string. Applied to "ABCDEF" it replaces bytes 1
  // and 2, giving "AYZDEF".
  const std::string patch = b.make_file("pack.ips", std::string("PATCH\x00\x00\x01\x00\x02YZEOF", 15));
  b.cfg.msu1_patch_path = patch.c_str();
  ASSERT_EQ(mkdir(b.dir.file("roms").c_str(), 0755), 0);
  const std::string rom = b.make_file("roms/game.sfc", "ABCDEF");
  b.init(rom);
  launcher_model_toggle_msu1(b.m);
  EXPECT_EQ(b.m->settings.msu1_enabled, 1);
  launcher_model_set_msu1_dir(b.m, "/msu/pack");
  EXPECT_STREQ(b.m->settings.msu1_dir, "/msu/pack");

  // The target's place is taken by a folder: not written, nothing changes.
  const std::string target = b.dir.file("roms/game.msu1.sfc");
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  b.m->msu1_patch_offer = true;
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(b.m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: cannot write " + target + "\n");
  EXPECT_STREQ(b.m->rom_path, rom.c_str());
  // A failed write does not count as handled, and the model keeps the old ROM path, so the patch
  // can be applied again.
  EXPECT_FALSE(b.m->msu1_patch_handled);
  // Frees the name so that the second attempt can write its file.
  rmdir(target.c_str());

  b.m->msu1_patch_offer = true;
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(b.m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: wrote MSU-1 patched ROM: " + target + "\n");
  EXPECT_EQ(psx_test::read_file(target), "AYZDEF");
  EXPECT_TRUE(b.m->msu1_patch_handled);
  EXPECT_STREQ(b.m->rom_path, target.c_str());
  // The patch is never applied in place: the chosen ROM keeps its bytes and the model moves to the
  // new file.
  EXPECT_EQ(psx_test::read_file(rom), "ABCDEF");
}

TEST(LauncherConsoles, Msu1PatchFailures) {
  CartBench b;
  b.cfg.console_name = "SUPER NINTENDO";
  b.cfg.msu1_offered = 1;
  // The text lacks the "PATCH" mark, so patching fails. The message names the patch, and no target
  // file appears.
  const std::string patch = b.make_file("pack.ips", "NOT A PATCH");
  b.cfg.msu1_patch_path = patch.c_str();
  const std::string rom = b.make_file("game.sfc", "ABCDEF");
  b.init(rom);
  b.m->msu1_patch_offer = true;
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(b.m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: IPS patch failed (" + patch + ")\n");
  EXPECT_FALSE(psx_test::file_exists(b.dir.file("game.msu1.sfc")));
  // An unreadable patch ends silently; without the offer nothing runs.
  std::remove(patch.c_str());
  testing::internal::CaptureStderr();
  launcher_model_apply_msu1_patch(b.m);
  b.m->msu1_patch_offer = false;
  launcher_model_apply_msu1_patch(b.m);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(b.m->rom_path, rom.c_str());

  b.m->msu1_patch_offer = true;
  // Declining closes the offer and sets the same handled mark as a successful patch.
  launcher_model_skip_msu1_patch(b.m);
  EXPECT_FALSE(b.m->msu1_patch_offer);
  EXPECT_TRUE(b.m->msu1_patch_handled);
}

TEST(LauncherConsoles, SolarAndDisplayOptions) {
  CartBench b;
  b.init();
  launcher_model_set_solar_zip(b.m, "12345");
  EXPECT_STREQ(b.m->settings.solar_zip, "");  // not offered
  b.m->solar_offered = true;
  launcher_model_set_solar_zip(b.m, "  12345  ");
  EXPECT_STREQ(b.m->settings.solar_zip, "12345");
  launcher_model_set_solar_zip(b.m, "\t12345678901234567890\t");
  // The tabs are trimmed before the text is cut to 15 characters. Cutting first would let the
  // leading tab take a place and keep only 14 digits.
  EXPECT_STREQ(b.m->settings.solar_zip, "123456789012345");
  launcher_model_set_solar_zip(b.m, nullptr);
  EXPECT_STREQ(b.m->settings.solar_zip, "");
  launcher_model_set_solar_country(b.m, " GERMANY-DE ");
  EXPECT_STREQ(b.m->settings.solar_country, "GERMANY");
  launcher_model_set_solar_full_sun(b.m, 100);
  // Values out of range are stored at the nearest limit and not refused: full sun stays within 300
  // to 1200, the manual step within 0 to 8.
  EXPECT_EQ(b.m->settings.solar_full_sun, 300);
  launcher_model_set_solar_full_sun(b.m, 5000);
  EXPECT_EQ(b.m->settings.solar_full_sun, 1200);
  launcher_model_set_solar_manual_step(b.m, 9);
  EXPECT_EQ(b.m->settings.solar_manual_step, 8);
  launcher_model_set_solar_manual_step(b.m, -3);
  EXPECT_EQ(b.m->settings.solar_manual_step, 0);
  launcher_model_set_solar_source(b.m, 7);
  EXPECT_EQ(b.m->settings.solar_source, 1);

  launcher_model_toggle_integer_scale(b.m);
  // A toggle for an option that is not offered leaves the setting as it was; the same call works
  // once the mark is set.
  EXPECT_EQ(b.m->settings.integer_scale, 0);
  b.m->integer_scale_offered = true;
  launcher_model_toggle_integer_scale(b.m);
  EXPECT_EQ(b.m->settings.integer_scale, 1);
  launcher_model_toggle_hdpack(b.m);
  EXPECT_EQ(b.m->settings.hdpack_enabled, 0);
  b.m->hdpack_offered = true;
  launcher_model_toggle_hdpack(b.m);
  EXPECT_EQ(b.m->settings.hdpack_enabled, 1);
  launcher_model_set_hdpack_dir(b.m, "/packs/hd");
  EXPECT_STREQ(b.m->settings.hdpack_dir, "/packs/hd");

  launcher_model_toggle_zapper_mouse(b.m);
  EXPECT_FALSE(b.m->zapper_mouse);  // not offered
  // The name has no folder, so this looks in the working directory, where a file left from before
  // would fail the check.
  EXPECT_FALSE(psx_test::file_exists("keybinds.ini"));
  // Offered, each toggle stores both light-gun options in the binding file.
  b.m->zapper_offered = true;
  launcher_model_toggle_zapper_mouse(b.m);
  EXPECT_TRUE(b.m->zapper_mouse);
  EXPECT_EQ(psx_test::read_file("keybinds.ini"), "[zapper]\nmouse = true\ncrosshair = false\n");
  launcher_model_toggle_zapper_crosshair(b.m);
  EXPECT_TRUE(b.m->zapper_crosshair);
  // The second toggle rewrites the section and must keep the mouse line that the first one stored.
  EXPECT_EQ(psx_test::read_file("keybinds.ini"), "[zapper]\nmouse = true\ncrosshair = true\n");
}

TEST(LauncherConsoles, PasswordRecord) {
  CartBench b;
  const std::string save = b.dir.file("game.sav");
  b.cfg.password_save_path = save.c_str();
  b.cfg.password_offset = 16;
  b.init();
  // The file stops short of offset 16, so the commit has to fill bytes 10 to 15 with zeros before
  // the record. The rest is zero-filled up to 2048 bytes.
  psx_test::write_file(save, "0123456789");  // 10 bytes: padded, kept
  launcher_model_password_commit(b.m, "1234-5678-1234");
  const std::string file = psx_test::read_file(save);
  ASSERT_EQ(file.size(), 2048u);
  EXPECT_EQ(file.substr(0, 10), "0123456789");
  EXPECT_EQ(file.substr(10, 6), std::string(6, '\0'));
  const unsigned char digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  // The length of 9 is explicit because the header holds a zero byte. The record is 9 header
  // bytes, 12 digits stored as values 1 to 8 and not as characters, and a check byte: 22 bytes, so
  // it fills 16 to 37.
  std::string rec("KZPPASS\0\x01", 9);
  rec.append(reinterpret_cast<const char*>(digits), 12);
  rec.push_back(char(lm_password_check_byte(digits)));
  EXPECT_EQ(file.substr(16, 22), rec);
  EXPECT_EQ(file.substr(38), std::string(2048 - 38, '\0'));
  // The model's reader folds the check byte the same way.
  EXPECT_STREQ(b.m->password_text, "1234-5678-1234");

  // Eleven digits, a 9, thirteen digits, or another character: nothing.
  for (const char* bad : {"1234-5678-123", "1234-5678-1239", "1234-5678-12341", "1234 5678 123x", ""}) {
    launcher_model_password_commit(b.m, bad);
    // The whole file is compared, so a refused password may not alter a single byte. The streamed
    // text names the input that failed.
    EXPECT_EQ(psx_test::read_file(save), file) << bad;
  }
  launcher_model_password_commit(b.m, "8888\n8888\t8888");
  // Newlines and tabs pass as separators, 8 is the highest digit accepted, and the stored text
  // comes back grouped with dashes.
  EXPECT_STREQ(b.m->password_text, "8888-8888-8888");
}

TEST(LauncherConsoles, PasswordFileSizes) {
  {
    CartBench b;
    const std::string save = b.dir.file("small.sav");
    b.cfg.password_save_path = save.c_str();
    b.cfg.password_save_size = 16;
    b.cfg.password_offset = 8;
    b.init();
    launcher_model_password_commit(b.m, "111122223333");
    // The record needs 8 + 22 = 30 bytes, more than the configured 16.
    EXPECT_EQ(psx_test::read_file(save).size(), 30u);  // raised to hold the record
  }
  {
    CartBench b;
    const std::string save = b.dir.file("neg.sav");
    b.cfg.password_save_path = save.c_str();
    b.cfg.password_offset = -5;
    b.init();
    launcher_model_password_commit(b.m, "111122223333");
    // A negative offset counts as 0, so the record starts the file.
    EXPECT_EQ(psx_test::read_file(save).substr(0, 7), "KZPPASS");
  }
  {
    CartBench b;
    const std::string save = b.dir.file("no/such/folder.sav");
    b.cfg.password_save_path = save.c_str();
    b.init();
    launcher_model_password_commit(b.m, "111122223333");
    // The folder is missing, so nothing can be stored, and the model must not show a password that
    // was not saved.
    EXPECT_STREQ(b.m->password_text, "");
  }
}

TEST(LauncherConsoles, PasswordText) {
  CartBench b;
  const std::string text = b.dir.file("password.txt");
  b.cfg.password_text_path = text.c_str();
  b.init();
  launcher_model_password_commit(b.m, "JUSTIN BAILEY");
  // With a text file configured instead of a save, the digit rules do not apply: letters and
  // spaces are kept as typed. The newline belongs to the file only and is not part of the text
  // shown.
  EXPECT_EQ(psx_test::read_file(text), "JUSTIN BAILEY\n");
  EXPECT_STREQ(b.m->password_text, "JUSTIN BAILEY");
  launcher_model_password_commit(b.m, nullptr);
  // Null is stored as an empty line, replacing the earlier password.
  EXPECT_EQ(psx_test::read_file(text), "\n");
}

}  // namespace
