/* Automatic capture: once per vblank frame, when enough guest code ran
 * outside compiled code since the last look, snapshots RAM with its marks
 * on a background writer ("overlay-capture-write") and asks the overlay
 * code provider to compile the written capture, backing off when requests
 * stop producing new overlay functions. Emulation thread only. */
#ifndef PSX_OVERLAY_OVERLAY_AUTOCAPTURE_H
#define PSX_OVERLAY_OVERLAY_AUTOCAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_autocapture_set_enabled(int on);
/* The per-frame step (vblank host frame, before the provider's poll). */
void overlay_autocapture_tick(void);
/* Shut-down, in this order after autocompile_shutdown: waits for a running
 * periodic write; then the pending snapshot goes to the preserve writer,
 * which drains and stops. */
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);

void overlay_autocapture_get_status(int* enabled, int* accepted, uint64_t* dispatch_delta);
uint64_t overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(uint32_t* backoff, int* futile);
const char* overlay_autocapture_gate_name(void);
uint64_t overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* held, int* retries,
                                   int* provider_pending, int* provider_attempts);

#ifdef __cplusplus
}
#endif

#endif
