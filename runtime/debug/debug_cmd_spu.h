/* SPU and audio inspection commands: the SPU's global registers, voices,
 * sound RAM and event log, the audio trace's tap statistics with the host
 * output, its event log, and a WAV capture of one tap. Failures use the key
 * "err". */
#ifndef PSX_DEBUG_DEBUG_CMD_SPU_H
#define PSX_DEBUG_DEBUG_CMD_SPU_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_spu_status(int id, const char* line);
void handle_spu_voices(int id, const char* line);
void handle_spu_ram(int id, const char* line);
void handle_spu_events(int id, const char* line);
void handle_spu_events_reset(int id, const char* line);
void handle_audio_stats(int id, const char* line);
void handle_audio_wav(int id, const char* line);
void handle_audio_events(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
