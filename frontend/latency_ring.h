/* The latency ring: four time stamps per host frame (input taken, pacing
 * released, buffer swap begun and ended) in a 4,096-frame ring, read back by
 * the debug server as a JSON summary or a JSON frame list. Main thread
 * only. */
#ifndef PSX_FRONTEND_LATENCY_RING_H
#define PSX_FRONTEND_LATENCY_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LATENCY_RING_FRAMES 4096

/* Opens the next frame's entry with its input stamp; returns the stamp. */
uint64_t latency_ring_frame_begin(void);
/* Re-stamps the newest frame's input (input sampled again late). */
void latency_ring_restamp_input(void);
/* Stamps mark 1 (paced), 2 (swap begin) or 3 (swap end) of the newest
 * frame; other marks, or no frame yet, do nothing. */
void latency_ring_mark(int mark);
/* The presenter's name (15 characters kept; null ignored) and the present
 * mode last applied (0: no driver vsync). */
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int swap_interval);

/* JSON summary of the last window frames (240 when 0 or less): means and
 * percentiles in microseconds. Returns the length written. */
int latency_ring_summary_json(char* buf, int size, int window);
/* JSON list of the last count frames (120 when 0 or less), stamps in
 * microseconds from the first listed input. Returns the length written. */
int latency_ring_dump_json(char* buf, int size, int count);
/* Ascending order of two doubles (-1, 0, 1). */
int dcmp(const double* a, const double* b);

#ifdef __cplusplus
}
#endif

#endif
