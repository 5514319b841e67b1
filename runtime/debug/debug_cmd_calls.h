/* Guest dispatch statistics, the memory-card manager trace, the
 * function-entry and function-exit rings with their address filter, and the
 * event ring's dump, tail and clear. Nothing records into the function rings
 * or the card manager trace in this build: their commands answer with the
 * empty state. */
#ifndef PSX_DEBUG_DEBUG_CMD_CALLS_H
#define PSX_DEBUG_DEBUG_CMD_CALLS_H

#ifdef __cplusplus
extern "C" {
#endif

#define FN_RING_ENTRIES 262144u

/* Server start-up: the function-entry and function-exit rings (zero pages,
 * each once). */
void fn_rings_alloc(void);

void handle_dispatch_stats(int id, const char* line);
void handle_dispatch_check(int id, const char* line);
void handle_dispatch_tail(int id, const char* line);
void handle_card_mgr_trace(int id, const char* line);
void handle_card_mgr_clear(int id, const char* line);
void handle_fn_filter(int id, const char* line);
void handle_fn_disable(int id, const char* line);
void handle_fn_clear(int id, const char* line);
void handle_fn_stats(int id, const char* line);
void handle_fn_entry_dump(int id, const char* line);
void handle_fn_entry_tail(int id, const char* line);
void handle_fn_exit_dump(int id, const char* line);
void handle_event_ring_dump(int id, const char* line);
void handle_event_ring_tail(int id, const char* line);
void handle_event_ring_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
