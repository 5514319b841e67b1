/* Links and folders the launcher screens open in the desktop's handler
 * (SDL_OpenURL), handed over on a thread of their own so a frame never
 * waits for the handler to start. */
#ifndef PSX_LAUNCHER_UI_LINK_OPEN_H
#define PSX_LAUNCHER_UI_LINK_OPEN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens an http:// or https:// link (scheme in any case, no blanks or
 * control characters); 1 when handed over, 0 refused. */
int launcher_open_link(const char* url);

/* Opens an existing folder, given by its absolute path, as a file:// URL
 * (bytes other than letters, digits, "-._~/" percent-encoded); 1 when
 * handed over, 0 refused. */
int launcher_open_folder(const char* folder);

/* Test seam: receives the URL instead of the desktop (null restores it). */
typedef void (*LauncherLinkOpener)(const char* url);
void launcher_set_link_opener(LauncherLinkOpener opener);

#ifdef __cplusplus
}
#endif

#endif
