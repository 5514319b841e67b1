/*
 * Decides for each frame whether the picture is widened or shown as plain 4:3, and derives the
 * margins, widths and draw target from that. The setters store the configuration; projection
 * counts and frame stamps, some of them written by other modules, feed ws_game_mode, which feeds
 * gpu_ws_present_native_43, on which the active native-wide state rests. A recognised split screen
 * replaces the full display width with one half. The renderer learns of a change only through
 * ws_nw_sync_target, so it must run after the mode, aspect, viewport or drawing area changes.
 */
#include "runtime/gpu/widescreen.h"

#include <algorithm>
#include <numeric>

#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/memory/memory.h"

int32_t ws_mode = 0;
int32_t ws_cfg_num = 4, ws_cfg_den = 3;
int32_t ws_xnum = 1, ws_xden = 1;
int32_t ws_margin_override = -1;
int32_t ws_cull_guard_pixels = 0, ws_activation_guard_pixels = 0;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
int32_t ws_full_2d = 0;
int32_t ws_gte_game_mode_cfg = 0;
int32_t ws_clear_reveal = 0;
int32_t ws_precise_nclip_cfg = 0;
int32_t ws_auto_ui_squash = 0;
int32_t ws_local_viewport_cfg = 0, ws_local_viewport_slot = 0;

int32_t ws_gte_frame = -1;
uint32_t ws_gte_count = 0, ws_gte_prev_verts = 0;
// Starting at -1000 keeps every stamp outside the 45, 6 and 3 frame windows from frame 0 on.
int32_t ws_last_gte_stamp = -1000, ws_last_world3d_stamp = -1000, ws_sust_world3d_stamp = -1000;
int32_t ws_last_tag_stamp = -1000;

int32_t ws_ovh_frame = -1;
uint32_t ws_ovh_count = 0, ws_ovh_prev = 0;
int32_t ws_last_ovh_stamp = -1000, ws_sust_ovh_stamp = -1000;
uint32_t s_bg_phase_frame = 0;
int32_t s_bg_phase_over = 0;
int32_t ws_last_3d_stamp = -1000;

namespace {

constexpr int kGateMax = 16;
uint32_t s_gate_addr = 0;
int s_gate_count = 0;
uint32_t s_gate_values[kGateMax];

// Frame for which s_ws_fmv_cached holds; -1 forces a fresh look at the display and MDEC.
int32_t s_ws_fmv_frame_cache = -1;
int32_t s_ws_fmv_cached = 0;
int s_force_2d = -1;

inline int32_t frame_now() { return static_cast<int32_t>(static_cast<uint32_t>(s_frame_count)); }

// Frames from `stamp` to `now`, wrapping like the 32-bit counter.
inline int32_t since(int32_t now, int32_t stamp) {
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(stamp));
}

inline bool force_2d() { return psx_switch(&s_force_2d, PSX_SW_EXPERIMENTAL, "PSX_WS_FORCE_2D") != 0; }

// Products of configured values are taken in 64 bits: the debug commands
// pass any int.
inline bool wider_than_43() { return 4 * int64_t{ws_cfg_den} < 3 * int64_t{ws_cfg_num}; }

// Narrows 64-bit results by saturation, so extreme configured values give a limit instead of
// wrapping to the other sign.
inline int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// ---- configuration ----------------------------------------------------------

extern "C" void gpu_ws_attach_gte(void) {
  // Static, so the registered pointer stays valid after this call returns.
  static const GteWsEntry entry = {gpu_ws_present_native_43, gpu_ws_precise_nclip_enabled, psx_ws_note_gte_project};
  gte_ws_register(&entry);
}

extern "C" void gpu_ws_configure(int num, int den, uint32_t sprite_anchor_addr, int hud_sprt_squash, int mode) {
  gpu_ws_attach_gte();
  ws_cfg_num = num <= 0 ? 4 : num;
  ws_cfg_den = den <= 0 ? 3 : den;
  ws_mode = mode;
  // The factor stays 1:1 outside mode 1, which is how other functions tell that no squash is in
  // force. At 16:9 mode 1 gives 36:48, reduced to 3:4.
  ws_xnum = ws_xden = 1;
  if (mode == 1) gte_squash_factor(ws_cfg_num, ws_cfg_den, &ws_xnum, &ws_xden);
  ws_anchor_addr = sprite_anchor_addr;
  ws_hud_sprt = hud_sprt_squash;
  // Comes last because it reads the mode and aspect stored above.
  ws_nw_sync_target();
}

extern "C" void gpu_ws_set_margin_override(int px) { ws_margin_override = px; }

extern "C" void gpu_ws_set_netplay_local_viewport(int flag, int slot) {
  ws_local_viewport_cfg = flag != 0;
  // Any slot other than 1 selects the left half.
  ws_local_viewport_slot = slot == 1;
  ws_nw_sync_target();
}

extern "C" int gpu_ws_netplay_local_viewport(int* slot) {
  if (slot) *slot = ws_local_viewport_slot;
  return ws_local_viewport_cfg;
}

extern "C" int gpu_pgxp_rederive_enable(void) {
  const unsigned wants = (gpu_texture_correction_enabled() ? PGXP_WANT_TEXTURE : 0u) |
                         (ws_precise_nclip_cfg != 0 ? PGXP_WANT_NCLIP : 0u);
  return pgxp_set_wants(PGXP_WANT_TEXTURE | PGXP_WANT_NCLIP, wants);
}

extern "C" {
void gpu_ws_set_auto_ui_squash(int flag) {
  ws_auto_ui_squash = flag != 0;
  ws_ui_prepass_clear();
  ws_auto_ui_candidate_count = 0;
  ws_auto_ui_transform_count = 0;
}
void gpu_ws_set_full_2d(int flag) { ws_full_2d = flag != 0; }
void gpu_ws_set_gte_game_mode(int flag) { ws_gte_game_mode_cfg = flag != 0; }
void gpu_ws_set_clear_reveal(int flag) { ws_clear_reveal = flag != 0; }
int gpu_ws_set_precise_nclip(int flag) {
  ws_precise_nclip_cfg = flag != 0;
  return gpu_pgxp_rederive_enable();
}
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count) {
  s_gate_addr = addr;
  // A null list or a count of 0 or less leaves the gate empty, and ws_game_mode then uses its
  // other sources. Values past the sixteenth are dropped.
  s_gate_count = values ? std::clamp(count, 0, kGateMax) : 0;
  for (int i = 0; i < s_gate_count; ++i) s_gate_values[i] = values[i];
}
}  // extern "C"

// ---- per-frame decisions ----------------------------------------------------

extern "C" int ws_game_mode(void) {
  // A configured gate decides alone: a word that matches no value means no gameplay, even with
  // ws_full_2d or the forced 2D switch set.
  if (s_gate_addr != 0 && s_gate_count > 0) {
    const uint32_t v = psx_guest_read_word(s_gate_addr);
    for (int i = 0; i < s_gate_count; ++i) {
      if (s_gate_values[i] == v) return 1;
    }
    return 0;
  }
  if (force_2d() || ws_full_2d) return 1;
  const int32_t f = frame_now();
  // One frame with enough projected vertices keeps gameplay on for the next 45 frames, so short
  // gaps in projection do not flip the picture to 4:3.
  if (ws_gte_game_mode_cfg && since(f, ws_last_gte_stamp) <= 45) return 1;
  return since(f, ws_last_tag_stamp) < 3;
}

extern "C" int gpu_ws_present_native_43(void) {
  if (ws_mode == 0) return 0;
  if (!ws_game_mode()) return 1;
  const int32_t f = frame_now();
  // Without a gameplay source of its own, only sustained drawing beyond the
  // 4:3 edges shows that the game draws a wider world.
  if (!ws_full_2d && !force_2d() && !ws_gte_game_mode_cfg && since(f, ws_sust_ovh_stamp) > 6) return 1;
  // The video test runs once per frame and its answer holds for the rest of it, so a display
  // change in mid-frame counts from the next frame or after ws_reset_video_frame_cache. The tests
  // above run on every call.
  if (f != s_ws_fmv_frame_cache) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    s_ws_fmv_cached = info.is_24bit || mdec_recently_active(30);
    s_ws_fmv_frame_cache = f;
  }
  return s_ws_fmv_cached;
}

extern "C" int ws_native_wide_active(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }

extern "C" void ws_reset_video_frame_cache(void) {
  s_ws_fmv_frame_cache = -1;
  s_ws_fmv_cached = 0;
}

extern "C" int gpu_ws_precise_nclip_enabled(void) {
  // Unequal factors occur only in mode 1 away from 4:3, so native-wide never asks for the precise
  // sign.
  return ws_precise_nclip_cfg && ws_xnum != ws_xden && !gpu_ws_present_native_43();
}

extern "C" void psx_ws_note_gte_project(int n) {
  const int32_t f = frame_now();
  if (f != ws_gte_frame) {
    // The finished count is kept only if the new frame follows directly; after a gap the previous
    // frame had no projections, so it becomes 0.
    ws_gte_prev_verts = f == ws_gte_frame + 1 ? ws_gte_count : 0;
    ws_gte_count = 0;
    ws_gte_frame = f;
  }
  ws_gte_count += static_cast<uint32_t>(n);
  if (ws_gte_game_mode_cfg && ws_gte_count >= 3) ws_last_gte_stamp = f;
  if (ws_gte_count >= 48 && ws_last_world3d_stamp != f) {
    // The sustained stamp needs two adjacent frames of 48 or more vertices. It is tested before
    // the last stamp is overwritten, since afterwards the comparison could not succeed.
    if (f == ws_last_world3d_stamp + 1) ws_sust_world3d_stamp = f;
    ws_last_world3d_stamp = f;
  }
}

// ---- margins and widths -----------------------------------------------------

extern "C" int32_t psx_ws_x_margin(void) {
  if (ws_margin_override >= 0) return ws_margin_override;
  // Uses the configured offset even on frames shown as 4:3, so in this mode the culling margin
  // does not change with the per-frame decision.
  if (ws_mode == 2 && wider_than_43()) return clamp32(int64_t{ws_nw_configured_offset()} + ws_cull_guard_pixels);
  if (ws_xnum == ws_xden || gpu_ws_present_native_43()) return 0;
  const int64_t num = ws_xnum, den = ws_xden;
  // Extra columns per side of a 320-wide picture, rounded: for 3:4 it is (1 * 160 + 1) / 3 = 53,
  // plus the guard.
  return clamp32(((den - num) * 160 + num / 2) / num + ws_cull_guard_pixels);
}

extern "C" uint32_t psx_ws_activation_margin(void) {
  const int32_t m = psx_ws_x_margin();
  return m > 0 ? static_cast<uint32_t>(m) + static_cast<uint32_t>(ws_activation_guard_pixels) : 0;
}

extern "C" int ws_split_viewport(WsSplitViewport* out) {
  if (!ws_local_viewport_cfg || ws_mode != 2 || !wider_than_43()) return 0;
  // Both halves must have been seen within the last 8 counts of these ages, or the screen is
  // treated as undivided.
  if (split_recent_left_age > 8 || split_recent_right_age > 8) return 0;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.height == 0 || info.width < 2 || (info.width & 1) || info.is_24bit || info.display_disabled) return 0;
  // Width the display height would need at the configured aspect, rounded. With 320x240 at 16:9
  // this is 427 against a half of 160, so extra is 267, the offset 133 and the width 426.
  const int64_t target = (int64_t{ws_cfg_num} * info.height + ws_cfg_den / 2) / ws_cfg_den;
  const int32_t half = info.width / 2;
  const int64_t extra = std::max<int64_t>(half, target) - half;
  // A single extra column cannot be shared between two sides and would give an offset of 0.
  if (extra <= 1) return 0;
  if (out) {
    out->base_x = info.start_x + (ws_local_viewport_slot ? half : 0);
    out->half = half;
    out->offset = clamp32(extra / 2);
    out->width = clamp32(half + (extra / 2) * 2);
  }
  return 1;
}

extern "C" int ws_disp_w(void) {
  WsSplitViewport v;
  if (ws_split_viewport(&v)) return v.half;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.width != 0 ? info.width : 320;
}

extern "C" int ws_disp_h(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.height != 0 ? info.height : 240;
}

extern "C" int gpu_ws_netplay_local_viewport_base_x(void) {
  WsSplitViewport v;
  return ws_split_viewport(&v) ? v.base_x : 0;
}

extern "C" int ws_local_base_x(void) { return gpu_ws_netplay_local_viewport_base_x(); }

extern "C" int gpu_ws_netplay_local_viewport_width(void) {
  WsSplitViewport v;
  return ws_split_viewport(&v) ? v.width : 0;
}

extern "C" int ws_nw_configured_offset(void) {
  if (ws_mode != 2 || !wider_than_43()) return 0;
  WsSplitViewport v;
  if (ws_split_viewport(&v)) return v.offset;
  const int64_t num = ws_cfg_num, den = ws_cfg_den, w = ws_disp_w();
  // Half of the widening from 4:3 to the configured aspect, rounded. At 16:9 and 320 columns it is
  // (36 + 12 * 320) / 72 = 53.
  return clamp32((4 * den + (3 * num - 4 * den) * w) / (8 * den));
}

extern "C" int ws_nw_extra(void) { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

extern "C" int ws_nw_present_width(void) {
  WsSplitViewport v;
  // The split viewport is tested before the 4:3 decision, so its widened width is returned even on
  // frames that would be shown as 4:3.
  if (ws_local_viewport_cfg && ws_mode == 2 && ws_split_viewport(&v)) return v.width;
  const int w = ws_disp_w();
  if (ws_mode != 2 || gpu_ws_present_native_43()) return w;
  return w + 2 * ws_nw_configured_offset();
}

extern "C" void gpu_ws_get_debug(GpuWsDebug* out) {
  if (!out) return;
  *out = GpuWsDebug{};
  // Describes the squash only: configured and active both stay 0 in native-wide mode, where
  // nw_extra shows the widening.
  out->configured = ws_xnum != ws_xden;
  out->present_native_43 = gpu_ws_present_native_43();
  out->active = out->configured && !out->present_native_43;
  out->game_mode = ws_game_mode();
  out->x_margin = psx_ws_x_margin();
  out->activation_margin = static_cast<int32_t>(psx_ws_activation_margin());
  out->squash_num = ws_xnum;
  out->squash_den = ws_xden;
  out->mode = ws_mode;
  out->nw_extra = ws_nw_extra();
  out->cur_frame = s_frame_count;
  out->last_tag_frame = static_cast<uint32_t>(ws_last_tag_stamp);
  out->last_3d_frame = static_cast<uint32_t>(ws_last_3d_stamp);
  out->gte_verts = ws_gte_prev_verts;
  // This is the sustained stamp, which needs two adjacent busy frames, whereas last_ovh_frame
  // below takes the plain last one.
  out->last_world3d_frame = static_cast<uint32_t>(ws_sust_world3d_stamp);
  out->ovh_prims = ws_ovh_prev;
  out->last_ovh_frame = static_cast<uint32_t>(ws_last_ovh_stamp);
  out->auto_ui_configured = ws_auto_ui_squash;
  out->dense = ws_auto_ui_dense;
  out->ot_rank = gp0_ot_rank;
  out->candidates = ws_auto_ui_candidate_count;
  out->transforms = ws_auto_ui_transform_count;
  ws_cull_fill_debug(out);
}

extern "C" int ws_local_viewport_draw_target(int* x) {
  WsSplitViewport v;
  if (!ws_split_viewport(&v)) return 0;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const GpuState& s = g_gpu;
  if (info.height <= 0) return 0;
  // The drawing area's right and bottom edges are inclusive, while base plus size is exclusive,
  // hence the mix of < and >=.
  if (s.draw_area_right < v.base_x || s.draw_area_left >= v.base_x + v.half) return 0;
  if (s.draw_area_bottom < info.start_y || s.draw_area_top >= info.start_y + info.height) return 0;
  if (x) *x = v.base_x;
  return 1;
}

// The drawing area draws into the wide surface of the local half of a split
// screen, else (only while the netplay viewport is off) of a display buffer
// when it overlaps the displayed picture or starts at a remembered display
// start.
static int wide_target_of_draw_area(int* target) {
  // The split half goes first because it also overlaps the displayed picture, which would
  // otherwise yield the display start as target instead of the half's base.
  if (ws_local_viewport_draw_target(target)) return 1;
  if (ws_local_viewport_cfg) return 0;
  const GpuState& s = g_gpu;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  if (info.width > 0 && info.height > 0 && !info.is_24bit && !info.display_disabled &&
      s.draw_area_right >= info.start_x && s.draw_area_left < info.start_x + info.width &&
      s.draw_area_bottom >= info.start_y && s.draw_area_top < info.start_y + info.height) {
    *target = info.start_x;
    return 1;
  }
  for (int i = 0; i < ws_fb_n; ++i) {
    // A buffer that is not on display is recognised only by an exact match of its left edge.
    if (ws_fb_base[i] == s.draw_area_left) {
      *target = s.draw_area_left;
      return 1;
    }
  }
  return 0;
}

extern "C" void ws_nw_sync_target(void) {
  if (ws_native_wide_active()) {
    // The width and offset are set before the target is chosen. If native-wide is inactive or the
    // area matches no target, control falls through and the wide target is switched off.
    gr_wide_configure(ws_nw_present_width(), ws_nw_configured_offset());
    int target = 0;
    if (wide_target_of_draw_area(&target)) {
      gr_wide_set_target(target);
      return;
    }
  }
  gr_wide_disable_target();
}

extern "C" int draw_area_host_x_bounds(int* left, int* right) {
  int l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
  int target = 0;
  const int offset = ws_nw_configured_offset();
  if (ws_native_wide_active() && offset > 0 && wide_target_of_draw_area(&target)) {
    const int w = ws_disp_w();
    // Computed from the unshifted left edge, so it must precede the subtraction. With left 0,
    // width 320 and offset 53 the bounds become -53..372, the 426 columns of the wide surface.
    if (r < l + offset + w - 1) r = l + offset + w - 1;
    l -= offset;
  }
  if (left) *left = l;
  if (right) *right = r;
  return 1;
}

extern "C" void split_trace_note_draw_area(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const int x = info.start_x, y = info.start_y, w = info.width, h = info.height;
  if (w < 256 || (w & 1) || h < 128 || info.is_24bit || info.display_disabled) return;
  // A picture that runs past the 1024x512 VRAM is not considered.
  if (x + w > 1024 || y + h > 512) return;
  const GpuState& s = g_gpu;
  const int left = s.draw_area_left, right = s.draw_area_right;
  if (!(left < right && s.draw_area_top < s.draw_area_bottom)) return;

  // Slack for areas that miss the exact halves: 8 columns below a width of 288, then a 32nd of the
  // width, so 10 at 320.
  const int tol = w < 288 ? 8 : w / 32;
  // Halves seen at different display sizes must not add up to one split screen.
  if (split_trace_this.display_w != 0 && (split_trace_this.display_w != w || split_trace_this.display_h != h)) {
    split_trace_this.left_seen = 0;
    split_trace_this.right_seen = 0;
  }
  split_trace_this.display_w = (uint16_t)w;
  split_trace_this.display_h = (uint16_t)h;

  const int mid = x + w / 2;
  // At x 0 and width 320 a left half starts at 10 or less and ends in 149..169; a right half
  // starts in 150..170 and ends at 309 or more. A full-width area 0..319 fits neither.
  if (left <= x + tol && right >= mid - tol - 1 && right <= mid + tol - 1) split_trace_this.left_seen = 1;
  if (left >= mid - tol && left <= mid + tol && right >= x + w - tol - 1) split_trace_this.right_seen = 1;
}

