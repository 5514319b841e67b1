/* The dashboard's controller panel: one card per visible player with its
 * input source, pad mode and picture. */
#ifndef PSX_LAUNCHER_UI_CONTROLLER_PANEL_H
#define PSX_LAUNCHER_UI_CONTROLLER_PANEL_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);

#endif
