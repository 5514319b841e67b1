/* The binding card of the controller configuration view: one cell per
 * bindable button of the configured player. The PlayStation gets a gamepad
 * table and a keyboard table (alternate keys, the model's map-all run,
 * profile saves); other consoles one generic table shaped by their profile,
 * with an auto-map run kept here. Cells start captures through the model;
 * the frame loop stores the input. */
#ifndef PSX_LAUNCHER_UI_BINDING_TABLES_H
#define PSX_LAUNCHER_UI_BINDING_TABLES_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* The generic table's auto map: the next entry and its player; both -1
 * while idle. The frame loop keeps pad navigation off while it runs. */
extern int s_automap_i;
extern int s_automap_player;

void draw_binding_card(LauncherModel* model, const LauncherTheme& theme);

#endif
