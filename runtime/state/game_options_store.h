/* Game-option persistence: up to 32 guest RAM values saved in a text value
 * file at exit and offered back at the next start. Armed by the front end
 * with the options of game_options.toml. */
#ifndef PSX_STATE_GAME_OPTIONS_STORE_H
#define PSX_STATE_GAME_OPTIONS_STORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAME_OPTIONS_MAX 32
#define GAME_OPTIONS_NAME_MAX 31  /* characters kept of a name */
#define GAME_OPTIONS_PATH_MAX 1023 /* longest value-file path that arms */

/* Arms persistence for min(count, 32) options and reads the value file's
 * "name=value" lines. mins and maxs may be null (the int32 extremes). A null
 * path, a count below 1 or a path longer than GAME_OPTIONS_PATH_MAX leaves
 * persistence disarmed. */
void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxs,
                            int32_t count);

/* The value the file gave the option at addr (low 29 bits compared), else
 * value. */
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

/* The guest has started: from now on the options in RAM are the game's own
 * and game_options_save_now may write them. */
void game_options_note_guest_started(void);

/* Exit handler: writes the value file from guest RAM (atomically). Does
 * nothing before the guest started, when disarmed, or when every value is 0
 * and no valid file was loaded. */
void game_options_save_now(void);

/* JSON report for the debug server, snprintf-style: writes at most size
 * bytes (NUL included) and returns the full length. */
int32_t game_options_debug_json(char* buf, int32_t size);

/* Test-only: back to the disarmed start state. */
void game_options_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
