// The OpenGL present paths: blank, VRAM (sampling the high-resolution
// target), wide (a native-wide surface) and CPU frame (pixels converted by
// the front end). Each letterboxes into the window, skips unchanged frames,
// hands over to frame blending when it is on, records the present, keeps a
// copy for re-presentation and swaps through the OSD compositor.
#include <algorithm>

#include "runtime/core/host_hooks.h"
#include "runtime/gpu/gl_internal.h"

int s_aspect_num = 4, s_aspect_den = 3;
int s_scanline_on = 0;
float s_scanline_strength = 0.5f;
// Holds one of the kPath values, or -1, which matches no path and so makes the next present draw.
int s_last_present_path = -1;
// While this is above zero, same_as_last fails and unchanged frames are drawn as well.
int s_force_present_remaining = 0;
// Size of the image now in s_present_tex, kept by gl_upload_bgra to choose between updating and
// reallocating.
int s_present_w = 0, s_present_h = 0;

namespace {

enum { kPathVram = 0, kPathWide = 1, kPathCpu = 2, kPathBlank = 3 };

// 0 is nearest and 1 linear; 2 and 3 are sharpening modes 1 and 2 of the present program. It
// applies to CPU frames presented with smooth set.
int s_fmv_filter_cfg = 0;
// Source rectangle of the last VRAM or wide present. The wide path stores its base as x and the
// surface width as w, so the numbers mean something only together with s_last_present_path.
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;

// The present's source equals the last one of the same path and no forced
// presents remain.
bool same_as_last(int path, int x, int y, int w, int h) {
  return s_force_present_remaining <= 0 && s_last_present_path == path && s_last_dx == x && s_last_dy == y &&
         s_last_dw == w && s_last_dh == h;
}

// An unchanged frame is still drawn when the OSD, driver-vsync pacing or
// frame blending needs a swap.
bool swap_needed_anyway() {
  return g_psx_host.presenter.osd_needs_present() || g_psx_host.presenter.vsync_owns_cadence() || gl_interp_active();
}

void note_skip() {
  // A skipped VRAM or wide present still takes its backdrop snapshot, as a drawn one does.
  ++s_probe_skip;
  gl_perf_present_enter();
}

void clear_window(int W, int H) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // glClear obeys the scissor rectangle but not the viewport, so a scissor left on would keep old
  // pixels in the bars.
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, W, H);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Swaps a drawn present: the copy for re-presentation is taken before the
// OSD is drawn over it.
void swap_present() {
  hold_capture_drawable();
  g_psx_host.presenter.latency_mark(2);
  gl_swap_with_osd();
  g_psx_host.presenter.latency_mark(3);
  ++s_probe_swap;
}

// Every present that swaps or hands over to blending uses up one forced
// present.
void end_present(int path) {
  if (s_force_present_remaining > 0) --s_force_present_remaining;
  s_last_present_path = path;
}

void remember_source(int x, int y, int w, int h) {
  s_last_dx = x;
  s_last_dy = y;
  s_last_dw = w;
  s_last_dh = h;
}

// Tile rows y .. y + h - 1 of every column changed since the last present.
bool tile_rows_dirty(int y, int h) {
  const int y1 = std::min(y + h, 512) - 1;
  if (y1 < std::max(y, 0)) return false;
  for (int row = std::max(y, 0) >> 4; row <= (y1 >> 4); ++row)
    if (s_present_dirty[row]) return true;
  return false;
}

}  // namespace

GlBox gl_letterbox(int W, int H, int force_4_3) {
  // The divisors are positive because gl_renderer_set_display_aspect replaces other values with
  // 4:3.
  const int num = force_4_3 ? 4 : s_aspect_num, den = force_4_3 ? 3 : s_aspect_den;
  GlBox b;
  b.w = W;
  b.h = (int)((int64_t)W * den / num);
  // The full width is tried first, then the full height if that is too tall. For 4:3 in 1920 x
  // 1080 the first try is 1440 high, so the box becomes 1440 x 1080 at x = 240.
  if (H < b.h) {
    b.h = H;
    b.w = (int)((int64_t)H * num / den);
  }
  b.x = (W - b.w) / 2;
  b.y = (H - b.h) / 2;
  return b;
}

void gl_set_scanlines(GLint on, GLint strength, GLint lines_loc, GLint scale_loc, float lines, float scale) {
  // When off, the other uniforms keep their old values. Programs built without scanlines pass
  // through here too, since the setters skip missing locations.
  if (lines <= 0) {
    gl_uniform1i(on, 0);
    return;
  }
  gl_uniform1i(on, 1);
  gl_uniform1f(strength, s_scanline_strength);
  gl_uniform1f(lines_loc, lines);
  gl_uniform1f(scale_loc, scale);
}

void present_target_quad(GLuint texture, int tex_w, int tex_h, int sx, int sy, int sw, int sh, int smooth, int dx,
                         int dy, int dw, int dh, int vram_oriented) {
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(dx, dy, dw, dh);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The filter is a property of the texture and outlasts this call, so it is set again for each
  // draw.
  const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  const bool scan = s_scanline_on && vram_oriented && tex_h > 0 && sh > 0 && dh > 0;
  const GlPresentUniforms* u = gl_use_present_program(0, scan);
  gl_uniform1i(u->tex, 0);
  gl_set_scanlines(u->scanline, u->scanline_strength, u->scanline_lines, u->scanline_scale,
                   scan ? (float)tex_h : 0.0f, scan ? (float)dh / (float)sh : 0.0f);
  // The ends sit half a native pixel inside the source, which keeps linear filtering from pulling
  // in neighbouring VRAM. For sx = 0 and sw = 320 of 1024, u runs from 0.5/1024 to 319.5/1024.
  const float u0 = ((float)sx + 0.5f) / (float)tex_w, u1 = ((float)(sx + sw) - 0.5f) / (float)tex_w;
  float v0 = ((float)sy + 0.5f) / (float)tex_h, v1 = ((float)(sy + sh) - 0.5f) / (float)tex_h;
  // Exchanging the two ends of v flips the picture for textures whose rows run the other way.
  if (!vram_oriented) std::swap(v0, v1);
  gl_uniform4f(u->uv_rect, u0, v0, u1, v1);
  gl.BindVertexArray(s_present_vao);
  gl_draw_arrays(GL_TRIANGLES, 0, 3);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();
}

extern "C" void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3) {
  if (!s_ctx || !s_raster_ok) return;
  // Queued draws and uploads have to reach the target before it is sampled or captured below.
  gl_flush_batches();
  flush_cpu_upload();
  // Skipping leaves the last frame in the window, so it needs the same source, no changed tile
  // under it and nobody waiting for a swap.
  if (same_as_last(kPathVram, x, y, w, h) && !gl_renderer_present_rect_dirty(x, y, w, h) && !swap_needed_anyway()) {
    note_skip();
    return;
  }
  gl_perf_present_enter();
  int W, H;
  gl_drawable_size(&W, &H);
  const GlBox box = gl_letterbox(W, H, force_4_3);
  // A box that fills the window is overwritten completely by the picture, so the clear can be left
  // out.
  if (!(box.x == 0 && box.y == 0 && box.w == W && box.h == H)) clear_window(W, H);
  // A nonzero result means frame blending shows this frame, so nothing is drawn or swapped here.
  // The tiles and the source are still settled as after a normal present, or the next unchanged
  // frame would look new.
  if (interp_capture(s_hr_fbo, x, y, w, h, smooth, force_4_3, kPathVram)) {
    hold_capture_native_fbo(s_hr_fbo, x, y, w, h, force_4_3, smooth);
    interp_present_source_interval();
    present_clear_tiles(x, y, x + w - 1, y + h - 1);
    end_present(kPathVram);
    remember_source(x, y, w, h);
    return;
  }
  present_bezel(W, H, box.x, box.y, box.w, box.h);
  // The size is given in native VRAM pixels although the texture is S times larger; the
  // coordinates are normalised, so the scale cancels out.
  present_target_quad(s_hr_tex, 1024, 512, x, y, w, h, smooth, box.x, box.y, box.w, box.h, 1);
  // Recorded before the swap because the probes read the back buffer.
  pres_record(kPathVram, x, y, w, h, box.x, box.y, box.w, box.h);
  swap_present();
  present_clear_tiles(x, y, x + w - 1, y + h - 1);
  end_present(kPathVram);
  remember_source(x, y, w, h);
  gl_coh_record(GL_COH_PRESENT, x, y, x + w - 1, y + h - 1);
}

extern "C" int gl_renderer_present_wide_fbo(int base, int y, int h, int smooth) {
  GLuint fbo = 0, tex = 0;
  int width = 0;
  // Returns 0 with nothing drawn when the base has no surface, so the caller can tell that no
  // present took place. An unchanged frame that is skipped returns 1.
  if (!s_ctx || !s_raster_ok || !gl_wide_surface(base, &fbo, &tex, &width) || width <= 0) return 0;
  gl_flush_batches();
  flush_cpu_upload();
  // The dirty test spans all columns of the tile rows, so a change elsewhere on the same lines
  // also causes a redraw. The clears below use columns 0 to 1023 to match it.
  if (same_as_last(kPathWide, base, y, width, h) && !tile_rows_dirty(y, h) && !swap_needed_anyway()) {
    note_skip();
    return 1;
  }
  gl_perf_present_enter();
  int W, H;
  gl_drawable_size(&W, &H);
  const GlBox box = gl_letterbox(W, H, 0);
  // Has to come before the capture and the draw, since both read the surface it updates.
  gl_wide_mirror(base);
  if (!(box.x == 0 && box.y == 0 && box.w == W && box.h == H)) clear_window(W, H);
  const int y1 = std::min(y + h - 1, 511);
  if (interp_capture(fbo, 0, y, width, h, smooth, 0, kPathWide)) {
    hold_capture_native_fbo(fbo, 0, y, width, h, 0, smooth);
    interp_present_source_interval();
    present_clear_tiles(0, y, 1023, y1);
    end_present(kPathWide);
    remember_source(base, y, width, h);
    return 1;
  }
  present_target_quad(tex, width, 512, 0, y, width, h, smooth, box.x, box.y, box.w, box.h, 1);
  pres_record(kPathWide, base, y, width, h, box.x, box.y, box.w, box.h);
  swap_present();
  present_clear_tiles(0, y, 1023, y1);
  end_present(kPathWide);
  remember_source(base, y, width, h);
  gl_coh_record(GL_COH_PRESENT, 0, y, width - 1, y + h - 1);
  return 1;
}

extern "C" void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int force_4_3, int active_w) {
  if (!s_ctx) return;
  // CPU frames bypass blending, so captures from the other paths are dropped. This path has no
  // unchanged-frame test and swaps on each call that has a context.
  gl_interp_reset();
  int W, H;
  gl_drawable_size(&W, &H);
  clear_window(W, H);

  const GlBox box = gl_letterbox(W, H, force_4_3);
  int box_h = box.h, box_y = box.y;
  if (h >= 1 && h <= 191) {
    // Short frames keep the height they would have in a 240-line frame.
    box_h = std::max(1, h * box.h / 240);
    // Centres the short picture: 160 lines in a box 960 high become 640 lines starting 160 above
    // the box's bottom, with black bands left by the clear.
    box_y = box.y + (box.h - box_h) / 2;
  }
  // Shows just the left active_w columns and narrows the viewport in proportion, so the picture is
  // not stretched. With w = 640, active_w = 320 and a box 1440 wide, the viewport is 720 and u
  // ends at 319.5/640, the centre of the last active column.
  const bool active = active_w > 0 && active_w < w;
  const int vp_w = active ? std::max(1, active_w * box.w / w) : box.w;
  const float u_end = active ? (float)active_w / (float)w - 0.5f / (float)w : 1.0f - 0.5f / (float)w;
  glViewport(box.x, box_y, vp_w, box_h);

  // -1 selects nearest, 0 plain linear, and 1 or 2 the sharpening mode handed to the present
  // program, which also samples with the linear filter.
  const int t = smooth ? s_fmv_filter_cfg - 1 : -1;
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s_present_tex);
  const GLint filter = t >= 0 ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // With null pixels the image from the previous upload is drawn again.
  if (pixels && w >= 1 && h >= 1) gl_upload_bgra(s_present_tex, pixels, w, h, &s_present_w, &s_present_h);

  const int sharp = (w >= 1 && h >= 1 && t >= 1) ? t : 0;
  const bool scan = s_scanline_on && h >= 1 && box_h >= 1;
  const GlPresentUniforms* u = gl_use_present_program(sharp, scan);
  gl_uniform1i(u->tex, 0);
  if (sharp) {
    gl_uniform2f(u->tex_size, (float)w, (float)h);
    gl_uniform2f(u->sharp_scale, (float)vp_w / (float)w, (float)box_h / (float)h);
  }
  gl_set_scanlines(u->scanline, u->scanline_strength, u->scanline_lines, u->scanline_scale,
                   scan ? (float)h : 0.0f, scan ? (float)box_h / (float)h : 0.0f);
  if (active)
    gl_uniform4f(u->uv_rect, 0.5f / (float)w, h >= 1 ? 0.5f / (float)h : 0.0f, u_end,
                 h >= 1 ? 1.0f - 0.5f / (float)h : 1.0f);
  else if (w < 1 || h < 1)
    gl_uniform4f(u->uv_rect, 0, 0, 1, 1);
  else
    gl_uniform4f(u->uv_rect, 0.5f / (float)w, 0.5f / (float)h, u_end, 1.0f - 0.5f / (float)h);
  gl.BindVertexArray(s_present_vao);
  gl_draw_arrays(GL_TRIANGLES, 0, 3);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();

  pres_record(kPathCpu, 0, 0, w, h, box.x, box_y, vp_w, box_h);
  swap_present();
  // The source rectangle is not remembered, but the changed path is enough to make the next VRAM
  // or wide present draw.
  end_present(kPathCpu);
}

extern "C" void gl_renderer_present_blank(void) {
  if (!s_ctx) return;
  gl_interp_reset();
  int W, H;
  gl_drawable_size(&W, &H);
  // The clear is the whole picture here; the swap still adds the overlays and serves a pending
  // screenshot.
  clear_window(W, H);
  pres_record(kPathBlank, 0, 0, 0, 0, 0, 0, W, H);
  swap_present();
  end_present(kPathBlank);
}

extern "C" void gl_renderer_invalidate_present(void) {
  // Each of these steps removes one way for an old picture to survive: unchanged tiles, a matching
  // last source, the held copy and the blending captures. The argument 0 keeps the held frame's
  // texture and framebuffer, as the context lives on.
  present_mark_all();
  s_last_present_path = -1;
  // end_present counts this down, so the next eight presents are drawn even when nothing changed.
  s_force_present_remaining = 8;
  gl_hold_forget(0);
  gl_interp_reset();
}

extern "C" void gl_renderer_set_display_aspect(int num, int den) {
  if (num > 0 && den > 0) {
    s_aspect_num = num;
    s_aspect_den = den;
  } else {
    s_aspect_num = 4;
    s_aspect_den = 3;
  }
}

extern "C" void gl_renderer_set_fmv_filter(int filter) {
  // A value outside 0..3 is ignored and the previous setting stays.
  if (filter >= 0 && filter <= 3) s_fmv_filter_cfg = filter;
}

extern "C" int gl_renderer_set_scanlines(int on, float strength) {
  s_scanline_on = on != 0;
  // Clamped here, so gl_set_scanlines can pass the strength on unchecked.
  s_scanline_strength = std::clamp(strength, 0.0f, 1.0f);
  return s_scanline_on;
}

extern "C" int gl_renderer_get_scanlines(float* strength) {
  // The pointer may be null when the caller wants just the flag.
  if (strength) *strength = s_scanline_strength;
  return s_scanline_on;
}
