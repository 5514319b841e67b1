/*
 * Remembers which packets the game's sprite routine reported, with an anchor x for each, and
 * narrows 2D primitives about an anchor while the squash applies. The anchor comes from the tag
 * table, from the prepass record or from the thirds rule, and a tag takes precedence over the
 * others. Tags and groups are matched by guest packet address, so the lookups depend on
 * g_gpu.gp0_cmd_source_addr describing the command being executed; with -1 there, no tag or group
 * is found.
 */
#include "runtime/gpu/ws_tags.h"

#include <algorithm>

#include "runtime/core/host_hooks.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/memory/memory.h"

WsTag ws_tags[WS_TAG_SLOTS];
uint64_t ws_auto_ui_candidate_count = 0, ws_auto_ui_transform_count = 0;

namespace {

constexpr uint32_t kTagLife = 2;  // frames after the tagging frame

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }
inline uint32_t home_of(uint32_t addr) { return (addr >> 2) & (WS_TAG_SLOTS - 1); }
inline WsTag& probe(uint32_t home, int i) { return ws_tags[(home + i) & (WS_TAG_SLOTS - 1)]; }

const WsTag* find_tag(uint32_t addr, uint32_t frame) {
  const uint32_t home = home_of(addr);
  for (int i = 0; i < WS_TAG_PROBES; ++i) {
    const WsTag& t = probe(home, i);
    // The unsigned difference stays right when the frame counter wraps. A tag stamped in frame 10
    // is found in frames 10, 11 and 12.
    if (t.addr == addr && frame - t.stamp <= kTagLife) return &t;
  }
  return nullptr;
}

// The tag of the command being executed: its link word's address first,
// then its own.
const WsTag* current_tag() {
  const int32_t s = g_gpu.gp0_cmd_source_addr;
  if (s == -1) return nullptr;
  const uint32_t f = frame_now();
  // Every live tag is at most kTagLife frames old, and so is the last stamp.
  if (f - static_cast<uint32_t>(ws_last_tag_stamp) > kTagLife) return nullptr;
  const uint32_t a = static_cast<uint32_t>(s);
  if (const WsTag* t = find_tag((a - 4) & 0x1FFFFCu, f)) return t;
  return find_tag(a & 0x1FFFFCu, f);
}

inline bool squash_applies() { return ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

// Shapes the automatic squash leaves alone: one that covers the whole
// display, or one wider than half of it and taller than a quarter.
bool too_big(int x0, int y0, int x1, int y1) {
  const int base = ws_local_base_x(), W = ws_disp_w(), H = ws_disp_h();
  if (x0 <= base && x1 >= base + W && y0 <= 0 && y1 >= H) return true;
  return x1 - x0 > W / 2 && y1 - y0 > H / 4;
}

}  // namespace

extern "C" {

int ws_squash_x(int x, int a) {
  return ws_scale_about(x, a, ws_xnum, ws_xden);
}

int ws_squash_w(int w) {
  // Adding half the divisor rounds to the nearest: with a factor of 3 / 4, a width of 10 gives (2
  // + 30) / 4 = 8.
  const int64_t n = (ws_xden / 2 + int64_t{w} * ws_xnum) / ws_xden;
  return n < 1 ? 1 : static_cast<int>(n);
}

int32_t psx_ws_sprite_tag(CPUState* cpu) {
  if (ws_mode == 0 || ws_anchor_addr == 0 || !cpu) return 0;
  const uint32_t addr = cpu->gpr[4] & 0x1FFFFCu;
  if (addr == 0) return 0;
  const uint32_t word = cpu->read_word ? cpu->read_word(ws_anchor_addr) : psx_read_word(ws_anchor_addr);
  const int32_t value = static_cast<int16_t>(word & 0xFFFFu);
  const uint32_t f = frame_now();
  const uint32_t home = home_of(addr);
  WsTag* slot = nullptr;
  for (int i = 0; i < WS_TAG_PROBES && !slot; ++i) {
    WsTag& t = probe(home, i);
    // Takes the packet's own entry or the first empty one. Tagging replaces entries and does not
    // empty them, so it leaves no gap in front of a packet's own entry.
    if (t.addr == addr || t.addr == 0) slot = &t;
  }
  // All eight hold other packets: the last one old enough to have expired,
  // else the home slot.
  for (int i = WS_TAG_PROBES - 1; i >= 1 && !slot; --i) {
    WsTag& t = probe(home, i);
    if (f - t.stamp >= kTagLife + 1) slot = &t;
  }
  // The home slot is overwritten even when its tag is still alive.
  if (!slot) slot = &probe(home, 0);
  *slot = WsTag{addr, f, value};
  ws_last_tag_stamp = static_cast<int32_t>(f);
  return value;
}

int psx_ws_prim_is_tagged(void) {
  if (ws_mode == 0) return 0;
  return current_tag() != nullptr;
}

int ws_tagged_anchor(int* out) {
  if (ws_xnum == ws_xden || g_gpu.gp0_cmd_source_addr == -1 || gpu_ws_present_native_43()) return 0;
  const WsTag* t = current_tag();
  if (!t) return 0;
  if (out) *out = t->anchor;
  return 1;
}

int ws_auto_ui_anchor(int* out) {
  const int32_t s = g_gpu.gp0_cmd_source_addr;
  if (!ws_auto_ui_squash || ws_xnum == ws_xden || s == -1 || gpu_ws_present_native_43()) return 0;
  const WsUiItem* item = ws_ui_item_for_source(static_cast<uint32_t>(s));
  if (!item) return 0;
  const uint32_t n = static_cast<uint32_t>(g_gpu.gp0_words_needed);
  // A different length or hash means that the record no longer describes what is being drawn, so
  // all of it is dropped, not this item alone.
  if (item->words != n || item->hash != ws_packet_hash(g_gpu.gp0_cmd_buf, n)) {
    ws_ui_prepass_drop();
    return 0;
  }
  if (out) *out = item->anchor;
  ++ws_auto_ui_candidate_count;
  return 1;
}

int ws_ui_anchor_for_bounds(int x, int w, int W) {
  // e is six times the centre. With W = 320, x = 200 and w = 16 give 1248, between 640 and 1280,
  // hence 160; x = 210 gives 1308, hence 320.
  const int64_t e = 6 * int64_t{x} + 3 * int64_t{w};
  if (e < 2 * int64_t{W}) return 0;
  if (e > 4 * int64_t{W}) return W;
  return W / 2;
}

int ws_hud_pivot(int x, int w) {
  const int base = ws_local_base_x();
  return base + ws_ui_anchor_for_bounds(x - base, w, ws_disp_w());
}

int ws_axis_aligned_quad(const int* xs, const int* ys) {
  const auto [x_lo, x_hi] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
  const auto [y_lo, y_hi] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
  int corners = 0;
  for (int i = 0; i < 4; ++i) {
    const int cx = xs[i] == x_lo ? 0 : (xs[i] == x_hi ? 1 : -1);
    const int cy = ys[i] == y_lo ? 0 : (ys[i] == y_hi ? 1 : -1);
    if (cx < 0 || cy < 0) return 0;
    // Each corner sets one of bits 0 to 3, so 15 means that all four were hit, in whatever order.
    // A quad of zero width or height cannot set them all and fails.
    corners |= 1 << (cx + 2 * cy);
  }
  return corners == 15;
}

int ws_auto_ui_transform_quad(int* xs, int* ys) {
  if (!ws_auto_ui_squash || psx_ws_prim_is_tagged() || !ws_axis_aligned_quad(xs, ys)) return 0;
  const auto [x_lo, x_hi] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
  const auto [y_lo, y_hi] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
  int anchor = 0;
  // The size is tested first, so a shape refused for it does not raise the candidate count.
  if (too_big(x_lo, y_lo, x_hi, y_hi) || !ws_auto_ui_anchor(&anchor)) return 0;
  for (int i = 0; i < 4; ++i) xs[i] = ws_squash_x(xs[i], anchor);
  ++ws_auto_ui_transform_count;
  return 1;
}

int ws_auto_ui_transform_rect(int* x, int y, int* w, int h) {
  if (!ws_auto_ui_squash || *w <= 0 || psx_ws_prim_is_tagged()) return 0;
  int anchor = 0;
  if (too_big(*x, y, *x + *w, y + h) || !ws_auto_ui_anchor(&anchor)) return 0;
  *x = ws_squash_x(*x, anchor);
  *w = ws_squash_w(*w);
  ++ws_auto_ui_transform_count;
  return 1;
}

int ws_sprt_fixed_transform(int* x, int y, int w) {
  if (!squash_applies()) return 0;
  int anchor = 0;
  if (!ws_tagged_anchor(&anchor)) {
    int sw = w;
    // Works on a copy of the width, and *x changes only when the call succeeds, so the fallback
    // below starts from the original position.
    if (ws_auto_ui_transform_rect(x, y, &sw, w)) return sw;
    if (!ws_hud_sprt) return 0;
    anchor = ws_hud_pivot(*x, w);
  }
  *x = ws_squash_x(*x, anchor);
  return ws_squash_w(w);
}

}  // extern "C"
