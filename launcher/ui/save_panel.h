/* The dashboard's save panel: one tile per memory-card slot (art, enabled
 * box, name, used blocks, block strip, Browse and New), or for cartridge
 * consoles the save row (password and battery save). */
#ifndef PSX_LAUNCHER_UI_SAVE_PANEL_H
#define PSX_LAUNCHER_UI_SAVE_PANEL_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);

/* Tile width and columns for an available width and card count. */
void save_panel_tiles(float available_w, float gap, int cards, float* tile_w, int* columns);

#endif
