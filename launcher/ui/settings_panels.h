/* The settings view's panels: video, audio, input, system, hotkeys. */
#ifndef PSX_LAUNCHER_UI_SETTINGS_PANELS_H
#define PSX_LAUNCHER_UI_SETTINGS_PANELS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);

#endif
