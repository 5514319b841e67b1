/*
 * Takes the emulated GPU's current display area to the window once per call of present_frame. A
 * frame goes out directly from the OpenGL renderer when it can; otherwise it is staged as ARGB
 * pixels in sdl_pixel_buf, optionally cropped for netplay and blended with the previous frame,
 * then handed to OpenGL or to the SDL renderer. Staging, texture and row limits share
 * sw_present_scale, so their sizes agree. The smoother, the frame blend and the 24-bit cutover
 * keep state between frames and rely on being run in frame order.
 */
#include "frontend/present_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/host_widescreen.h"
#include "frontend/latency_ring.h"
#include "frontend/netplay_hooks.h"
#include "platform/png_writer.h"
#include "frontend/present_cadence.h"
#include "frontend/present_rings.h"
#include "frontend/present_shot.h"
#include "frontend/savestate_menu_input.h"
#include "platform/clock.h"
#include "runtime/core/psx_switch.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"

// Latch that lets a disabled display be blanked once; the next visible frame clears it.
int s_disabled_frame_presented = 0;
int s_force_present_after_load = 0;
// Staged 24-bit frames still to be shown black after a movie starts.
int s_d24_cutover_blank = 0;
// Set once the MDEC has been idle or the display has left 24-bit mode, so a short stall inside a
// movie does not count as a new start.
uint8_t s_d24_saw_gap = 0;
int s_d24_prev_mdec = 0;

namespace {

constexpr int kStageW = 640;  // staging buffer and texture at scale 1
constexpr int kStageH = 576;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// 640 * 4, the widest staged row at the largest scale.
constexpr int kBlackPadPixels = 2560;
constexpr int kBlendMaxPixels = 327680;

const uint32_t s_black_pad[kBlackPadPixels] = {};  // filled with opaque black on first use
int s_sw_scale_nearest = -1;

// The 60-frame smoother: the stored previous frame and its sampled hash.
struct Smooth60 {
  std::vector<uint32_t> frame;
  uint64_t hash = 0;
  int32_t w = 0, h = 0;
  bool valid = false;
  // The latest frame equalled the stored one, so the next different frame may be blended.
  bool duplicate = false;
  bool logged = false;
};
Smooth60 g_smooth_60_state;

// PSX_FRAME_BLEND: the previous staged frame.
int blend_cfg = -1;
uint32_t* prev_buf = nullptr;
int prev_px = 0;

constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// The shift moves each channel's low bit into the channel below, and the 0x7F7F7F mask removes it.
// The lost low bits round down: 255 with 255 gives 127 + 127 = 254.
inline uint32_t average(uint32_t a, uint32_t b) {
  // Each channel halved and summed; opaque.
  return 0xFF000000u | (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F));
}

// Runs from 0 to 765, the sum over red, green and blue; alpha is ignored.
inline int channel_distance(uint32_t a, uint32_t b) {
  return std::abs(static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF)) +
         std::abs(static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF)) +
         std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF));
}

const uint32_t* black_row() {
  static uint32_t row[kBlackPadPixels];
  static bool filled = false;
  if (!filled) {
    std::fill(std::begin(row), std::end(row), kOpaqueBlack);
    filled = true;
  }
  return row;
}

bool netplay_present_flag() { return s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale; }

// Staged rectangles must fit the 640·S x 576·S buffer and texture.
bool fits_stage(int w, int h) {
  const int s = sw_present_scale();
  return w >= 0 && h >= 0 && w <= kStageW * s && h <= kStageH * s;
}

// Averages each frame with the one before it. prev_buf keeps the unblended pixels, so a picture
// fades out after one frame instead of leaving a growing trail.
void frame_blend(uint32_t* px, int count) {
  if (count > kBlendMaxPixels || count <= 0) return;
  if (!prev_buf) {
    prev_buf = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kBlendMaxPixels));
    if (!prev_buf) return;
  }
  // A different pixel count means there is nothing comparable to blend with, so this frame goes
  // out as it is and becomes the history.
  if (count != prev_px) {
    std::memcpy(prev_buf, px, sizeof(uint32_t) * static_cast<size_t>(count));
    prev_px = count;
    return;
  }
  for (int i = 0; i < count; ++i) {
    const uint32_t now = px[i];
    px[i] = average(now, prev_buf[i]);
    prev_buf[i] = now;
  }
}

bool frame_blend_on() {
  return psx_switch(&blend_cfg, PSX_SW_EXPERIMENTAL, "PSX_FRAME_BLEND") != 0;
}

void software_blank_present() {
  // A clear needs no texture or staging buffer, so an existing renderer is enough here.
  if (!sdl_renderer && ensure_sw_sdl_present() != 0) return;
  SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_renderer);
  host_osd_draw_sdl(sdl_renderer);
  SDL_RenderPresent(sdl_renderer);
}

void software_present(int ws, int hs, int h0, bool pillar, bool is24) {
  if (ensure_sw_sdl_present() != 0) return;
  const int s = sw_present_scale();
  const SDL_Rect src{0, 0, ws, hs};
  SDL_UpdateTexture(sdl_texture, &src, sdl_pixel_buf, ws * 4);
  if (ws > 0 && hs > 0 && hs < kStageH * s) {
    // Filtering below the picture never picks up stale texels.
    const SDL_Rect pad{0, hs, std::min(ws, kBlackPadPixels), 1};
    SDL_UpdateTexture(sdl_texture, &pad, black_row(), kBlackPadPixels * 4);
  }
  // The logical canvas is 480 * s high. With 16:9 at scale 1 it is 853 wide, and a 640-wide
  // pillarboxed picture starts at x = (853 - 640) / 2 = 106.
  const int d = 480 * s;
  SDL_Rect dst{0, 0, pillar ? 640 * s : g_logical_w, d};
  dst.x = (g_logical_w - dst.w) / 2;
  if (pillar && h0 >= 1 && h0 <= 239) {
    // At scale 1, 224 lines become 224 * 480 / 240 = 448 rows, placed at y = 16. Pictures of 240
    // lines or more fill the full height.
    dst.h = std::max(1, h0 * d / 240);  // low-resolution displays show each line twice
    dst.y = (d - dst.h) / 2;
  }
  // 24-bit frames are drawn unfiltered whatever the setting. The last mode is remembered, so SDL
  // is told only when it changes.
  const int nearest = is24 || !g_video_aa ? 1 : 0;
  if (nearest != s_sw_scale_nearest) {
    SDL_SetTextureScaleMode(sdl_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    s_sw_scale_nearest = nearest;
  }
  SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_renderer);
  SDL_RenderCopy(sdl_renderer, sdl_texture, &src, &dst);
  host_osd_draw_sdl(sdl_renderer);
  // The shot must come after the overlay is drawn, to include it, and before SDL_RenderPresent,
  // after which the back buffer's contents are undefined.
  sw_present_screenshot(sdl_renderer);
  s_sw_hold_src = src;
  s_sw_hold_dst = dst;
  s_sw_hold_valid = 1;
  latency_ring_mark(2);
  // Only the present call itself is timed, so drawing and screenshot time cannot count towards the
  // slow-present rule.
  const uint64_t t0 = platform_perf_counter();
  SDL_RenderPresent(sdl_renderer);
  const uint64_t elapsed = platform_perf_counter() - t0;
  latency_ring_mark(3);
  netplay_note_present();
  const uint64_t f = platform_perf_frequency();
  present_note_slow_present(f ? elapsed * 1000 / f : 0);
}

}  // namespace

extern "C" {

int sw_present_scale(void) { return netplay_present_flag() ? 1 : std::clamp(g_video_scale, 1, 4); }

// Creates whichever of the renderer, texture and staging buffer is still null and returns 0 once
// all three exist. Each is kept, so later calls cost little, and a call after a failure resumes at
// the missing piece.
int ensure_sw_sdl_present(void) {
  if (!sdl_window) return -1;
  const int s = sw_present_scale();
  if (!sdl_renderer) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
    const Uint32 vsync = psx_present_vsync_owns_cadence() ? SDL_RENDERER_PRESENTVSYNC : 0;
    sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED | vsync);
    // A driver may refuse a renderer with vsync, so a second attempt goes without it.
    if (!sdl_renderer) sdl_renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_ACCELERATED);
    if (!sdl_renderer) {
      std::fprintf(stderr, "psxbrenmark: netplay SW present: SDL_CreateRenderer failed: %s\n", SDL_GetError());
      return -1;
    }
    const int h = 480 * s;
    const int w = g_video_aspect_den > 0 ? g_video_aspect_num * h / g_video_aspect_den : 0;
    g_logical_w = w > 0 ? w : 640;
    SDL_RenderSetLogicalSize(sdl_renderer, g_logical_w, h);
  }
  if (!sdl_texture) {
    sdl_texture = SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kStageW * s,
                                    kStageH * s);
    if (!sdl_texture) {
      std::fprintf(stderr, "psxbrenmark: netplay SW present: SDL_CreateTexture failed: %s\n", SDL_GetError());
      return -1;
    }
    SDL_SetTextureScaleMode(sdl_texture, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    // Keep the remembered mode in step with the new texture, or software_present could skip a
    // needed change.
    s_sw_scale_nearest = g_video_aa ? 0 : 1;
  }
  if (!sdl_pixel_buf) {
    sdl_pixel_buf = static_cast<uint8_t*>(
        std::malloc(static_cast<size_t>(s) * s * kStageW * kStageH * sizeof(uint32_t)));
    if (!sdl_pixel_buf) {
      std::fprintf(stderr, "psxbrenmark: netplay SW present: staging alloc failed\n");
      return -1;
    }
  }
  return 0;
}

// Frees the stored frame as well as forgetting it. The logged flag stays, so the activation
// message is printed once per run.
void smooth_60_reset(void) {
  Smooth60& st = g_smooth_60_state;
  st.frame.clear();
  st.frame.shrink_to_fit();
  st.hash = 0;
  st.w = st.h = 0;
  st.valid = st.duplicate = false;
}

// Smooths 30-frame content shown at 60 by changing the pixels in place. For input A A B B C C the
// output is A, A, the mean of A and B, B, the mean of B and C, C. Content that changes on every
// frame never has a duplicate before a new picture and passes unblended.
void smooth_60_present(uint32_t* pixels, int w, int h, int enable) {
  Smooth60& st = g_smooth_60_state;
  const size_t n = w > 0 && h > 0 ? static_cast<size_t>(w) * static_cast<size_t>(h) : 0;
  if (!enable || !pixels || !g_smooth_60fps || n == 0) {
    if (st.valid) smooth_60_reset();
    return;
  }
  // Samples about 4096 pixels: a 320 x 240 frame has 76800, so every 18th is read. Mixing in n
  // separates frames of different sizes.
  const size_t step = std::max<size_t>(1, n / 4096);
  uint64_t hash = kFnvBasis;
  for (size_t i = 0; i < n; i += step) hash = (hash ^ pixels[i]) * kFnvPrime;
  hash = (hash ^ n) * kFnvPrime;

  if (!st.valid || st.w != w || st.h != h) {
    st.frame.assign(pixels, pixels + n);
    st.hash = hash;
    st.w = w;
    st.h = h;
    st.valid = true;
    st.duplicate = false;
    return;
  }
  // The hash covers only the sampled pixels, so equality is confirmed on the full frame; a small
  // change between samples still counts as new.
  if (hash == st.hash && std::memcmp(st.frame.data(), pixels, n * sizeof(uint32_t)) == 0) {
    st.duplicate = true;
    return;
  }
  const bool after_duplicate = st.duplicate;
  st.duplicate = false;
  st.hash = hash;
  if (!after_duplicate) {
    std::memcpy(st.frame.data(), pixels, n * sizeof(uint32_t));
    return;
  }
  // The first new frame of 30-frame content: blend unless it is a cut.
  size_t samples = 0, changed = 0;
  uint64_t sum = 0;
  for (size_t i = 0; i < n; i += step) {
    const int d = channel_distance(pixels[i], st.frame[i]);
    ++samples;
    if (d > 320) ++changed;
    sum += static_cast<uint64_t>(d);
  }
  // A cut needs both more than three quarters of the samples changed by over 320 and a mean
  // distance above 360. For 320 x 240 that is at least 3201 of 4267 samples. Blending across a cut
  // would show two unrelated scenes at once.
  if (changed * 4 > samples * 3 && sum > 360 * samples) {
    std::memcpy(st.frame.data(), pixels, n * sizeof(uint32_t));
    return;
  }
  if (!st.logged) {
    std::printf("psxbrenmark: 60 FPS smoothing active (guest timing preserved)\n");
    st.logged = true;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t now = pixels[i];
    pixels[i] = average(now, st.frame[i]);
    // Store the unblended pixel, so that the next comparison is made against what the game really
    // drew.
    st.frame[i] = now;
  }
}

// Must run once per frame before staging. It finds the moment the MDEC becomes active in 24-bit
// mode after a gap and orders two black frames, which depth24_stage_scanout then counts down.
void depth24_cutover_tick(int is24) {
  if (!is24) {
    s_d24_prev_mdec = 0;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 1;
    return;
  }
  const int a = mdec_recently_active(3) ? 1 : 0;
  if (!mdec_recently_active(30)) s_d24_saw_gap = 1;
  // Only the change from idle to active starts the blanking; a decoder that stays active leaves
  // the countdown alone.
  if (a && s_d24_saw_gap && !s_d24_prev_mdec) {
    s_d24_cutover_blank = 2;
    s_d24_saw_gap = 0;
  }
  s_d24_prev_mdec = a;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int width) {
  if (!pixels || width <= 0 || !info) return;
  // The output rows that fit the staging buffer.
  const int max_rows = kStageW * kStageH * sw_present_scale() * sw_present_scale() / width;
  const int rows = std::min(static_cast<int>(info->frame_height), max_rows);
  if (rows <= 0) return;
  // Blacken the whole frame first: the picture may cover only some lines, and the buffer still
  // holds an earlier frame.
  std::fill(pixels, pixels + static_cast<size_t>(width) * rows, kOpaqueBlack);
  const int r0 = info->first_out_line;
  if (r0 < 0 || r0 >= rows) return;
  const int n = std::min(static_cast<int>(info->height), rows - r0);
  for (int j = 0; j < n; ++j) {
    gpu_depth24_present_row(info, static_cast<uint32_t>(info->first_src_line + j),
                            pixels + static_cast<size_t>(r0 + j) * width, static_cast<uint32_t>(width));
  }
  if (width < 8 || n <= 0) return;
  if (s_d24_cutover_blank >= 1) {
    --s_d24_cutover_blank;
    std::fill(pixels + static_cast<size_t>(r0) * width, pixels + static_cast<size_t>(r0 + n) * width, kOpaqueBlack);
    return;
  }
  const int limit = gpu_depth24_rgb_limit(static_cast<uint32_t>(info->start_x), static_cast<uint32_t>(width));
  // Blackens the right edge, at least the last 8 columns. At width 320, a limit of 300 clears
  // columns 300 to 319, while a limit of 316 or 0 clears 312 to 319.
  const int first = limit > 0 && limit < width - 8 ? limit : width - 8;
  for (int j = 0; j < n; ++j) {
    uint32_t* row = pixels + static_cast<size_t>(r0 + j) * width;
    std::fill(row + first, row + width, kOpaqueBlack);
  }
}

void present_stage_plain(const GpuDisplayInfo* info, uint32_t* pixels, int width, int rows) {
  for (int y = 0; y < rows; ++y) {
    gpu_display_row_argb(info, static_cast<uint32_t>(y), pixels + static_cast<size_t>(y) * width,
                         static_cast<uint32_t>(width));
  }
}

void sw_present_screenshot(SDL_Renderer* renderer) {
  char path[PRESENT_SHOT_PATH_MAX];
  // Once a request is taken, present_shot_done must be reached on success and failure alike, so
  // errors below only leave ok at 0.
  if (!present_shot_take(path, sizeof path)) return;
  int ok = 0;
  int wo = 0, ho = 0;
  if (renderer && SDL_GetRendererOutputSize(renderer, &wo, &ho) == 0 && wo > 0 && ho > 0) {
    SDL_Rect vp{0, 0, 0, 0};
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetViewport(renderer, &vp);
    SDL_RenderGetScale(renderer, &sx, &sy);
    // The viewport is in logical units and the scale converts it to output pixels. Clamping to the
    // output size keeps wc * hc * 3 within the buffer.
    int wc = static_cast<int>(static_cast<float>(vp.w) * sx);
    int hc = static_cast<int>(static_cast<float>(vp.h) * sy);
    wc = wc <= 0 ? wo : std::min(wc, wo);
    hc = hc <= 0 ? ho : std::min(hc, ho);
    std::vector<uint8_t> rgb;
    try {
      rgb.resize(static_cast<size_t>(wo) * static_cast<size_t>(ho) * 3);
    } catch (const std::bad_alloc&) {
      rgb.clear();
    }
    if (!rgb.empty() && SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), wc * 3) == 0) {
      ok = png_write_rgb_file(path, rgb.data(), wc, hc);
    }
  }
  present_shot_done(ok);
}

void present_frame(void) {
  // The flag is cleared further down on both the blank and the visible path, so this flush belongs
  // to the first present after a load.
  if (s_force_present_after_load && g_gl_active) gl_renderer_flush_cpu_uploads();
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  const bool is24 = info.is_24bit != 0;
  depth24_cutover_tick(is24);

  // A disabled display is shown black once, then left alone.
  if (info.width <= 0 || info.height <= 0 || info.display_disabled) {
    // Drop the history, so the first picture after the blank is not blended with the last one
    // before it.
    if (g_smooth_60_state.valid) smooth_60_reset();
    present_ring_commit(PRESENT_KIND_BLANK, info.width, info.height, 0);
    if (!s_disabled_frame_presented || s_force_present_after_load) {
      s_disabled_frame_presented = 1;
      s_force_present_after_load = 0;
      if (g_gl_active) {
        gl_renderer_present_blank();
      } else {
        software_blank_present();
      }
    }
    return;
  }
  s_disabled_frame_presented = 0;
  s_force_present_after_load = 0;
  // 24-bit staging writes the full frame with its black borders, so its height is the frame's and
  // not the picture's.
  const int h0 = is24 && info.frame_height ? info.frame_height : info.height;

  int native43 = 0;
  if (is24 || g_ws_engaged) {
    native43 = 1;
    if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
  } else {
    native43 = gpu_ws_present_native_43() ? 1 : 0;
    if (g_gl_active) gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(2));
  }

  const int slot = netplay_local_viewport_slot();
  bool viewport_wide = slot >= 0 && !g_ws_engaged && ws_native_wide_active() && gr_wide_supported() &&
                       gpu_ws_netplay_local_viewport_width() > 0;
  const bool wide = !is24 && !native43 && !g_ws_engaged && ws_native_wide_active() && gr_wide_supported() &&
                    (slot < 0 || viewport_wide);
  int pw = info.width;
  int kind = PRESENT_KIND_PLAIN;
  if (wide) {
    pw = viewport_wide ? gpu_ws_netplay_local_viewport_width() : info.width + ws_nw_extra();
    kind = PRESENT_KIND_WIDENED;
  }
  if (native43) kind = PRESENT_KIND_NATIVE_43;
  PresentRecord* rec = present_ring_commit(kind, info.width, h0, pw);
  const bool pillar_candidate = g_ws_native_wide && !g_ws_engaged;

  if (g_gl_active && slot < 0 && !g_gl_fbo_present && !is24) {
    if (wide) {
      // A result of 0 falls through to the staging path below instead of losing the frame.
      if (gl_renderer_present_wide_fbo(info.start_x, info.start_y, info.height, g_video_aa)) {
        netplay_note_present();
        return;
      }
    } else {
      gl_renderer_present_vram(info.start_x, info.start_y, pw, info.height, g_video_aa,
                               native43 || pillar_candidate);
      netplay_note_present();
      return;
    }
  }
  if (g_gl_active && !is24) gl_renderer_sync_cpu();
  // The staging buffer is the last thing ensure_sw_sdl_present allocates. Without it there is
  // nowhere to write, so the frame is skipped.
  if (!sdl_pixel_buf && ensure_sw_sdl_present() != 0 && !sdl_pixel_buf) return;
  uint32_t* buf = reinterpret_cast<uint32_t*>(sdl_pixel_buf);

  int f = 1;
  if (netplay_present_flag() && !netplay_gl_dual_quality()) {
    f = 1;
  } else if (!is24 && g_video_scale >= 2) {
    f = g_video_scale;
  }

  bool staged_wide = false;
  if (wide) {
    // Widened frames are drawn at the renderer's own scale, which may differ from the staging
    // scale. With staging at 1, a 428-wide frame drawn at 2 needs 856 columns, more than 640, and
    // falls back to plain.
    const int s = gr_scale();
    const int base_x = viewport_wide ? gpu_ws_netplay_local_viewport_base_x() : info.start_x;
    // A widened frame that does not fit the staging buffer goes out plain.
    if (fits_stage(pw * s, info.height * s) &&
        gr_render_wide_display(buf, pw * s * 4, base_x, info.start_y, info.height) > 0) {
      staged_wide = true;
      f = s;
    } else {
      // The record was committed before the outcome was known, so it is corrected in place to
      // describe what is really shown.
      rec->kind = PRESENT_KIND_PLAIN;
      rec->fallback = 1;
      rec->presented_width = static_cast<uint16_t>(info.width);
      pw = info.width;
      viewport_wide = false;
    }
  }
  const bool pillar = is24 || native43 || (pillar_candidate && !staged_wide);

  if (!staged_wide) {
    // The staging scale stops at 4 but g_video_scale may be larger: at 8, a 640-wide frame needs
    // 5120 columns against 2560 and is staged at 1x.
    if (f >= 2 && !netplay_present_flag() && fits_stage(pw * f, info.height * f)) {
      gr_render_display_hires(buf, pw * f * 4, info.start_x, info.start_y, pw, info.height);
    } else {
      f = 1;  // the plain paths stage at 1x
      if (is24) {
        depth24_stage_scanout(&info, buf, pw);
      } else {
        const int rows = std::min<int>(info.height, kStageW * kStageH * sw_present_scale() * sw_present_scale() / pw);
        present_stage_plain(&info, buf, pw, rows);
      }
    }
  }
  int ws = pw * f;
  // Caps the rows at what the buffer can hold for this width: at scale 1, 640 columns allow 576
  // rows. The max avoids a division by zero.
  const int hs = std::min(h0 * f, kStageW * kStageH * sw_present_scale() * sw_present_scale() / std::max(ws, 1));
  bool cropped = false;
  bool pillar_now = pillar;
  if (!viewport_wide && crop_present_to_netplay_local_viewport(buf, &ws, hs)) {
    cropped = true;
    // The crop also changes ws, and the cropped view fills the canvas instead of being
    // pillarboxed.
    pillar_now = false;
  }
  // Called even when smoothing does not apply, because the disabled call is what discards an old
  // history.
  smooth_60_present(buf, ws, hs, !is24 && !native43 && !g_gl_active);
  // Excluding g_smooth_60fps keeps a frame from being averaged twice.
  if (frame_blend_on() && !g_gl_active && !staged_wide && !is24 && f == 1 && !g_smooth_60fps) {
    frame_blend(buf, cropped ? ws * hs : pw * info.height);
  }
  if (g_gl_active) {
    gl_renderer_set_fmv_filter(g_video_fmv_filter);
    gl_renderer_present(buf, ws, hs, g_video_aa, pillar_now, 0);
    netplay_note_present();
    return;
  }
  software_present(ws, hs, h0, pillar_now, is24);
}

}  // extern "C"
