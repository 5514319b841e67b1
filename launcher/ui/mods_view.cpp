#include "launcher/ui/mods_view.h"

/* Not drawn yet. */
void draw_mods_view(LauncherModel*, const LauncherTheme&) {}
