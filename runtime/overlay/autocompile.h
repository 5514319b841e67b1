/* The autocompile runner: the external overlay compile command run on
 * captured overlay code while the game runs. */
#ifndef PSX_OVERLAY_AUTOCOMPILE_H
#define PSX_OVERLAY_AUTOCOMPILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Stops the runner's jobs and threads (nothing to do when it never ran). */
void autocompile_shutdown(void);
/* Why automatic compilation is degraded, or NULL when it is not. */
const char* autocompile_degraded_reason(void);

#ifdef __cplusplus
}
#endif

#endif
