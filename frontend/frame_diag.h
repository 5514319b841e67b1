/* Frame diagnostics of the host frame, off unless switched on by the
 * environment: runtime performance diagnostics (where host time goes, a
 * periodic cadence line, the [BENCH] window line) and the post-load probe
 * (a state line per frame for 300 frames after a savestate load, with stall
 * tracking). Emulation thread only. */
#ifndef PSX_FRONTEND_FRAME_DIAG_H
#define PSX_FRONTEND_FRAME_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Work timed by the frame: the guest's own share is measured between frame
 * bodies. */
enum RuntimePerfWork { PERF_WORK_PACER = 0, PERF_WORK_AUTOCAPTURE = 1, PERF_WORK_PROVIDER_POLL = 2 };

/* Step 2 of every frame body: the one-time reading of the switches, the
 * guest-work accounting, the benchmark window and the cadence line. */
void runtime_perf_frame_begin(void);
/* Stamps the frame's end (the start of the next guest-work span). */
void runtime_perf_frame_end(void);
/* The performance counter when diagnostics are on (0 otherwise), and the
 * time since it added to a work sum. */
uint64_t runtime_perf_work_begin(void);
void runtime_perf_work_end(int work, uint64_t begin);
/* frame_pacer_wait on the host frame's pacer, timed as pacer work. */
void frame_pacer_wait_timed(double period_ms);

/* PSX_RUNTIME_PERF_DIAG_MS: 1 with the interval (250..600,000) for a
 * decimal integer with nothing after it, else 0. */
int runtime_perf_parse_interval(const char* text, unsigned* interval_ms);
/* PSX_BENCH_WINDOW: 1 with start and end for "start:end" (start >= 1,
 * end > start, nothing after end), else 0. */
int runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end);

/* Arms the post-load probe after a savestate load (when PSX_POST_LOAD_PROBE
 * starts with '1'). */
void post_load_probe_arm(void);
/* Steps the probe at the end of a frame body. */
void post_load_probe_frame_end(int accelerated, int present_reached);
/* Stall and live program-counter tables to stderr, when they have entries. */
void post_load_probe_stall_pc_dump(const char* tag);
void post_load_probe_live_pc_dump(const char* tag);

/* Test-only: the diagnostics unread and the probe idle again. */
void frame_diag_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
