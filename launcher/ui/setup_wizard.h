/* First-run setup: the wizard dialog and the setup progress modal, drawn
 * first among the dialogs. */
#ifndef PSX_LAUNCHER_UI_SETUP_WIZARD_H
#define PSX_LAUNCHER_UI_SETUP_WIZARD_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);

#endif
