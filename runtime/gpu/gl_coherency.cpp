// Coherency of the three VRAM copies: the GPU core's 1x CPU copy, the
// high-resolution colour target and the 16-bit integer image that textured
// primitives sample. CPU writes are queued as rectangles and uploaded in
// batches; drawing is packed into the 16-bit image only where a fetch or a
// read needs it, and read back only when the CPU side reads. Also the tile
// map of what changed since the last present, the 24-bit movie band and the
// restaging after savestate loads.
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/gl_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/netplay.h"

// CPU writes enter as rectangles through up_add, and flush_cpu_upload copies them from s_vram to
// the integer image and from there to the high-resolution target. Drawing travels the other way:
// gl_report_drawn records its area, pack_flush renders that area into the integer image, and
// ensure_cpu reads it back into s_vram. An area is recorded when a primitive is queued, not when
// it is drawn, so pending batches have to be drawn before these copies are made. Both directions
// also mark the tile map, which gl_renderer_present_rect_dirty consults. During a 24-bit display,
// the areas whose uploads may be left out are remembered and cleared in the GPU images when the
// mode ends.
uint16_t* s_vram = nullptr;
int s_cpu_auth_dual = 0;
uint8_t s_gpu_dirty = 0;
// Corners are inclusive. s_pack_dirty bounds what the integer image lacks of the drawing,
// s_cpu_dirty what s_vram lacks; they are separate because a texture fetch can settle the first
// without a readback.
GlRect s_cpu_dirty = {}, s_pack_dirty = {};
GlRect s_up_rects[GL_UP_RECTS];
int s_up_nrects = 0;
// One word per 16 lines and one bit per 16 columns, so 32 words of 64 bits cover 1024x512.
uint64_t s_present_dirty[32];
GlRect s_d24_skip_fb = {};
int s_depth24_skip_up = 0;

namespace {

int s_perf_diag = -1;  // PSX_RUNTIME_PERF_DIAG

// Clips an inclusive rectangle to VRAM; false when nothing is left.
inline bool clip_to_vram(int* x0, int* y0, int* x1, int* y1) {
  *x0 = std::max(*x0, 0);
  *y0 = std::max(*y0, 0);
  *x1 = std::min(*x1, 1023);
  *y1 = std::min(*y1, 511);
  return *x0 <= *x1 && *y0 <= *y1;
}

// Tile-column bits of columns x0..x1 (both within VRAM).
inline uint64_t tile_columns(int x0, int x1) {
  const int c0 = x0 >> 4, c1 = x1 >> 4;
  // Sets bits c0 to c1. Columns 20 to 40 give c0 = 1 and c1 = 2, so 7 & ~1 = 6, bits 1 and 2.
  // Column 63 is handled apart because shifting a 64-bit value by 64 is undefined.
  return (c1 == 63 ? ~0ull : ((1ull << (c1 + 1)) - 1)) & ~((1ull << c0) - 1);
}

inline bool inside(const GlRect& a, int x0, int y0, int x1, int y1) {
  return x0 >= a.x0 && y0 >= a.y0 && x1 <= a.x1 && y1 <= a.y1;
}

// Merges the area into the first queued rectangle that allows it; false when
// none does.
bool merge_queued(int x0, int y0, int x1, int y1) {
  for (int i = 0; i < s_up_nrects; ++i) {
    GlRect& r = s_up_rects[i];
    if (inside(r, x0, y0, x1, y1)) return true;
    if (x0 <= r.x0 && y0 <= r.y0 && x1 >= r.x1 && y1 >= r.y1) {
      // Other queued rectangles that the new one also covers stay in the queue. The overlap costs
      // only a repeated upload, since the pixels are read from s_vram at flush time.
      r = {x0, y0, x1, y1, 1};
      return true;
    }
    // With equal rows, touching or overlapping spans join without taking in foreign pixels: 0..63
    // and 64..127 become 0..127. The next test does the same for equal columns.
    if (r.y0 == y0 && r.y1 == y1 && x1 + 1 >= r.x0 && r.x1 >= x0 - 1) {
      r.x0 = std::min(r.x0, x0);
      r.x1 = std::max(r.x1, x1);
      return true;
    }
    if (r.x0 == x0 && r.x1 == x1 && y1 + 1 >= r.y0 && r.y1 >= y0 - 1) {
      r.y0 = std::min(r.y0, y0);
      r.y1 = std::max(r.y1, y1);
      return true;
    }
  }
  return false;
}

// The band of a 24-bit display: start, width in 16-bit pixels, height.
struct Band {
  int x, y, w, h;
};
Band scanout_band() {
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  // A 24-bit pixel takes one and a half 16-bit ones, so a width of 320 gives (960 + 1) >> 1 = 480.
  // Only the start is wrapped; the band may run past the edge of VRAM, and its users have to allow
  // for that.
  return {info.start_x & 1023, info.start_y & 511, std::max(8, (info.width * 3 + 1) >> 1), std::max(1, info.height)};
}

void clear_band_in_targets(const GlRect& b) {
  const int S = s_scale, w = b.x1 - b.x0 + 1, h = b.y1 - b.y0 + 1;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * S, 512 * S);
  glEnable(GL_SCISSOR_TEST);
  glScissor(b.x0 * S, b.y0 * S, w * S, h * S);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  // glClear obeys the stencil write mask, so a mask left by earlier drawing would keep old bits.
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The integer image takes zeros from the staging buffer.
  std::memset(s_conv, 0, (size_t)w * h * 2);
  // Rows are packed 16-bit values. Under the usual alignment of 4, an odd width such as 3 would be
  // read as 8 bytes per row instead of 6.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glBindTexture(GL_TEXTURE_2D, s_raw_tex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, b.x0, b.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s_conv);
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl_neutral_state();
}

}  // namespace

// The result is a bounding box, so two distant areas also take in everything between them.
void gl_rect_unite(GlRect* r, int x0, int y0, int x1, int y1) {
  if (r->valid) {
    r->x0 = std::min(r->x0, x0);
    r->y0 = std::min(r->y0, y0);
    r->x1 = std::max(r->x1, x1);
    r->y1 = std::max(r->y1, y1);
  } else {
    *r = {x0, y0, x1, y1, 1};
  }
}

void up_add(int x0, int y0, int x1, int y1) {
  if (x1 < x0 || y1 < y0) return;
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  if (merge_queued(x0, y0, x1, y1)) return;
  if (s_up_nrects == GL_UP_RECTS) {
    if (s_raster_ok) {
      // This empties the queue, so the new rectangle is then stored at index 0.
      flush_cpu_upload();
    } else {
      // Nothing can be uploaded yet: one rectangle covers everything queued.
      GlRect all = {x0, y0, x1, y1, 1};
      for (int i = 0; i < s_up_nrects; ++i) {
        const GlRect& r = s_up_rects[i];
        gl_rect_unite(&all, r.x0, r.y0, r.x1, r.y1);
      }
      s_up_rects[0] = all;
      s_up_nrects = 1;
      return;
    }
  }
  s_up_rects[s_up_nrects++] = {x0, y0, x1, y1, 1};
}

void up_add_transfer(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  x &= 1023;
  y &= 511;
  w = std::min(w, 1024);
  h = std::min(h, 512);
  // Splits a transfer that wraps into up to four pieces. With x = 1000 and w = 100, xe is 1024 and
  // xw is 76, giving columns 1000..1023 and 0..75.
  const int xe = std::min(x + w, 1024), ye = std::min(y + h, 512);
  const int xw = x + w - 1024, yw = y + h - 512;  // columns and rows past the edges
  up_add(x, y, xe - 1, ye - 1);
  if (xw > 0) up_add(0, y, xw - 1, ye - 1);
  if (yw > 0) up_add(x, 0, xe - 1, yw - 1);
  if (xw > 0 && yw > 0) up_add(0, 0, xw - 1, yw - 1);
}

void flush_cpu_upload(void) {
  // Without a working rasteriser the queue is kept, not dropped, so the writes still go up later.
  if (!s_raster_ok || s_up_nrects == 0) return;
  // Waiting primitives were issued before these writes and must sample the old texels, so they are
  // drawn before the integer image changes.
  gl_flush_batches();
  GlRect rects[GL_UP_RECTS];
  const int n = s_up_nrects;
  std::memcpy(rects, s_up_rects, sizeof(GlRect) * n);
  s_up_nrects = 0;

  const bool perf = psx_switch(&s_perf_diag, PSX_SW_FLAG, "PSX_RUNTIME_PERF_DIAG") != 0;
  uint64_t t0 = perf ? platform_perf_counter() : 0, t_conv = 0, t_up = 0;
  uint64_t pixels = 0;
  for (int i = 0; i < n; ++i) {
    const GlRect& r = rects[i];
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    pixels += (uint64_t)w * h;
    gl_coh_record(GL_COH_UPLOAD, r.x0, r.y0, r.x1, r.y1);
    present_mark_tiles(r.x0, r.y0, r.x1, r.y1);
    uint64_t t1 = perf ? platform_perf_counter() : 0;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // The source is a window into s_vram, whose rows are 1024 pixels apart; without this, the
    // second row would be read from directly behind the first.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 1024);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                    s_vram + r.y0 * 1024 + r.x0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (perf) {
      const uint64_t t2 = platform_perf_counter();
      t_conv += t1 - t0;
      t_up += t2 - t1;
      t0 = t2;
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);

  // From the integer image into the high-resolution target: texels without
  // bit 15 with stencil 0, those with it with stencil 1 (one pass where the
  // stencil value can come from the fragment). The low bits stay 0, so
  // packing gives the 5-bit values back exactly.
  const int S = s_scale;
  float verts[GL_UP_RECTS * 12];
  for (int i = 0; i < n; ++i) {
    const float x0 = (float)rects[i].x0, y0 = (float)rects[i].y0;
    // Inclusive corners become exclusive edges: columns 0..15 need a quad from 0 to 16, or the
    // last column would be missed.
    const float x1 = (float)rects[i].x1 + 1, y1 = (float)rects[i].y1 + 1;
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x0, y1, x1, y1};
    std::memcpy(verts + i * 12, v, sizeof v);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, 1024 * S, 512 * S);
  glDisable(GL_BLEND);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  const int one_pass = gl_blit_one_pass();
  const GlBlitUniforms* u = gl_use_blit_program(one_pass, 1);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_raw_tex);
  gl_uniform1i(u->src, 0);
  gl_uniform1i(u->src_div, S);
  gl_uniform2i(u->src_off, 0, 0);
  gl_uniform1i(u->maskset, 0);
  gl.BindVertexArray(s_blit_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * 12 * sizeof(float)), verts, GL_STREAM_DRAW);
  for (int i = 0; i < n; ++i) {
    const GlRect& r = rects[i];
    glScissor(r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S, (r.y1 - r.y0 + 1) * S);
    if (one_pass) {
      glStencilFunc(GL_ALWAYS, 0, 1);  // the reference comes from the fragment
      gl_draw_arrays(GL_TRIANGLES, i * 6, 6);
      continue;
    }
    for (int pass = 1; pass <= 2; ++pass) {
      // The reference is pass - 1, so the first pass writes stencil 0 and the second stencil 1.
      glStencilFunc(GL_ALWAYS, pass - 1, 1);
      gl_uniform1i(u->stp_pass, pass);
      gl_draw_arrays(GL_TRIANGLES, i * 6, 6);
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();

  if (perf) {
    s_rt_up_diag[0] += 1;
    s_rt_up_diag[1] += (uint64_t)n;
    s_rt_up_diag[2] += pixels;
    s_rt_up_diag[3] += t_conv;
    s_rt_up_diag[4] += t_up;
    s_rt_up_diag[5] += platform_perf_counter() - t0;
  }
}

// Does not draw the pending batches itself; callers do that first. Otherwise the mark would be
// removed while some of its primitives had not yet reached the high-resolution target.
void pack_flush(void) {
  if (!s_raster_ok || !s_pack_dirty.valid) return;
  const GlRect r = s_pack_dirty;
  gl_coh_record(GL_COH_PACK, r.x0, r.y0, r.x1, r.y1);
  s_pack_dirty.valid = 0;
  gl.BindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
  glViewport(0, 0, 1024, 512);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  // The draw is confined to the recorded area, leaving the other texels of the integer image as
  // they are.
  glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
  gl.UseProgram(s_pack_prog);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_hr_tex);
  gl_uniform1i(u_pack.hr, 0);
  gl_uniform1i(u_pack.scale, s_scale);
  gl.BindVertexArray(s_empty_vao);
  gl_draw_arrays(GL_TRIANGLES, 0, 3);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();
}

void ensure_cpu(void) {
  if (!s_raster_ok || !s_gpu_dirty) return;
  // Here s_vram is taken as current, so the marks are dropped without a readback that would
  // overwrite it.
  if (s_cpu_auth_dual || psx_netplay_active()) {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    return;
  }
  gl_flush_batches();
  // Queued CPU writes must reach the GPU before the read, or the readback would replace them in
  // s_vram with older pixels. Packing follows, because the read is made from the integer image.
  flush_cpu_upload();
  pack_flush();
  // The dirty flag can be set without a valid rectangle, for example when a drawn area was clipped
  // away entirely; all of VRAM is read then.
  const GlRect r = s_cpu_dirty.valid ? s_cpu_dirty : GlRect{0, 0, 1023, 511, 1};
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
  glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
               s_vram + r.y0 * 1024 + r.x0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  s_gpu_dirty = 0;
  s_cpu_dirty.valid = 0;
  gl_coh_record(GL_COH_READBACK, r.x0, r.y0, r.x1, r.y1);
}

void present_mark_tiles(int x0, int y0, int x1, int y1) {
  if (!clip_to_vram(&x0, &y0, &x1, &y1)) return;
  const uint64_t bits = tile_columns(x0, x1);
  for (int row = y0 >> 4; row <= (y1 >> 4); ++row) s_present_dirty[row] |= bits;
  ++s_probe_dirty_marks;
}

void present_mark_all(void) {
  for (uint64_t& w : s_present_dirty) w = ~0ull;
}

void present_clear_tiles(int x0, int y0, int x1, int y1) {
  if (!clip_to_vram(&x0, &y0, &x1, &y1)) return;
  const uint64_t bits = tile_columns(x0, x1);
  for (int row = y0 >> 4; row <= (y1 >> 4); ++row) s_present_dirty[row] &= ~bits;
}

void gl_report_drawn(int x0, int y0, int x1, int y1) {
  // Set before clipping, so even an area outside VRAM raises the flag. The pack area below is
  // recorded in both modes, since texture fetches need the drawing even when s_vram does not.
  if (!s_cpu_auth_dual) s_gpu_dirty = 1;
  if (!clip_to_vram(&x0, &y0, &x1, &y1)) return;
  gl_rect_unite(&s_pack_dirty, x0, y0, x1, y1);
  if (!s_cpu_auth_dual) gl_rect_unite(&s_cpu_dirty, x0, y0, x1, y1);
  present_mark_tiles(x0, y0, x1, y1);
}

void depth24_mark_scanout_band(void) {
  if (!gpu_display_is_depth24()) return;
  const Band b = scanout_band();
  const int x1 = std::min(b.x + b.w - 1, 1023), y1 = std::min(b.y + b.h - 1, 511);
  if (x1 < b.x || y1 < b.y) return;
  // The areas accumulate, so a display that alternates between two buffers has both of them
  // covered.
  gl_rect_unite(&s_d24_skip_fb, b.x, b.y, x1, y1);
}

// Acts only when the display mode differs from the one seen at the last call; repeated calls
// within one mode change nothing.
void depth24_upload_policy(void) {
  const int d24 = gpu_display_is_depth24() != 0;
  if (d24 && !s_depth24_skip_up) {
    // CPU writes queued before the movie are textures the GPU images still
    // need: they are uploaded, never dropped.
    ensure_cpu();
    flush_cpu_upload();
    s_d24_skip_fb.valid = 0;
  } else if (!d24 && s_depth24_skip_up) {
    if (s_raster_ok && s_d24_skip_fb.valid) {
      gl_flush_batches();
      const GlRect b = s_d24_skip_fb;
      clear_band_in_targets(b);
      // The clear counts as drawing, so packing, readback and presentation all take notice of it.
      gl_report_drawn(b.x0, b.y0, b.x1, b.y1);
      s_d24_skip_fb.valid = 0;
    }
    // Comes after the clear so that writes still queued inside the band are not erased by it.
    flush_cpu_upload();
    gpu_depth24_upload_span_reset();
    gl_renderer_invalidate_present();
  }
  s_depth24_skip_up = d24;
}

// Returns 0 only for a transfer that overlaps the scanout band and is large enough to be a frame,
// but does not span all of VRAM; its area is then recorded for the later clear. Everything else
// returns 1.
int depth24_transfer_queued(int x, int y, int w, int h) {
  if (!s_depth24_skip_up || !gpu_display_is_depth24()) return 1;
  if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return 1;
  const Band b = scanout_band();
  if (x + w <= b.x || b.x + b.w <= x || y + h <= b.y || b.y + b.h <= y) return 1;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const int disp_h = info.height;
  // For a 320x240 display the band is 480 wide, so a frame is 232 to 256 lines high and at least
  // 360 wide, or has at least 57600 pixels in any shape.
  const bool frame_like = (h >= disp_h - 8 && h <= disp_h + 16 && w >= b.w * 3 / 4) ||
                          (int64_t)w * h >= (int64_t)b.w * disp_h / 2;
  if (!frame_like) return 1;
  const bool full = w >= 1024 && h >= 512;
  // A transfer of all of VRAM replaces the bands skipped before, so only the current band stays
  // recorded.
  if (full) s_d24_skip_fb.valid = 0;
  depth24_mark_scanout_band();
  return full ? 1 : 0;
}

void gl_coherency_reset(void) {
  s_pack_dirty.valid = 0;
  // Emptied first, so that the full rectangle becomes the single entry. From here s_vram counts as
  // the source for both GPU images, and pending readbacks are forgotten.
  s_up_nrects = 0;
  up_add(0, 0, 1023, 511);
  s_gpu_dirty = 0;
  s_cpu_dirty.valid = 0;
  s_stencil_valid = 0;
  present_mark_all();
}

extern "C" void gl_renderer_set_cpu_auth_dual(int on) {
  s_cpu_auth_dual = on != 0;
  if (s_cpu_auth_dual) {
    // A readback still owed from before the switch is cancelled, so s_vram keeps what the CPU side
    // wrote.
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
  }
}

extern "C" int gl_renderer_cpu_auth_dual(void) { return s_cpu_auth_dual; }

extern "C" void gl_renderer_sync_cpu(void) { ensure_cpu(); }

extern "C" void gl_renderer_flush_cpu_uploads(void) {
  if (!s_raster_ok) return;
  gl_flush_batches();
  flush_cpu_upload();
}

extern "C" void gl_renderer_restage_vram_after_savestate(void) {
  if (!s_raster_ok || !s_vram) return;
  s_up_nrects = 0;
  s_d24_skip_fb.valid = 0;
  s_depth24_skip_up = 0;
  up_add(0, 0, 1023, 511);
  flush_cpu_upload();
  if (gpu_display_is_depth24()) {
    // Set directly rather than through depth24_upload_policy, whose entry step could read GPU
    // pixels back over the restored s_vram. The band is recorded so that leaving the mode still
    // clears it.
    s_depth24_skip_up = 1;
    depth24_mark_scanout_band();
  }
  if (s_cpu_auth_dual) {
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
  }
}

// Answers by whole tiles, so a change at column 0 also reports a rectangle that starts at column
// 15. The marks stay set; present_clear_tiles removes them.
extern "C" int gl_renderer_present_rect_dirty(int x, int y, int w, int h) {
  if (!s_raster_ok || w <= 0 || h <= 0) return 0;
  int x0 = x, y0 = y, x1 = x + w - 1, y1 = y + h - 1;
  if (!clip_to_vram(&x0, &y0, &x1, &y1)) return 0;
  const uint64_t bits = tile_columns(x0, x1);
  for (int row = y0 >> 4; row <= (y1 >> 4); ++row)
    if (s_present_dirty[row] & bits) return 1;
  return 0;
}
