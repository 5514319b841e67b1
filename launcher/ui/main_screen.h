/* One whole frame of the launcher window: background, header with its tabs,
 * the body of the current view, the footer and the modal dialogs. */
#ifndef PSX_LAUNCHER_UI_MAIN_SCREEN_H
#define PSX_LAUNCHER_UI_MAIN_SCREEN_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* Draws the frame for a window width in logical pixels (the last argument
 * is unused). */
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int window_width, int unused);

/* Layout switches read by the panels. */
extern bool g_game_fill_h;
extern bool g_save_fill_h;
extern bool g_lobby_settings_synced;

#endif
