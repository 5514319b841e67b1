/* The launcher's main loop: ImGui with its SDL2 and OpenGL 3 back-ends, the
 * pictures and fonts, one pass per frame (events, pads, capture, draw,
 * present) until the model reports an outcome or the window closes. */
#ifndef PSX_LAUNCHER_UI_FRAME_LOOP_H
#define PSX_LAUNCHER_UI_FRAME_LOOP_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;
struct LauncherPlatform;

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the launcher in the open window; returns the model's final result
 * (1 play, 2 quit, 3 relaunch). */
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);

#ifdef __cplusplus
}
#endif

/* LNG_FORCE_SCALE set, not empty and above 1.0. */
bool launcher_force_scale_switch(const char* value);

#endif
