/*
 * Widens a game's background layers at marked instruction addresses and at automatically detected
 * edges. The start-up list of sites is tested through a filter and then by exact search, and a
 * matching halfword x can be mapped by scaling about the display centre. Edge values take a
 * separate path: the mode gate, the margin, then a note in a ring that can be printed as JSON.
 * Both paths rely on the widescreen state at the moment of the call, so results can change between
 * calls.
 */
#include "runtime/gpu/ws_backdrop.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/core/host_hooks.h"
#include "runtime/debug/diag_text.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_site_filter.h"

namespace {
constexpr int kBackdropSiteCap = 16;
uint32_t s_sites[kBackdropSiteCap];
int s_site_n = 0;
WsSiteFilter s_filter;
}  // namespace

extern "C" {
uint32_t g_ws_bd_from_interp = 0;
int32_t g_ws_bd_margin = 0;
WsBdRingEntry s_bd_ring[WS_BD_RING_SIZE];
uint32_t s_bd_ring_seq = 0;
}

extern "C" int psx_ws_backdrop_preload(void) { return psx_ws_auto_backdrop_on() && ws_native_wide_active(); }

extern "C" int32_t psx_ws_backdrop_value(int32_t value, int is_right, uint32_t magnitude) {
  // The flag is taken and cleared before the mode test, because a flag left set by an early return
  // would suppress the note of a later, unrelated call.
  const bool logged_by_caller = g_ws_bd_from_interp != 0;
  g_ws_bd_from_interp = 0;
  if (!psx_ws_backdrop_preload()) return value;
  const int32_t m = g_ws_bd_margin;
  int32_t result;
  // With margin 40 an edge of 300 becomes 340 on the right and 260 on the left. The sum is 64-bit
  // so that negating or adding an extreme margin cannot overflow.
  if (m < 0)
    result = is_right ? 0x7FFF : 0;
  else
    result = static_cast<int32_t>(int64_t{value} + (is_right ? m : -int64_t{m}));
  if (!logged_by_caller) {
    const int32_t k = static_cast<int32_t>(magnitude);
    psx_ws_backdrop_ring_note(0, is_right ? 2 : 1, static_cast<uint32_t>(k < 0 ? -int64_t{k} : k),
                              static_cast<uint32_t>(value), static_cast<uint32_t>(result), 0, 0, 0, 0, 0);
  }
  return result;
}

extern "C" void psx_ws_backdrop_ring_note(uint32_t pc, uint32_t kind, uint32_t magnitude, uint32_t source,
                                          uint32_t result, int32_t ext, int32_t cam, uint32_t cnt, uint32_t base,
                                          uint32_t dl) {
  // 512 divides 2^32, so the slots stay in sequence even when the counter wraps.
  WsBdRingEntry& e = s_bd_ring[s_bd_ring_seq++ % WS_BD_RING_SIZE];
  e.frame = static_cast<uint32_t>(s_frame_count);
  e.pc = pc;
  e.k = static_cast<int32_t>(kind);
  e.wc = static_cast<int32_t>(magnitude);
  e.o = static_cast<int16_t>(source);
  e.fin = static_cast<int16_t>(result);
  e.ext = ext;
  e.cam = cam;
  e.cnt = static_cast<int32_t>(cnt);
  e.base = base;
  e.dl = dl;
}

extern "C" int psx_ws_backdrop_ring_json(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  const size_t cap = static_cast<size_t>(size);
  size_t len = 0;
  buf[0] = '\0';
  const uint32_t seq = s_bd_ring_seq;
  const uint32_t n = std::min<uint32_t>(seq, WS_BD_RING_SIZE);
  if (!diag_append(buf, cap, &len, "\"seq\":%u,\"n\":%d,\"ents\":[", seq, static_cast<int>(n)))
    return static_cast<int>(len);
  for (uint32_t i = 0; i < n && len + 200 < cap; ++i) {
    // Oldest entry first: with seq 600 and n 512 the walk starts at number 88. A short buffer ends
    // the list early and so drops the newest entries.
    const WsBdRingEntry& e = s_bd_ring[(seq - n + i) % WS_BD_RING_SIZE];
    diag_append(buf, cap, &len,
                "%s{\"f\":%u,\"pc\":\"%08x\",\"k\":%d,\"wc\":%d,\"o\":%d,\"fin\":%d,\"ext\":%d,\"cam\":%d,\"cnt\":%d,"
                "\"base\":\"%08x\",\"dl\":\"%08x\"}",
                i ? "," : "", e.frame, e.pc, e.k, e.wc, e.o, e.fin, e.ext, e.cam, e.cnt, e.base, e.dl);
  }
  diag_append(buf, cap, &len, "]");
  return static_cast<int>(len);
}

extern "C" int psx_ws_is_backdrop_site(uint32_t pc) {
  // The filter can pass an address that is not listed, so a pass still needs the exact search.
  if (!ws_site_filter_may_hold(&s_filter, pc)) return 0;
  // Dropping the top three bits makes the mirrors of an address equal, such as 0x80012340 and
  // 0x00012340.
  const uint32_t a = pc & 0x1FFFFFFFu;
  return std::find(s_sites, s_sites + s_site_n, a) != s_sites + s_site_n;
}

extern "C" int32_t psx_ws_backdrop_x(int32_t value) {
  const int32_t x = static_cast<int16_t>(value);
  const int W = ws_disp_w();
  const int64_t c = ws_local_base_x() + W / 2;
  // With base 0, width 320 and offset 53 the ratio is 426/320, which carries the left edge from 0
  // to -53.
  if (ws_native_wide_active()) return ws_scale_about(x, c, W + 2 * int64_t{ws_nw_configured_offset()}, W);
  if (ws_xnum != ws_xden && !gpu_ws_present_native_43()) return ws_scale_about(x, c, ws_xnum, ws_xden);
  return x;
}

extern "C" void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count) {
  s_site_n = addresses ? std::clamp(count, 0, kBackdropSiteCap) : 0;
  // The filter is rebuilt from empty, otherwise addresses of the previous list would keep passing
  // it.
  ws_site_filter_clear(&s_filter);
  for (int i = 0; i < s_site_n; ++i) {
    s_sites[i] = addresses[i] & 0x1FFFFFFFu;
    ws_site_filter_add(&s_filter, s_sites[i]);
  }
  ws_interp_hooks_note(WS_HOOKS_BACKDROP_SITES, s_site_n > 0);
}
