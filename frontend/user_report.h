/* User-facing reports of the start-up: the line "caption: text" on standard
 * error and, unless the run is headless, a warning box with both; when the
 * desktop cannot show the box, the launcher window shows the warning. */
#ifndef PSX_FRONTEND_USER_REPORT_H
#define PSX_FRONTEND_USER_REPORT_H

#ifdef __cplusplus
extern "C" {
#endif

void launcher_warning(const char* caption, const char* text);

#ifdef __cplusplus
}
#endif

#endif
