/* GPU core state shared by the GPU core's own files and by the drawing half of
 * GP0 primitive execution. Everything here lives on the emulation thread.
 *
 * The register block, the GP0 stream and the 24-bit display fields are what
 * the 288-byte snapshot covers; the split-screen trace is reset with them but
 * not saved. */
#ifndef PSX_GPU_STATE_H
#define PSX_GPU_STATE_H

#include <stdint.h>

#include "runtime/gpu/gpu.h"

/* GP0 stream states. */
enum {
  GP0_IDLE = 0,
  GP0_COLLECTING = 1,
  GP0_CPU_TO_VRAM = 2,
  GP0_POLYLINE_FLAT = 3,
  GP0_POLYLINE_SHADED = 4
};

enum { GP0_CMD_BUF_WORDS = 16, GP0_MAX_PACKET_WORDS = 12 };

struct GpuState {
  /* Drawing environment (GP0 E1h-E6h and textured polygons). */
  int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
  int32_t dither_enabled, draw_to_display, texture_disable;
  int32_t texture_window_value;
  int32_t set_mask_bit, check_mask_bit;
  int32_t interlace_field, reverse_flag;
  int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
  int32_t draw_offset_x, draw_offset_y;

  /* Display (GP1). */
  int32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
  int32_t display_disabled, irq1_flag, dma_direction, lcf;
  int32_t display_area_x, display_area_y;
  int32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;

  /* Read port. */
  int32_t gpuread_latch;
  int32_t gpustat_poll_count;
  int32_t vram_read_active;
  uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

  /* GP0 stream. */
  int32_t gp0_state;
  uint32_t gp0_cmd_buf[GP0_CMD_BUF_WORDS];
  int32_t gp0_words_collected, gp0_words_needed;
  int32_t gp0_next_source_addr, gp0_cmd_source_addr;
  uint16_t polyline_color;
  int32_t polyline_prev_x, polyline_prev_y;
  uint16_t polyline_prev_c;
  int32_t polyline_semi_trans;
  int32_t polyline_has_prev;
  uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
  int32_t vram_write_remaining;

  /* 24-bit display. */
  int32_t s_d24_upload_x1, s_d24_present_hold, s_d24_prev_disp_h;
};

struct SplitTraceNote {
  uint8_t left_seen, right_seen;
  uint16_t display_w, display_h; /* width 0: nothing noted this frame */
};

extern GpuState g_gpu;
extern uint16_t g_gpu_vram[1024 * 512];

/* Split-screen trace (kept by the vblank tick, noted by the draw-area commands). */
extern SplitTraceNote split_trace_this;
extern uint8_t split_recent_left_age, split_recent_right_age;
extern uint16_t split_recent_display_w, split_recent_display_h;

/* Known display buffers: the last four distinct GP1(05h) x values, oldest first. */
extern int32_t ws_fb_base[4];
extern int32_t ws_fb_n;

/* Counters of primitive execution (never reset). */
extern uint64_t gp0_write_count;
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
extern uint32_t gp0_opcode_count[256];

/* Everything gpu_reset_state puts back except VRAM and the renderer. */
void gpu_reset_registers(void);
/* Hands the registers' drawing state (mask, window, offset, blending, area)
 * to the renderer. */
void gpu_resend_drawing_state(void);

/* GP0 packet execution (complete packet in g_gpu.gp0_cmd_buf). */
void gp0_execute_command(void);
void gp0_exec_fill_rect(void);
void gp0_exec_draw_mode(void);
void gp0_exec_draw_area_tl(void);
void gp0_exec_draw_area_br(void);
void gp0_exec_draw_offset(void);
void gp0_commit_cpu_to_vram(void);

/* The drawing half of primitive execution: command bytes 20h-7Fh, called
 * after the preamble has counted and recorded the packet. */
void gp0_exec_draw(uint32_t op);

/* 15-bit colour of a 0xBBGGRR word. */
static inline uint16_t gpu_rgb24_to_15(uint32_t c) {
  return (uint16_t)(((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10));
}

/* Sign-extends the low 11 bits. */
static inline int32_t gpu_sext11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

/* Diagnostics hooks of the stream (histories of VRAM transfers). */
void gpu_diag_a0_open(void);
void gpu_diag_a0_word(uint32_t word);
/* The same for n little-endian words. */
void gpu_diag_a0_words(const uint8_t* words, uint32_t n);
void gpu_diag_c0_open(void);
void gpu_diag_c0_word(uint32_t word, int ended);

#endif
