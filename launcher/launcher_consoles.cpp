/*
 * Changes the launcher model's settings and user files for Transfer Pak slots, battery saves,
 * MSU-1, the solar sensor, high-definition packs, passwords and light-gun options. The functions
 * work on the LauncherModel they are given and quietly do nothing when it is null, a slot is out
 * of range or an offer they check is absent. File work goes through the lm_ helpers as a chain in
 * which each step runs only if the one before it succeeded. A newly written ROM or password is
 * then handed back to the model, so that it shows what is on disk.
 */
#include "launcher/launcher_consoles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model_internal.h"
#include "launcher/support/rom_patch.h"

namespace {

constexpr char kPassMagic[8] = {'K', 'Z', 'P', 'P', 'A', 'S', 'S', 0};  // kLmKzpPassMagic
// Eight magic bytes, one byte set to 1, twelve digits and the check byte: 8 + 1 + 12 + 1 = 22.
constexpr int kPassRecordSize = 22;
constexpr int kPassDefaultFileSize = 2048;
// Counted in characters with the four of ".bak", so a save path may have at most 595.
constexpr size_t kBackupPathMax = 599;

bool tpak_slot_ok(const LauncherModel* m, int slot) { return m && slot >= 0 && slot < m->tpak_slot_count; }

// lstat does not follow a symbolic link, so a link whose target is gone still counts as existing.
// Callers then fail at the read or the backup and leave the path alone.
bool exists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

// "<save>.bak", or "" when it does not fit.
std::string backup_path(const char* save) {
  std::string bak = std::string(save) + ".bak";
  return bak.size() <= kBackupPathMax ? bak : std::string();
}

// Copies the text without leading and trailing blanks and tabs, at most cap
// - 1 characters.
template <size_t N>
void set_trimmed(char (&dst)[N], const char* text) {
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') ++text;
  size_t n = std::strlen(text);
  while (n && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
  // The cut comes after the trimming, so leading blanks take no room from the text that is kept.
  if (n > N - 1) n = N - 1;
  std::memcpy(dst, text, n);
  dst[n] = 0;
}

// The twelve digits 1-8 of a password text (blanks, tabs, line ends and
// dashes skipped); false for anything else or another count.
bool password_digits(const char* text, unsigned char digits[12]) {
  int count = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '-') continue;
    // The count is tested before the store, so a thirteenth digit is refused instead of landing
    // past digits[11]. "1234-5678 1234" gives twelve values; a 9 or a letter fails at once.
    if (*p < '1' || *p > '8' || count == 12) return false;
    digits[count++] = static_cast<unsigned char>(*p - '0');
  }
  return count == 12;
}

bool write_password_record(const LauncherModel* m, const unsigned char digits[12]) {
  const int offset = m->password_offset > 0 ? m->password_offset : 0;
  size_t size = m->password_save_size > 0 ? size_t(m->password_save_size) : size_t(kPassDefaultFileSize);
  // The record must fit behind its offset: at offset 2040 with the default size, 2040 + 22 = 2062
  // exceeds 2048, so the file becomes 2062 bytes.
  if (size < size_t(offset) + kPassRecordSize) size = size_t(offset) + kPassRecordSize;
  std::vector<uint8_t> file;
  // The rest of an existing save is kept: it is replaced whole, never in
  // place, so an unreadable one is left alone.
  if (exists(m->password_save_path) && !lm_read_whole_file(m->password_save_path, &file)) return false;
  // Only ever grows the file; a longer save keeps its length. rec is taken after this, since
  // resizing may move the buffer.
  if (file.size() < size) file.resize(size, 0);
  uint8_t* rec = file.data() + offset;
  std::memcpy(rec, kPassMagic, sizeof kPassMagic);
  rec[8] = 1;
  std::memcpy(rec + 9, digits, 12);
  rec[21] = lm_password_check_byte(digits);
  return lm_write_file(m->password_save_path, file.data(), file.size());
}

// A write that ran out of room stopped short; any other failure is a file
// that could not be written.
bool out_of_room(const std::string& error) {
  // lm_write_file hands back a text and no error number, so the cause is found by looking for the
  // system's own message in it.
  for (int e : {ENOSPC, EFBIG, EDQUOT})
    if (error.find(std::strerror(e)) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" {

void launcher_model_set_tpak_rom(LauncherModel* m, int slot, const char* path) {
  if (!tpak_slot_ok(m, slot)) return;
  lm::copy_text(m->settings.tpak_rom[slot], path);
  // Choosing a ROM switches the slot on even if it was switched off before; an empty path leaves
  // the state as it was.
  if (m->settings.tpak_rom[slot][0]) m->settings.tpak_state[slot] = 1;
  lm_tpak_identify(m, slot);
}

void launcher_model_set_tpak_save(LauncherModel* m, int slot, const char* path) {
  if (!tpak_slot_ok(m, slot)) return;
  lm::copy_text(m->settings.tpak_save[slot], path);
  lm_tpak_identify(m, slot);
}

void launcher_model_clear_tpak(LauncherModel* m, int slot) {
  if (!tpak_slot_ok(m, slot)) return;
  m->settings.tpak_rom[slot][0] = 0;
  m->settings.tpak_save[slot][0] = 0;
  m->settings.tpak_state[slot] = 0;
  std::memset(&m->tpak_identity[slot], 0, sizeof m->tpak_identity[slot]);
  m->tpak_identified[slot] = false;
}

bool launcher_model_tpak_enabled(const LauncherModel* m, int slot) {
  if (!tpak_slot_ok(m, slot)) return false;
  // Above 0 is switched on, below 0 switched off, and 0 follows the ROM: on when one is chosen.
  const int state = m->settings.tpak_state[slot];
  return state > 0 || (state == 0 && m->settings.tpak_rom[slot][0]);
}

void launcher_model_toggle_tpak(LauncherModel* m, int slot) {
  if (!tpak_slot_ok(m, slot)) return;
  // Stores 1 or -1, not 0, so the choice no longer depends on the ROM. A slot at 0 with a ROM
  // counts as on and goes to -1, which keeps it off while the ROM path stays.
  m->settings.tpak_state[slot] = launcher_model_tpak_enabled(m, slot) ? -1 : 1;
}

void launcher_model_import_sram(LauncherModel* m, const char* file) {
  if (!m || !m->sram_path || !*m->sram_path || !file || !*file) return;
  const std::string bak = backup_path(m->sram_path);
  if (bak.empty() || lm_same_file(file, m->sram_path)) return;
  // A first import has no save to back up. Otherwise a failed backup ends here, before the save is
  // overwritten.
  if (exists(m->sram_path) && !lm_copy_file(m->sram_path, bak.c_str())) return;
  lm_copy_file(file, m->sram_path);
}

void launcher_model_clear_sram(LauncherModel* m) {
  if (!m || !m->sram_path || !*m->sram_path || !exists(m->sram_path)) return;
  const std::string bak = backup_path(m->sram_path);
  // A path too long for a backup or a failed copy leaves the save where it is.
  if (!bak.empty() && lm_copy_file(m->sram_path, bak.c_str())) ::unlink(m->sram_path);
}

void launcher_model_toggle_msu1(LauncherModel* m) {
  if (m && m->msu1_offered) m->settings.msu1_enabled = m->settings.msu1_enabled ? 0 : 1;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir) {
  if (m) lm::copy_text(m->settings.msu1_dir, dir);
}

void launcher_model_apply_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_offer || !m->game_selected || !m->msu1_patch_path || !*m->msu1_patch_path) return;
  std::vector<uint8_t> rom, patch;
  // Both files are in memory before anything is written, so a failed read leaves the game and the
  // offer as they were.
  if (!lm_read_whole_file(m->rom_path, &rom) || !lm_read_whole_file(m->msu1_patch_path, &patch)) return;
  uint8_t* patched = nullptr;
  size_t patched_size = 0;
  if (!ips_apply(rom.data(), rom.size(), patch.data(), patch.size(), &patched, &patched_size)) {
    std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", m->msu1_patch_path);
    return;
  }
  char target[600];
  std::string error;
  const bool formed = lm_msu1_target_path(m->rom_path, target, sizeof target);
  const bool written = formed && lm_write_file(target, patched, patched_size, &error);
  // The buffer is freed before the result is tested, which covers both outcomes with one call.
  std::free(patched);
  if (!written) {
    const bool short_write = out_of_room(error);
    std::fprintf(stderr, short_write ? "launcher: short write to %s\n" : "launcher: cannot write %s\n", target);
    return;
  }
  std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
  // Reached only with the patched file in place; after a failure the offer stays open and the game
  // is unchanged.
  m->msu1_patch_handled = true;
  launcher_model_set_rom(m, target);
}

void launcher_model_skip_msu1_patch(LauncherModel* m) {
  if (!m || !m->msu1_patch_offer) return;
  m->msu1_patch_offer = false;
  m->msu1_patch_handled = true;
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
  if (m && m->solar_offered) set_trimmed(m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
  if (m && m->solar_offered) set_trimmed(m->settings.solar_country, text);
}

void launcher_model_set_solar_source(LauncherModel* m, int value) {
  if (m && m->solar_offered) m->settings.solar_source = value != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int value) {
  // Values outside the range are pulled to its ends: 12 is stored as 8 and -1 as 0.
  if (m && m->solar_offered) m->settings.solar_manual_step = lm::clamp_int(value, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* m, int value) {
  if (m && m->solar_offered) m->settings.solar_full_sun = lm::clamp_int(value, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
  if (m && m->integer_scale_offered) m->settings.integer_scale = m->settings.integer_scale ? 0 : 1;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
  if (m && m->hdpack_offered) m->settings.hdpack_enabled = m->settings.hdpack_enabled ? 0 : 1;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir) {
  if (m) lm::copy_text(m->settings.hdpack_dir, dir);
}

void launcher_model_password_commit(LauncherModel* m, const char* text) {
  if (!m) return;
  if (!text) text = "";
  // The save file takes precedence. When one is set, a text that is not a valid twelve-digit
  // password is dropped and does not reach the text file.
  if (m->password_save_path && *m->password_save_path) {
    unsigned char digits[12];
    if (!password_digits(text, digits)) return;
    if (write_password_record(m, digits)) launcher_model_password_reload(m);
    return;
  }
  if (!m->password_text_path || !*m->password_text_path) return;
  // This route takes the text as it is, without the digit check; an empty text writes a lone line
  // end.
  const std::string line = std::string(text) + "\n";
  if (lm_write_file(m->password_text_path, line.data(), line.size())) launcher_model_password_reload(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_mouse = !m->zapper_mouse;
  // The call takes both flags, so the unchanged one goes along with its current value.
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
  if (!m || !m->zapper_offered) return;
  m->zapper_crosshair = !m->zapper_crosshair;
  launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

}  // extern "C"
