/* Timing and register-access instrumentation commands: the cycle watch
 * (when, or how long after an anchor pc, a guest pc is reached), the PC
 * probes, and the command interfaces of the MMIO write, MMIO read (with its
 * ranges) and GP1 traces. Nothing records into the three traces in this
 * build, so their dumps answer the empty state. */
#ifndef PSX_DEBUG_DEBUG_CMD_PROBE_H
#define PSX_DEBUG_DEBUG_CMD_PROBE_H

#ifdef __cplusplus
extern "C" {
#endif

#define RTRACE_MAX_RANGES 8

/* Server start-up: the three trace rings (each only when absent) and the
 * two default read-trace ranges (CD-ROM registers, I_STAT and I_MASK). */
void regtrace_server_init(void);

void handle_cyc_watch(int id, const char* line);
void handle_cyc_watch_dump(int id, const char* line);
void handle_cyc_watch_clear(int id, const char* line);
void handle_pc_probe_arm(int id, const char* line);
void handle_pc_probe_dump(int id, const char* line);
void handle_pc_probe_clear(int id, const char* line);
void handle_mmio_dump(int id, const char* line);
void handle_mmio_clear(int id, const char* line);
void handle_rtrace_dump(int id, const char* line);
void handle_rtrace_clear(int id, const char* line);
void handle_rtrace_arm(int id, const char* line);
void handle_rtrace_ranges(int id, const char* line);
void handle_rtrace_stats(int id, const char* line);
void handle_gp1_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
