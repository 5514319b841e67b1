/* Frame history commands: the per-frame records the frame recorder keeps
 * (the last 36,000 frames), read one, as a range or a time series, the
 * first failed verification, bytes of the RAM snapshot regions, and the
 * choice of those regions. */
#ifndef PSX_DEBUG_DEBUG_CMD_HISTORY_H
#define PSX_DEBUG_DEBUG_CMD_HISTORY_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_history(int id, const char* line);
void handle_get_frame(int id, const char* line);
void handle_frame_range(int id, const char* line);
void handle_frame_timeseries(int id, const char* line);
void handle_first_failure(int id, const char* line);
void handle_read_frame_ram(int id, const char* line);
void handle_set_snapshot(int id, const char* line);
void handle_get_snapshots(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
