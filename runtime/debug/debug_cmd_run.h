/* Savestate requests and their status, the turbo flag, the run-control
 * commands that are refused (the debugger never stops the emulation) and
 * the dirty-RAM break. */
#ifndef PSX_DEBUG_DEBUG_CMD_RUN_H
#define PSX_DEBUG_DEBUG_CMD_RUN_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_savestate(int id, const char* line);
void handle_savestate_status(int id, const char* line);
void handle_turbo(int id, const char* line);
void handle_turbo_state(int id, const char* line);
void handle_pause(int id, const char* line);
void handle_continue(int id, const char* line);
void handle_step(int id, const char* line);
void handle_run_to_frame(int id, const char* line);
void handle_dirty_break_range(int id, const char* line);
void handle_dirty_break_clear(int id, const char* line);
void handle_dirty_break_state(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
