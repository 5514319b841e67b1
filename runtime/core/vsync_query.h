/* Native replacement of the game's vsync-counter query routine, with an
 * optional event-horizon fast-forward while the CD-ROM is loading. Inactive
 * until a routine address is configured.
 */
#ifndef PSX_VSYNC_QUERY_H
#define PSX_VSYNC_QUERY_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_VSYNC_QUERY_MAX_SITES 48

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                                   uint32_t timer1_ptr, uint32_t timer1_cache);
/* 1 when the address is the configured routine and it ran natively. */
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t addr);
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter,
                              uint32_t gpustat_ptr, uint32_t timer1_ptr, uint32_t timer1_cache);

int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc);

/* JSON fragment for the debug server; returns the length written. */
int psx_vsync_query_hle_stats_json(char* buf, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

#ifdef __cplusplus
}
#endif

#endif
