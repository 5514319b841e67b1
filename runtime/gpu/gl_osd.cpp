// The last steps of every OpenGL present: the bezel around the letterboxed
// picture, the host's on-screen display images over the finished frame, a
// pending screenshot read from the back buffer, and the swap.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/png_writer.h"
#include "runtime/core/host_hooks.h"
#include "runtime/gpu/gl_internal.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate_menu.h"

namespace {

// Zero means no bezel: present_bezel then returns at once and gl_renderer_has_bezel reports 0.
GLuint s_bezel_tex = 0;
GLuint s_osd_tex = 0;
// Size of the image last uploaded to s_osd_tex. It has to be zeroed together with the texture
// name, or gl_upload_bgra would choose a sub-image update on a texture without storage.
int s_osd_tw = 0, s_osd_th = 0;

// The present program drawing its texture on unit 0 as it is: no
// sharpening, no scanlines, the whole texture.
void use_plain_present(GLuint texture) {
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GlPresentUniforms* u = gl_use_present_program(0, 0);
  gl_uniform1i(u->tex, 0);
  gl_uniform4f(u->uv_rect, 0, 0, 1, 1);
}

void draw_fullscreen_triangle() {
  // The viewport set by the caller decides where the image lands, because the vertices are the
  // same for the bezel and for each overlay.
  gl.BindVertexArray(s_present_vao);
  gl_draw_arrays(GL_TRIANGLES, 0, 3);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();
}

// The window's back buffer as top-down RGB rows, written as a PNG file.
int write_screenshot(const char* path) {
  int W, H;
  gl_drawable_size(&W, &H);
  if (W <= 0 || H <= 0) return 0;
  // Widened to size_t before multiplying, so a large drawable does not overflow int.
  const size_t row = (size_t)W * 3, size = row * (size_t)H;
  uint8_t* bottom_up = static_cast<uint8_t*>(std::malloc(size));
  uint8_t* top_down = static_cast<uint8_t*>(std::malloc(size));
  int ok = 0;
  if (bottom_up && top_down) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Rows in the buffers are packed. At a width of 1366 a row is 4098 bytes, and the default
    // alignment of 4 would make glReadPixels step 4100 and run past the allocation.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, bottom_up);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // OpenGL returns the bottom row first, so output row 0 comes from row H - 1.
    for (int y = 0; y < H; ++y) std::memcpy(top_down + row * y, bottom_up + row * (H - 1 - y), row);
    ok = png_write_rgb_file(path, top_down, W, H);
  }
  std::free(bottom_up);
  std::free(top_down);
  return ok;
}

}  // namespace

void present_bezel(int W, int H, int box_x, int box_y, int box_w, int box_h) {
  if (W <= 0 || H <= 0 || !s_bezel_tex) return;
  // A picture that fills the window would hide the whole bezel.
  if (box_x <= 0 && box_y <= 0 && box_w >= W && box_h >= H) return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  // The bezel replaces every pixel of the window, picture area included, so it has to be drawn
  // before the picture.
  glDisable(GL_BLEND);
  glViewport(0, 0, W, H);
  use_plain_present(s_bezel_tex);
  draw_fullscreen_triangle();
}

extern "C" void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dw, int dh, int dx, int dy, int W,
                                  int H) {
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0 || dw <= 0 || dh <= 0 || !pixels || !s_present_prog) return;
  if (!s_osd_tex) s_osd_tex = gl_make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  gl_upload_bgra(s_osd_tex, pixels, w, h, &s_osd_tw, &s_osd_th);
  // The whole image is scaled into the part of the rectangle on the window.
  const int width = dx + dw > W ? W - dx : dw;
  const int height = dy + dh > H ? H - dy : dh;
  // An image that starts at or beyond the right or bottom edge has nothing left to show.
  if (width <= 0 || height <= 0) return;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  // dy counts from the top but the viewport from the bottom: with H = 1080, dy = 16 and a height
  // of 40, the viewport starts at 1024.
  glViewport(dx, H - dy - height, width, height);
  use_plain_present(s_osd_tex);
  draw_fullscreen_triangle();
}

void gl_swap_with_osd(void) {
  int W = 0, H = 0;
  if (s_ctx) gl_drawable_size(&W, &H);
  if (s_present_prog && s_ctx && W > 0 && H > 0) {
    // Whole-number scale, so nearest sampling keeps the pixels even: H = 1080 gives k = 2 and a
    // margin of 16, and heights below 480 still give 1.
    const int k = std::clamp(H / 480, 1, 8), m = 8 * k;
    uint32_t* px = nullptr;
    int w = 0, h = 0;
    if (g_psx_host.presenter.osd_image(&px, &w, &h) && px) gl_draw_osd_image(px, w, h, k * w, k * h, m, m, W, H);
    if (g_psx_host.presenter.osd_volume_image(&px, &w, &h) && px) {
      // Against the right margin and centred vertically, falling back to the margin when the image
      // is too large. With W = 1920, k = 2 and w = 20, x is 1920 - 16 - 40 = 1864.
      const int x = m + k * w < W ? W - m - k * w : m;
      const int y = k * h < H ? (H - k * h) / 2 : m;
      gl_draw_osd_image(px, w, h, k * w, k * h, x, y, W, H);
    }
    if (psx_rewind_overlay_image(&px, &w, &h) && px) {
      // The bar slides up from the bottom as the slide goes from 0 to 1.
      const int hh = (int64_t)H * h < 3840 ? h : (int)((int64_t)H * h / 480);
      // With H = 1080 and h = 40 the bar is 90 high, so a slide of 0.5 puts its top at 1035. At
      // slide 0, y equals H and the clipping in gl_draw_osd_image leaves nothing to draw.
      const int y = H - (int)std::lround((double)hh * psx_rewind_slide());
      gl_draw_osd_image(px, w, h, W, hh, 0, y, W, H);
    }
    // Drawn last and over the whole window, so it covers the other overlays.
    if (psx_savestate_menu_overlay_image(&px, &w, &h) && px) gl_draw_osd_image(px, w, h, W, H, 0, 0, W, H);
  }
  g_psx_host.presenter.osd_present_done();
  char path[512];
  const PsxHostPresenter& host = g_psx_host.presenter;
  // The shot is read after the overlays and before the swap, which leaves the back buffer
  // undefined. A request that was taken gets its shot_done even without a context, with result 0.
  if (host.shot_take(path, sizeof path)) host.shot_done(s_ctx ? write_screenshot(path) : 0);
  if (s_win) SDL_GL_SwapWindow(s_win);
}

// Zeroes the names without deleting the textures, which suits a context that is going away and
// takes them with it. The bezel is forgotten too and has to be set again.
void gl_osd_forget(void) {
  s_osd_tex = 0;
  s_osd_tw = s_osd_th = 0;
  s_bezel_tex = 0;
}

extern "C" int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h) {
  // The old bezel goes before the new one is checked, so a call that returns 0 leaves no bezel at
  // all. An empty or null image is the way to remove it and counts as success.
  if (s_bezel_tex && s_ctx) glDeleteTextures(1, &s_bezel_tex);
  s_bezel_tex = 0;
  if (w <= 0 || h <= 0 || !rgba) return 1;
  if (!s_ctx || !s_raster_ok) return 0;
  s_bezel_tex = gl_make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  return 1;
}

extern "C" int gl_renderer_has_bezel(void) { return s_bezel_tex != 0; }
