/* The controller configuration view (launcher view 2): a stack of cards for
 * the configured player, top to bottom: input source with the gamepad
 * profile and dead zone, Transfer Pak, mouse, motion, 3D camera, the
 * binding card, light gun and the host's shortcut bindings. Every change
 * goes through the model or the binding front; captures are started here
 * and finished by the frame loop. */
#ifndef PSX_LAUNCHER_UI_CONTROLLER_CONFIG_H
#define PSX_LAUNCHER_UI_CONTROLLER_CONFIG_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* The registry's panel of view 2: the whole view. */
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);

/* The motion card's output for a gyro rate (rad/s) at a sensitivity:
 * rate x -128 x sensitivity within -1536..1536. */
float controller_config_gyro_output(float rate, float sensitivity);

#endif
