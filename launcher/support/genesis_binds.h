/* Genesis bindings: keyboard keys and gamepad inputs of the twelve Genesis
 * buttons (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode) for two
 * players, in the sections [input.p1] and [input.p2] of a settings file
 * shared with other settings: only those sections' lines are rewritten.
 * A pad binding is a kind (0 none, 1 button, 2 axis), an SDL controller
 * button or axis index and a sign (+1/-1 for an axis). Players 0..1.
 * Launcher thread only. */
#ifndef LAUNCHER_SUPPORT_GENESIS_BINDS_H
#define LAUNCHER_SUPPORT_GENESIS_BINDS_H

#ifdef __cplusplus
extern "C" {
#endif

#define BUI_GENESIS_BUTTONS 12

/* Loads both players over the defaults (always reloads); never writes. */
void bui_genesis_binds_init(const char* path);
int bui_genesis_binds_get_key(const char* path, int player, int button);
/* Fills the outputs given; returns the sign. */
int bui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* sign);
void bui_genesis_binds_set_key(const char* path, int player, int button, int key);
void bui_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index, int value);
void bui_genesis_binds_reset(const char* path, int player);

/* Test-only: the store unloaded. */
void bui_genesis_binds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
