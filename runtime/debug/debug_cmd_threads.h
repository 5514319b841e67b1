/* Guest-thread commands: the scheduler's ring of thread-context saves and
 * restores, and the sreg and probe traces, which have command interfaces
 * but no recorder in this build and answer as empty traces. */
#ifndef PSX_DEBUG_DEBUG_CMD_THREADS_H
#define PSX_DEBUG_DEBUG_CMD_THREADS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_thread_ctx_ring(int id, const char* line);
void handle_sreg_trace_dump(int id, const char* line);
void handle_sreg_trace_find(int id, const char* line);
void handle_sreg_trace_stats(int id, const char* line);
void handle_sreg_trace_clear(int id, const char* line);
void handle_probe_trace(int id, const char* line);
void handle_probe_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
