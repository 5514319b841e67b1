#include "launcher/ui/console_panels.h"

/* Not drawn yet. */
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
void draw_tpak_modal(LauncherModel*, const LauncherTheme&) {}
void draw_tpak_tile(LauncherModel*, const LauncherTheme&, int) {}
