/* Function-trace and dispatch-log commands: arming, listing and dumping
 * the dispatcher's function-entry trace, and reading the debug server's
 * unknown-dispatch and BIOS-call logs. */
#ifndef PSX_DEBUG_DEBUG_CMD_FNTRACE_H
#define PSX_DEBUG_DEBUG_CMD_FNTRACE_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_fntrace_arm(int id, const char* line);
void handle_fntrace_arm_clear(int id, const char* line);
void handle_fntrace_armed(int id, const char* line);
void handle_fntrace_clear(int id, const char* line);
void handle_fntrace_dump(int id, const char* line);
void handle_unknown_dispatch_log(int id, const char* line);
void handle_bioscall_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
