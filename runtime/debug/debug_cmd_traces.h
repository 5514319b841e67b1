/* Parity and device trace commands: arming, resetting and dumping the two
 * recorders of traces.h. */
#ifndef PSX_DEBUG_DEBUG_CMD_TRACES_H
#define PSX_DEBUG_DEBUG_CMD_TRACES_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_parity_dump(int id, const char* line);
void handle_parity_ctl(int id, const char* line);
void handle_devtrace_dump(int id, const char* line);
void handle_devtrace_ctl(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
