/* Other consoles' panels (identity, Transfer Pak, solar sensor) and the
 * "Transfer Pak" dialog that the Transfer Pak tiles open. */
#ifndef PSX_LAUNCHER_UI_CONSOLE_PANELS_H
#define PSX_LAUNCHER_UI_CONSOLE_PANELS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
/* The solar panel's body: light source, then the level or the postal code,
 * country and full-sun rows. */
void draw_solar_controls(LauncherModel* model, const LauncherTheme& theme);
/* The "Transfer Pak" dialog of the port a tile asked for; drawn last. */
void draw_tpak_modal(LauncherModel* model, const LauncherTheme& theme);
/* Transfer Pak slot's tile (0-3), as the controller configuration view shows it. */
void draw_tpak_tile(LauncherModel* model, const LauncherTheme& theme, int slot);

/* The pak whose dialog a tile asked for (-1 none), taken by the dialog. */
extern int g_tpak_open_req;
/* The port the open dialog shows. */
extern int g_tpak_modal_slot;

#endif
