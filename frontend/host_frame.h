/* The host's share of every guest vertical blank: window events, hotkeys,
 * input sampling, audio, pacing and presentation. */
#ifndef PSX_FRONTEND_HOST_FRAME_H
#define PSX_FRONTEND_HOST_FRAME_H

#ifdef __cplusplus
extern "C" {
#endif

/* The vblank callback the GPU calls once per guest frame. */
void sdl_vblank_present(void);
/* The frame's presentation, pacing, skip and fade state back to its start
 * (machine set-up). */
void host_frame_reset(void);

#ifdef __cplusplus
}
#endif

#endif
