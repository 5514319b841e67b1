#include "launcher/ui/setup_wizard.h"

/* Not drawn yet. */
void draw_setup_wizard(LauncherModel*, const LauncherTheme&) {}
