/*
 * Keeps emulation at the guest frame rate and places blended output frames inside a guest frame.
 * The pacer advances a stored deadline by whole periods, so small errors in one wait do not add
 * up. The interpolation schedule is used in turn: begin opens a source interval, next is called
 * until it returns 0, and the following begin continues from the stored end.
 */
#include "runtime/core/host_pacing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock.h"

namespace {
constexpr uint64_t kResyncPeriods = 12;
constexpr uint32_t kMaxSleepMs = 1000000;
}  // namespace

extern "C" {

// At 1,000,000 ticks per second and 20 ms, a period is 20,000 ticks. A call 50,000 ticks late
// moves the deadline by one period only, so three calls pass without waiting; from 240,000 ticks
// late the debt is dropped.
void frame_pacer_wait(FramePacer* p, double period_ms) {
  const uint64_t f = platform_perf_frequency();
  const uint64_t period = static_cast<uint64_t>(period_ms / 1000.0 * static_cast<double>(f));
  const uint64_t now = platform_perf_counter();
  if (p->deadline == 0 || (now >= p->deadline && now - p->deadline >= kResyncPeriods * period)) {
    p->deadline = now + period;
    return;
  }
  if (now >= p->deadline) {  // a short stall: caught up without waiting
    p->deadline += period;
    return;
  }
  uint64_t t = now;
  while (t < p->deadline && f != 0) {
    // With 15.5 ms left this sleeps 14 ms, keeping a margin for a late wake-up, and the spin below
    // covers the rest.
    const uint64_t ms = std::min(p->deadline - t, period) * 1000u / f;
    if (ms < 2) break;
    psx_host_sleep_ms(static_cast<uint32_t>(std::min<uint64_t>(ms - 1, kMaxSleepMs)));
    t = platform_perf_counter();
  }
  while (platform_perf_counter() < p->deadline) {
  }
  p->deadline += period;
}

uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap) {
  if (now >= deadline || frequency == 0) return 0;
  const uint64_t ms = std::min(deadline - now, cap) * 1000u / frequency;
  return ms < 2 ? 0 : ms - 1;
}

void psx_host_sleep_micros(uint32_t us) {
  if (us == 0) return;
  platform_sleep_ns(static_cast<uint64_t>(us) * 1000u);
}

void psx_host_sleep_ms(uint32_t ms) {
  if (ms == 0) return;
  // The cap keeps the product at 1,000,000,000, which fits in 32 bits.
  psx_host_sleep_micros(std::min(ms, kMaxSleepMs) * 1000u);
}

int64_t psx_host_mono_ms(void) { return static_cast<int64_t>(platform_tick_ms()); }

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
  if (s) std::memset(s, 0, sizeof *s);
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t rate, double src_fps,
                                       double out_fps) {
  if (!s) return 0;
  const bool usable = rate != 0 && !std::isnan(src_fps) && std::isfinite(out_fps) && src_fps >= 1 &&
                      src_fps <= 1000 && out_fps <= 1000 && src_fps <= out_fps;
  const double src = usable ? static_cast<double>(rate) / src_fps : 0;
  const double out = usable ? static_cast<double>(rate) / out_fps : 0;
  if (!usable || src < 1 || out < 1) {
    frame_interpolation_schedule_reset(s);
    return 0;
  }
  const double t = static_cast<double>(now);
  const double prev = s->source_end;
  double start = prev;
  double next = s->next_output;
  // A stored end is continued from one source period ahead of now to four behind.
  if (prev <= 0 || prev > t + src || t > prev + 4 * src) {  // first interval, or too far off: restart at now
    start = t;
    next = t + out;
  }
  s->source_start = start;
  s->source_end = s->source_end_copy = start + src;
  s->output_interval = out;
  while (t >= next + out) next += out;  // keep the latest slot not after now
  s->next_output = next;
  return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_tick,
                                      float* out_blend) {
  if (!s || s->source_end == 0 || s->output_interval <= 0) return 0;
  // Half a tick of slack keeps the last slot when repeated additions carry it just past the end.
  if (s->next_output > s->source_end + 0.5) return 0;
  double t = s->next_output;
  s->next_output += s->output_interval;
  // A late slot moves up to now, but never beyond the interval's end. For an interval of 20,000
  // ticks, a slot 10,000 in gives a blend of 0.5.
  t = std::min(std::max(t, static_cast<double>(now)), s->source_end_copy);
  const double span = s->source_end - s->source_start;
  const double blend = span > 0 ? std::clamp((t - s->source_start) / span, 0.0, 1.0) : 1.0;
  if (out_tick) *out_tick = static_cast<uint64_t>(std::llround(t));
  if (out_blend) *out_blend = static_cast<float>(blend);
  return 1;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
  if (!s || s->source_end <= 0) return 0;
  return static_cast<uint64_t>(std::llround(s->source_end));
}

}  // extern "C"
