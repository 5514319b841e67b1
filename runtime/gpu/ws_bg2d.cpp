/*
 * Fills and checks the extra tile columns that a widened view shows beside each 2D background
 * layer. The column-count and start-column hooks trigger a refill once per frame, which reads the
 * layer records, adds a parent's scroll and copies tiles from the game's map into the ring in
 * guest memory. The remaining stream hooks shift positions by the same number of columns, so what
 * is drawn and what was filled must be changed together. The refill range uses the native column
 * count last passed to the count hook.
 */
#include "runtime/gpu/ws_bg2d.h"

#include "runtime/core/host_hooks.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/memory/memory.h"

uint32_t g_bg2d_layer_base = 0x800971F8u, g_bg2d_ring_base = 0x800A21B8u;
uint32_t g_bg2d_map_size_addr = 0x800CD338u, g_bg2d_layer_stride_addr = 0x8008EC10u;
// The ring column count must be a power of two, since column numbers are wrapped by masking with
// count - 1.
uint32_t g_bg2d_ring_cols = 64, g_bg2d_layer_count = 3, g_bg2d_layer_struct_stride = 84, g_bg2d_packet_cap = 1000;
int32_t g_bg2d_parent_links = 1, g_bg2d_native_cols = 21;
int32_t g_kzp5_freshfix = 1, g_kzp5_refill_cols = 0;

namespace {

constexpr uint32_t kMapPtr = 0x1F800004u;   // scratchpad word: the tile map
constexpr uint32_t kTilePtr = 0x1F800008u;  // scratchpad word: the screens' tiles
constexpr int kRingRows = 32;
constexpr int kScreenTiles = 16;

// Starting at the highest value lets frame 0 count as new.
uint32_t s_refill_frame = 0xFFFFFFFFu;
uint32_t s_stage_frame = 0xFFFFFFFFu;
uint32_t s_stage_gen = 0;

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// Guest layer record: scroll x and y, the layer's first and last map screen,
// its parent layer.
struct Layer {
  int32_t x, y;
  int32_t first, last;
  int32_t parent;
};

Layer read_layer(uint32_t i) {
  const uint32_t rec = g_bg2d_layer_base + i * g_bg2d_layer_struct_stride;
  Layer l;
  l.x = static_cast<int16_t>(psx_guest_read_half(rec + 10));
  l.y = static_cast<int16_t>(psx_guest_read_half(rec + 14));
  l.first = static_cast<uint8_t>(psx_guest_read_byte(rec + 77));
  l.last = static_cast<uint8_t>(psx_guest_read_byte(rec + 78));
  // Read as signed, so that a byte of 0xFF becomes -1 and means no parent.
  l.parent = static_cast<int8_t>(psx_guest_read_byte(rec + 82));
  return l;
}

// The layer's scroll position, plus its parent's when linked.
void layer_position(const Layer& l, int32_t* x, int32_t* y) {
  *x = l.x;
  *y = l.y;
  // One level is followed: the parent's own parent is ignored. The index check keeps a stray byte
  // from reading a record past the layer table.
  if (g_bg2d_parent_links && l.parent >= 0 && static_cast<uint32_t>(l.parent) < g_bg2d_layer_count) {
    const Layer p = read_layer(static_cast<uint32_t>(l.parent));
    *x += p.x;
    *y += p.y;
  }
}

bool widened() {
  const int offset = ws_nw_configured_offset();
  return ws_native_wide_active() && ws_disp_w() <= 384 && offset > 0;
}

// Rounded up so that a partly visible column is covered: an offset of 53 gives 4 columns, or 64
// pixels.
inline int extra_cols() { return (ws_nw_configured_offset() + 15) / 16; }

// A layer takes 32 rows of 2-byte tiles, hence 64 bytes per column. With 64 columns, layer 1,
// column 3, row 2 lies at 4096 + 2 * (3 + 128) = 4358 bytes past the base.
inline uint32_t ring_entry(uint32_t layer, uint32_t col, uint32_t row) {
  return g_bg2d_ring_base + layer * g_bg2d_ring_cols * 64 + 2 * (col + g_bg2d_ring_cols * row);
}

struct Compare {
  int checked = 0, bad = 0;
};

// The 16-pixel column at map x of a layer, rows from y down: written into
// its ring column, or compared with it. 0 when nothing can be read, 2 when
// the column lies outside the layer, 1 when done.
int fill_column(uint32_t layer, int32_t x, int32_t y, const Layer& l, int32_t layer_x, Compare* cmp) {
  if (x < 0) return 0;
  // A map screen is 256 pixels wide, that is 16 tiles of 16 pixels.
  int32_t screen = x >> 8;
  if (screen < l.first || screen > l.last) {
    const int32_t span = l.last - l.first + 1;
    const int32_t own = layer_x >> 8;
    if (span <= 0 || own < l.first || own > l.last) return 2;
    // A column just past one end of the layer is taken from the other end, provided the layer
    // itself is positioned inside its range. With first 2 and last 4 the span is 3, so screen 5
    // reads screen 2 and screen 1 reads screen 4. Anything still outside after one span is left
    // alone.
    screen += screen > l.last ? -span : span;
    if (screen < l.first || screen > l.last) return 2;
  }
  const uint32_t map_w = psx_guest_read_byte(g_bg2d_map_size_addr);
  const uint32_t map = psx_guest_read_word(kMapPtr);
  const uint32_t tiles = psx_guest_read_word(kTilePtr);
  if (map_w == 0 || map == 0 || tiles == 0) return 0;
  const uint32_t layer_stride = psx_guest_read_half(g_bg2d_layer_stride_addr);
  // The ring column follows from map x and not from the screen position, so a tile keeps its place
  // while the layer scrolls. At x 1040 the map column is 65, which gives ring column 1 and tile
  // column 1 of its screen.
  const uint32_t col = static_cast<uint32_t>(x >> 4) & (g_bg2d_ring_cols - 1);
  const uint32_t tx = static_cast<uint32_t>(x >> 4) & (kScreenTiles - 1);
  // Above the map the fill starts at row 0 and takes one row fewer, 17 instead of 18.
  const int32_t top = y < 0 ? 0 : y;
  uint32_t row = static_cast<uint32_t>(top >> 4);
  uint32_t screen_row = static_cast<uint32_t>(top >> 8);
  uint32_t ty = row & (kScreenTiles - 1);
  uint32_t screen_id = psx_guest_read_byte(map + static_cast<uint32_t>(screen) + screen_row * map_w + layer * layer_stride);
  const int count = y < 0 ? 17 : 18;
  for (int i = 0; i < count; ++i) {
    // A screen holds 16 by 16 halfword tiles, hence 512 bytes per screen number.
    const uint16_t tile = static_cast<uint16_t>(psx_guest_read_half(tiles + screen_id * 512 + 2 * (tx + kScreenTiles * ty)));
    const uint32_t dst = ring_entry(layer, col, row & (kRingRows - 1));
    if (cmp) {
      ++cmp->checked;
      if (static_cast<uint16_t>(psx_guest_read_half(dst)) != tile) ++cmp->bad;
    } else {
      psx_write_half_raw(dst, tile);
    }
    ++row;
    // Tile row 16 belongs to the next screen down, whose number must be fetched from the map
    // again. From y 200 the fill begins at tile row 12, so this happens after four tiles.
    if (++ty == kScreenTiles) {
      ty = 0;
      ++screen_row;
      screen_id = psx_guest_read_byte(map + static_cast<uint32_t>(screen) + screen_row * map_w + layer * layer_stride);
    }
  }
  return 1;
}

// Clears the ring column a column left of the map would occupy.
void clear_column(uint32_t layer, int32_t x, int32_t y) {
  // The shift keeps the sign, so x -16 is column -1 and wraps to ring column 63 of 64. Without the
  // clearing, old tiles there would show left of the map.
  const uint32_t col = static_cast<uint32_t>(x >> 4) & (g_bg2d_ring_cols - 1);
  const int32_t top = y < 0 ? 0 : y;
  const uint32_t row = static_cast<uint32_t>(top >> 4);
  const int count = y < 0 ? 17 : 18;
  for (int i = 0; i < count; ++i) psx_write_half_raw(ring_entry(layer, col, (row + i) & (kRingRows - 1)), 0);
}

void refill_once_per_frame() {
  const uint32_t f = frame_now();
  if (f == s_refill_frame) return;
  // The frame is marked before the refill and even if the refill declines, so a mode that turns on
  // later in the frame takes effect at the next one.
  s_refill_frame = f;
  psx_ws_kzp5_bg_refill_all();
}

}  // namespace

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap) {
  g_bg2d_layer_base = layer_base;
  g_bg2d_ring_base = ring_base;
  g_bg2d_map_size_addr = map_size_addr;
  g_bg2d_layer_stride_addr = layer_stride_addr;
  g_bg2d_ring_cols = ring_cols;
  g_bg2d_layer_count = layer_count;
  g_bg2d_layer_struct_stride = layer_struct_stride;
  g_bg2d_packet_cap = packet_cap;
}

int gpu_ws_bg2d_set_parent_links(int flag) { return g_bg2d_parent_links = flag != 0; }

void psx_ws_kzp5_bg_refill_all(void) {
  // On this return the ring and the column count of the previous refill stay as they were.
  if (!g_kzp5_freshfix || !widened()) return;
  g_kzp5_refill_cols = 0;
  const int k = extra_cols();
  for (uint32_t i = 0; i < g_bg2d_layer_count; ++i) {
    const Layer l = read_layer(i);
    int32_t lx, ly;
    layer_position(l, &lx, &ly);
    // With 21 native columns and k = 4 this covers columns -4 to 24, 29 in all. Rows start 16
    // pixels above the scroll position.
    for (int j = -k; j < g_bg2d_native_cols + k; ++j) {
      const int32_t x = lx + 16 * j;
      if (x < 0)
        clear_column(i, x, ly - 16);
      else if (fill_column(i, x, ly - 16, l, lx, nullptr) == 1)
        ++g_kzp5_refill_cols;
    }
  }
}

int gpu_ws_kzp5_validate(int* bad) {
  Compare cmp;
  for (uint32_t i = 0; i < g_bg2d_layer_count; ++i) {
    const Layer l = read_layer(i);
    int32_t lx, ly;
    layer_position(l, &lx, &ly);
    // Passing a Compare makes the fill read without writing. The extra side columns are left out,
    // and columns that cannot be read or lie outside the layer add nothing to the totals.
    for (int j = 0; j < g_bg2d_native_cols; ++j) fill_column(i, lx + 16 * j, ly - 16, l, lx, &cmp);
  }
  if (bad) *bad = cmp.bad;
  return cmp.checked;
}

int32_t psx_ws_bg2d_cols(int32_t n) {
  // Stored before the refill, which takes its right-hand limit from it.
  g_bg2d_native_cols = n;
  refill_once_per_frame();
  return widened() ? n + 2 * extra_cols() : n;
}
int32_t psx_ws_kzp5_bg_cols(int32_t n) { return psx_ws_bg2d_cols(n); }

int32_t psx_ws_bg2d_startcol(uint32_t mask, int32_t col) {
  refill_once_per_frame();
  const int32_t c = widened() ? col - extra_cols() : col;
  // Masked as unsigned so that a column left of 0 wraps to the ring's end: column 2 less 4 is -2,
  // which gives 62 under mask 0x3F.
  return static_cast<int32_t>(static_cast<uint32_t>(c) & mask);
}
int32_t psx_ws_kzp5_bg_startcol(int32_t col) { return psx_ws_bg2d_startcol(0x3F, col); }

// Moves left by whole columns, matching the start-column hook; a shift by the bare offset would
// misalign tiles and positions.
int32_t psx_ws_bg2d_startx(int32_t x) { return widened() ? x - 16 * extra_cols() : x; }
int32_t psx_ws_kzp5_bg_startx(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_bg2d_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_kzp5_bg_stream_left(int32_t x) { return psx_ws_bg2d_startx(x); }
int32_t psx_ws_bg2d_stream_right(int32_t x) { return widened() ? x + 16 * extra_cols() : x; }
int32_t psx_ws_kzp5_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }

int psx_ws_bg2d_undercap(int32_t n, int32_t cap) {
  // More columns need more packets, so the configured limit replaces the game's own while widened.
  return widened() ? int64_t{n} < int64_t{g_bg2d_packet_cap} : n < cap;
}
int psx_ws_kzp5_bg_undercap(int32_t n) { return psx_ws_bg2d_undercap(n, 1000); }
int32_t psx_ws_kzp5_bg_bufbase(int32_t x) { return x; }

void psx_ws_kzp5_bg_stage_init(void) {
  const uint32_t f = frame_now();
  if (f == s_stage_frame || !ws_clear_reveal || ws_mode != 2) return;
  // Marked only once the conditions hold, so a call that was turned away does not use up the
  // frame.
  s_stage_frame = f;
  ++s_stage_gen;
  for (int i = 0; i < ws_fb_n; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}
uint32_t ws_kzp5_stage_generation(void) { return s_stage_gen; }

void gpu_ws_kzp5_set_freshfix(int flag) { g_kzp5_freshfix = flag != 0; }
int gpu_ws_kzp5_freshfix_get(void) { return g_kzp5_freshfix; }
int gpu_ws_kzp5_refill_cols(void) { return g_kzp5_refill_cols; }

}  // extern "C"
