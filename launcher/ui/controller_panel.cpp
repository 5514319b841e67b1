#include "launcher/ui/controller_panel.h"

/* Not drawn yet. */
void panel_controller_draw(LauncherModel*, const LauncherTheme*) {}
