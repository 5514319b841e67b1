/* The dashboard's controller panel: one tile per visible player with its
 * pad picture, pad-mode buttons, input-source combo, "Configure" button and
 * assignment status; and the source combo's items, which the controller
 * configuration view shares. */
#ifndef PSX_LAUNCHER_UI_CONTROLLER_PANEL_H
#define PSX_LAUNCHER_UI_CONTROLLER_PANEL_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);

/* The items of player's (0-7) source combo; the caller has opened it. */
void draw_source_selectables(LauncherModel* model, int player);

/* The local seat shown on player 1's tile during netplay: from the lobby
 * client's started match, else the member whose name is the player's, else
 * 0. */
int controller_panel_netplay_seat(const LauncherModel* model);

#endif
