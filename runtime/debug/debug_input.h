/* Input overrides the input commands configure (a timed route of button
 * masks, a single override, an axis override, turbo) and the FMV quiet
 * mode. Emulation thread only. */
#ifndef PSX_DEBUG_DEBUG_INPUT_H
#define PSX_DEBUG_DEBUG_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEBUG_INPUT_ROUTE_MAX 4096

/* The button mask for this frame, or -1 for none; each call uses up one
 * frame of the route step or of the single override. */
int debug_server_get_input_override(void);
/* 1 and *out (four 8-bit axes) while the axis override is on. */
int debug_server_get_axis_override(uint32_t* out);
int debug_server_turbo_enabled(void);

/* Single override: the button word as given (all 32 bits; -1 = none) for
 * frames calls (0 or less = until cleared). */
void debug_input_set_override(int mask, int frames);
/* Stick override on or off with its four bytes (left x in bits 0-7, then
 * left y, right x, right y). */
void debug_input_set_axis(int on, uint32_t axes);
void debug_input_set_turbo(int on);
typedef struct DebugInputOverride {
  int buttons; /* -1 = none */
  int frames;
  int axis_on;
  uint32_t axes;
} DebugInputOverride;
DebugInputOverride debug_input_override(void);
/* Route: steps appended while stopped or running; 0 when full. */
int debug_input_route_append(uint32_t frames, uint16_t buttons);
void debug_input_route_clear(void);
void debug_input_route_start(void);
/* Stops playback; the steps, their count and the index stay. */
void debug_input_route_stop(void);
/* Stops playback and rewinds to the first step; the steps stay. */
void debug_input_route_rewind(void);
typedef struct DebugInputRouteStatus {
  int active;
  int count;
  int index;
  uint32_t remaining;
} DebugInputRouteStatus;
DebugInputRouteStatus debug_input_route_status(void);

/* FMV quiet: on only when PSX_DEBUG_FMV_QUIET permits (unset, empty or not
 * starting with '0'); returns the new state. */
int debug_server_set_fmv_quiet(int on);
int debug_server_fmv_quiet(void);
int debug_server_check_watchpoints(void);

#ifdef __cplusplus
}
#endif

#endif
