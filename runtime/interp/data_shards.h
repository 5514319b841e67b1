/* Data shards: memoised guest calls. A call's input bytes (RAM and
 * scratchpad as first read), output bytes, arguments, result registers and
 * cycles are recorded between psx_datashard_enter and psx_datashard_ret; a
 * later entry with the same arguments and unchanged inputs replays them
 * instead of running the function. Shards are kept as "PDS1" files in the
 * game's datashards folder of the overlay cache. The notes return at once
 * while g_ds_recording (declared in psx_runtime.h) is 0. Emulation thread. */
#ifndef PSX_INTERP_DATA_SHARDS_H
#define PSX_INTERP_DATA_SHARDS_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Folder "<root>/<game>/datashards", created with its parents; nothing is
 * set when either argument is missing. 1 when the folder exists. */
int ds_init(const char* root, const char* game);
void ds_set_enabled(int on);
/* Test seam: no folder, no shard, no capture, statistics zero, disabled. */
void ds_reset_for_tests(void);

/* 1 when a shard was replayed (pc = the caller's return address); 0 runs
 * the function (and may arm a capture). */
int psx_datashard_enter(CPUState* cpu, uint32_t key);
/* At the function's return: completes an armed capture. */
void psx_datashard_ret(CPUState* cpu);

/* Hooks of the memory accessors, the DMA path and the thread switch. */
void ds_note_read(uint32_t addr, uint32_t size);
void ds_note_write(uint32_t addr, uint32_t size);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
void ds_note_mmio(void);

/* The statistics as JSON members (no braces); characters written. */
int ds_stats_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
