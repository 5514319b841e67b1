/* Host time services shared by the front end and the OpenGL presentation:
 * the deadline pacer that holds the emulation thread to the guest frame
 * rate, the sleeps it waits with, a monotonic millisecond clock, and the
 * schedule by which blended output frames are spread evenly over one guest
 * frame when the output rate is above the guest's. Every read of time and
 * every sleep goes through the platform clock. Emulation thread only. */
#ifndef PSX_HOST_PACING_H
#define PSX_HOST_PACING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The next deadline in performance-counter ticks; 0: not started. */
typedef struct FramePacer {
  uint64_t deadline;
} FramePacer;

/* Waits for the pacer's next deadline, one period of period_ms apart: the
 * first call (or one 12 periods late) only sets the deadline; a late call
 * returns at once (catching up); an early one sleeps whole milliseconds
 * while at least 2 remain, then spins. */
void frame_pacer_wait(FramePacer* pacer, double period_ms);

/* Milliseconds to sleep toward deadline: min(deadline - now, cap) in ms,
 * minus 1, or 0 when that is below 2 ms, the deadline passed or the
 * frequency is 0. */
uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap);

/* Sleeps; 0 returns at once, milliseconds are capped at 1,000,000. */
void psx_host_sleep_micros(uint32_t us);
void psx_host_sleep_ms(uint32_t ms);
/* Monotonic milliseconds. */
int64_t psx_host_mono_ms(void);

/* Output slots of one source interval, in performance-counter ticks (the
 * last field is an interval). All zero: no schedule. */
typedef struct FrameInterpolationSchedule {
  double source_end;
  double next_output;
  double source_start;
  double source_end_copy; /* the clamp of output times */
  double output_interval;
} FrameInterpolationSchedule;

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
/* Starts the source interval at now (or seamlessly after the previous one);
 * 0, with the schedule zeroed, when the rates cannot be scheduled. */
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t rate, double src_fps,
                                       double out_fps);
/* The next output slot of the interval: its tick and the blend (0..1) from
 * the previous source frame to the new one; 0 when none is left. */
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_tick,
                                      float* out_blend);
/* End of the source interval rounded to a tick, 0 without a schedule. */
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

#ifdef __cplusplus
}
#endif

#endif
