// The platform's test clock for the life of a scope: time starts at start_ns
// and moves only when advanced, when code sleeps (recorded) and by read_step
// at every read.
#ifndef PSX_TEST_CLOCK_H
#define PSX_TEST_CLOCK_H

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace psx_test {

class TestClock {
 public:
  explicit TestClock(uint64_t start_ns = 1000000000ull, uint64_t read_step_ns = 0) {
    platform_test_clock_install(start_ns, read_step_ns);
  }
  ~TestClock() { platform_test_clock_uninstall(); }
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void advance_ns(uint64_t ns) { platform_test_clock_advance(ns); }
  void advance_ms(uint64_t ms) { platform_test_clock_advance(ms * 1000000ull); }
  uint64_t now_ns() const { return platform_test_clock_now(); }
  void set_read_step_ns(uint64_t ns) { platform_test_clock_set_read_step(ns); }
  std::vector<uint64_t> sleeps() const {
    std::vector<uint64_t> out(platform_test_clock_sleeps(nullptr, 0));
    platform_test_clock_sleeps(out.data(), out.size());
    return out;
  }
  void clear_sleeps() { platform_test_clock_clear_sleeps(); }
};

}  // namespace psx_test

#endif
