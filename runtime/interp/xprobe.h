/* Boundary probe ("xprobe"): records calls that cross from native overlay
 * code into the guest dispatcher when their target is on a watch list, keeps
 * per-frame summaries, can stop the program when a frame crosses too often
 * or the host stack grows too deep, and reports it all as JSON. Inert while
 * the watch list is empty. Emulation thread only. */
#ifndef PSX_INTERP_XPROBE_H
#define PSX_INTERP_XPROBE_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Thresholds; 0 or less never trips. */
extern int32_t g_xprobe_frame_trip; /* crossings per frame */
extern int32_t g_xprobe_stk_kb;     /* host stack KiB */
extern int32_t g_xprobe_warmup;     /* first frame that may trip */

/* Stores the thresholds and clears the tripped flag. */
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup);
/* Replaces the watch list from text (NULL empties it); the environment's
 * PSX_XPROBE_WATCH is no longer read afterwards. */
void dirty_ram_xprobe_watch_set(const char* text);
int dirty_ram_xprobe_watch_get(int index, uint32_t* out);
int dirty_ram_xprobe_watch_count(void);
/* 1 when the address's low 29 bits are watched. */
int g_xprobe_watch(uint32_t addr);

/* One crossing: after is 0 before the call and 1 after it. Returns 0. */
int dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t source, int after);

/* The report; characters written. */
int dirty_ram_xprobe_json(char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
