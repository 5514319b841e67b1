/* Host time: one monotonic source for everything that reads the host clock.
 * Tests replace the source to step time without sleeping. */
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Monotonic nanoseconds (CLOCK_MONOTONIC unless a test source is set). */
uint64_t platform_clock_ns(void);
/* Milliseconds since an arbitrary start, as a tick count. */
uint64_t platform_tick_ms(void);
/* Performance-counter pair: ticks and ticks per second (nanoseconds here). */
uint64_t platform_perf_counter(void);
uint64_t platform_perf_frequency(void);

/* Sleeps until the given platform_clock_ns() time (absolute); returns at once
 * when it already passed or when a test source is installed. */
void platform_sleep_until_ns(uint64_t deadline_ns);
void platform_sleep_ms(uint32_t ms);

/* Test seam: a replacement time source (NULL restores the real clock). */
typedef uint64_t (*PlatformClockSource)(void);
void platform_clock_set_source(PlatformClockSource source);

#ifdef __cplusplus
}
#endif

#endif
