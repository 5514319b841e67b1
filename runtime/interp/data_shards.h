/* Data-shard recorder of memoised guest calls. Off in this build: the notes
 * return at once while g_ds_recording (declared in psx_runtime.h) is 0. */
#ifndef PSX_INTERP_DATA_SHARDS_H
#define PSX_INTERP_DATA_SHARDS_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

void ds_note_read(uint32_t addr, uint32_t size);
void ds_note_write(uint32_t addr, uint32_t size);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_set_enabled(int on);
/* Statistics as a JSON key list without braces; returns the length. */
int ds_stats_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
