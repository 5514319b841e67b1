/* Commands of traces this build does not record (chain, SIO pc and control
 * register, savestate restore, guest thread) and the synthetic recursion
 * command: they keep the names and reply shapes clients expect and answer
 * empty; the window commands still insist on "byte_seq". */
#ifndef PSX_DEBUG_DEBUG_CMD_INACTIVE_H
#define PSX_DEBUG_DEBUG_CMD_INACTIVE_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_synth_recurse(int id, const char* line);
void handle_chain_trace(int id, const char* line);
void handle_sio_pc_trace(int id, const char* line);
void handle_sio_pc_window(int id, const char* line);
void handle_sio_ctrl_reg_trace(int id, const char* line);
void handle_sio_ctrl_reg_window(int id, const char* line);
void handle_restore_trace(int id, const char* line);
void handle_restore_trace_window(int id, const char* line);
void handle_thread_trace(int id, const char* line);
/* sio_ctrl_reg_clear, restore_trace_clear and thread_trace_clear. */
void handle_inactive_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
