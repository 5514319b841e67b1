/* The dashboard's game panel: cover art, the disc verdict with its
 * checklist (shared with the first-run setup), the disc selection of a
 * multi-disc set and the button that opens the file picker; for cartridge
 * consoles the ROM line, the MSU-1 patch offer and the save row. */
#ifndef PSX_LAUNCHER_UI_GAME_PANEL_H
#define PSX_LAUNCHER_UI_GAME_PANEL_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);

/* The cover's height for an available height (reserved text below it). */
float game_panel_cover_height(const LauncherModel* model, float available_h);

#endif
