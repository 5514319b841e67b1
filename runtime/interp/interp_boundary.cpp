#include "runtime/interp/interp_boundary.h"

#include <cstdlib>

#include "runtime/core/psx_switch.h"

extern "C" {
uint32_t g_nl_exit_code = 0;
}

extern "C" int psx_mixed_owner_enabled(void) {
  static int s_on = -1;
  return psx_switch(&s_on, PSX_SW_DEFAULT_ON, "PSX_MIXED_OWNER");
}

// Unset or empty: 700 KiB; otherwise the decimal value, at least 64.
extern "C" uint32_t psx_mixed_stack_watermark(void) {
  static int64_t s_kb = -1;
  if (s_kb < 0) {
    const char* v = std::getenv("PSX_MIXED_STACK_KB");
    long long kb = (v && *v) ? std::strtoll(v, nullptr, 10) : 700;
    if (kb < 64) kb = 64;
    if (kb > 0x3FFFFF) kb = 0x3FFFFF;
    s_kb = kb;
  }
  return static_cast<uint32_t>(s_kb);
}
