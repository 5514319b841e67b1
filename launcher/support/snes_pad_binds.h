/* Super Nintendo gamepad bindings: the gamepad mapping store with the SNES
 * action description (up, down, left, right, select, start, a, b, x, y, l,
 * r), and the translations from older button tokens and from the
 * launcher's SNES button order. Launcher thread only. */
#ifndef LAUNCHER_SUPPORT_SNES_PAD_BINDS_H
#define LAUNCHER_SUPPORT_SNES_PAD_BINDS_H

#include "launcher/support/pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const BuiPadBindsSpec kSnesPadSpec;

void bui_snes_pad_binds_init(const char* path);
void bui_snes_pad_binds_label(const char* path, const char* guid, int action, char* out, int size);
int bui_snes_pad_binds_set(const char* path, const char* guid, int action, int kind, int index, int sign);
int bui_snes_pad_binds_reset(const char* path, const char* guid);
int bui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int bui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom,
                                    int deadzone);
int bui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
int bui_snes_pad_binds_delete(const char* path, const char* guid);
int bui_snes_pad_binds_known_count(const char* path);
int bui_snes_pad_binds_known_at(const char* path, int n, char* guid_out, int guid_size, char* name_out,
                                int name_size);
void bui_snes_pad_binds_name(const char* path, const char* guid, char* out, int size);
int bui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int bui_snes_pad_binds_deadzone(const char* path, const char* guid);

/* The SDL source an older button token ("LB", "dpadup") stands for, or null. */
const char* bui_snes_pad_binds_legacy_token(const char* token);
/* The store action of the launcher's SNES button i (Up, Down, Left, Right,
 * A, B, X, Y, L, R, Start, Select), or -1. */
int bui_snes_pad_binds_index_from_ui(int ui_index);

#ifdef __cplusplus
}
#endif

#endif
