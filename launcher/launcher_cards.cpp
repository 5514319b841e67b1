/*
 * Keeps the launcher's memory card slots and a few neighbouring settings: multitap, virtual
 * stylus, audio device, launcher skipping and a password check byte. Binding a card copies its
 * path into the settings and then inspects the file, which supplies the block mask and formatted
 * flag. A separate check asks the runtime how it would treat each file and stores one state per
 * slot. Readers merge the two results, and the text functions turn the merged state into words.
 * Slots are 0 and 1, and other numbers are ignored.
 */
#include "launcher/launcher_cards.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model_internal.h"
#include "launcher/launcher_pickers.h"
#include "launcher/support/riviruviri_memcard.h"
#include "runtime/devices/memcard.h"

namespace {

// The password record's check byte: XOR each digit in, multiply between two
// digits (an odd multiplier keeps every digit's weight).
constexpr unsigned kPassSeed = 0xA5;
constexpr unsigned kPassMultiplier = 0x1F;

bool slot_ok(int slot) { return slot == 0 || slot == 1; }

bool psx_profile(const LauncherModel* m) { return m->profile && lps_streq_ci(m->profile->id, "psx"); }

// Codes without a case of their own, success included, come out as LAUNCHER_CARD_OK.
int card_state_of(int check) {
  switch (check) {
    case MEMCARD_FILE_MISSING: return LAUNCHER_CARD_NEW;
    case MEMCARD_FILE_WRONG_SIZE: return LAUNCHER_CARD_WRONG_SIZE;
    case MEMCARD_FILE_NOT_A_FILE: return LAUNCHER_CARD_NOT_A_FILE;
    case MEMCARD_FILE_UNREADABLE: return LAUNCHER_CARD_UNREADABLE;
    case MEMCARD_FILE_SAME_AS_CARD1: return LAUNCHER_CARD_CARD1_FILE;
    case MEMCARD_FILE_PATH_TOO_LONG: return LAUNCHER_CARD_PATH_TOO_LONG;
    case MEMCARD_FILE_READ_ONLY: return LAUNCHER_CARD_READ_ONLY;
    case MEMCARD_FILE_CANNOT_CREATE: return LAUNCHER_CARD_CANNOT_CREATE;
    default: return LAUNCHER_CARD_OK;
  }
}

}  // namespace

extern "C" {

// The result is a bit mask of blocks, not a count. Sources are tried in order: a finished
// inspection, a card just created (empty), then the profile's hook, which is skipped when an
// inspect callback exists. With none of them a fixed pattern is returned; 0x25, for example, has
// bits 0, 2 and 5 set.
int launcher_model_memcard_blocks_used(LauncherModel* m, int slot) {
  if (!m || !slot_ok(slot)) return 0;
  if (m->memcard_inspected[slot]) return m->memcard_block_mask[slot];
  if (m->memcard_created[slot]) return 0;
  if (m->memcard_inspect) return 0;
  if (m->profile && m->profile->memcard_hook && m->profile->memcard_hook(m, slot))
    return m->memcard_block_mask[slot];
  return slot == 0 ? 0x25 : 0x09;
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
  if (!m || !slot_ok(slot)) return;
  lm::copy_text(m->settings.memcard_path[slot], path);
  // The created flag and the note belong to the previous file, so both go before the new path is
  // inspected.
  m->memcard_created[slot] = false;
  m->memcard_note[slot][0] = '\0';
  lm_inspect_memcard(m, slot);
}

void launcher_model_set_memcard_note(LauncherModel* m, int slot, const char* text) {
  if (m && slot_ok(slot)) lm::copy_text(m->memcard_note[slot], text);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
  if (!m || !slot_ok(slot)) return;
  m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] == 0 ? 1 : 0;
  // Both slots are checked again because switching card 1 on or off changes whether card 2 can
  // clash with it.
  launcher_model_check_memcards(m);
}

void launcher_model_check_memcards(LauncherModel* m) {
  if (!m) return;
  for (int slot = 0; slot < 2; ++slot) {
    // Slots with an empty path, and profiles other than psx, keep this value because no file check
    // applies to them.
    m->memcard_state[slot] = LAUNCHER_CARD_OK;
    const char* path = m->settings.memcard_path[slot];
    if (!psx_profile(m) || !path[0]) continue;
    // The game binds card 2 beside card 1 only when card 1 is in.
    const char* card1 = slot == 1 && m->settings.memcard_enabled[0] > 0 ? m->settings.memcard_path[0] : nullptr;
    m->memcard_state[slot] = card_state_of(memcard_check_file(path, card1));
  }
}

// A problem with the file itself outranks missing formatting, which is reported only after an
// inspection has really run.
int launcher_model_memcard_state(const LauncherModel* m, int slot) {
  if (!m || !slot_ok(slot)) return LAUNCHER_CARD_OK;
  const int state = m->memcard_state[slot];
  if (state == LAUNCHER_CARD_OK && m->memcard_inspected[slot] && !m->memcard_formatted[slot])
    return LAUNCHER_CARD_NOT_FORMATTED;
  return state;
}

// A new card and a good one both give an empty string, here and in the longer effect text.
const char* launcher_card_state_text(int state) {
  switch (state) {
    case LAUNCHER_CARD_NOT_FORMATTED: return "not formatted";
    case LAUNCHER_CARD_WRONG_SIZE: return "wrong size";
    case LAUNCHER_CARD_NOT_A_FILE: return "not a file";
    case LAUNCHER_CARD_UNREADABLE: return "cannot be read";
    case LAUNCHER_CARD_CARD1_FILE: return "card 1's file";
    case LAUNCHER_CARD_PATH_TOO_LONG: return "path too long";
    case LAUNCHER_CARD_READ_ONLY: return "read-only";
    case LAUNCHER_CARD_CANNOT_CREATE: return "cannot be created";
    default: return "";
  }
}

const char* launcher_card_state_effect(int state) {
  switch (state) {
    case LAUNCHER_CARD_NOT_FORMATTED: return "Not formatted: the game formats it.";
    case LAUNCHER_CARD_WRONG_SIZE: return "The game skips this card: a card file holds 131,072 bytes.";
    case LAUNCHER_CARD_NOT_A_FILE: return "The game skips this card: it is not a file.";
    case LAUNCHER_CARD_UNREADABLE: return "The game skips this card: the file cannot be read.";
    case LAUNCHER_CARD_CARD1_FILE: return "The game skips this card: it is card 1's file.";
    case LAUNCHER_CARD_PATH_TOO_LONG: return "The game skips this card: its path is too long.";
    case LAUNCHER_CARD_READ_ONLY: return "Saves would be lost: the file is read-only.";
    case LAUNCHER_CARD_CANNOT_CREATE: return "Saves would be lost: the card cannot be created there.";
    default: return "";
  }
}

// Relies on the numeric order of the states: a state added at or above LAUNCHER_CARD_WRONG_SIZE
// counts as a problem, one below it does not.
int launcher_card_state_is_problem(int state) { return state >= LAUNCHER_CARD_WRONG_SIZE; }

// Returns 0 for unusable arguments, -1 with the reason in the slot's note, and 1 on success. The
// file is formatted before the slot is touched, so a failure leaves the old card bound.
int launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
  if (!m || !slot_ok(slot) || !path || !*path) return 0;
  // The slot keeps 511 characters: a longer path would format one file and
  // bind another.
  if (const char* why = launcher_pick_problem(path, sizeof m->settings.memcard_path[slot])) {
    lm::copy_text(m->memcard_note[slot], why);
    return -1;
  }
  char why[192] = {};
  if (riviruviri_memcard_format_file_why(path, why, sizeof why) != 0) {
    std::snprintf(m->memcard_note[slot], sizeof m->memcard_note[slot], "The new card could not be written: %s",
                  why);
    return -1;
  }
  lm::copy_text(m->settings.memcard_path[slot], path);
  m->memcard_created[slot] = false;
  m->memcard_note[slot][0] = '\0';
  lm_inspect_memcard(m, slot);
  // With this set, a card whose inspection gave no result shows as empty instead of falling
  // through to the hook or the fixed pattern.
  m->memcard_created[slot] = true;
  return 1;
}

int launcher_model_multitap_available(const LauncherModel* m) {
  return m && m->player_count >= 3 && psx_profile(m);
}

int launcher_model_multitap_enabled(const LauncherModel* m) {
  return launcher_model_multitap_available(m) && m->settings.multitap != 0;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
  if (!launcher_model_multitap_available(m)) return;
  m->settings.multitap = m->settings.multitap ? 0 : 1;
  // The player being configured must stay among the visible ones. With five players and
  // config_player 4, switching the multitap off makes the limit 2 and moves config_player to 1.
  const int limit = m->settings.multitap ? (m->player_count < 8 ? m->player_count : 8) : 2;
  if (m->config_player >= limit) m->config_player = limit - 1;
}

// On psx with three or more players, the multitap decides between two and all of them: a count of
// 4 shows 2 when it is off and 4 when on. Counts are held to 1 through 8, so 12 gives 8.
int launcher_model_visible_player_count(const LauncherModel* m) {
  if (!m) return 1;
  const int n = lm::clamp_int(m->player_count, 1, 8);
  if (m->player_count >= 3 && psx_profile(m)) return m->settings.multitap ? n : 2;
  return n;
}

// Does not ask whether the multitap is switched on, only whether the game could use one and the
// pad modes allow the choice.
int launcher_model_multitap_analog_available(const LauncherModel* m) {
  return m && m->player_count >= 3 && psx_profile(m) && (m->per_player_pad_modes || m->default_pad_mode != 2);
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
  return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog != 0;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
  if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->virtual_stylus_offered; }

int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
  return m && m->virtual_stylus_offered && m->settings.virtual_stylus >= 0;
}

// Zero counts as on, so the first toggle from 0 gives -1; after that the value alternates between
// 1 and -1.
void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
  if (m && m->virtual_stylus_offered) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) lm::copy_text(m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
  if (!m) return "";
  return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

// Only switching the skip on needs confirming, so the setting stays 0 until
// launcher_model_skip_confirm; switching it off acts at once.
void launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return;
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->skip_confirm_open = true;
}

void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_confirm_open = false;
}

void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->skip_confirm_open = false;
}

// The order of the digits matters, since each one passes through the multiplications after it.
// With a first digit of 1, 0xA5 becomes 0xA4, and times 0x1F that is 0x13DC, cut to 0xDC before
// the second digit. The twelfth digit is mixed in with no multiplication after it. Changing any
// single digit always changes the result, because each step can be undone modulo 256.
unsigned char lm_password_check_byte(const unsigned char digits[12]) {
  unsigned v = kPassSeed;
  for (int i = 0; i < 12; ++i) {
    v ^= digits[i];
    if (i < 11) v = (v * kPassMultiplier) & 0xFF;
  }
  return static_cast<unsigned char>(v);
}

}  // extern "C"
