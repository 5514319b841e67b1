/* Frame acceleration and audio gating: load acceleration, FMV skipping,
 * manual fast-forward and what the game's audio does meanwhile. */
#ifndef PSX_FRONTEND_FRAME_ACCEL_H
#define PSX_FRONTEND_FRAME_ACCEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* PSX_FAST_FORWARD_SPEED, read once: 2..16, or -1 for no speed limit
 * ("max", "MAX", "0"); 4 when unset, empty or anything else. */
int manual_fast_forward_multiplier(void);

#ifdef __cplusplus
}
#endif

#endif
