/* CD-ROM controller state section (savestate section 11): 4,935 bytes,
 * little-endian, deadlines stored as cycles remaining so a state loads at
 * any cycle count. */
#ifndef PSX_CDROM_SNAPSHOT_H
#define PSX_CDROM_SNAPSHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CDROM_SNAPSHOT_BYTES 4935u

uint32_t cdrom_snapshot_bytes(void);
/* Writes cdrom_snapshot_bytes() bytes; nothing for null. */
void cdrom_snapshot_write(uint8_t* buffer);
/* 1 after restoring; 0 with the state unchanged for a null buffer, a wrong
 * length or a section whose fields are out of range. */
int cdrom_snapshot_read(const uint8_t* buffer, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
