/* What the front end asks the player at start-up: the information box
 * before a file is asked for (a line on stderr always, the box unless the
 * run is headless), and the file pickers (zenity, else kdialog). Warnings go
 * through launcher_warning (frontend/user_report.h). */
#ifndef PSX_FRONTEND_HOST_DIALOGS_H
#define PSX_FRONTEND_HOST_DIALOGS_H

#include <string>

/* "%s: %s\n" (title, text) on stderr, then an information box unless
 * headless. */
void host_info(const char* title, const std::string& text);

struct HostFileFilter {
  const char* label;     // "PS1 Disc Images"
  const char* patterns;  // "*.cue *.bin"
};

/* The stderr lines of a headless run that would have opened the dialog:
 * supply the file with the option instead. */
void host_cannot_prompt(const std::string& dialog_title, const char* option);

/* An open-file dialog for an existing file; "" when the player cancels or
 * no picker program is installed. */
std::string host_pick_file(const std::string& title, const HostFileFilter& filter);

#endif
