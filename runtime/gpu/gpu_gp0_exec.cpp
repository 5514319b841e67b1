// GP0 packet execution: the preamble every packet goes through (counters, the
// packet ring, the background phase, the off-screen detector), VRAM fills,
// copies and transfers, and the drawing-environment commands. Drawing
// commands (20h-7Fh) continue in gp0_exec_draw.
#include <cstdio>

#include "runtime/core/host_hooks.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/gpu/ws_tags.h"

// Runs one complete GP0 packet held in g_gpu.gp0_cmd_buf. gp0_execute_command counts and records
// it, then picks a handler from the top byte of word 0. The handlers decode the buffer themselves,
// store the result in g_gpu and, for most settings, pass it on through gr_ calls. CPU transfers
// only get their rectangle and cursor here; their pixel data moves later. The fill also reads the
// display bases collected by the GP1 display-start command, to tell a frame buffer from other
// VRAM.
uint64_t gp0_nop_count = 0, gp0_fill_count = 0, gp0_draw_count = 0, gp0_env_count = 0, gp0_copy_count = 0;
uint32_t gp0_opcode_count[256];


// Counts polygons drawn well beyond the display's sides; a frame with at
// least four of them counts as off-screen drawing.
static void note_offscreen_polygon(uint32_t frame) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  const int verts = (w[0] & (1u << 27)) ? 4 : 3;
  // Words from one vertex position to the next: the position itself, plus a colour word if shaded
  // and a texture word if textured. Opcode 3Ch sets both bits and the quad bit, so its positions
  // are words 1, 4, 7 and 10.
  const int stride = 1 + ((w[0] >> 28) & 1) + ((w[0] >> 26) & 1);
  int min_x = gpu_sext11(w[1]), max_x = min_x;
  for (int i = 1; i < verts; ++i) {
    const int x = gpu_sext11(w[1 + i * stride]);
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
  }
  // The x values are the packet's own, before the drawing offset is added. Reaching past one side
  // is enough to count.
  if (min_x >= -24 && max_x <= ws_disp_w() + 24) return;
  const int32_t f = (int32_t)frame;
  if (ws_ovh_frame == f) {
    ++ws_ovh_count;
    if (ws_ovh_count >= 4 && ws_last_ovh_stamp != f) {
      // Runs once per frame, at the fourth polygon. If frame 10 was stamped and frame 11 gets
      // there too, 11 becomes the sustained stamp as well.
      if (ws_last_ovh_stamp + 1 == f) ws_sust_ovh_stamp = f;
      ws_last_ovh_stamp = f;
    }
  } else {
    // The old count carries over only from the directly preceding frame; after a gap it is stale
    // and becomes 0.
    ws_ovh_prev = (ws_ovh_frame + 1 == f) ? ws_ovh_count : 0;
    ws_ovh_count = 1;
    ws_ovh_frame = f;
  }
}

void gp0_exec_fill_rect(void) {
  const uint32_t* w = g_gpu.gp0_cmd_buf;
  const uint16_t colour = gpu_rgb24_to_15(w[0]);
  const int x = (int)(w[1] & 0x3F0);
  const int y = (int)((w[1] >> 16) & 0x1FF);
  // Fills work in 16-pixel columns: x is rounded down by its mask and the width up, so 17 becomes
  // 32 and 1023 becomes 1024. Unlike in decode_rect, a zero size stays zero.
  const int width = (int)(((w[2] & 0x3FF) + 15) & ~15u);
  const int height = (int)((w[2] >> 16) & 0x1FF);
  gr_fill_rect(x, y, width, height, colour);
  if (ws_mode != 2 || gpu_ws_present_native_43()) return;
  bool known = false;
  for (int i = 0; i < ws_fb_n; ++i) known |= ws_fb_base[i] == x;
  int local = 0;
  // Fills of other VRAM, such as texture space, must not clear the wide surface, so x has to equal
  // a remembered display base or the local viewport's target.
  if (!known && !(ws_local_viewport_draw_target(&local) && local == x)) return;
  gr_wide_clear(x, y, height, colour);
}

// Decodes a VRAM rectangle position and size; a zero size means the whole axis.
static inline void decode_rect(uint32_t pos, uint32_t size, int* x, int* y, int* w, int* h) {
  *x = (int)(pos & 0x3FF);
  *y = (int)((pos >> 16) & 0x1FF);
  *w = (int)(size & 0x3FF);
  *h = (int)((size >> 16) & 0x1FF);
  // The masks turn a raw 1024 or 512 into zero too, so a full-size request also ends up here.
  if (*w == 0) *w = 1024;
  if (*h == 0) *h = 512;
}

static void exec_copy(uint32_t op) {
  GpuState& s = g_gpu;
  const uint32_t* w = s.gp0_cmd_buf;
  int x, y, width, height;
  if (op < 0xA0) {
    int dx, dy, dw, dh;
    decode_rect(w[1], w[3], &x, &y, &width, &height);
    decode_rect(w[2], w[3], &dx, &dy, &dw, &dh);
    gr_copy_rect(x, y, dx, dy, width, height);
  } else if (op < 0xC0) {
    decode_rect(w[1], w[2], &x, &y, &width, &height);
    s.vram_write_x = (uint16_t)x;
    s.vram_write_y = (uint16_t)y;
    s.vram_write_w = (uint16_t)width;
    s.vram_write_h = (uint16_t)height;
    gpu_diag_a0_open();
    s.vram_write_col = 0;
    s.vram_write_row = 0;
    // Counts 32-bit words of two pixels each, rounded up: a 3x3 rectangle has 9 pixels and needs 5
    // words.
    s.vram_write_remaining = (width * height + 1) / 2;
    // From here on, incoming GP0 words are pixel data rather than commands, so the rectangle,
    // cursor and count must already be set.
    s.gp0_state = GP0_CPU_TO_VRAM;
  } else {
    decode_rect(w[1], w[2], &x, &y, &width, &height);
    s.vram_read_x = (uint16_t)x;
    s.vram_read_y = (uint16_t)y;
    s.vram_read_w = (uint16_t)width;
    s.vram_read_h = (uint16_t)height;
    gpu_diag_c0_open();
    s.vram_read_col = 0;
    s.vram_read_row = 0;
    // A read leaves gp0_state alone and is tracked by this flag instead.
    s.vram_read_active = 1;
  }
}

// Updates g_gpu without telling the renderer, unlike the other environment commands.
void gp0_exec_draw_mode(void) {
  GpuState& s = g_gpu;
  const uint32_t w = s.gp0_cmd_buf[0];
  s.texpage_x = (int32_t)(w & 15);
  s.texpage_y = (int32_t)((w >> 4) & 1);
  s.semi_transparency = (int32_t)((w >> 5) & 3);
  s.texpage_colors = (int32_t)((w >> 7) & 3);
  s.dither_enabled = (int32_t)((w >> 9) & 1);
  s.draw_to_display = (int32_t)((w >> 10) & 1);
  s.texture_disable = (int32_t)((w >> 11) & 1);
}

// Runs after either corner changes, so between E3h and E4h the renderer briefly holds one new and
// one old corner.
static void draw_area_changed(void) {
  const GpuState& s = g_gpu;
  split_trace_note_draw_area();
  gr_set_draw_area(s.draw_area_left, s.draw_area_top, s.draw_area_right, s.draw_area_bottom);
  ws_nw_sync_target();
}

void gp0_exec_draw_area_tl(void) {
  const uint32_t w = g_gpu.gp0_cmd_buf[0];
  g_gpu.draw_area_left = (int32_t)(w & 0x3FF);
  g_gpu.draw_area_top = (int32_t)((w >> 10) & 0x3FF);
  draw_area_changed();
}

void gp0_exec_draw_area_br(void) {
  const uint32_t w = g_gpu.gp0_cmd_buf[0];
  g_gpu.draw_area_right = (int32_t)(w & 0x3FF);
  g_gpu.draw_area_bottom = (int32_t)((w >> 10) & 0x3FF);
  draw_area_changed();
}

void gp0_exec_draw_offset(void) {
  const uint32_t w = g_gpu.gp0_cmd_buf[0];
  g_gpu.draw_offset_x = gpu_sext11(w);
  // Each offset is an 11-bit signed field, so 7FFh means -1; the opcode bits above the fields are
  // dropped.
  g_gpu.draw_offset_y = gpu_sext11(w >> 11);
  gpu_diag_note_draw_offset(g_gpu.draw_offset_y);
  gr_set_draw_offset(g_gpu.draw_offset_x, g_gpu.draw_offset_y);
}

static void exec_environment(uint32_t op) {
  GpuState& s = g_gpu;
  switch (op) {
    case 0xE1:
      gp0_exec_draw_mode();
      break;
    case 0xE2:
      s.texture_window_value = (int32_t)(s.gp0_cmd_buf[0] & 0xFFFFF);
      gr_set_texture_window((uint32_t)s.texture_window_value);
      break;
    case 0xE3:
      gp0_exec_draw_area_tl();
      break;
    case 0xE4:
      gp0_exec_draw_area_br();
      break;
    case 0xE5:
      gp0_exec_draw_offset();
      break;
    // The caller admits E1h to E6h, which leaves E6h, the mask settings, for this case.
    default:
      s.set_mask_bit = (int32_t)(s.gp0_cmd_buf[0] & 1);
      s.check_mask_bit = (int32_t)((s.gp0_cmd_buf[0] >> 1) & 1);
      gr_set_mask_bits(s.set_mask_bit, s.check_mask_bit);
      break;
  }
}

void gp0_execute_command(void) {
  GpuState& s = g_gpu;
  const uint32_t w0 = s.gp0_cmd_buf[0];
  const uint32_t op = w0 >> 24;
  ++gp0_opcode_count[op];
  gp0_ring_record(s.gp0_cmd_buf, s.gp0_words_needed);

  // Called before the first early return so that the phase tracking sees no-operations and fills
  // as well as drawing.
  const uint32_t frame = (uint32_t)ws_bg_phase_note(op);

  if (op <= 0x01) {
    ++gp0_nop_count;
    return;
  }
  if (op == 0x02) {
    ++gp0_fill_count;
    gp0_exec_fill_rect();
    return;
  }
  if (op >= 0x20 && op <= 0x7F) {
    ws_census_note_packet(op);
    if (op <= 0x3F && !psx_ws_prim_is_tagged()) note_offscreen_polygon(frame);
    ++gp0_draw_count;
    gp0_exec_draw(op);
    return;
  }
  if (op >= 0x80 && op <= 0xDF) {
    ++gp0_copy_count;
    exec_copy(op);
    return;
  }
  if (op >= 0xE1 && op <= 0xE6) {
    ++gp0_env_count;
    exec_environment(op);
    return;
  }
  // 03h-1Eh, E0h, E7h-EFh and FFh are no-operations.
  if ((op >= 0x03 && op <= 0x1E) || op == 0xE0 || (op >= 0xE7 && op <= 0xEF) || op == 0xFF) return;
  // What remains is 1Fh and F0h to FEh; these halt with the opcode and the full word.
  char msg[96];
  std::snprintf(msg, sizeof msg, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op, w0);
  psx_fatal_halt(msg);
}
