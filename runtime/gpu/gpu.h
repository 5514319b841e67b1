/* GPU core: VRAM, the GP0 and GP1 ports, GPUSTAT and GPUREAD, the display
 * description, the vblank hand-off and the register snapshot.
 *
 * The core never draws: drawing goes through the active renderer (renderer.h).
 * Emulation thread only. */
#ifndef PSX_GPU_H
#define PSX_GPU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the console would show. */
typedef struct GpuDisplayInfo {
  int32_t start_x, start_y;  /* display start in VRAM */
  int32_t width;             /* at most 640 */
  int32_t height;            /* visible lines */
  int32_t frame_height;      /* 24-bit: whole output frame; 15-bit: = height */
  int32_t first_out_line;    /* 24-bit: output line of the first visible line */
  int32_t first_src_line;    /* 24-bit: display-area lines above the first visible one */
  int32_t center_offset;     /* vertical centring of the visible range */
  int32_t is_24bit;
  int32_t display_disabled;
} GpuDisplayInfo;

/* State, reset and the read registers. */
void gpu_init(void);
void gpu_reset_state(int clear_vram);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
int gpu_get_vram_bytes(void);

/* GP0 word port. */
void gpu_write_gp0(uint32_t word);
void gpu_set_gp0_source(uint32_t addr);
/* Up to n little-endian words of a CPU-to-VRAM transfer (for DMA from RAM),
 * as gpu_write_gp0 would take them, as long as each stays inside the current
 * row; returns how many it took (0 outside such a transfer). */
uint32_t gpu_write_gp0_pixel_run(const uint8_t* src, uint32_t n);
/* Packet length of a command byte including the command word; -1 for a
 * polyline, 0 for an invalid command byte. */
int gp0_command_word_count(uint32_t op);

/* Perspective-correct texturing of textured triangles; setting it also
 * re-derives whether the PGXP shadow runs. Returns that call's result. */
int gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);

/* GP1 and the display description. */
void gpu_write_gp1(uint32_t word);
int gpu_get_display_info(GpuDisplayInfo* info);
int gpu_display_is_depth24(void);
int gpu_depth24_rgb_limit(uint32_t x, uint32_t n);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_depth24_present_row(const GpuDisplayInfo* info, uint32_t row, uint32_t* out, uint32_t n);
void gpu_set_screen_kind(uint32_t kind);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, uint32_t x, uint32_t y, uint8_t* r, uint8_t* g,
                           uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, uint32_t x, uint32_t y);
/* Display pixels 0..n-1 of visible line y, as gpu_display_pixel_argb gives
 * them. */
void gpu_display_row_argb(const GpuDisplayInfo* info, uint32_t y, uint32_t* out, uint32_t n);

/* Vblank and the present hand-off. */
typedef void (*GpuVblankCallback)(void);
void gpu_set_vblank_callback(GpuVblankCallback fn);
void gpu_vblank_tick(void);
void gpu_vblank_flush_present(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);
void gpu_vblank_arm_deferred_present(void);
uint8_t gpu_vblank_present_pending(void);

/* Split-screen trace readers. */
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* active, int* left_age, int* right_age);

/* Register snapshot (288 bytes, little-endian, packed). */
#define GPU_SNAPSHOT_BYTES 288u
uint32_t gpu_snapshot_bytes(void);
void gpu_snapshot_write(uint8_t* buf);
int gpu_snapshot_read(const uint8_t* buf, uint32_t len);
uint32_t gpu_cosim_snapshot_bytes(void);
void gpu_cosim_snapshot_write(uint8_t* buf);
void gpu_cosim_dump(char* buf, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
