/* The 92 px strip under the body: the skip-launcher checkbox, Restore
 * Defaults, the PLAY call-to-action (the only way the launcher ends with
 * play), NETPLAY and the lobby views' actions. */
#ifndef PSX_LAUNCHER_UI_FOOTER_H
#define PSX_LAUNCHER_UI_FOOTER_H

#include <stddef.h>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void draw_footer(LauncherModel* model, const LauncherTheme& theme);

/* The glowing call-to-action at the cursor; true when clicked and enabled. */
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled);

/* The PLAY press: BIOS gate, ROM patch, mod commit, result 1. */
void footer_play(LauncherModel* model);

/* The lobby room host's PLAY: mode, input delay, rollback window,
 * readiness, then the start request. */
void footer_start_match(LauncherModel* model);

/* The footer's host-lobby action. */
void footer_host_lobby(LauncherModel* model);

/* PLAY's disabled-tooltip text (first match), or null while it is enabled. */
const char* footer_play_tooltip(const LauncherModel* model, char* buf, size_t size);

/* The lobby room's input delay for a highest ping (standard or the lobby
 * mode's table) and the rollback window for a delay. */
int footer_input_delay(int highest_ping_ms, bool lobby_mode);
int footer_rollback_window(int delay);

/* Pad presses of this frame for the PLAY focus: the frame loop records the
 * union of the polled pads' button masks once per frame. */
void footer_note_pad_buttons(unsigned mask);

#endif
