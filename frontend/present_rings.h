/* Diagnostic rings of the host frame, read by the debug server and the
 * crash report: the present ring (one record per present), the
 * load-transition ring (one record per change of the load flags) and the
 * stack profile (the emulation thread's stack use every 128 frames). Each
 * keeps a running total; record n lives at n modulo the ring size and is
 * readable while fewer than a ring's worth came after it. Emulation thread
 * only. */
#ifndef PSX_FRONTEND_PRESENT_RINGS_H
#define PSX_FRONTEND_PRESENT_RINGS_H

#include <stdint.h>

#include "runtime/core/host_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The ring sizes and the present and load-transition records are the
 * console's view of them (host_hooks.h). */
#define STACK_PROFILE_SIZE 512
#define STACK_PROFILE_STRIDE 128

typedef struct StackSample {
  uint32_t frame;
  uint32_t kb;
} StackSample;

/* Appends a present record with the widescreen values of this frame; the
 * caller may correct its presented width, kind and fallback afterwards. */
PresentRecord* present_ring_commit(int kind, int width, int height, int presented_width);
uint64_t present_ring_total(void);
/* Copies record seq: 1 while it is still in the ring, else 0. */
int present_ring_get(uint64_t seq, PresentRecord* out);

/* Appends a record when data-read, loading or accelerated differ from the
 * previous frame's (load_run capped at 65,535). */
void load_transition_note(int data_read, int loading, int accelerated, uint32_t load_run);
uint64_t load_transition_total(void);
int load_transition_get(uint64_t seq, LoadTransitionRecord* out);

/* The frame's stack sample: current and maximum use, and a ring sample on
 * frames whose stamp is a multiple of 128. */
void stack_profile_sample(uint32_t frame, uint32_t kb);
/* The emulation thread's stack use in KiB: from the running stack's base
 * (a fiber's own when on one) to the caller's frame. */
uint32_t stack_profile_current_kb(void);
extern StackSample g_stack_prof[STACK_PROFILE_SIZE];
extern uint32_t g_stack_prof_seq;
extern uint32_t g_stack_frame_now;
extern uint32_t g_stack_used_now_kb;
extern uint32_t g_stack_used_max_kb;
/* The profile as JSON; returns the length written. */
int stack_profile_json(char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
