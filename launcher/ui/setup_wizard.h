/* The first-run setup wizard: the "First-run setup" dialog that walks the
 * player through the build tools, the BIOS, the game or disc set and the
 * optional disc preparation, and yields to the "Setup progress" modal while
 * a job runs. Drawn first among the dialogs, only with the setup host. */
#ifndef PSX_LAUNCHER_UI_SETUP_WIZARD_H
#define PSX_LAUNCHER_UI_SETUP_WIZARD_H

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);

/* The console family the wizard words its texts for, from the platform
 * label (case-blind substring, first match wins). */
enum SetupFamily { kSetupPlayStation = 0, kSetupGba = 1, kSetupSnes = 2, kSetupOther = 3 };
SetupFamily setup_wizard_family(const char* platform_label);

/* The address of the disc-dumping tool the PlayStation texts name. */
extern const char* const kSetupDumpToolAddress;

#endif
