/* Memory-write instrumentation commands: eight byte watchpoints, the table
 * of guest ranges the write trace watches, and the command interfaces of
 * the write-trace rings (range, boot, all-writes, transitions) and the
 * call-focus ring. Nothing records into the rings in this build (the
 * write-check hook is empty), so their dumps and statistics answer the
 * empty state. */
#ifndef PSX_DEBUG_DEBUG_CMD_WTRACE_H
#define PSX_DEBUG_DEBUG_CMD_WTRACE_H

#ifdef __cplusplus
extern "C" {
#endif

#define WTRACE_WATCHPOINTS 8
#define WTRACE_MAX_RANGES 64

/* Server start-up: the rings (each only when absent), the 22 default
 * ranges, boot and transition range counts 1, watchpoints cleared. */
void wtrace_server_init(void);

void handle_watch(int id, const char* line);
void handle_unwatch(int id, const char* line);
void handle_wtrace_add(int id, const char* line); /* also wtrace_arm */
void handle_wtrace_del(int id, const char* line); /* also wtrace_disarm */
void handle_wtrace_disarm_all(int id, const char* line);
void handle_wtrace_range(int id, const char* line);
void handle_wtrace_ranges(int id, const char* line);
void handle_wtrace_dump(int id, const char* line);
void handle_wtrace_clear(int id, const char* line); /* also wtrace_reset */
void handle_wtrace_stats(int id, const char* line);
void handle_wtrace_boot_dump(int id, const char* line);
void handle_wtrace_boot_summary(int id, const char* line);
void handle_wtrace_boot_stats(int id, const char* line);
void handle_wtrace_boot_clear(int id, const char* line); /* wtrace_boot_reset */
void handle_wtrace_all_dump(int id, const char* line);
void handle_wtrace_all_stats(int id, const char* line);
void handle_wtrace_all_reset(int id, const char* line);
void handle_wtrace_trans_dump(int id, const char* line);
void handle_wtrace_trans_stats(int id, const char* line);
void handle_wtrace_trans_reset(int id, const char* line);
void handle_call_focus_dump(int id, const char* line);
void handle_call_focus_stats(int id, const char* line);
void handle_call_focus_reset(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
