/*
 * Paints the save-state menu into a heap-allocated ARGB panel and lends that panel to the caller
 * that shows it. The state setter and the slots-changed note only mark the panel stale; the
 * painting waits for the next overlay request made while the menu is open, which also rereads
 * thumbnails and file dates. Requests in between return the same pixels without touching the disk.
 * Each shape and letter reaches the panel through put, which clips to its bounds but expects the
 * buffers to exist already.
 */
#include "runtime/state/savestate_menu.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "runtime/core/host_hooks.h"
#include "runtime/state/font8x8.h"
#include "runtime/state/savestate.h"

namespace {

constexpr int kW = SAVESTATE_MENU_W;
constexpr int kH = SAVESTATE_MENU_H;
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

constexpr uint32_t kBackground = 0xFF0F1118u;
constexpr uint32_t kBar = 0xFF171B25u;  // title bar and footer
constexpr uint32_t kGold = 0xFFFFD24Du;
constexpr uint32_t kHint = 0xFFB8BDC8u;
constexpr uint32_t kRange = 0xFF7F8796u;
constexpr uint32_t kLabel = 0xFFE2E5EBu;

bool s_open = false;
int s_selected = 0;
bool s_dirty = false;  // true while the panel is current
uint32_t* s_panel = nullptr;
// One block for all slots: the pixels of slot n start at n * kThumbPixels.
uint32_t* s_thumbs = nullptr;
bool s_have_thumb[SAVESTATE_SLOT_COUNT];

void put(int x, int y, uint32_t c) {
  if (x >= 0 && x < kW && y >= 0 && y < kH) s_panel[y * kW + x] = c;
}

void fill(int x, int y, int w, int h, uint32_t c) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) put(xx, yy, c);
}

void outline(int x, int y, int w, int h, uint32_t c) {
  for (int xx = x; xx < x + w; ++xx) {
    put(xx, y, c);
    put(xx, y + h - 1, c);
  }
  for (int yy = y; yy < y + h; ++yy) {
    put(x, yy, c);
    put(x + w - 1, yy, c);
  }
}

// The font's codes 32-90 ("Z"); lower case drawn as upper, anything else "?".
const uint8_t* glyph(unsigned char ch) {
  // Folding must come before the range check, because lower-case codes lie above 'Z' and would
  // turn into "?".
  if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 'a' + 'A');
  if (ch < 32 || ch > 'Z') ch = '?';
  return FONT8X8[ch - FONT8X8_FIRST];
}

// Bit 0 of a font row is its leftmost pixel. Use scale 1 or 2 only: the larger branch always
// paints 2 by 2 blocks, while the advance follows scale.
void text(int x, int y, const char* s, uint32_t c, int scale = 1) {
  for (; *s; ++s, x += 8 * scale) {
    const uint8_t* g = glyph(static_cast<unsigned char>(*s));
    for (int row = 0; row < 8; ++row)
      for (int bit = 0; bit < 8; ++bit) {
        if (!(g[row] >> bit & 1)) continue;
        if (scale == 1) put(x + bit, y + row, c);
        else fill(x + 2 * bit, y + 2 * row, 2, 2, c);
      }
  }
}

// Button glyphs on the footer line, placed from a left edge x.
void glyph_circle(int x) {
  for (int dy = -8; dy <= 8; ++dy)
    for (int dx = -8; dx <= 8; ++dx) {
      // Squared distance avoids a root: up to 25 is the hole, up to 64 the ring. An offset of (6,
      // 0) gives 36 and is ring; the corner (8, 8) gives 128 and stays untouched.
      const int d = dx * dx + dy * dy;
      if (d <= 25) put(x + 9 + dx, 433 + dy, kBar);
      else if (d <= 64) put(x + 9 + dx, 433 + dy, 0xFFFF6B6Bu);
    }
}

void glyph_cross(int x) {
  for (int v = 0; v < 12; ++v)
    for (int u = 0; u < 12; ++u)
      if (std::abs(u - v) <= 1 || std::abs(u + v - 11) <= 1) put(x + 3 + u, 427 + v, 0xFF5FA8FFu);
}

void glyph_square(int x) {
  outline(x + 3, 427, 13, 13, 0xFFFF7EB6u);
  outline(x + 4, 428, 11, 11, 0xFFFF7EB6u);
}

void glyph_dpad(int x) {
  fill(x + 7, 426, 5, 15, 0xFFD7DCE6u);
  fill(x + 2, 431, 15, 5, 0xFFD7DCE6u);
}

void draw_thumb_area(int slot, int top) {
  const int x0 = 146, y0 = top + 3, w = 136, h = 102;
  if (!s_have_thumb[slot]) {
    fill(x0, y0, w, h, 0xFF242A35u);
    outline(x0, y0, w, h, 0xFF3A4352u);
    text(197, top + 46, "NEW", 0xFF707887u);
    return;
  }
  // Nearest-neighbour scaling: multiplying before dividing keeps the index below the thumbnail's
  // size, and the OR forces full opacity whatever alpha was stored.
  const uint32_t* t = s_thumbs + slot * kThumbPixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      put(x0 + x, y0 + y, t[(y * SAVESTATE_THUMB_H / h) * SAVESTATE_THUMB_W + x * SAVESTATE_THUMB_W / w] | 0xFF000000u);
}

void draw_slot(int slot, int row) {
  // Rows start at 58, 172 and 286, so the last card ends at 394, clear of the footer at 410.
  const int top = 58 + 114 * row;
  const bool sel = slot == s_selected;
  fill(28, top, 584, 108, sel ? 0xFF2B2830u : 0xFF191D27u);
  outline(28, top, 584, 108, sel ? kGold : 0xFF303746u);
  char label[24];
  std::snprintf(label, sizeof label, "SLOT %02d", slot + 1);
  text(46, top + 18, label, sel ? kGold : kLabel);
  draw_thumb_area(slot, top);
  // This default stays on screen when the slot has no file or the time cannot be converted.
  char date[32] = "NEW SLOT";
  int64_t mtime = 0;
  if (savestate_slot_mtime(slot, &mtime)) {
    const time_t t = static_cast<time_t>(mtime);
    struct tm local;
    if (localtime_r(&t, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  }
  text(306, top + 42, date, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u);
  if (sel) text(524, top + 82, "SELECT", kGold);
}

void redraw() {
  fill(0, 0, kW, kH, kBackground);
  fill(0, 0, kW, 46, kBar);
  text(24, 14, "SAVE STATES", kGold, 2);
  char key[64];
  g_psx_host.savestate.key_label(6, key, sizeof key);
  char hint[sizeof key + 8];
  std::snprintf(hint, sizeof hint, "%s MENU", key[0] ? key : "F7");
  text(432, 18, hint, kHint);

  for (int slot = 0; slot < SAVESTATE_SLOT_COUNT; ++slot)
    s_have_thumb[slot] = savestate_read_thumb(slot, s_thumbs + slot * kThumbPixels, SAVESTATE_THUMB_W,
                                              SAVESTATE_THUMB_H) != 0;
  // Keeps the selection in the middle row except at the ends. Selected 5 gives first 4 and rows 4
  // to 6; 0 gives 0; 11 is capped to 10 and gives 9, so the last row is slot 11. The cap of 10
  // depends on there being twelve slots.
  int first = s_selected < 1 ? 1 : s_selected;
  if (first > 10) first = 10;
  first -= 1;
  char range[32];
  std::snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOT_COUNT);
  text(24, 42, range, kRange);
  for (int row = 0; row < 3; ++row) draw_slot(first + row, row);

  fill(0, 410, kW, 70, kBar);
  glyph_dpad(32);
  text(56, 428, "SLOT", kLabel);
  glyph_cross(132);
  text(156, 428, "LOAD", kLabel);
  glyph_square(230);
  text(254, 428, "SAVE", kLabel);
  glyph_circle(328);
  text(352, 428, "BACK", kLabel);
  text(32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kHint);
  s_dirty = true;
}

// Allocates on first use and keeps the buffers for later calls. If one allocation fails, the other
// is kept and the next request tries again.
bool ensure_buffers() {
  if (!s_panel) s_panel = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kW * kH));
  if (!s_thumbs) s_thumbs = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kThumbPixels * SAVESTATE_SLOT_COUNT));
  return s_panel && s_thumbs;
}

}  // namespace

extern "C" {

void psx_savestate_menu_set_state(int open, int slot) {
  if (slot < 0) slot = 0;
  if (slot >= SAVESTATE_SLOT_COUNT) slot = SAVESTATE_SLOT_COUNT - 1;
  const bool o = open != 0;
  // An unchanged mirror leaves the panel current, so calling this every frame costs no repaint.
  // Clamping first keeps the comparison and the thumbnail index in range.
  if (o == s_open && slot == s_selected) return;
  s_open = o;
  s_selected = slot;
  s_dirty = false;
}

void psx_savestate_menu_note_slots_changed(void) { s_dirty = false; }

int psx_savestate_menu_needs_present(void) { return s_open ? 1 : 0; }

int psx_savestate_menu_overlay_image(uint32_t** pixels, int* width, int* height) {
  // The short circuit means nothing is allocated while the menu is closed. The returned panel
  // still belongs to this module and is overwritten by the next redraw, so the caller must not
  // free it.
  const bool shown = s_open && ensure_buffers();
  if (shown && !s_dirty) redraw();
  if (pixels) *pixels = shown ? s_panel : nullptr;
  if (width) *width = shown ? kW : 0;
  if (height) *height = shown ? kH : 0;
  return shown ? 1 : 0;
}

}  // extern "C"
