/* Presenting one frame (the host frame's present step): the OpenGL fast
 * paths from the renderer's own VRAM, or the picture staged as ARGB pixels
 * (upscaled, widened, cropped for netplay, smoothed, blended, 24-bit movie
 * frames masked) for the OpenGL CPU-frame path or the SDL software present
 * with its OSD and screenshot. Emulation thread only. */
#ifndef PSX_FRONTEND_PRESENT_FRAME_H
#define PSX_FRONTEND_PRESENT_FRAME_H

#include <SDL.h>
#include <stdint.h>

#include "runtime/gpu/gpu.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A black frame was already shown for the current disabled stretch; a
 * present is forced after a savestate load. */
extern int s_disabled_frame_presented;
extern int s_force_present_after_load;
/* 24-bit movie cut-over: staged frames still to blank, a gap without MDEC
 * decoding was seen, MDEC was active at the previous tick. */
extern int s_d24_cutover_blank;
extern uint8_t s_d24_saw_gap;
extern int s_d24_prev_mdec;

/* Presents the current display. */
void present_frame(void);

/* Creates what is missing of the SDL renderer, its streaming texture and
 * the staging buffer; 0 when all exist, -1 on failure (or without a
 * window). */
int ensure_sw_sdl_present(void);
/* The software scale S: 1 under any netplay present flag, else the video
 * scale. */
int sw_present_scale(void);

/* 30-frame content shown at 60: the first new frame after a repeated one is
 * blended with the previous (unless a cut); in place. Disabled or invalid
 * input forgets the stored frame. */
void smooth_60_present(uint32_t* pixels, int width, int height, int enable);
void smooth_60_reset(void);

/* Per-frame 24-bit movie start detection. */
void depth24_cutover_tick(int is24);
/* Stages a 24-bit display into pixels (width per row) with the cut-over
 * blanking and the right-edge mask. */
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int width);

/* Stages rows x width display pixels at 1x (row stride width). */
void present_stage_plain(const GpuDisplayInfo* info, uint32_t* pixels, int width, int rows);

/* The software screenshot from the renderer's output, when one is pending:
 * the result is published through the mailbox. */
void sw_present_screenshot(SDL_Renderer* renderer);

#ifdef __cplusplus
}
#endif

#endif
