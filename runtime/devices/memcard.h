/* Memory-card images: two 131,072-byte cards bound to files. */
#ifndef PSX_DEVICES_MEMCARD_H
#define PSX_DEVICES_MEMCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_SIZE 131072
#define MEMCARD_SECTOR_SIZE 128
#define MEMCARD_SECTOR_COUNT 1024

int memcard_is_present(int slot);
/* 0, or -1 for a bad slot or sector or an absent card. */
int memcard_read_sector(int slot, int sector, uint8_t* out);
int memcard_write_sector(int slot, int sector, const uint8_t* in);
void memcard_flush(int slot);
void memcard_flush_all(void);

#ifdef __cplusplus
}
#endif

#endif
