/* User-facing reports of the start-up: the line "caption: text" on standard
 * error and, unless the run is headless, a warning box with both; when the
 * desktop cannot show the box, the launcher window shows the warning. */
#ifndef PSX_FRONTEND_USER_REPORT_H
#define PSX_FRONTEND_USER_REPORT_H

#include <string>

extern "C" void launcher_warning(const char* caption, const char* text);

/* A remembered path that names nothing any more: a warning line, and the
 * launcher window (when it opens) says which one it was. what is "disc" or
 * "BIOS", where the file that remembered it ("disc.cfg"), instead what the
 * run takes in its place ("The game's own disc is used instead."). */
void report_gone_remembered_path(const char* what, const char* where, const std::string& path, const char* instead);

#endif
