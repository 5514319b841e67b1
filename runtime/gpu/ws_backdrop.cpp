#include "runtime/gpu/ws_backdrop.h"

#include <algorithm>

#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_site_filter.h"

// Native-wide backdrop handling is not built yet: the site list is kept (it
// keeps the interpreter's hooks live), but every value keeps the game's 4:3
// position.

namespace {
constexpr int kBackdropSiteCap = 16;
uint32_t s_sites[kBackdropSiteCap];
int s_site_n = 0;
WsSiteFilter s_filter;
}  // namespace

extern "C" {
uint32_t g_ws_bd_from_interp = 0;
}

extern "C" int psx_ws_backdrop_preload(void) { return 0; }

extern "C" int32_t psx_ws_backdrop_value(int32_t value, int, uint32_t) {
  g_ws_bd_from_interp = 0;
  return value;
}

extern "C" void psx_ws_backdrop_ring_note(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t,
                                          int32_t, uint32_t, uint32_t, uint32_t) {}

extern "C" int psx_ws_is_backdrop_site(uint32_t pc) {
  if (!ws_site_filter_may_hold(&s_filter, pc)) return 0;
  const uint32_t a = pc & 0x1FFFFFFFu;
  return std::find(s_sites, s_sites + s_site_n, a) != s_sites + s_site_n;
}

extern "C" int32_t psx_ws_backdrop_x(int32_t value) { return value; }

extern "C" void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count) {
  s_site_n = addresses ? std::clamp(count, 0, kBackdropSiteCap) : 0;
  ws_site_filter_clear(&s_filter);
  for (int i = 0; i < s_site_n; ++i) {
    s_sites[i] = addresses[i] & 0x1FFFFFFFu;
    ws_site_filter_add(&s_filter, s_sites[i]);
  }
  ws_interp_hooks_note(WS_HOOKS_BACKDROP_SITES, s_site_n > 0);
}
