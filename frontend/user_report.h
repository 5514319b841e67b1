/* User-facing reports of the start-up: the line "caption: text" on standard
 * error and, unless the run is headless, a warning box with both. */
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
