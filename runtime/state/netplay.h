/* Netplay, rollback and rewind entry points. They are interfaces only in
 * this build and report themselves inactive. */
#ifndef PSX_STATE_NETPLAY_H
#define PSX_STATE_NETPLAY_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_netplay_active(void);
void psx_netplay_bind_cpu(CPUState* ctx);
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
void psx_rewind_poll(CPUState* ctx, uint32_t pc);
/* 1 with a recovered pc in *pc; 0 when none is known. */
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
void psx_netplay_release_pads(void);
int psx_rewind_overlay_image(uint32_t** pixels, int* width, int* height);
float psx_rewind_slide(void);
/* CD-timing bisect log, simulation tick and re-simulation: none here. */
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);

#ifdef __cplusplus
}
#endif

#endif
