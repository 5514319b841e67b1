// Two presentation services that work on captured frames: frame blending,
// which presents more often than the guest renders by cross-fading from the
// previous capture to the new one on the interpolation schedule, and frame
// hold, which keeps the last presented picture to show it again.
#include <algorithm>

#include "platform/clock.h"
#include "platform/psx_log.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/host_pacing.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/gl_internal.h"

namespace {

// Blending.
int s_interp_enabled = 0;
// Kept apart from the enabled flag so that the rates survive a suspension.
int s_interp_suspended = 0;
// Number of usable captures: 0, 1 or 2.
int s_interp_valid = 0;
// Indices into s_interp_tex. After the first capture both name the same texture, so a blend shows
// that one picture.
int s_interp_cur = 0, s_interp_prev = 0;
int s_interp_w = 0, s_interp_h = 0;
int s_interp_source_path = -1;
int s_interp_force_4_3 = 0, s_interp_linear = 0;
double s_interp_host_hz = 0, s_interp_target_hz = 0, s_interp_source_hz = 0;
int s_interp_blend_mode = 0;
FrameInterpolationSchedule s_interp_schedule;
uint64_t s_interp_captures = 0, s_interp_swaps = 0;
int s_interp_diag = -1;  // PSX_GL_INTERP_DIAG

// Cadence report window.
bool s_cadence_started = false;
// Counter values at the start of the window; the report works on differences from them.
uint64_t s_cadence_t0 = 0, s_cadence_captures = 0, s_cadence_swaps = 0;

// Hold.
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0;
int s_hold_kind = 0;  // 0 nothing, 1 window capture, 2 native VRAM or wide pixels
int s_hold_force_4_3 = 0, s_hold_linear = 0;

enum { kHoldNone = 0, kHoldWindow = 1, kHoldNative = 2 };

// Waits for a counter deadline: sleeps to 1 ms before it, then spins.
void wait_until(uint64_t deadline) {
  const uint64_t freq = platform_perf_frequency();
  for (;;) {
    const uint64_t now = platform_perf_counter();
    if (now >= deadline) return;
    // Rounds down, so with 5.7 ms left it sleeps 4 ms and looks again. A remainder under 2 ms is
    // spun away, because a sleep may overrun.
    const uint64_t ms = (deadline - now) * 1000u / freq;
    if (ms > 1) psx_host_sleep_ms((uint32_t)std::min<uint64_t>(ms - 1, 1000000u));
  }
}

// Leaves the texture bound on the active unit, and present_blended relies on that to have both
// pictures in place for the draw.
void set_filter(GLuint tex, int linear) {
  glBindTexture(GL_TEXTURE_2D, tex);
  const GLint f = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
}

void present_blended(float alpha) {
  int W, H;
  gl_drawable_size(&W, &H);
  const GlBox box = gl_letterbox(W, H, s_interp_force_4_3);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  // When the picture fills the window every pixel gets drawn over, so the clear and the bezel are
  // needed only if there are bars.
  if (!(box.x == 0 && box.y == 0 && box.w == W && box.h == H)) {
    glViewport(0, 0, W, H);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    present_bezel(W, H, box.x, box.y, box.w, box.h);
  }
  glViewport(box.x, box.y, box.w, box.h);
  gl.ActiveTexture(GL_TEXTURE0);
  set_filter(s_interp_tex[s_interp_prev], s_interp_linear);
  gl.ActiveTexture(GL_TEXTURE1);
  set_filter(s_interp_tex[s_interp_cur], s_interp_linear);
  gl.UseProgram(s_interp_prog);
  gl_uniform1i(u_blend.prev, 0);
  gl_uniform1i(u_blend.curr, 1);
  gl_uniform1f(u_blend.alpha, alpha);
  gl_uniform1i(u_blend.blend_mode, s_interp_blend_mode);
  gl_uniform4f(u_blend.uv_rect, 0, 0, 1, 1);
  // The line count is the captured height, scale included, and the last value is window pixels per
  // line: 480 lines in a box 960 high give 2. Zeros are passed when scanlines are off.
  const bool scan = s_scanline_on && s_interp_h >= 1 && box.h >= 1;
  gl_set_scanlines(u_blend.scanline, u_blend.scanline_strength, u_blend.scanline_lines, u_blend.scanline_scale,
                   scan ? (float)s_interp_h : 0.0f, scan ? (float)box.h / (float)s_interp_h : 0.0f);
  gl.BindVertexArray(s_present_vao);
  gl_draw_arrays(GL_TRIANGLES, 0, 3);
  // Unit 1 is still active here. It is cleared first, and the draw ends with unit 0 active and
  // empty.
  glBindTexture(GL_TEXTURE_2D, 0);
  gl.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl_neutral_state();
  // Recorded before the swap, because the probe reads the back buffer.
  pres_record(4, 0, 0, s_interp_w, s_interp_h, box.x, box.y, box.w, box.h);
  gl_swap_with_osd();
  ++s_interp_swaps;
}

void cadence_report() {
  const uint64_t now = platform_perf_counter();
  // The first call has nothing to compare with, so it just sets the baseline.
  if (!s_cadence_started) {
    s_cadence_started = true;
    s_cadence_t0 = now;
    s_cadence_captures = s_interp_captures;
    s_cadence_swaps = s_interp_swaps;
    return;
  }
  const double secs = (double)(now - s_cadence_t0) / (double)platform_perf_frequency();
  // The window is at least five seconds long. It isn't restarted while the switch is off, so the
  // first report after turning it on averages over the whole time since the last baseline.
  if (!psx_switch(&s_interp_diag, PSX_SW_FLAG, "PSX_GL_INTERP_DIAG") || secs < 5.0) return;
  psx_log("GL temporal-blend cadence: %.2f captures/s, %.2f presents/s (single context)\n",
          (double)(s_interp_captures - s_cadence_captures) / secs, (double)(s_interp_swaps - s_cadence_swaps) / secs);
  s_cadence_t0 = now;
  s_cadence_captures = s_interp_captures;
  s_cadence_swaps = s_interp_swaps;
}

// Makes sure the hold texture has exactly this size, at least 1x1, and a framebuffer around it. A
// size change discards the held pixels, so callers fill the texture straight afterwards.
void hold_ensure_tex(int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (!s_hold_tex) {
    s_hold_tex = gl_make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    s_hold_tw = s_hold_th = 0;
  }
  if (w != s_hold_tw || h != s_hold_th) {
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    // New storage goes under the same texture name, so the framebuffer attachment stays valid and
    // needn't be made again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    s_hold_tw = w;
    s_hold_th = h;
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  if (!s_hold_fbo) {
    gl.GenFramebuffers(1, &s_hold_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

}  // namespace

// Zeroing the size makes the next capture reallocate and start again at texture 0. No GL call is
// made here, so destroy_context can use it after the context is gone.
void gl_interp_reset(void) {
  s_interp_valid = 0;
  s_interp_w = s_interp_h = 0;
  s_interp_source_path = -1;
  frame_interpolation_schedule_reset(&s_interp_schedule);
}

int gl_interp_active(void) { return s_ctx && s_interp_enabled && !s_interp_suspended; }

// Takes a native rectangle and copies its scaled pixels. Returns 0, with the state untouched, if
// blending is off or suspended or the input is empty.
int interp_capture(GLuint framebuffer, int x, int y, int w, int h, int smooth, int force_4_3, int path) {
  if (w < 1 || h < 1 || !framebuffer || !s_interp_enabled || s_interp_suspended) return 0;
  const int S = s_scale, W = w * S, H = h * S;
  // A new size, source path or aspect makes the older capture unfit to blend with, so counting
  // starts again. At scale 2 a 320x240 frame needs 640x480 textures.
  if (W != s_interp_w || H != s_interp_h || path != s_interp_source_path || force_4_3 != s_interp_force_4_3) {
    s_interp_valid = 0;
    s_interp_w = W;
    s_interp_h = H;
    s_interp_cur = s_interp_prev = 0;
    for (GLuint t : s_interp_tex) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
  }
  // One capture held: the other texture; none: the first; two: the older.
  const int target = s_interp_valid == 1 ? 1 - s_interp_cur : (s_interp_valid == 0 ? 0 : s_interp_prev);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glBindTexture(GL_TEXTURE_2D, s_interp_tex[target]);
  // Copies from the read framebuffer on the GPU, with no trip through CPU memory.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x * S, y * S, W, H);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (s_interp_valid >= 1) {
    // Must run before s_interp_cur takes the target. Captures go to textures 0, 1, 0, 1: the third
    // overwrites the older one, after which 1 is the previous and 0 the current.
    s_interp_prev = s_interp_cur;
    s_interp_valid = 2;
  } else {
    s_interp_valid = 1;
  }
  s_interp_cur = target;
  s_interp_linear = smooth;
  s_interp_force_4_3 = force_4_3;
  s_interp_source_path = path;
  ++s_interp_captures;
  return 1;
}

// Runs one source frame's interval: for each tick the schedule hands out, it waits, then presents
// with that tick's alpha. It blocks until the interval is over, which paces the caller.
void interp_present_source_interval(void) {
  if (!frame_interpolation_schedule_begin(&s_interp_schedule, platform_perf_counter(), platform_perf_frequency(),
                                          s_interp_source_hz, s_interp_target_hz))
    return;
  uint64_t tick = 0;
  float alpha = 0;
  while (frame_interpolation_schedule_next(&s_interp_schedule, platform_perf_counter(), &tick, &alpha)) {
    wait_until(tick);
    g_psx_host.presenter.latency_mark(2);
    // Without an active blend or a capture nothing is drawn, but the waits still take place and
    // the pacing holds.
    if (gl_interp_active() && s_interp_valid >= 1) present_blended(alpha);
    g_psx_host.presenter.latency_mark(3);
  }
  wait_until(frame_interpolation_schedule_end(&s_interp_schedule));
  cadence_report();
}

// Has to run before the swap, as the back buffer's contents are undefined afterwards.
void hold_capture_drawable(void) {
  int W, H;
  gl_drawable_size(&W, &H);
  if (!s_ctx || !s_win || W <= 0 || H <= 0) return;
  hold_ensure_tex(W, H);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glBindTexture(GL_TEXTURE_2D, s_hold_tex);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
  glBindTexture(GL_TEXTURE_2D, 0);
  s_hold_kind = kHoldWindow;
  // The captured window already contains its bars and filtering, so neither is applied a second
  // time.
  s_hold_force_4_3 = 0;
  s_hold_linear = 0;
}

// Keeps the unpresented source pixels at the internal scale, together with the aspect and filter
// choices that present_hold_last will need to draw them.
void hold_capture_native_fbo(GLuint framebuffer, int x, int y, int w, int h, int force_4_3, int smooth) {
  if (w <= 0 || h <= 0 || !framebuffer || !s_ctx) return;
  const int S = std::max(s_scale, 1);
  hold_ensure_tex(w * S, h * S);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold_fbo);
  gl.BlitFramebuffer(x * S, y * S, (x + w) * S, (y + h) * S, 0, 0, w * S, h * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binding GL_FRAMEBUFFER resets both the read and the draw binding.
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  s_hold_kind = kHoldNative;
  s_hold_force_4_3 = force_4_3;
  s_hold_linear = smooth;
}

// With objects at 0 only the picture is dropped, and the texture and framebuffer stay for reuse.
void gl_hold_forget(int objects) {
  s_hold_kind = kHoldNone;
  if (objects) {
    // The objects died with the context.
    s_hold_tex = s_hold_fbo = 0;
    s_hold_tw = s_hold_th = 0;
  }
}

extern "C" int gl_renderer_present_hold_last(void) {
  int W, H;
  gl_drawable_size(&W, &H);
  // Returns 0 without swapping when there is nothing to show, so the caller can tell that no
  // present took place.
  if (!s_ctx || !s_win || s_hold_kind == kHoldNone || !s_hold_tex || W <= 0 || H <= 0) return 0;
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, W, H);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Copied to locals because hold_capture_drawable may resize the texture below.
  const int tw = s_hold_tw, th = s_hold_th;
  if (s_hold_kind == kHoldWindow) {
    // The capture keeps its own aspect.
    int dx = 0, dy = 0, dw = W, dh = H;
    // Compares the aspects by cross-multiplying in 64 bits. An 800x600 capture in a 1600x900
    // window gives 720000 against 960000, so dw is 1200 and dx 200, with bars at the sides.
    const int64_t a = (int64_t)tw * H, b = (int64_t)th * W;
    if (a < b) {
      dw = std::max<int>(1, (int)(a / th));
      dx = (W - dw) / 2;
    } else if (a > b) {
      dh = std::max<int>(1, (int)(b / tw));
      dy = (H - dh) / 2;
    }
    present_target_quad(s_hold_tex, tw, th, 0, 0, tw, th, 0, dx, dy, dw, dh, 0);
  } else {
    const GlBox box = gl_letterbox(W, H, s_hold_force_4_3);
    present_target_quad(s_hold_tex, tw, th, 0, 0, tw, th, s_hold_linear, box.x, box.y, box.w, box.h, 1);
    // Turns the native hold into a window capture, so repeated holds take the first branch. It
    // runs before the swap, while the back buffer still has the picture.
    hold_capture_drawable();
  }
  g_psx_host.presenter.latency_mark(2);
  gl_swap_with_osd();
  g_psx_host.presenter.latency_mark(3);
  ++s_probe_swap;
  return 1;
}

extern "C" void gl_renderer_set_interpolation(int on, double host_hz, double target_fps, double source_fps,
                                              int blend_mode) {
  double target = target_fps > 0 ? target_fps : host_hz;
  // The target can't fall below the source rate: a source of 60 with a target of 30 presents at
  // 60. A target of zero or less means the host rate.
  target = std::max(target, source_fps);
  const int enabled = on && target <= 1000 && source_fps >= 1 && source_fps <= 1000;
  const double new_target = enabled ? target : 0, new_source = enabled ? source_fps : 0;
  // Repeating the same settings keeps the captures and the schedule. A change of blend mode alone
  // doesn't reset them either.
  if (enabled != s_interp_enabled || new_source != s_interp_source_hz || new_target != s_interp_target_hz)
    gl_interp_reset();
  s_interp_enabled = enabled;
  s_interp_host_hz = host_hz;
  s_interp_target_hz = new_target;
  s_interp_source_hz = new_source;
  // Anything other than 1 selects the linear blend.
  s_interp_blend_mode = blend_mode == 1;
  if (enabled)
    psx_log("GL temporal frame blending enabled: %.1f presents/s from %.3f guest frames/s on the render thread (%s "
            "blend; no motion vectors)\n",
            target, source_fps, s_interp_blend_mode ? "change-adaptive" : "linear");
  else
    psx_log("GL temporal frame blending disabled (host %.1f Hz)\n", host_hz);
}

extern "C" void gl_renderer_set_interpolation_suspended(int suspended) {
  // Reduced to 0 or 1 so that the comparison sees only real changes.
  suspended = suspended != 0;
  // Resets on suspending and on resuming, so the first blend afterwards doesn't fade from a
  // picture taken before the pause.
  if (suspended != s_interp_suspended) gl_interp_reset();
  s_interp_suspended = suspended;
}

extern "C" int gl_renderer_interpolation_owns_cadence(void) { return gl_interp_active(); }

extern "C" void gl_renderer_interpolation_diag(int* enabled, int* suspended, int* valid, double* host_hz,
                                               double* target_hz, uint64_t* swaps) {
  if (enabled) *enabled = s_interp_enabled;
  if (suspended) *suspended = s_interp_suspended;
  if (valid) *valid = s_interp_valid;
  if (host_hz) *host_hz = s_interp_host_hz;
  if (target_hz) *target_hz = s_interp_target_hz;
  if (swaps) *swaps = s_interp_swaps;
}
