/* The settings view's panels: video, audio, input, system, hotkeys. Each
 * draws its bordered card and changes the model only through its
 * operations; none keeps state. */
#ifndef PSX_LAUNCHER_UI_SETTINGS_PANELS_H
#define PSX_LAUNCHER_UI_SETTINGS_PANELS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);

/* "AUDIO": sample rate, volume, output device, high-quality SPU, MSU-1
 * music and, with languages, "LOCALIZATION". */
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);

/* Asks for a BIOS image (.bin, .rom) through the file picking of the
 * screens; embedded draws the built-in browser inside the setup dialog. */
void request_bios_picker(LauncherModel* model, const char* title, bool embedded);

/* "Use OpenBIOS" beside a BIOS choice: it acts only where this build can
 * boot its OpenBIOS and a file is chosen; its hover text says what it does
 * or why it cannot. */
bool use_openbios_offered(const LauncherModel* model);
const char* use_openbios_tip(const LauncherModel* model);

/* The hotkeys offered: the profile's mask (0x7FF without a profile), with
 * the three solar-sensor keys when the sensor is there. */
int settings_hotkey_mask(const LauncherModel* model);

/* Columns of the hotkeys table for an available width: one per 280 px,
 * 1 to 3. */
int settings_hotkey_columns(float available_width);

#endif
