#include "launcher/ui/controller_config.h"

/* Not drawn yet. */
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}
