/* GPU diagnostics: the GP0 packet ring, per-opcode and class counters, the
 * VRAM transfer histories, the shaded-quad capture and read-only views of the
 * display and drawing registers. Nothing here changes emulation. */
#ifndef PSX_GPU_DIAG_H
#define PSX_GPU_DIAG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_GP0_RING_CAPACITY 1048576
#define GPU_GP0_RING_MAX_WORDS 12

typedef struct GpuGp0RingRecord {
  uint32_t frame; /* host frame counter, low 32 bits */
  uint32_t seq;   /* low 32 bits of the ring sequence */
  uint32_t src;   /* guest address of the command word; 0xFFFFFFFF = none */
  uint32_t pc;    /* last-store pc */
  uint32_t func;  /* current guest function */
  uint32_t ra;    /* guest r31 of the bound context, 0 when none */
  uint8_t op;
  uint8_t n;   /* packet word count, clamped to 1..255 */
  uint16_t ot; /* ordering-table rank; 0xFFFF = none */
  uint32_t w[GPU_GP0_RING_MAX_WORDS];
  uint32_t bld[6]; /* return-address candidates from the guest stack (0x80 only) */
  uint32_t csp;    /* guest sp used for bld (0x80 only) */
} GpuGp0RingRecord;

typedef struct GpuShadedQuad {
  int32_t v[8]; /* x0-x3 then y0-y3, drawing offset applied */
  uint32_t c[4];
} GpuShadedQuad;

typedef struct GpuDrawArea {
  int32_t left, top, right, bottom, offset_x, offset_y;
} GpuDrawArea;

typedef struct GpuTexcorrStats {
  uint64_t attempts, armed, no_correction, no_source, no_depth;
} GpuTexcorrStats;

/* Vblanks faked by GPUSTAT polling. */
extern uint64_t g_pollhack_vblank_count;
/* Smallest and largest drawing-offset y set by GP0(E5h) and how many ran, in
 * the last frame that had any. */
extern int32_t g_doff_min_last, g_doff_max_last;
extern uint32_t g_doff_cnt_last;
/* The frame's drawing-offset commands (GP0(E5h) notes them; the vblank
 * copies them to the _last values when there were any, and restarts). */
void gpu_diag_note_draw_offset(int32_t y);
void gpu_diag_vblank(void);

/* Kept by the textured-triangle preparation. */
extern GpuTexcorrStats s_texcorr;
/* Guest sp of the last VRAM-to-VRAM copy's ring record. */
extern uint32_t g_gp0_last_copy_sp;

void gp0_ring_record(const uint32_t* words, int count);
uint64_t gpu_gp0_ring_total(void);
int gpu_gp0_ring_capacity(void);
int gpu_gp0_ring_max_words(void);
int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int max);
void gpu_gp0_ring_frame_span(uint32_t* oldest, uint32_t* newest);

uint32_t gpu_get_opcode_count(uint8_t op);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env, uint64_t* copy);

int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* word0, int32_t* word1,
                       int32_t* count);
int gpu_get_a0_extra(int i, int32_t* func, int32_t* sp, int32_t* ra, int32_t* s1, uint32_t stack[10]);
int gpu_get_a0_src(int i, int32_t* s2, int32_t* a0, int32_t* a1, int32_t* frame);
int gpu_get_c0_count(void);
int gpu_get_c0_history(int i, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* func, int32_t* sp,
                       int32_t* s1, int32_t* word0, int32_t* word1, int32_t* count);

void gpu_arm_shaded_quad_capture(void);
int gpu_get_shaded_quad_capture(GpuShadedQuad** records);
/* Called for every shaded quad that passes the drawing-area reject. */
void gpu_diag_capture_shaded_quad(const int32_t xs[4], const int32_t ys[4], const uint32_t colours[4]);

int gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t* attempts, uint64_t* armed, uint64_t* no_correction, uint64_t* no_source,
                                  uint64_t* no_depth);
void gpu_get_crtc_debug(int32_t* x1, int32_t* x2, int32_t* y1, int32_t* y2, int32_t* hres1, int32_t* hres2);
void gpu_get_draw_area(GpuDrawArea* area);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

/* Ordering-table hint latches (no callers in this build). */
void psx_qx_note_wood_batch_ot(uint32_t addr);
void psx_qx_note_wood_batch_ot_tagged(uint32_t addr, uint32_t tag);
uint32_t psx_qx_wood_batch_ot(void);
void psx_qx_note_sibling_ot_hint(uint32_t addr);
uint32_t psx_qx_sibling_ot_hint(void);

#ifdef __cplusplus
}
#endif

#endif
