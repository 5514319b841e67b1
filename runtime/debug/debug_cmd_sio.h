/* SIO, pad and memory-card inspection commands: the serial port's
 * registers, counters and timing model, the acknowledge-arm audit, the byte
 * trace and a window of it, and the two memory-card images. The audit and
 * the trace listings go out in pieces, one line each. */
#ifndef PSX_DEBUG_DEBUG_CMD_SIO_H
#define PSX_DEBUG_DEBUG_CMD_SIO_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_sio_state(int id, const char* line);
void handle_mc_status(int id, const char* line);
void handle_card_buffer_dump(int id, const char* line);
void handle_sio_arm_audit(int id, const char* line);
void handle_sio_burst_stats(int id, const char* line);
void handle_pace_state(int id, const char* line);
void handle_sio_trace(int id, const char* line);
void handle_sio_trace_window(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
