/* Frame and RAM inspection commands: the frame counter, frame fingerprints,
 * the per-frame RAM read recording, the bound CPU's registers, and guest
 * memory read and written byte by byte through the memory map. */
#ifndef PSX_DEBUG_DEBUG_CMD_INSPECT_H
#define PSX_DEBUG_DEBUG_CMD_INSPECT_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_frame(int id, const char* line);
void handle_frame_fingerprint(int id, const char* line);
void handle_record_frame(int id, const char* line);
void handle_record_frame_dump(int id, const char* line);
void handle_record_reads_dump(int id, const char* line);
void handle_get_registers(int id, const char* line);
void handle_read_ram(int id, const char* line);
void handle_write_ram(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
