/* The launcher's notices (launcher/launcher_notices.h) as a modal: the
 * oldest one, its caption as the title, until the player presses OK. It
 * waits while another dialog is open and never opens over one. */
#ifndef PSX_LAUNCHER_UI_NOTICES_H
#define PSX_LAUNCHER_UI_NOTICES_H

#include "launcher/ui/launcher_theme.h"

void draw_notices(const LauncherTheme& theme);

#endif
