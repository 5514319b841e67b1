/* The per-frame latency ring's set-up: which presenter and present mode the
 * frames it records were shown with. */
#ifndef PSX_FRONTEND_LATENCY_RING_H
#define PSX_FRONTEND_LATENCY_RING_H

#ifdef __cplusplus
extern "C" {
#endif

void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int swap_interval);

#ifdef __cplusplus
}
#endif

#endif
