#include "launcher/boot_timing.h"

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"

namespace {

int s_enabled = -1;
uint64_t s_first_ns = 0;
uint64_t s_prev_ns = 0;
bool s_marked = false;

// On when the variable read starts with neither NUL nor '0'; an unset or
// empty PSX_LAUNCHER_BOOT_TIMING hands the choice to LNG_BOOT_TIMING.
bool read_enabled() {
  const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
  if (!v || !v[0]) v = std::getenv("LNG_BOOT_TIMING");
  return v && v[0] && v[0] != '0';
}

}  // namespace

extern "C" void launcher_boot_timing_mark(const char* label) {
  if (s_enabled < 0) s_enabled = read_enabled() ? 1 : 0;
  if (!s_enabled) return;
  const uint64_t now = platform_clock_ns();
  if (!s_marked) {
    s_first_ns = s_prev_ns = now;
    s_marked = true;
  }
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", static_cast<double>(now - s_prev_ns) / 1e6,
               static_cast<double>(now - s_first_ns) / 1e6, (label && label[0]) ? label : "?");
  std::fflush(stderr);
  s_prev_ns = now;
}
