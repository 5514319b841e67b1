// GP1 display commands, the display description, the 24-bit display state and
// display pixels through the screen colour table.
#include <cstdio>
#include <cstdlib>

#include "runtime/core/psx_switch.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"

// Applies GP1 words to the display half of g_gpu and turns VRAM into output pixels. Register
// writes store raw fields; gpu_get_display_info later derives size and position from them, and the
// row and pixel readers take their VRAM start from that result. Display starts are also remembered
// here for the widescreen clears. The colour table is built on first use after the screen kind
// changes, and 24-bit pixels bypass it.
int32_t ws_fb_base[4];
int32_t ws_fb_n = 0;

static uint32_t s_screen_kind_cfg = SCREEN_KIND_RAW;
// Zero means the table is out of date, not that none exists; the next 15-bit pixel or row
// conversion rebuilds it.
static uint8_t s_screen_lut_init = 0;
static ColorLut* s_screen_lut = nullptr;

// Keeps up to four distinct x positions, oldest first. A repeat does not move its entry, and a
// fifth value pushes out the first: 0, 320, 640, 960 followed by 512 leaves 320, 640, 960, 512.
static void remember_display_buffer(int32_t x) {
  for (int i = 0; i < ws_fb_n; ++i)
    if (ws_fb_base[i] == x) return;
  if (ws_fb_n < 4) {
    ws_fb_base[ws_fb_n++] = x;
    return;
  }
  for (int i = 0; i < 3; ++i) ws_fb_base[i] = ws_fb_base[i + 1];
  ws_fb_base[3] = x;
}

static void display_enable(uint32_t word) {
  GpuState& s = g_gpu;
  const int32_t off = (int32_t)(word & 1);
  // Turning an enabled display off reveals the native-wide margins: clear them.
  if (off && !s.display_disabled && ws_clear_reveal && ws_mode == 2 && ws_fb_n > 0) {
    for (int i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
  }
  s.display_disabled = off;
}

static void vertical_range(uint32_t word) {
  GpuState& s = g_gpu;
  const int32_t y1 = (int32_t)(word & 0x3FF), y2 = (int32_t)((word >> 10) & 0x3FF);
  const int32_t h = y2 >= y1 ? y2 - y1 : 0;
  // A changed height in 24-bit mode makes the recorded upload width stale, so it is dropped and
  // the next three hold ticks report a hold.
  if (s.display_depth && s.s_d24_prev_disp_h != 0 && h != s.s_d24_prev_disp_h) {
    s.s_d24_upload_x1 = 0;
    s.s_d24_present_hold = 3;
  }
  s.v_display_y1 = y1;
  s.v_display_y2 = y2;
  // An empty range does not replace the remembered height, so going from 240 to empty and back to
  // 240 resets the upload span once, not twice.
  if (y2 > y1) s.s_d24_prev_disp_h = h;
}

static void display_mode(uint32_t word) {
  GpuState& s = g_gpu;
  s.hres1 = (int32_t)(word & 3);
  s.vres = (int32_t)((word >> 2) & 1);
  s.video_mode = (int32_t)((word >> 3) & 1);
  const int32_t depth = (int32_t)((word >> 4) & 1);
  // Compared before the new depth is stored; an upload span measured under the other depth says
  // nothing about this one.
  if (depth != s.display_depth) s.s_d24_upload_x1 = 0;
  s.display_depth = depth;
  s.vertical_interlace = (int32_t)((word >> 5) & 1);
  if (!s.vertical_interlace) s.interlace_field = 0;
  s.hres2 = (int32_t)((word >> 6) & 1);
  s.reverse_flag = (int32_t)((word >> 7) & 1);
}

static void information(uint32_t word) {
  GpuState& s = g_gpu;
  // The answer is left in the latch; an index not handled here keeps the previous value.
  switch (word & 15) {
    case 2:
      s.gpuread_latch = s.texture_window_value;
      break;
    case 3:
      s.gpuread_latch = (s.draw_area_top << 10) | s.draw_area_left;
      break;
    case 4:
      s.gpuread_latch = (s.draw_area_bottom << 10) | s.draw_area_right;
      break;
    case 5:
      // Both offsets are cut to 11 bits before packing, so a negative x cannot spill into y: x =
      // -1 and y = 2 give 17FFh.
      s.gpuread_latch = (int32_t)((((uint32_t)s.draw_offset_y << 11) & 0x3FF800u) | ((uint32_t)s.draw_offset_x & 0x7FFu));
      break;
    case 7:
      s.gpuread_latch = 2;
      break;
    case 8:
      s.gpuread_latch = 0;
      break;
    default:
      break;
  }
}

extern "C" void gpu_write_gp1(uint32_t word) {
  GpuState& s = g_gpu;
  // The top two bits of the command byte are ignored, so 43h acts as 03h.
  const uint32_t cmd = (word >> 24) & 0x3F;
  switch (cmd) {
    case 0x00:
      gpu_reset_state(0);
      break;
    case 0x01:
      // Drops a half-collected packet or an unfinished CPU-to-VRAM transfer. The counts must be
      // cleared along with the state, because snapshot_valid rejects an idle GPU with words
      // outstanding.
      s.gp0_state = GP0_IDLE;
      s.gp0_words_collected = 0;
      s.gp0_words_needed = 0;
      s.vram_write_remaining = 0;
      break;
    case 0x02:
      s.irq1_flag = 0;
      break;
    case 0x03:
      display_enable(word);
      break;
    case 0x04:
      s.dma_direction = (int32_t)(word & 3);
      break;
    case 0x05:
      s.display_area_x = (int32_t)(word & 0x3FF);
      s.display_area_y = (int32_t)((word >> 10) & 0x1FF);
      remember_display_buffer(s.display_area_x);
      break;
    case 0x06:
      s.h_display_x1 = (int32_t)(word & 0xFFF);
      s.h_display_x2 = (int32_t)((word >> 12) & 0xFFF);
      break;
    case 0x07:
      vertical_range(word);
      break;
    case 0x08:
      display_mode(word);
      break;
    default:
      if (cmd >= 0x10 && cmd <= 0x1F) {
        information(word);
        break;
      }
      char msg[96];
      std::snprintf(msg, sizeof msg, "GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
      psx_fatal_halt(msg);
  }
}

extern "C" int gpu_get_display_info(GpuDisplayInfo* info) {
  const GpuState& s = g_gpu;
  info->start_x = s.display_area_x;
  info->start_y = s.display_area_y;
  info->is_24bit = s.display_depth & 1;
  info->display_disabled = s.display_disabled;

  int clocks, fallback;
  // Video clocks per pixel, and the width to use when the horizontal range is empty.
  if (s.hres2) {
    clocks = 7;
    fallback = 368;
  } else {
    static const int kClocks[4] = {10, 8, 5, 4}, kWidth[4] = {256, 320, 512, 640};
    clocks = kClocks[s.hres1 & 3];
    fallback = kWidth[s.hres1 & 3];
  }
  int width;
  if ((uint32_t)s.h_display_x2 > (uint32_t)s.h_display_x1) {
    // Adding 2 and masking rounds to the nearest multiple of 4. A span of 2560 clocks at 8 per
    // pixel gives 320; at 7 per pixel it gives 365, which becomes 364.
    width = (int)((((uint32_t)s.h_display_x2 - (uint32_t)s.h_display_x1) / (uint32_t)clocks + 2) & ~3u);
    if (width == 0) width = 4;
  } else {
    width = fallback;
  }
  info->width = width < 640 ? width : 640;

  const bool pal = s.video_mode != 0;
  const int top = pal ? 20 : 16, bottom_limit = pal ? 308 : 256;
  int frame = pal ? 288 : 240;
  int visible, first, skip, centre;
  if ((uint32_t)s.v_display_y2 <= (uint32_t)s.v_display_y1) {
    visible = 240;
    frame = 240;
    first = skip = centre = 0;
  } else {
    const int y1 = s.v_display_y1, y2 = s.v_display_y2;
    const int t = y1 > top ? y1 : top;
    int b = y2 > top ? y2 : top;
    if (b > bottom_limit) b = bottom_limit;
    if (b <= t) {
      visible = first = skip = centre = 0;
    } else {
      visible = b - t;
      // Lines the picture starts below the top limit, while skip counts source lines cut off above
      // it. At most one of them is nonzero.
      first = t - top;
      skip = y1 < top ? top - y1 : 0;
      // Distance of the visible range's middle from the frame's. With NTSC limits, 24 to 248 gives
      // 0 and 16 to 240 gives -8.
      centre = (int16_t)(t + b - (pal ? 326 : 272)) / 2;
    }
  }
  // The ranges count lines of a single field, so high vertical resolution doubles each result.
  if (s.vres) {
    visible *= 2;
    frame *= 2;
    first *= 2;
    skip *= 2;
    centre *= 2;
  }

  if (!info->is_24bit) {
    info->height = info->frame_height = visible < 512 ? visible : 512;
    info->first_out_line = info->first_src_line = 0;
  } else {
    info->first_out_line = first < frame ? first : frame;
    info->height = first < frame ? (visible < frame - info->first_out_line ? visible : frame - info->first_out_line) : 0;
    info->frame_height = frame;
    info->first_src_line = skip;
  }
  info->center_offset = centre;
  return info->frame_height;
}

extern "C" int gpu_display_is_depth24(void) { return g_gpu.display_depth & 1; }

// Tells how many of n pixels starting at column x lie wholly in uploaded data. Columns hold 2
// bytes and pixels take 3, so an upload ending at column 480 covers 320 pixels from column 0.
// Outside 24-bit mode nothing is limited.
extern "C" int gpu_depth24_rgb_limit(uint32_t x, uint32_t n) {
  const GpuState& s = g_gpu;
  if (n == 0 || !(s.display_depth & 1)) return (int)n;
  const uint32_t end = (uint32_t)s.s_d24_upload_x1;
  if (end == 0 || end <= (x & 0x3FF)) return 0;
  const uint32_t d = 2 * (end - (x & 0x3FF));
  if (d < 3) return 0;
  return (int)(d / 3 < n ? d / 3 : n);
}

extern "C" void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }

// Each call uses up one step of the hold, so it should be called once per presentation.
extern "C" int gpu_depth24_present_hold_tick(void) {
  if (g_gpu.s_d24_present_hold > 0) {
    --g_gpu.s_d24_present_hold;
    return 1;
  }
  return 0;
}

extern "C" void gpu_depth24_on_savestate_loaded(void) { g_gpu.s_d24_present_hold = 0; }

extern "C" void gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t n) {
  const uint8_t* bytes =
      reinterpret_cast<const uint8_t*>(g_gpu_vram + ((row + (uint32_t)info->start_y) & 0x1FF) * 1024);
  const uint32_t b = (2u * (uint32_t)info->start_x) & 0x7FE;
  uint32_t m = 0;
  // At byte 2046 no whole pixel fits, and the unsigned subtraction below would wrap.
  if (b != 2046 && n > 0) {
    // Counts pixels whose three bytes all fit in the 2048-byte row: 682 from byte 0. The rest are
    // painted black instead of wrapping.
    m = (2045 - b) / 3 + 1;
    if (m > n) m = n;
    for (uint32_t i = 0; i < m; ++i) {
      const uint8_t* p = bytes + b + 3 * i;
      out[i] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
  }
  for (uint32_t i = m; i < n; ++i) out[i] = 0xFF000000u;
}

extern "C" void gpu_set_screen_kind(uint32_t kind) {
  if (kind >= 4) kind = SCREEN_KIND_RAW;
  if (kind != s_screen_kind_cfg) {
    s_screen_kind_cfg = kind;
    s_screen_lut_init = 0;
  }
}

// Builds the colour table for the configured screen kind (PSX_SCREEN, when it
// names a kind, overrides the setting); a table that changes nothing is dropped.
static void rebuild_screen_lut() {
  // Set before building, so a raw, failed or dropped table is not attempted again for each pixel.
  s_screen_lut_init = 1;
  color_lut_destroy(s_screen_lut);
  s_screen_lut = nullptr;
  int kind = (int)s_screen_kind_cfg;
  screen_kind_from_name(std::getenv("PSX_SCREEN"), &kind);
  if (kind == SCREEN_KIND_RAW) return;
  ColorLutParams params{kind, -1.0, 0};
  s_screen_lut = color_lut_create(&params);
  if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
  }
}

extern "C" void gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t x, uint32_t y, uint8_t* r, uint8_t* g,
                                      uint8_t* b) {
  if (info->is_24bit) {
    const uint32_t o = 3 * x + 2 * ((uint32_t)info->start_x & 0x3FF);
    // Same cut-off as gpu_depth24_present_row: from column 0, pixel 682 would need byte 2048 and
    // is black. The 15-bit path below wraps instead.
    if (o + 2 >= 2048) {
      *r = *g = *b = 0;
      return;
    }
    const uint8_t* bytes =
        reinterpret_cast<const uint8_t*>(g_gpu_vram + ((y + (uint32_t)info->start_y) & 0x1FF) * 1024);
    *r = bytes[o];
    *g = bytes[o + 1];
    *b = bytes[o + 2];
    return;
  }
  const uint16_t p = g_gpu_vram[((y + (uint32_t)info->start_y) & 0x1FF) * 1024 + ((x + (uint32_t)info->start_x) & 0x3FF)];
  if (!s_screen_lut_init) rebuild_screen_lut();
  if (s_screen_lut) {
    color_lut_map555(s_screen_lut, p, r, g, b);
    return;
  }
  *r = (uint8_t)((p & 0x1F) << 3);
  *g = (uint8_t)(((p >> 5) & 0x1F) << 3);
  *b = (uint8_t)(((p >> 10) & 0x1F) << 3);
}

static void convert_555_row(const uint16_t* src, uint32_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = src[i];
    // Moves each five-bit channel straight to the top of its output byte, matching the untabled
    // result of gpu_display_pixel_rgb: 001Fh becomes FFF80000h.
    out[i] = 0xFF000000u | (p & 0x1Fu) << 19 | (p & 0x3E0u) << 6 | (p & 0x7C00u) >> 7;
  }
}

extern "C" void gpu_display_row_argb(const GpuDisplayInfo* info, uint32_t y, uint32_t* out, uint32_t n) {
  if (!s_screen_lut_init) rebuild_screen_lut();
  if (info->is_24bit || s_screen_lut) {
    for (uint32_t x = 0; x < n; ++x) out[x] = gpu_display_pixel_argb(info, x, y);
    return;
  }
  // 15-bit without a colour table: each channel's five bits shifted up.
  const uint16_t* row = g_gpu_vram + ((y + (uint32_t)info->start_y) & 0x1FF) * 1024;
  const uint32_t x0 = (uint32_t)info->start_x & 0x3FF;
  // The columns up to the end of the VRAM row, then the wrapped ones.
  uint32_t done = 0;
  // With x0 = 896 and n = 320 this copies 128 columns, then 192 from column 0. The loop also
  // covers an n longer than a whole row.
  while (done < n) {
    const uint32_t col = (x0 + done) & 0x3FF;
    const uint32_t count = n - done < 1024 - col ? n - done : 1024 - col;
    convert_555_row(row + col, out + done, count);
    done += count;
  }
}

extern "C" uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t x, uint32_t y) {
  uint8_t r, g, b;
  gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
  return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}
