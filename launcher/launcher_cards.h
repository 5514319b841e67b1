/* The launcher model's memory cards (used blocks, a card chosen or made
 * new), the multitap and its analog option, the virtual stylus, the audio
 * output device and the confirmation that skips the launcher at start. Also
 * the check byte of a cartridge game's password record, which the model's
 * reader and the password writer share. */
#ifndef PSX_LAUNCHER_LAUNCHER_CARDS_H
#define PSX_LAUNCHER_LAUNCHER_CARDS_H

#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bit i set: save block i + 1 of the slot's card is in use (15 bits). */
int launcher_model_memcard_blocks_used(LauncherModel* m, int slot);
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
/* Formats a new card file at path and binds it to the slot: 1 bound, 0
 * nothing done (slot outside 0-1, empty path), -1 refused (a path over 511
 * characters or not UTF-8) or not written, with the reason in the slot's
 * `memcard_note`. */
int launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);
/* Shows text (a refused pick's reason) in the slot; a card chosen or made
 * clears it. */
void launcher_model_set_memcard_note(LauncherModel* m, int slot, const char* text);

int launcher_model_multitap_available(const LauncherModel* m);
int launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
/* The ports the screens show. */
int launcher_model_visible_player_count(const LauncherModel* m);
int launcher_model_multitap_analog_available(const LauncherModel* m);
int launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);

int launcher_model_virtual_stylus_available(const LauncherModel* m);
int launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);

void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);

void launcher_model_request_skip_toggle(LauncherModel* m);
void launcher_model_skip_confirm(LauncherModel* m);
void launcher_model_skip_cancel(LauncherModel* m);

/* The check byte of a "KZPPASS" password record over its twelve digits. */
unsigned char lm_password_check_byte(const unsigned char digits[12]);

#ifdef __cplusplus
}
#endif

#endif
