/* Other consoles' panels (identity, Transfer Pak, solar sensor) and the
 * "Transfer Pak" dialog. */
#ifndef PSX_LAUNCHER_UI_CONSOLE_PANELS_H
#define PSX_LAUNCHER_UI_CONSOLE_PANELS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_tpak_modal(LauncherModel* model, const LauncherTheme& theme);
/* Transfer Pak slot's tile (0-3), as the controller configuration view shows it. */
void draw_tpak_tile(LauncherModel* model, const LauncherTheme& theme, int slot);

#endif
