/* Widescreen state and the queries other devices make of it. */
#ifndef PSX_GPU_WIDESCREEN_H
#define PSX_GPU_WIDESCREEN_H

#ifdef __cplusplus
extern "C" {
#endif

/* The GTE projected n vertices (1 for RTPS, 3 for RTPT). */
void psx_ws_note_gte_project(int n);

/* 1 when NCLIP should also compute the sign from precise positions. */
int gpu_ws_precise_nclip_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
