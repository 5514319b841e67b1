/* The game window's icon. */
#ifndef PSX_FRONTEND_WINDOW_ICON_H
#define PSX_FRONTEND_WINDOW_ICON_H

struct SDL_Window;

/* Sets the icon found beside the executable on the window. */
void psx_apply_window_icon(SDL_Window* window, const char* argv0);

#endif
