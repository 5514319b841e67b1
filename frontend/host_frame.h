/* The host's share of every guest vertical blank (the vblank callback the
 * GPU calls at the first safe interrupt-check point after the vblank event):
 * window events and hotkeys, the modal menus, input sampling and rumble,
 * load acceleration and FMV skipping, the frame's SPU audio, pacing, mod
 * frame hooks, the adaptive display aspect and the present. Emulation
 * thread only; guest time stands still while it runs. */
#ifndef PSX_FRONTEND_HOST_FRAME_H
#define PSX_FRONTEND_HOST_FRAME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the frame body tells its caller: netplay was active at the input
 * step; the frame ended early and the netplay tail must not run; the pad
 * word of the netplay admit step (always -1 here). */
typedef struct VblankFrameResult {
  int32_t netplay_frame;
  int32_t skip_tail;
  int32_t admit_word;
} VblankFrameResult;

/* The vblank callback the GPU calls once per guest frame. */
void sdl_vblank_present(void);
/* The frame body. */
void sdl_vblank_present_body(VblankFrameResult* result);
/* The frame's presentation, pacing, skip and fade state back to its start
 * (machine set-up). */
void host_frame_reset(void);

/* FPS readout: on/off (-1 until PSX_FPS_TELEMETRY is read), the start of
 * the measurement window (0: start a new one) and its frame count. */
extern int s_fps_telemetry_enabled;
extern uint64_t s_fps_last_time;
extern uint64_t s_fps_last_frame;

/* The game's rumble motors forwarded to the players' controllers. */
void update_controller_rumble(void);

#ifdef __cplusplus
}
#endif

#endif
