/* The window icon: "psxbrenmark.png" found once per process beside the
 * executable (its "assets" folder first) and set on the game window. A
 * missing or unreadable icon is never an error: the window keeps the
 * system's icon and nothing is printed. Main thread only. */
#ifndef PSX_FRONTEND_WINDOW_ICON_H
#define PSX_FRONTEND_WINDOW_ICON_H

#include <string>

struct SDL_Window;

/* The icon's path ("" when none), searched at the first call only; the
 * pointer stays valid until exit. */
const char* psx_window_icon_path(const char* argv0);
/* Sets the icon on the window (null: nothing, no search). */
void psx_apply_window_icon(SDL_Window* window, const char* argv0);

/* The search itself: the base folder is the module file's folder, else
 * that of APPIMAGE or argv0 made absolute, else SDL's base path as it
 * stands, else "."; then base/assets/psxbrenmark.png, base/psxbrenmark.png,
 * base/../assets/psxbrenmark.png, the first that is a regular file. Null
 * or empty inputs are skipped. */
std::string window_icon_search(const char* module_path, const char* appimage, const char* argv0,
                               const char* sdl_base_path);

#endif
