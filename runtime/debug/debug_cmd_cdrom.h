/* CD-ROM inspection and trace commands: the controller's registers and
 * FIFOs, the last delivered sector, and the sector history (newest first),
 * command history (newest first) and register trace (oldest first) with
 * their clears. */
#ifndef PSX_DEBUG_DEBUG_CMD_CDROM_H
#define PSX_DEBUG_DEBUG_CMD_CDROM_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_cdrom_state(int id, const char* line);
void handle_cdrom_sector_dump(int id, const char* line);
void handle_cdrom_sector_history(int id, const char* line);
void handle_cdrom_sector_history_clear(int id, const char* line);
void handle_cdrom_command_history(int id, const char* line);
void handle_cdrom_command_history_clear(int id, const char* line);
void handle_cdrom_trace_dump(int id, const char* line);
void handle_cdrom_trace_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
