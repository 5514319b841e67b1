/*
 * Holds the settings of native-wide 2D drawing, moves or widens primitives and classifies them.
 * The three geometry functions act only in ws_mode 2 with native wide active, and share one
 * display base, width and offset. Classification reads the command buffer and the background
 * phase, which ws_bg_phase_note closes at the frame's first opcode 30h-3Fh, so commands must be
 * noted in drawing order. Debug modes 1 to 8 replace the normal classification.
 */
#include "runtime/gpu/ws_nw_draw.h"

#include <algorithm>

#include "runtime/core/host_hooks.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_tags.h"

int32_t ws_nw_hud_corners = 0, ws_nw_hud_tag_rects = 0;
uint32_t ws_nw_left_hud_packet_lo = 0, ws_nw_left_hud_packet_hi = 0;
int32_t ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0;
int32_t ws_nw_textured_edges = 0, g_ws_tex_edge_pct = 0;

int32_t g_ws_bd_stretch_on = 1, g_ws_bd_stretch_pct = 0, g_ws_bd_phase_mode = 1, g_ws_bd_phase_thresh = 24;

int32_t g_dbg_mode = 0;
uint32_t g_dbg_lo = 0, g_dbg_hi = 0, g_dbg_clut = 0;
uint32_t s_dbg_match_n = 0, s_dbg_match_tagged = 0, g_dbg_match_n = 0, g_dbg_match_tagged = 0;
// The inverted start lets the first address of a frame set both ends.
uint32_t g_bdg_src_lo = 0xFFFFFFFFu, g_bdg_src_hi = 0;

namespace {

uint32_t s_src_frame = 0xFFFFFFFFu;

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// Sixfold centre against the display's thirds: -1 left, +1 right, 0 middle.
inline int third_of(int x, int w, int base, int W) {
  // Six times the centre's distance from base avoids fractions. With base 0, W 320 and w 20, x 90
  // gives 600, below 640, so left; x 100 gives 660, the middle; x 210 gives 1320, above 1280, so
  // right.
  const int64_t e = 6 * int64_t{x} + 3 * int64_t{w} - 6 * int64_t{base};
  if (e < 2 * int64_t{W}) return -1;
  if (e > 4 * int64_t{W}) return 1;
  return 0;
}

bool in_left_hud_range() {
  const int32_t s = g_gpu.gp0_cmd_source_addr;
  // A source address of -1 means none is known, so such a primitive never matches the range.
  if (s == -1 || gpu_ws_present_native_43()) return false;
  const uint32_t a = static_cast<uint32_t>(s) & 0x1FFFFFFFu;
  return ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi && ws_nw_left_hud_packet_lo <= a &&
         a < ws_nw_left_hud_packet_hi;
}

// Textured polygon, or textured variable-size rectangle.
inline bool textured_polygon(uint32_t w0) { return (w0 & 0xE4000000u) == 0x24000000u; }
inline bool textured_prim(uint32_t w0) {
  const uint32_t op = w0 >> 24;
  return textured_polygon(w0) || (op >= 0x64 && op <= 0x67);
}

// Texture-page halfword: a polygon's second texture word, else the draw mode.
uint32_t tpage_of(const uint32_t* w) {
  if (!textured_polygon(w[0])) {
    const GpuState& s = g_gpu;
    // Packs the draw mode into the bit layout of a polygon's texture-page halfword, so both can be
    // compared alike.
    return static_cast<uint32_t>(s.texpage_x | s.texpage_y << 4 | s.semi_transparency << 5 | s.texpage_colors << 7);
  }
  // Gouraud polygons (bit 28) carry a colour word per vertex: the second texture word is w[5] for
  // them and w[4] for flat ones.
  const int stride = 2 + ((w[0] >> 28) & 1);
  return w[2 + stride] >> 16;
}

bool gate_matches(const uint32_t* w, int tagged) {
  const bool textured = textured_prim(w[0]);
  switch (g_dbg_mode) {
    case 1: {
      const int32_t s = g_gpu.gp0_cmd_source_addr;
      // Unlike the HUD range, the high end is inclusive and the address is compared unmasked;
      // equal ends match nothing.
      return s != -1 && g_dbg_lo < g_dbg_hi && static_cast<uint32_t>(s) >= g_dbg_lo &&
             static_cast<uint32_t>(s) <= g_dbg_hi;
    }
    case 2:
      return textured && (w[2] >> 16) == (g_dbg_clut & 0xFFFFu);
    case 3:
      return textured && (tpage_of(w) & 0x1FF) == (g_dbg_clut & 0x1FF);
    case 4:
      return tagged != 0;
    case 5:
      return textured && !tagged;
    case 6:
      return textured;
    case 7:
      return true;
    default:
      // Reached only for mode 8, as the caller admits modes 1 to 8.
      return !textured;
  }
}

}  // namespace

extern "C" {

void gpu_ws_set_nw_hud_corners(int flag) { ws_nw_hud_corners = flag != 0; }
int gpu_ws_set_nw_hud_tag_rects(int flag) { return ws_nw_hud_tag_rects = flag != 0; }
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
  ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
  ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}
void gpu_ws_set_nw_backdrop(int flag) { ws_nw_backdrop = flag != 0; }
void gpu_ws_set_nw_flat_backdrop(int flag) { ws_nw_flat_backdrop = flag != 0; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }
void gpu_ws_set_nw_phase_backdrop(int flag) { ws_nw_phase_backdrop = flag != 0; }
void gpu_ws_set_nw_textured_edges(int flag, int scale_pct) {
  ws_nw_textured_edges = flag != 0;
  g_ws_tex_edge_pct = scale_pct;
}

int ws_nw_hud_shift(int x, int w) {
  if (ws_mode != 2) return 0;
  const int offset = ws_nw_configured_offset();
  if (offset <= 0 || !ws_native_wide_active()) return 0;
  if (!ws_nw_hud_corners && !in_left_hud_range()) return 0;
  // With an anchor address set, tagged primitives keep their place unless tag rects are enabled.
  if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
  return third_of(x, w, ws_local_base_x(), ws_disp_w()) * offset;
}

void ws_expand_fullscreen_rect(int* x, int y, int* w, int h) {
  if (ws_mode != 2 || !ws_native_wide_active()) return;
  const int base = ws_local_base_x(), W = ws_disp_w();
  // With base 0, W 320 and offset 53, a rectangle from 0 to 320 becomes one from -53, 426 wide.
  // One that misses any display edge stays as it is.
  if (*x <= base && y <= 0 && *x + *w >= base + W && y + h >= ws_disp_h()) {
    const int offset = ws_nw_configured_offset();
    *x -= offset;
    *w += 2 * offset;
  }
}

void ws_nw_backdrop_stretch_quad(int* xs, int* ys) {
  if (!ws_nw_backdrop || ws_mode != 2 || !ws_native_wide_active()) return;
  const int offset = ws_nw_configured_offset();
  if (offset < 1) return;
  const int base = ws_local_base_x(), W = ws_disp_w();
  const auto [x_lo, x_hi] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
  const auto [y_lo, y_hi] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
  // Each side may miss the display edge by 24 pixels, and quads up to 63 high are left alone.
  if (x_lo > base + 24 || x_hi < base + W - 24 || y_hi - y_lo <= 63) return;
  for (int i = 0; i < 4; ++i) {
    // Every corner must lie within 24 pixels of an extreme on both axes, which leaves clearly
    // rotated or slanted quads unchanged. All corners are checked before any is written.
    const bool edge_x = xs[i] - x_lo <= 24 || x_hi - xs[i] <= 24;
    const bool edge_y = ys[i] - y_lo <= 24 || y_hi - ys[i] <= 24;
    if (!edge_x || !edge_y) return;
  }
  // The stretch factor is S over W, for example 426/320 for W 320 and offset 53; ys is only read.
  const int c = base + W / 2, S = W + 2 * offset;
  for (int i = 0; i < 4; ++i) xs[i] = ws_scale_about(xs[i], c, S, W);
}

int psx_ws_prim_in_backdrop(void) {
  const uint32_t f = frame_now();
  const int32_t s = g_gpu.gp0_cmd_source_addr;
  // Recorded before the debug gate and the classification, so the range covers every call with a
  // known source address.
  if (s != -1) {
    if (s_src_frame != f) {
      s_src_frame = f;
      g_bdg_src_lo = 0xFFFFFFFFu;
      g_bdg_src_hi = 0;
    }
    g_bdg_src_lo = std::min(g_bdg_src_lo, static_cast<uint32_t>(s));
    g_bdg_src_hi = std::max(g_bdg_src_hi, static_cast<uint32_t>(s));
  }
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  if (g_dbg_mode >= 1 && g_dbg_mode <= 8) {
    const int tagged = psx_ws_prim_is_tagged();
    if (!gate_matches(w, tagged)) return 0;
    ++s_dbg_match_n;
    if (tagged) ++s_dbg_match_tagged;
    return 1;
  }
  if (g_dbg_mode != 0) return 0;
  // Takes precedence over the phase: with textured edges on, a textured polygon is never classed
  // as backdrop.
  if (ws_nw_textured_edges && textured_polygon(w[0])) return 2;
  const bool new_frame = s_bg_phase_frame != f;
  // In phase mode everything before the phase ends is backdrop, tagged or not. The first call of a
  // frame may restart the phase itself.
  if (ws_nw_phase_backdrop) {
    if (new_frame) {
      s_bg_phase_frame = f;
      s_bg_phase_over = 0;
      return 1;
    }
    return !s_bg_phase_over;
  }
  // Without phase mode only tagged primitives count. A closed phase left from an earlier frame is
  // ignored here, and the shared state is not changed.
  if (!new_frame && s_bg_phase_over) return 0;
  return psx_ws_prim_is_tagged();
}

void psx_ws_dbg_gate_frame_snapshot(void) {
  g_dbg_match_n = s_dbg_match_n;
  g_dbg_match_tagged = s_dbg_match_tagged;
  s_dbg_match_n = s_dbg_match_tagged = 0;
}

int ws_bg_phase_note(uint32_t opcode) {
  const uint32_t f = frame_now();
  if (s_bg_phase_frame != f) {
    s_bg_phase_frame = f;
    s_bg_phase_over = 0;
  }
  // These are the Gouraud polygons; flat ones (20h-2Fh) leave the phase open.
  if (opcode >= 0x30 && opcode <= 0x3F) {
    s_bg_phase_over = 1;
    ws_last_3d_stamp = static_cast<int32_t>(f);
  }
  return static_cast<int>(f);
}

}  // extern "C"
