/* The display rows of the settings view's video panel: one row per display
 * setting the host's configuration offers, each showing the model's label
 * and calling its cycle or toggle, in a full layout (when a renderer-level
 * setting is offered) or a compact one; and the shader preset row. They keep
 * no state: every value is read from the model each frame. */
#ifndef PSX_LAUNCHER_UI_DISPLAY_SETTINGS_H
#define PSX_LAUNCHER_UI_DISPLAY_SETTINGS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* "DISPLAY" and the offered rows. */
void draw_display_controls(LauncherModel* model, const LauncherTheme& theme);

/* The "Shader" row: preset combo, "Browse", "Folder" and "Clear"; nothing
 * without a model or without shader presets offered. label_column > 0
 * places the combo that far from the row start, 0 a gap after the label. */
void draw_shader_row(LauncherModel* model, const LauncherTheme& theme, float label_column);

/* Whether the full layout serves the model's offers. */
bool display_full_layout(const LauncherModel* model);

/* The shown part of an HD pack folder: what follows its last '/' or '\'
 * that has a character after it, else the whole text. */
const char* display_folder_tail(const char* folder);

#endif
