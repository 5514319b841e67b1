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

/* What the game will make of a slot's card file, checked as the game binds
 * it (PlayStation profile; other profiles always have LAUNCHER_CARD_OK). */
typedef enum LauncherCardState {
  LAUNCHER_CARD_OK = 0,            /* a formatted card (or nothing known) */
  LAUNCHER_CARD_NEW = 1,           /* no file yet: the game makes a formatted one */
  LAUNCHER_CARD_NOT_FORMATTED = 2, /* used; the game formats it */
  LAUNCHER_CARD_WRONG_SIZE = 3,    /* the refusals: the game does not use it */
  LAUNCHER_CARD_NOT_A_FILE = 4,
  LAUNCHER_CARD_UNREADABLE = 5,
  LAUNCHER_CARD_CARD1_FILE = 6,
  LAUNCHER_CARD_PATH_TOO_LONG = 7,
  LAUNCHER_CARD_READ_ONLY = 8,     /* used, but its saves would be lost */
  LAUNCHER_CARD_CANNOT_CREATE = 9
} LauncherCardState;

/* Checks both slots' files into `memcard_state` (a card chosen, made or
 * switched on or off changes what card 2 may share with card 1). */
void launcher_model_check_memcards(LauncherModel* m);
/* The slot's LauncherCardState. */
int launcher_model_memcard_state(const LauncherModel* m, int slot);
/* The state as the card's tile says it: a few words, and a sentence of
 * what follows from it ("" for a card the game uses as it is, or makes). */
const char* launcher_card_state_text(int state);
const char* launcher_card_state_effect(int state);
/* 1 for a state whose saves would not reach the card's file. */
int launcher_card_state_is_problem(int state);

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
