#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace {
std::atomic<PlatformClockSource> s_source{nullptr};

uint64_t real_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
}  // namespace

extern "C" uint64_t platform_clock_ns(void) {
  PlatformClockSource src = s_source.load(std::memory_order_relaxed);
  return src ? src() : real_ns();
}

extern "C" uint64_t platform_tick_ms(void) { return platform_clock_ns() / 1000000ull; }
extern "C" uint64_t platform_perf_counter(void) { return platform_clock_ns(); }
extern "C" uint64_t platform_perf_frequency(void) { return 1000000000ull; }

extern "C" void platform_sleep_until_ns(uint64_t deadline_ns) {
  if (s_source.load(std::memory_order_relaxed)) return;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

extern "C" void platform_sleep_ms(uint32_t ms) {
  platform_sleep_until_ns(platform_clock_ns() + static_cast<uint64_t>(ms) * 1000000ull);
}

extern "C" void platform_clock_set_source(PlatformClockSource source) {
  s_source.store(source, std::memory_order_relaxed);
}
