#include "frontend/frame_accel.h"

#include <cstdlib>
#include <cstring>

// The frame's acceleration and audio gate are not built yet; the
// fast-forward multiplier its callers share is.

extern "C" {

int manual_fast_forward_multiplier(void) {
  static int s_multiplier = -2;  // not read yet
  if (s_multiplier != -2) return s_multiplier;
  const char* v = std::getenv("PSX_FAST_FORWARD_SPEED");
  s_multiplier = 4;
  if (v && *v) {
    if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) {
      s_multiplier = -1;
    } else {
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end == '\0' && n >= 2 && n <= 16) s_multiplier = static_cast<int>(n);
    }
  }
  return s_multiplier;
}

}  // extern "C"
