/* Loading from disc and compiling overlay code while the game runs: the
 * CD-ROM DMA log, the instant-read budget, the interrupt-overwrite record,
 * read bursts and timing statistics; the front end's load acceleration,
 * its audio sink and load transitions; the autocompile state and start. */
#ifndef PSX_DEBUG_DEBUG_CMD_LOADING_H
#define PSX_DEBUG_DEBUG_CMD_LOADING_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_cd_read_log(int id, const char* line);
void handle_cdrom_instant_rate(int id, const char* line);
void handle_cd_overwrite(int id, const char* line);
void handle_cdrom_bursts(int id, const char* line);
void handle_cdrom_timing(int id, const char* line);
void handle_turbo_loads(int id, const char* line);
void handle_turbo_audio_sink(int id, const char* line);
void handle_load_transitions(int id, const char* line);
void handle_autocompile_status(int id, const char* line);
void handle_autocompile_run(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
