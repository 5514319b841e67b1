/* Game Boy bindings: keyboard keys of the eight Game Boy actions (up, down,
 * left, right, a, b, start, select) as "keyboard.<action>.0" lines of a
 * preferences file shared with other settings; only those lines are
 * rewritten. A null path means no file: defaults only, no writes.
 * Launcher thread only. */
#ifndef LAUNCHER_SUPPORT_GB_BINDS_H
#define LAUNCHER_SUPPORT_GB_BINDS_H

#ifdef __cplusplus
extern "C" {
#endif

#define BUI_GB_ACTIONS 8

/* Loads the keys over the defaults (always reloads); never writes. */
void bui_gb_binds_init(const char* path);
int bui_gb_binds_get(const char* path, int action);
void bui_gb_binds_set(const char* path, int action, int key);
void bui_gb_binds_reset(const char* path);

/* Test-only: the store unloaded. */
void bui_gb_binds_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
