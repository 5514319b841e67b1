/* The mods view (view 4): features and installed packages. */
#ifndef PSX_LAUNCHER_UI_MODS_VIEW_H
#define PSX_LAUNCHER_UI_MODS_VIEW_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void draw_mods_view(LauncherModel* model, const LauncherTheme& theme);

#endif
