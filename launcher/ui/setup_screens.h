/* The first-run setup's shared screens: the "Setup progress" modal shown
 * while a worker job runs, the disc-set frame of the setup dialog's media
 * step, and the web links of the setup dialog. */
#ifndef PSX_LAUNCHER_UI_SETUP_SCREENS_H
#define PSX_LAUNCHER_UI_SETUP_SCREENS_H

#include <stddef.h>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* The "Setup progress" modal for this frame, from the model's job fields. */
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);

/* Closes the progress modal when it is still open although no job runs. */
void close_setup_progress_modal();

/* The disc-set frame: located count, one row per disc with its Browse
 * button, and "Find other discs". */
void draw_setup_disc_frame(LauncherModel* model, const LauncherTheme& theme);

/* label as a text link whose address shows as its tooltip; a click opens
 * url through the shell's link hook (http:// and https:// only). */
void setup_url_link(const char* label, const char* url);

/* A status line that asks for care: it begins with "WARNING" or holds "Do
 * not close" or "DO NOT". */
bool setup_status_is_warning(const char* status);

/* How many bytes of text to show wrapped at wrap_width within max_height:
 * its whole length when it fits, else the longest prefix (ending on a UTF-8
 * character start) that still fits followed by "…". Needs an ImGui frame. */
size_t setup_status_fit(const char* text, float wrap_width, float max_height);

#endif
