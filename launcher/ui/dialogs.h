/* The modal dialogs of the launcher window, drawn after the footer in one
 * fixed order: first-run setup, the BIOS and rebuild confirmations, the
 * built-in file browser, skip-launcher, the netplay dialogs, restore
 * defaults and the Transfer Pak dialog. */
#ifndef PSX_LAUNCHER_UI_DIALOGS_H
#define PSX_LAUNCHER_UI_DIALOGS_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void draw_dialogs(LauncherModel* model, const LauncherTheme& theme);

/* "Generate & rebuild…" is usable: a game path and a prepare or generate
 * hook. */
bool dialogs_generate_available(const LauncherModel* model);

#endif
