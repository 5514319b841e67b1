/* The controller configuration view (launcher view 2): the configured
 * player's input source, gamepad profile, dead zone, mouse, motion and
 * camera cards, the binding card and the host's shortcut bindings. */
#ifndef PSX_LAUNCHER_UI_CONTROLLER_CONFIG_H
#define PSX_LAUNCHER_UI_CONTROLLER_CONFIG_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* The registry's panel of view 2: the whole view. */
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);

#endif
