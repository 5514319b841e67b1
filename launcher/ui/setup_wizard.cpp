#include "launcher/ui/setup_wizard.h"

/* Not drawn yet. */
void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme&) {}
