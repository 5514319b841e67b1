// GPU state, VRAM, reset and the two read registers (GPUSTAT, GPUREAD).
#include <cstring>

#include "runtime/core/psx_switch.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/vram_dirty.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/event_ring.h"

alignas(64) uint16_t g_gpu_vram[1024 * 512];
GpuState g_gpu;

SplitTraceNote split_trace_this;
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;
uint16_t split_recent_display_w, split_recent_display_h;

static void reset_register_values() {
  // The reset values: zero everywhere except the display ranges, the display
  // being off and both source addresses unknown.
  std::memset(&g_gpu, 0, sizeof g_gpu);
  g_gpu.display_disabled = 1;
  g_gpu.h_display_x1 = 0x200;
  g_gpu.h_display_x2 = 0xC00;
  g_gpu.v_display_y1 = 0x10;
  g_gpu.v_display_y2 = 0x100;
  g_gpu.gp0_next_source_addr = -1;
  g_gpu.gp0_cmd_source_addr = -1;
}

void gpu_reset_registers(void) {
  reset_register_values();
  split_trace_this = SplitTraceNote{};
  split_recent_left_age = 255;
  split_recent_right_age = 255;
  split_recent_display_w = 0;
  split_recent_display_h = 0;
  ws_reset_video_frame_cache();
  gpu_ws_attach_gte();
}

// The renderer's drawing state follows the GPU's registers again; a polyline
// in progress keeps the semi-transparency its start set.
void gpu_resend_drawing_state(void) {
  const GpuState& s = g_gpu;
  gr_set_mask_bits(s.set_mask_bit, s.check_mask_bit);
  gr_set_texture_window((uint32_t)s.texture_window_value);
  gr_set_draw_offset(s.draw_offset_x, s.draw_offset_y);
  const bool polyline = s.gp0_state == GP0_POLYLINE_FLAT || s.gp0_state == GP0_POLYLINE_SHADED;
  gr_set_semi_transparency(polyline ? s.polyline_semi_trans : 0, s.semi_transparency);
  gr_set_draw_area(s.draw_area_left, s.draw_area_top, s.draw_area_right, s.draw_area_bottom);
  ws_nw_sync_target();
}

extern "C" void gpu_reset_state(int clear_vram) {
  if (clear_vram) {
    std::memset(g_gpu_vram, 0, sizeof g_gpu_vram);
    gpu_vram_dirty_mark_all();
  }
  gr_init(g_gpu_vram);
  gpu_reset_registers();
  // The renderer's own reset opens its clip; the GPU's area is (0,0)-(0,0).
  gpu_resend_drawing_state();
}

extern "C" void gpu_init(void) { gpu_reset_state(1); }

extern "C" uint16_t* gpu_get_vram(void) { return g_gpu_vram; }
extern "C" uint16_t* gpu_get_vram_ptr(void) { return g_gpu_vram; }
extern "C" int gpu_get_vram_bytes(void) { return (int)sizeof g_gpu_vram; }

// Some guests busy-wait on GPUSTAT for a line-flag change; with the switch on,
// 1,000 reads within one frame fake a vblank for them.
static void poll_hack_tick() {
  static int s_poll_fire = -1;
  if (!psx_switch(&s_poll_fire, PSX_SW_EXPERIMENTAL, "PSX_POLLHACK_VBLANK")) return;
  g_gpu.lcf ^= 1;
  ++g_pollhack_vblank_count;
  psx_irq_raise(0, 0);
  event_ring_record_aux(EVENT_RING_DEQ, 16, -1);
}

extern "C" uint32_t gpu_read_gpustat(void) {
  if (++g_gpu.gpustat_poll_count >= 1000) {
    g_gpu.gpustat_poll_count = 0;
    poll_hack_tick();
  }
  const GpuState& s = g_gpu;
  uint32_t v = (uint32_t)(s.texpage_x & 15);
  v |= (uint32_t)(s.texpage_y & 1) << 4;
  v |= (uint32_t)(s.semi_transparency & 3) << 5;
  v |= (uint32_t)(s.texpage_colors & 3) << 7;
  v |= (uint32_t)(s.dither_enabled & 1) << 9;
  v |= (uint32_t)(s.draw_to_display & 1) << 10;
  v |= (uint32_t)(s.set_mask_bit & 1) << 11;
  v |= (uint32_t)(s.check_mask_bit & 1) << 12;
  v |= (uint32_t)(s.interlace_field & 1) << 13;
  v |= (uint32_t)(s.reverse_flag & 1) << 14;
  v |= (uint32_t)(s.texture_disable & 1) << 15;
  v |= (uint32_t)(s.hres2 & 1) << 16;
  v |= (uint32_t)(s.hres1 & 3) << 17;
  v |= (uint32_t)(s.vres & 1) << 19;
  v |= (uint32_t)(s.video_mode & 1) << 20;
  v |= (uint32_t)(s.display_depth & 1) << 21;
  v |= (uint32_t)(s.vertical_interlace & 1) << 22;
  v |= (uint32_t)(s.display_disabled & 1) << 23;
  v |= (uint32_t)(s.irq1_flag & 1) << 24;
  v |= (uint32_t)(s.dma_direction >= 1 && s.dma_direction <= 3) << 25;
  v |= 1u << 26;
  v |= (uint32_t)(s.vram_read_active & 1) << 27;
  v |= 1u << 28;
  v |= (uint32_t)(s.dma_direction & 3) << 29;
  v |= (uint32_t)(s.lcf & 1) << 31;
  return v;
}

// Reads the next pixel of the VRAM-to-CPU transfer and advances; 1 when the
// transfer has just ended.
static int read_next_pixel(uint32_t* out) {
  GpuState& s = g_gpu;
  *out = gr_vram_read((s.vram_read_x + s.vram_read_col) & 0x3FF, (s.vram_read_y + s.vram_read_row) & 0x1FF);
  if (++s.vram_read_col >= s.vram_read_w) {
    s.vram_read_col = 0;
    if (++s.vram_read_row >= s.vram_read_h) {
      s.vram_read_active = 0;
      return 1;
    }
  }
  return 0;
}

extern "C" uint32_t gpu_read_gpuread(void) {
  GpuState& s = g_gpu;
  if (!s.vram_read_active) return (uint32_t)s.gpuread_latch;
  uint32_t lo = 0, hi = 0;
  int ended = read_next_pixel(&lo);
  if (!ended) ended = read_next_pixel(&hi);
  const uint32_t result = lo | (hi << 16);
  gpu_diag_c0_word(result, ended);
  s.gpuread_latch = (int32_t)result;
  return result;
}
