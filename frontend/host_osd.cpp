/*
 * Keeps the on-screen messages, the volume bar and the master volume, and turns them into ARGB
 * images on demand. Setters just store text, levels and expiry times and mark the image stale;
 * fetching an image retires what has expired and redraws if needed. A toast and the status line
 * share one text image, with the toast taking precedence. When an overlay disappears,
 * s_needs_clear requests one more present, and host_osd_present_done or the SDL drawing path drops
 * that request. State is unsynchronized, so calls belong on one thread.
 */
#include "frontend/host_osd.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "platform/clock.h"
#include "runtime/state/font8x8.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate_menu.h"

namespace {

constexpr int kTextChars = 63;
constexpr int kRasterChars = 64;
constexpr int kDefaultMs = 2000;
constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kInk = 0xFFFFFFFFu;
constexpr uint32_t kFrame = 0xFFE0E0E0u;
constexpr int kVolFrame = 4;
// The bar's height of 240 less a 4-pixel frame at top and bottom.
constexpr int kVolInner = 232;

// Toast.
char s_msg[kTextChars + 1];
uint32_t s_expire_ms = 0;
bool s_active = false;
// Status line; s_status_dirty is set once the image showed the current text.
char s_status_msg[kTextChars + 1];
bool s_status_active = false;
bool s_status_dirty = false;
// Text image; s_img_dirty is set while it holds the text to show.
uint32_t s_img[HOST_OSD_TEXT_MAX_W * HOST_OSD_TEXT_H];
int s_img_w = 0;
bool s_img_h = false;
bool s_img_dirty = false;
// Volume and its bar; s_vol_dirty is set while s_vol_img shows s_vol_pct.
int s_volume = 100;
int s_vol_pct = 100;
uint32_t s_vol_expire_ms = 0;
bool s_vol_active = false;
bool s_vol_dirty = false;
uint32_t s_vol_img[HOST_OSD_VOLUME_W * HOST_OSD_VOLUME_H];
// An overlay went away: one more present removes it from the screen.
bool s_needs_clear = false;

// SDL path: one streaming texture per overlay on the renderer last drawn to.
enum Slot { kSlotText, kSlotVolume, kSlotRewind, kSlotMenu, kSlotCount };
struct SlotTexture {
  SDL_Texture* texture;
  int w, h;
};
SDL_Renderer* s_sdl_renderer = nullptr;
SlotTexture s_slots[kSlotCount];

uint32_t now_ms() { return static_cast<uint32_t>(platform_tick_ms()); }
// The signed difference survives the 32-bit tick counter wrapping: now = 5 and when = 0xFFFFFFF0
// differ by 21, so the time has passed. This holds for spans below 2^31 ms.
bool passed(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }

void copy_text(char* dst, const char* src) {
  std::strncpy(dst, src, kTextChars);
  dst[kTextChars] = '\0';
}

// Expiry is checked lazily, whenever the overlays are queried, not by a timer.
void retire_expired() {
  const uint32_t now = now_ms();
  if (s_active && passed(now, s_expire_ms)) {
    s_active = false;
    s_msg[0] = '\0';
    s_needs_clear = true;
    // The shared image still holds the toast, so it is marked stale to make a waiting status line
    // get drawn again.
    s_img_dirty = false;
  }
  if (s_vol_active && passed(now, s_vol_expire_ms)) {
    s_vol_active = false;
    s_needs_clear = true;
    s_vol_dirty = false;
  }
}

bool anything_active() { return s_active || s_status_active || s_vol_active; }

void build_volume_image() {
  std::fill(std::begin(s_vol_img), std::end(s_vol_img), kBackground);
  for (int y = 0; y < HOST_OSD_VOLUME_H; ++y) {
    uint32_t* row = s_vol_img + y * HOST_OSD_VOLUME_W;
    if (y < kVolFrame || y >= HOST_OSD_VOLUME_H - kVolFrame) {
      std::fill(row, row + HOST_OSD_VOLUME_W, kFrame);
      continue;
    }
    std::fill(row, row + kVolFrame, kFrame);
    std::fill(row + HOST_OSD_VOLUME_W - kVolFrame, row + HOST_OSD_VOLUME_W, kFrame);
  }
  const int pct = std::clamp(s_vol_pct, 0, 100);
  // Adding 50 rounds to the nearest row: 50 percent gives (11600 + 50) / 100 = 116 rows, filling
  // rows 120 to 235 from the bottom up.
  const int h = (pct * kVolInner + 50) / 100;
  const int bottom = HOST_OSD_VOLUME_H - kVolFrame;  // first frame row below the inner area
  for (int y = bottom - h; y < bottom; ++y) {
    uint32_t* row = s_vol_img + y * HOST_OSD_VOLUME_W;
    std::fill(row + kVolFrame, row + HOST_OSD_VOLUME_W - kVolFrame, kInk);
  }
  s_vol_dirty = true;
}

// Draws an image through the slot's cached texture, which is rebuilt when the image size changes,
// as it does with the text length. A dw or dh of 0 or less means unscaled.
void sdl_blit_argb(SDL_Renderer* r, int slot, const uint32_t* pixels, int w, int h, int x, int y, int dw, int dh) {
  if (!pixels || w <= 0 || h <= 0) return;
  SlotTexture& t = s_slots[slot];
  if (!t.texture || t.w != w || t.h != h) {
    if (t.texture) SDL_DestroyTexture(t.texture);
    t = {SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h), w, h};
    if (!t.texture) return;  // retried on the next draw
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
  }
  void* dst = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(t.texture, nullptr, &dst, &pitch) != 0) return;
  // Copied row by row because the texture's pitch may be larger than the packed w * 4 bytes of the
  // source.
  for (int row = 0; row < h; ++row) {
    std::memcpy(static_cast<uint8_t*>(dst) + static_cast<size_t>(row) * static_cast<size_t>(pitch),
                pixels + static_cast<size_t>(row) * static_cast<size_t>(w), static_cast<size_t>(w) * 4u);
  }
  SDL_UnlockTexture(t.texture);
  const SDL_Rect rect{x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
  SDL_RenderCopy(r, t.texture, nullptr, &rect);
}

}  // namespace

extern "C" {

void host_osd_push(const char* text, int duration) {
  if (!text || !*text) return;
  copy_text(s_msg, text);
  s_expire_ms = now_ms() + static_cast<uint32_t>(duration > 0 ? duration : kDefaultMs);
  s_active = true;
  // The pending clear can be dropped because an active toast forces presents by itself.
  s_needs_clear = false;
  s_img_dirty = false;
}

void host_osd_set_status(const char* text) {
  if (text && *text) {
    copy_text(s_status_msg, text);
    s_status_active = true;
    // This leaves s_img_dirty alone, since a toast may own the image right now; the separate flag
    // gets the new status text drawn once the toast is gone.
    s_status_dirty = false;
    s_needs_clear = false;
    return;
  }
  if (s_status_active) s_needs_clear = true;
  s_status_msg[0] = '\0';
  s_status_active = false;
}

void host_osd_show_volume(int percent, int duration) {
  s_vol_pct = std::clamp(percent, 0, 100);
  s_vol_expire_ms = now_ms() + static_cast<uint32_t>(duration > 0 ? duration : kDefaultMs);
  s_vol_active = true;
  s_vol_dirty = false;
}

int host_volume_get(void) { return s_volume; }

void host_volume_set(int volume) { s_volume = std::clamp(volume, 0, 100); }

int host_volume_adjust(int delta) {
  s_volume = std::clamp(s_volume + delta, 0, 100);
  host_osd_show_volume(s_volume, kDefaultMs);
  return s_volume;
}

int host_osd_needs_present(void) {
  // Taken before expired overlays are retired, so the frame in which the bar runs out still counts
  // as needing a present.
  const bool volume_was_active = s_vol_active;
  retire_expired();
  if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
  if (s_active || s_status_active || volume_was_active) return 1;
  return s_needs_clear ? 1 : 0;
}

// Each font pixel becomes a 2 x 2 block, with bit 0 of a glyph row on the left. "Hi" gives a
// 40-pixel image: glyph cells start at x = 4 and x = 20, and the last ends at 35. Rows are packed
// at the current width w, not at the maximum, so readers must use the returned width as the
// stride.
void rasterize_text(const char* text) {
  const int n = static_cast<int>(strnlen(text, kRasterChars));
  const int w = std::min(n * 16 + 8, HOST_OSD_TEXT_MAX_W);
  std::fill(s_img, s_img + w * HOST_OSD_TEXT_H, kBackground);
  for (int j = 0; j < n; ++j) {
    unsigned char c = static_cast<unsigned char>(text[j]);
    // Characters outside the range drawn here show as a question mark, which also keeps the table
    // index in bounds; each byte of a multi-byte character gets its own.
    if (c < FONT8X8_FIRST || c > 0x7E) c = '?';
    const uint8_t* glyph = FONT8X8[c - FONT8X8_FIRST];
    for (int k = 0; k < 8; ++k) {
      for (int b = 0; b < 8; ++b) {
        if (!(glyph[k] >> b & 1)) continue;
        const int x = 4 + 16 * j + 2 * b;
        const int y = 4 + 2 * k;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2 && x + dx < w; ++dx) s_img[(y + dy) * w + x + dx] = kInk;
        }
      }
    }
  }
  s_img_w = w;
  s_img_h = true;
  s_img_dirty = true;
}

int host_osd_image(uint32_t** pixels, int* width, int* height) {
  retire_expired();
  bool shown = true;
  if (s_active) {
    if (!s_img_dirty) rasterize_text(s_msg);
  } else if (s_status_active) {
    // Redraws if the image is stale or if it doesn't yet show this status text.
    if (!s_img_dirty || !s_status_dirty) {
      rasterize_text(s_status_msg);
      s_status_dirty = true;
    }
  } else {
    shown = false;
  }
  if (pixels) *pixels = shown ? s_img : nullptr;
  if (width) *width = shown ? s_img_w : 0;
  if (height) *height = shown ? HOST_OSD_TEXT_H : 0;
  return shown ? 1 : 0;
}

int host_osd_volume_image(uint32_t** pixels, int* width, int* height) {
  retire_expired();
  if (s_vol_active && !s_vol_dirty) build_volume_image();
  if (pixels) *pixels = s_vol_active ? s_vol_img : nullptr;
  if (width) *width = s_vol_active ? HOST_OSD_VOLUME_W : 0;
  if (height) *height = s_vol_active ? HOST_OSD_VOLUME_H : 0;
  return s_vol_active ? 1 : 0;
}

void host_osd_present_done(void) {
  // While another overlay is still active the request stays set, and is dropped by a later present
  // with nothing left.
  if (!anything_active()) s_needs_clear = false;
}

void host_osd_draw_sdl(SDL_Renderer* renderer) {
  if (!renderer) return;
  // SDL textures belong to the renderer that made them, so a change of renderer drops the cached
  // ones.
  if (renderer != s_sdl_renderer) {
    host_osd_release_sdl();
    s_sdl_renderer = renderer;
  }
  int W = 0, H = 0;
  SDL_RenderGetLogicalSize(renderer, &W, &H);
  if (W <= 0 || H <= 0) SDL_GetRendererOutputSize(renderer, &W, &H);
  if (H <= 0) H = 480;
  if (W <= 0) W = 640;
  // Overlays grow in whole steps of 480 lines: a height of 1080 gives scale 2 and a margin of 16.
  const int s = std::clamp(H / 480, 1, 8);
  const int m = 8 * s;

  uint32_t* px = nullptr;
  int w = 0, h = 0;
  if (host_osd_image(&px, &w, &h)) sdl_blit_argb(renderer, kSlotText, px, w, h, m, m, w * s, HOST_OSD_TEXT_H * s);
  if (host_osd_volume_image(&px, &w, &h)) {
    const int bw = HOST_OSD_VOLUME_W * s, bh = HOST_OSD_VOLUME_H * s;
    // At 640 x 480 the bar lands at x = 600, y = 120: right edge less the margin, centred
    // vertically. Outputs too small for it fall back to the margin.
    const int x = m + bw < W ? W - m - bw : m;
    const int y = bh < H ? (H - bh) / 2 : m;
    sdl_blit_argb(renderer, kSlotVolume, px, w, h, x, y, bw, bh);
  }
  if (!anything_active()) s_needs_clear = false;

  if (psx_rewind_overlay_image(&px, &w, &h) && px && h > 0) {
    // Scales the strip with the output height, but keeps its own height when the result would be
    // under 8 rows. With H = 960 and h = 64, t is 128; a slide of 0.5 puts its top at 896, half of
    // it below the edge.
    const int t = H * h < 3840 ? h : H * h / 480;
    const int y = H - static_cast<int>(std::lround(t * psx_rewind_slide()));
    sdl_blit_argb(renderer, kSlotRewind, px, w, h, 0, y, W, t);
  }
  // Drawn last, so the menu is blended over the other overlays and stretched to the full output.
  if (psx_savestate_menu_overlay_image(&px, &w, &h) && px) sdl_blit_argb(renderer, kSlotMenu, px, w, h, 0, 0, W, H);
}

void host_osd_release_sdl(void) {
  for (SlotTexture& t : s_slots) {
    if (t.texture) SDL_DestroyTexture(t.texture);
    t = {nullptr, 0, 0};
  }
  s_sdl_renderer = nullptr;
}

}  // extern "C"
