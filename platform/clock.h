/* Host time: one monotonic source for everything that reads the host clock
 * or sleeps. Tests replace the source, or install the test clock, to step
 * time without sleeping. */
#ifndef PLATFORM_CLOCK_H
#define PLATFORM_CLOCK_H

#include <stddef.h>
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
 * when it already passed. Under the test clock the sleep is recorded and
 * moves test time to the deadline; under another test source it returns at
 * once. */
void platform_sleep_until_ns(uint64_t deadline_ns);
/* Relative sleeps (0 returns at once), recorded likewise. */
void platform_sleep_ns(uint64_t ns);
void platform_sleep_ms(uint32_t ms);

/* Test seam: a replacement time source (NULL restores the real clock). */
typedef uint64_t (*PlatformClockSource)(void);
void platform_clock_set_source(PlatformClockSource source);

/* Test seam: the test clock. Time starts at start_ns and moves only when a
 * test advances it, when code sleeps (by the time asked for), and by
 * read_step_ns at every read (so a loop spinning on the clock ends).
 * Installing forgets the sleeps recorded before. */
void platform_test_clock_install(uint64_t start_ns, uint64_t read_step_ns);
void platform_test_clock_uninstall(void);
void platform_test_clock_advance(uint64_t ns);
void platform_test_clock_set_read_step(uint64_t read_step_ns);
/* Test time now, without a read step. */
uint64_t platform_test_clock_now(void);
/* The sleeps recorded since install, in nanoseconds, oldest first: returns
 * how many there were and copies up to max of them into out. */
size_t platform_test_clock_sleeps(uint64_t* out, size_t max);
void platform_test_clock_clear_sleeps(void);

#ifdef __cplusplus
}
#endif

#endif
