/* BIOS-layer commands: the identity and checksums of the BIOS image in use,
 * the HLE call ring with the HLE settings, the guest kernel's event control
 * block table read from guest RAM, and the event-walk trace, which has no
 * recorder in this build and answers as empty. */
#ifndef PSX_DEBUG_DEBUG_CMD_BIOS_H
#define PSX_DEBUG_DEBUG_CMD_BIOS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Server start-up: the event-walk ring, only when absent. */
void evcb_server_init(void);

void handle_bios_info(int id, const char* line);
void handle_hle_dump(int id, const char* line);
void handle_evcb_snapshot(int id, const char* line);
void handle_evcb_walk_dump(int id, const char* line);
void handle_evcb_walk_stats(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
