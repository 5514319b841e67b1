#include "runtime/gpu/widescreen.h"

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"

// Only mode 0 is built: the configuration keeps its defaults and the
// per-primitive transforms change nothing.
int32_t ws_mode = 0;
int32_t ws_xnum = 1, ws_xden = 1;
uint32_t ws_anchor_addr = 0;
int32_t ws_hud_sprt = 0;
int32_t ws_clear_reveal = 0;
int32_t ws_precise_nclip_cfg = 0;

int32_t ws_ovh_frame = -1;
uint32_t ws_ovh_count = 0, ws_ovh_prev = 0;
int32_t ws_last_ovh_stamp = -1000, ws_sust_ovh_stamp = -1000;
uint32_t s_bg_phase_frame = 0;
int32_t s_bg_phase_over = 0;
int32_t ws_last_3d_stamp = -1000;
int16_t gp0_ot_rank = -1;

static int32_t s_ws_fmv_frame_cache = -1;
static int32_t s_ws_fmv_cached = 0;

extern "C" void psx_ws_note_gte_project(int) {}

extern "C" void gpu_ws_begin_linked_list(void) { gp0_ot_rank = -1; }
extern "C" void gpu_ws_end_linked_list(void) { gp0_ot_rank = -1; }
extern "C" void gpu_set_gp0_linked_list_node(uint32_t, uint32_t count) {
  if (count == 0) ++gp0_ot_rank;
}
extern "C" void gpu_ws_restore_linked_list_rank(int rank) { gp0_ot_rank = (int16_t)rank; }

// HUD squash is not built: no prepass is recorded, so there is nothing to
// check a walk against.
extern "C" void gpu_ws_prepass_linked_list(uint32_t) {}
extern "C" void gpu_ws_validate_linked_list_header(uint32_t, uint32_t) {}
extern "C" void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}

extern "C" int gpu_ws_precise_nclip_enabled(void) { return 0; }

extern "C" int gpu_ws_present_native_43(void) {
  if (ws_mode == 0) return 0;
  // The gameplay and video tests come with the widescreen modes.
  (void)s_ws_fmv_cached;
  return 1;
}

extern "C" int ws_native_wide_active(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }

extern "C" void ws_reset_video_frame_cache(void) {
  s_ws_fmv_frame_cache = -1;
  s_ws_fmv_cached = 0;
}

extern "C" int ws_disp_w(void) {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  return info.width != 0 ? info.width : 320;
}

extern "C" int ws_nw_configured_offset(void) { return 0; }

// Netplay split-screen view: each player draws its own half.
static int32_t ws_local_viewport_cfg = 0;
static int32_t ws_local_viewport_slot = 0;

extern "C" void gpu_ws_set_netplay_local_viewport(int flag, int slot) {
  ws_local_viewport_cfg = flag != 0;
  ws_local_viewport_slot = slot == 1;
  ws_nw_sync_target();
}

extern "C" int gpu_ws_netplay_local_viewport(int* slot) {
  if (slot) *slot = ws_local_viewport_slot;
  return ws_local_viewport_cfg;
}

// The local half's draw target comes with the native-wide surfaces.
extern "C" int ws_local_viewport_draw_target(int*) { return 0; }

// The drawing area draws into the wide surface of a display buffer when it
// overlaps the displayed picture or starts at a remembered display start.
static int wide_target_of_draw_area(int* target) {
  if (ws_local_viewport_draw_target(target)) return 1;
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
    if (ws_fb_base[i] == s.draw_area_left) {
      *target = s.draw_area_left;
      return 1;
    }
  }
  return 0;
}

extern "C" void ws_nw_sync_target(void) {
  int target = 0;
  if (ws_native_wide_active() && wide_target_of_draw_area(&target)) {
    gr_wide_set_target(target);
    return;
  }
  gr_wide_disable_target();
}

extern "C" int draw_area_host_x_bounds(int* left, int* right) {
  int l = g_gpu.draw_area_left, r = g_gpu.draw_area_right;
  int target = 0;
  const int offset = ws_nw_configured_offset();
  if (ws_native_wide_active() && offset > 0 && wide_target_of_draw_area(&target)) {
    const int w = ws_disp_w();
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
  if (x + w > 1024 || y + h > 512) return;
  const GpuState& s = g_gpu;
  const int left = s.draw_area_left, right = s.draw_area_right;
  if (!(left < right && s.draw_area_top < s.draw_area_bottom)) return;

  const int tol = w < 288 ? 8 : w / 32;
  if (split_trace_this.display_w != 0 && (split_trace_this.display_w != w || split_trace_this.display_h != h)) {
    split_trace_this.left_seen = 0;
    split_trace_this.right_seen = 0;
  }
  split_trace_this.display_w = (uint16_t)w;
  split_trace_this.display_h = (uint16_t)h;

  const int mid = x + w / 2;
  if (left <= x + tol && right >= mid - tol - 1 && right <= mid + tol - 1) split_trace_this.left_seen = 1;
  if (left >= mid - tol && left <= mid + tol && right >= x + w - tol - 1) split_trace_this.right_seen = 1;
}

extern "C" int ws_nw_hud_shift(int, int) { return 0; }
extern "C" void ws_expand_fullscreen_rect(int*, int, int*, int) {}
extern "C" void ws_nw_backdrop_stretch_quad(int*, int*) {}
extern "C" int psx_ws_prim_is_tagged(void) { return 0; }
extern "C" int psx_ws_prim_in_backdrop(void) { return 0; }
extern "C" int ws_tagged_anchor(int*) { return 0; }
extern "C" int ws_auto_ui_transform_quad(int*, int*) { return 0; }
extern "C" int ws_auto_ui_transform_rect(int*, int, int*, int) { return 0; }
extern "C" int ws_sprt_fixed_transform(int*, int, int) { return 0; }

extern "C" int ws_hud_pivot(int x, int w) {
  const int base = 0;  // local viewport base: no split viewport without native-wide
  const int W = ws_disp_w();
  const int e = 6 * x + 3 * w - 6 * base;
  if (e < 2 * W) return base;
  if (e > 4 * W) return base + W;
  return base + W / 2;
}

extern "C" int ws_axis_aligned_quad(const int* xs, const int* ys) {
  int min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (int i = 1; i < 4; ++i) {
    if (xs[i] < min_x) min_x = xs[i];
    if (xs[i] > max_x) max_x = xs[i];
    if (ys[i] < min_y) min_y = ys[i];
    if (ys[i] > max_y) max_y = ys[i];
  }
  int corners = 0;
  for (int i = 0; i < 4; ++i) {
    const int cx = xs[i] == min_x ? 0 : (xs[i] == max_x ? 1 : -1);
    const int cy = ys[i] == min_y ? 0 : (ys[i] == max_y ? 1 : -1);
    if (cx < 0 || cy < 0) return 0;
    corners |= 1 << (cx + 2 * cy);
  }
  return corners == 15;
}

extern "C" void ws_census_note_packet(uint32_t) {}

// The widescreen modes are not built yet: the game's configuration is taken
// and has no effect.
extern "C" {
void gpu_ws_set_auto_ui_squash(int) {}
void gpu_ws_set_full_2d(int) {}
void gpu_ws_bg2d_configure(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void gpu_ws_set_gte_game_mode(int) {}
void gpu_ws_set_precise_nclip(int) {}
void gpu_ws_set_gameplay_state_gate(uint32_t, const uint32_t*, int) {}
void gpu_ws_set_nw_hud_corners(int) {}
void gpu_ws_set_nw_left_hud_packet_range(uint32_t, uint32_t) {}
void gpu_ws_set_nw_backdrop(int) {}
void gpu_ws_set_nw_flat_backdrop(int) {}
void gpu_ws_set_nw_phase_backdrop(int) {}
void gpu_ws_set_nw_textured_edges(int, int) {}
void gpu_ws_set_clear_reveal(int) {}
}  // extern "C"
