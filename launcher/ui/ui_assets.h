/* What the frame loop prepares for the launcher screens: asset paths and
 * the active theme. */
#ifndef PSX_LAUNCHER_UI_UI_ASSETS_H
#define PSX_LAUNCHER_UI_UI_ASSETS_H

#include <string>

#include "launcher/ui/launcher_theme.h"

/* The active theme, set by the frame loop before the first frame. */
extern const LauncherTheme* g_th;

/* An asset name resolved beside the executable: backslashes become
 * slashes, an absolute name ("/..." or "X:/...") comes back as it is,
 * anything else follows the executable's folder and one "/". Existence is
 * not tested. */
std::string asset(const char* name);

/* asset() against a given executable folder (SDL_GetBasePath's text). */
std::string asset_in(const char* name, const char* base_dir);

#endif
