/*
 * Gives out monotonic time and sleeps, with the pointer s_source deciding where time comes from:
 * null means the host's clock. The tick and performance-counter calls read through
 * platform_clock_ns, so they also advance a test clock that has a read step. The sleep calls look
 * at the same pointer to choose between moving test time, returning at once and really waiting.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

namespace {
std::atomic<PlatformClockSource> s_source{nullptr};

// The test clock: its source reads s_test_now (advancing it by the read
// step); sleeps are recorded under s_test_mutex.
std::atomic<uint64_t> s_test_now{0};
std::atomic<uint64_t> s_test_step{0};
std::mutex s_test_mutex;
std::vector<uint64_t> s_test_sleeps;

// fetch_add returns the time before the step: from start 100 with step 5, reads give 100, then
// 105.
uint64_t test_clock_read() { return s_test_now.fetch_add(s_test_step.load(std::memory_order_relaxed)); }

bool test_clock_active() { return s_source.load(std::memory_order_relaxed) == &test_clock_read; }

uint64_t real_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The remainder stays below one second, as clock_nanosleep requires: 2500000000 becomes 2 s and
// 500000000 ns.
timespec to_timespec(uint64_t ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(ns / 1000000000ull);
  ts.tv_nsec = static_cast<long>(ns % 1000000000ull);
  return ts;
}

void test_clock_sleep(uint64_t ns) {
  {
    std::lock_guard<std::mutex> lock(s_test_mutex);
    s_test_sleeps.push_back(ns);
  }
  s_test_now.fetch_add(ns);
}
}  // namespace

extern "C" uint64_t platform_clock_ns(void) {
  // Loaded once, so the pointer tested is also the one called if another thread changes the source
  // in between.
  PlatformClockSource src = s_source.load(std::memory_order_relaxed);
  return src ? src() : real_ns();
}

extern "C" uint64_t platform_tick_ms(void) { return platform_clock_ns() / 1000000ull; }
extern "C" uint64_t platform_perf_counter(void) { return platform_clock_ns(); }
extern "C" uint64_t platform_perf_frequency(void) { return 1000000000ull; }

extern "C" void platform_sleep_until_ns(uint64_t deadline_ns) {
  if (test_clock_active()) {
    // Read directly, so that looking at the time adds no read step. At time 100 a deadline of 250
    // records a sleep of 150; a deadline already reached records nothing.
    const uint64_t now = s_test_now.load();
    if (deadline_ns > now) test_clock_sleep(deadline_ns - now);
    return;
  }
  if (s_source.load(std::memory_order_relaxed)) return;
  const timespec ts = to_timespec(deadline_ns);
  // clock_nanosleep returns its error instead of setting errno. Only an interruption repeats the
  // wait, and any other error ends it.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

extern "C" void platform_sleep_ns(uint64_t ns) {
  if (ns == 0) return;
  if (test_clock_active()) {
    test_clock_sleep(ns);
    return;
  }
  if (s_source.load(std::memory_order_relaxed)) return;
  // Absolute, so an interrupted sleep resumes toward the same end.
  const timespec ts = to_timespec(real_ns() + ns);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

extern "C" void platform_sleep_ms(uint32_t ms) { platform_sleep_ns(static_cast<uint64_t>(ms) * 1000000ull); }

extern "C" void platform_clock_set_source(PlatformClockSource source) {
  s_source.store(source, std::memory_order_relaxed);
}

extern "C" void platform_test_clock_install(uint64_t start_ns, uint64_t read_step_ns) {
  platform_test_clock_clear_sleeps();
  s_test_now.store(start_ns);
  s_test_step.store(read_step_ns);
  s_source.store(&test_clock_read, std::memory_order_relaxed);
}

extern "C" void platform_test_clock_uninstall(void) {
  // A source set by other means after the install stays in place.
  if (test_clock_active()) s_source.store(nullptr, std::memory_order_relaxed);
}

extern "C" void platform_test_clock_advance(uint64_t ns) { s_test_now.fetch_add(ns); }

extern "C" void platform_test_clock_set_read_step(uint64_t read_step_ns) { s_test_step.store(read_step_ns); }

extern "C" uint64_t platform_test_clock_now(void) { return s_test_now.load(); }

extern "C" size_t platform_test_clock_sleeps(uint64_t* out, size_t max) {
  std::lock_guard<std::mutex> lock(s_test_mutex);
  for (size_t i = 0; i < max && i < s_test_sleeps.size(); ++i) out[i] = s_test_sleeps[i];
  // The full count, even when fewer were copied: three sleeps with max 2 fill two entries and
  // return 3. With max 0, out is not touched.
  return s_test_sleeps.size();
}

extern "C" void platform_test_clock_clear_sleeps(void) {
  std::lock_guard<std::mutex> lock(s_test_mutex);
  s_test_sleeps.clear();
}
