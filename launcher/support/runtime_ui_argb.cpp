/* The settings menu painted straight into a 0xAARRGGBB frame with a 5 x 7
 * bitmap font scaled in whole pixels: no graphics library needed. The
 * frame is dimmed and the panel blended over it; both passes work on whole
 * rows, four pixels at a time. */
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "launcher/support/runtime_ui_internal.h"
#include "launcher/ui/launcher_theme.h"

namespace {

/* A glyph word from its seven rows, top first, '#' set: row r in bits
 * 5r..5r + 4, the leftmost column in bit 4 of its row. */
constexpr uint64_t glyph(const char (&rows)[42]) {
  // The literal holds seven five-character rows separated by single spaces, so row r starts at
  // offset 6r and the separator is never read. Seven rows of five need 35 bits, hence the 64-bit
  // word: the bottom row of '_' lands in bits 30 to 34. The array size of 42 counts the 41
  // characters and the terminator, so a row with a missing or extra column fails to compile.
  uint64_t word = 0;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 5; ++c)
      if (rows[r * 6 + c] == '#') word |= uint64_t{1} << (5 * r + (4 - c));
  return word;
}

/* A question mark of its own, for every code without a shape. */
constexpr uint64_t kFallback = glyph(".###. #...# ...#. ..#.. ..#.. ..... ..#..");

/* Codes 32 (space) to 95 ('_'). */
constexpr uint64_t kFont[64] = {
    glyph("..... ..... ..... ..... ..... ..... ....."),  // space
    glyph("..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.."),  // !
    kFallback,  // "
    glyph(".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#."),  // #
    kFallback,  // $
    glyph("##... ##..# ...#. ..#.. .#... #..## ...##"),  // %
    kFallback,  // &
    glyph("..#.. ..#.. .#... ..... ..... ..... ....."),  // '
    glyph("...#. ..#.. .#... .#... .#... ..#.. ...#."),  // (
    glyph(".#... ..#.. ...#. ...#. ...#. ..#.. .#..."),  // )
    kFallback,  // *
    glyph("..... ..#.. ..#.. ##### ..#.. ..#.. ....."),  // +
    glyph("..... ..... ..... ..... .##.. ..#.. .#..."),  // ,
    glyph("..... ..... ..... ##### ..... ..... ....."),  // -
    glyph("..... ..... ..... ..... ..... .##.. .##.."),  // .
    glyph("..... ....# ...#. ..#.. .#... #.... ....."),  // /
    glyph(".###. #...# #..## #.#.# ##..# #...# .###."),  // 0
    glyph("..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."),  // 1
    glyph(".###. #...# ....# ...#. ..#.. .#... #####"),  // 2
    glyph("##### ...#. ..#.. ...#. ....# #...# .###."),  // 3
    glyph("...#. ..##. .#.#. #..#. ##### ...#. ...#."),  // 4
    glyph("##### #.... ####. ....# ....# #...# .###."),  // 5
    glyph("..##. .#... #.... ####. #...# #...# .###."),  // 6
    glyph("##### ....# ...#. ..#.. .#... .#... .#..."),  // 7
    glyph(".###. #...# #...# .###. #...# #...# .###."),  // 8
    glyph(".###. #...# #...# .#### ....# ...#. .##.."),  // 9
    glyph("..... ..#.. ..#.. ..... ..#.. ..#.. ....."),  // :
    kFallback,  // ;
    glyph("...#. ..#.. .#... #.... .#... ..#.. ...#."),  // <
    glyph("..... ..... ##### ..... ##### ..... ....."),  // =
    glyph(".#... ..#.. ...#. ....# ...#. ..#.. .#..."),  // >
    glyph(".###. #...# ....# ...#. ..#.. ..... ..#.."),  // ?
    kFallback,  // @
    glyph(".###. #...# #...# ##### #...# #...# #...#"),  // A
    glyph("####. #...# #...# ####. #...# #...# ####."),  // B
    glyph(".###. #...# #.... #.... #.... #...# .###."),  // C
    glyph("###.. #..#. #...# #...# #...# #..#. ###.."),  // D
    glyph("##### #.... #.... ####. #.... #.... #####"),  // E
    glyph("##### #.... #.... ####. #.... #.... #...."),  // F
    glyph(".###. #...# #.... #.### #...# #...# .####"),  // G
    glyph("#...# #...# #...# ##### #...# #...# #...#"),  // H
    glyph(".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###."),  // I
    glyph("..### ...#. ...#. ...#. ...#. #..#. .##.."),  // J
    glyph("#...# #..#. #.#.. ##... #.#.. #..#. #...#"),  // K
    glyph("#.... #.... #.... #.... #.... #.... #####"),  // L
    glyph("#...# ##.## #.#.# #.#.# #...# #...# #...#"),  // M
    glyph("#...# #...# ##..# #.#.# #..## #...# #...#"),  // N
    glyph(".###. #...# #...# #...# #...# #...# .###."),  // O
    glyph("####. #...# #...# ####. #.... #.... #...."),  // P
    glyph(".###. #...# #...# #...# #.#.# #..#. .##.#"),  // Q
    glyph("####. #...# #...# ####. #.#.. #..#. #...#"),  // R
    glyph(".#### #.... #.... .###. ....# ....# ####."),  // S
    glyph("##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."),  // T
    glyph("#...# #...# #...# #...# #...# #...# .###."),  // U
    glyph("#...# #...# #...# #...# #...# .#.#. ..#.."),  // V
    glyph("#...# #...# #...# #.#.# #.#.# #.#.# .#.#."),  // W
    glyph("#...# #...# .#.#. ..#.. .#.#. #...# #...#"),  // X
    glyph("#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."),  // Y
    glyph("##### ....# ...#. ..#.. .#... #.... #####"),  // Z
    glyph(".###. .#... .#... .#... .#... .#... .###."),  // [
    kFallback,  // backslash
    glyph(".###. ...#. ...#. ...#. ...#. ...#. .###."),  // ]
    kFallback,  // ^
    glyph("..... ..... ..... ..... ..... ..... #####"),  // _
};

// The font has capitals only, so 'a' (97) folds to 65 and reads entry 33, the shape of 'A'.
// Control codes, the backquote and codes 123 and up fall outside the table and get the question
// mark, which keeps the index within 0 to 63.
uint64_t glyph_for(unsigned char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  return c >= 32 && c <= 95 ? kFont[c - 32] : kFallback;
}

/* Panel, line, highlight, text, dim, accent (0xRRGGBB), in the themes'
 * order: psx, gba, gbc, gb, genesis, nds, n64, nes, default. */
struct Palette {
  // The colours carry no alpha byte; fill and the blend set it to 0xFF when they write.
  uint32_t panel, line, highlight, text, dim, accent;
};
constexpr Palette kPalettes[9] = {
    {0x121725, 0x283147, 0x202C45, 0xE8EBF5, 0x7D89A2, 0x2D7CFF},
    {0x17152A, 0x342F52, 0x292545, 0xEBEAF4, 0x8582A4, 0x766CF0},
    {0x1A121D, 0x3B2943, 0x2D1F34, 0xEEEAF0, 0x97899E, 0x9A5CFF},
    {0x141A0F, 0x2D381F, 0x232C18, 0xE9ECDF, 0x8A9279, 0x9A5CFF},
    {0x111725, 0x25344B, 0x1F2C43, 0xE9ECF5, 0x7E8AA3, 0x16A1E6},
    {0x13151A, 0x343B44, 0x212A30, 0xEBEFF4, 0x8E97A2, 0x5392EC},
    {0x181A1D, 0x34363B, 0x2C2E34, 0xECEDF0, 0x898E97, 0x3473DF},
    {0x181B1E, 0x33373C, 0x2C2F36, 0xEBEBED, 0x898E95, 0xE43127},
    {0x131A28, 0x2B3550, 0x242F46, 0xEBEDF6, 0x8690A8, 0x9A5CFF},
};

constexpr uint32_t kOpaque = 0xFF000000u;

// A view of the host's pixels; it owns nothing. The pitch counts bytes, so rows are stepped on a
// byte pointer, and its 64-bit type keeps y * pitch from overflowing int on large frames.
struct Canvas {
  uint8_t* base;
  int width;
  int height;
  int64_t pitch;
  uint32_t* row(int y) const { return reinterpret_cast<uint32_t*>(base + y * pitch); }
};

/* Pixels are read and written through memcpy: a host's pitch need not
 * keep rows 4-byte aligned. */
inline uint32_t load(const uint32_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store(uint32_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

/* Fills [x0, x1) x [y0, y1), clipped, with an opaque colour. */
void fill(const Canvas& c, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t rgb) {
  // Clipping happens here, so callers may pass rectangles partly or wholly off the frame. An empty
  // or inverted rectangle leaves both loops without a pass.
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, c.width);
  y1 = std::min<int64_t>(y1, c.height);
  const uint32_t v = rgb | kOpaque;
  for (int64_t y = y0; y < y1; ++y) {
    uint32_t* r = c.row(static_cast<int>(y));
    for (int64_t x = x0; x < x1; ++x) store(r + x, v);
  }
}

/* c x 4112125 >> 23 per channel (255 gives 125); exactly c x 32126 >> 16,
 * which is one 16-bit high multiply. */
inline uint32_t dim_pixel(uint32_t p) {
  // The largest product, 255 x 4112125 = 1048591875, still fits 32 bits. This scalar form finishes
  // the pixels dim_row has left over and must give the same result as its vector lanes, or the
  // last columns would show a different shade.
  const uint32_t r = ((p >> 16) & 0xFF) * 4112125u >> 23;
  const uint32_t g = ((p >> 8) & 0xFF) * 4112125u >> 23;
  const uint32_t b = (p & 0xFF) * 4112125u >> 23;
  return kOpaque | r << 16 | g << 8 | b;
}

/* (pixel + 14 x panel) / 15 per channel; x / 15 for x up to 3825 is
 * exactly x x 34953 >> 19. */
inline uint32_t blend_pixel(uint32_t p, uint32_t panel) {
  // The sum never exceeds 15 x 255 = 3825, so each quotient fits its byte and cannot spill into
  // the next channel. A dimmed 125 over a panel channel of 18 gives (125 + 252) / 15 = 25.
  uint32_t out = kOpaque;
  for (int s = 0; s < 24; s += 8) out |= ((((p >> s) & 0xFF) + 14 * ((panel >> s) & 0xFF)) / 15) << s;
  return out;
}

// Dims one row in place. Bytes are widened to 16-bit lanes, multiplied, and the high halves packed
// back in the same pixel order. The alpha lanes are scaled as well, which is harmless because the
// final OR forces them to 0xFF. Unaligned loads and stores are needed since the pitch may put a
// row at any address.
void dim_row(uint32_t* r, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mul = _mm_set1_epi16(32126);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(v, zero), mul);
    const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(v, zero), mul);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  // The zero to three pixels left when n is not a multiple of four: a width of 10 takes two vector
  // steps and two scalar ones.
  for (; x < n; ++x) store(r + x, dim_pixel(load(r + x)));
}

void blend_row(uint32_t* r, int n, uint32_t panel) {
  const __m128i zero = _mm_setzero_si128();
  // Lanes are listed from the highest down: alpha, red, green, blue, twice, matching a
  // little-endian 0xAARRGGBB pixel whose lowest byte is blue. Alpha adds 0. The largest entry, 14
  // x 255 = 3570, fits a signed short.
  const __m128i add = _mm_set_epi16(0, static_cast<short>(14 * ((panel >> 16) & 0xFF)),
                                    static_cast<short>(14 * ((panel >> 8) & 0xFF)), static_cast<short>(14 * (panel & 0xFF)),
                                    0, static_cast<short>(14 * ((panel >> 16) & 0xFF)),
                                    static_cast<short>(14 * ((panel >> 8) & 0xFF)), static_cast<short>(14 * (panel & 0xFF)));
  // 34953 turns negative as a short, but the multiply is the unsigned one and reads the same bits
  // as 34953. The high half drops 16 bits and the later shift 3 more, making the 19 of the
  // division: 377 x 34953 gives 201, then 25.
  const __m128i mul = _mm_set1_epi16(static_cast<short>(34953));
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(kOpaque));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x));
    const __m128i lo = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_unpacklo_epi8(v, zero), add), mul), 3);
    const __m128i hi = _mm_srli_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_unpackhi_epi8(v, zero), add), mul), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + x), _mm_or_si128(_mm_packus_epi16(lo, hi), alpha));
  }
  for (; x < n; ++x) store(r + x, blend_pixel(load(r + x), panel));
}

/* Characters the font draws: bytes below 0x80. */
int64_t drawn_chars(const char* text) {
  // Must skip the same bytes as draw_text, because right-aligned text is placed by this count. A
  // two-byte UTF-8 letter counts as zero and takes no room.
  int64_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) n += *p < 0x80 ? 1 : 0;
  return n;
}

void text(const Canvas& c, int64_t x, int64_t y, int u, uint32_t colour, const char* s, int64_t limit) {
  draw_text(reinterpret_cast<uint32_t*>(c.base), c.width, c.height, static_cast<int>(c.pitch), static_cast<int>(x),
            static_cast<int>(y), u, colour, s, static_cast<int>(limit));
}

}  // namespace

void draw_text(uint32_t* pixels, int width, int height, int pitch, int x, int y, int scale, uint32_t colour,
               const char* s, int right_limit) {
  // Unlike the menu renderer, this does not compare the pitch with the width; the caller has to
  // pass a pitch that covers the row.
  if (!pixels || !s || width <= 0 || height <= 0 || scale <= 0) return;
  const Canvas c{reinterpret_cast<uint8_t*>(pixels), width, height, pitch};
  int64_t px = x;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p >= 0x80) continue;
    // Stops at the first glyph whose five columns would pass the limit, so text is cut at a whole
    // character. At scale 1 from x = 0 with a limit of 11, glyphs at 0 and 6 are drawn and the one
    // at 12 is not.
    if (right_limit < px + 5 * int64_t{scale}) break;
    const uint64_t g = glyph_for(*p);
    for (int r = 0; r < 7; ++r) {
      for (int col = 0; col < 5; ++col) {
        // The inverse of the packing in glyph(): column 0 is bit 4 of its row. Both must change
        // together.
        if (!((g >> (5 * r + 4 - col)) & 1)) continue;
        const int64_t gx = px + int64_t{col} * scale;
        const int64_t gy = y + int64_t{r} * scale;
        fill(c, gx, gy, gx + scale, gy + scale, colour);
      }
    }
    // Five columns and one blank, the 6 units per character that the layout code multiplies by.
    px += 6 * int64_t{scale};
  }
}

extern "C" void brenmark_runtime_ui_render_argb8888(BrenmarkRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                   int pitch) {
  // The pitch test also turns away negative pitches, so rows must run downward in memory. A closed
  // menu leaves the frame untouched and its toast uncounted.
  if (!ui || !ui->open || !pixels || width <= 0 || height <= 0 || int64_t{pitch} < 4 * int64_t{width}) return;
  const Canvas c{reinterpret_cast<uint8_t*>(pixels), width, height, pitch};
  // The index is used as it comes, so the theme order behind it and the rows of kPalettes have to
  // stay in step.
  const Palette& pal = kPalettes[launcher_theme_index_for_console(ui->desc.console)];
  // One layout unit in whole pixels, which every size below is a multiple of: 240 lines give 1,
  // 480 give 2, 1080 give 4.
  const int64_t u = height < 224 ? 1 : height / 224;
  const int su = static_cast<int>(u);
  // At most 244 units wide, leaving at least 6 units on each side. A 320 x 240 frame gives W =
  // 244, x0 = 38 and a right text edge R = 274.
  const int64_t W = std::min<int64_t>(244 * u, width - 12 * u);
  const int64_t x0 = (width - W) / 2;
  const int64_t R = x0 + W - 8 * u;

  // The game picture dimmed, the panel blended over it.
  const int64_t panel_x0 = std::max<int64_t>(x0, 0);
  const int64_t panel_x1 = std::min<int64_t>(x0 + W, width);
  for (int y = 0; y < height; ++y) {
    uint32_t* r = c.row(y);
    // Dimming comes first because the blend reads the dimmed pixels: a white channel goes from 255
    // to 125 and then gets one fifteenth of the weight. The work is done in place, so drawing
    // twice on the same frame darkens it twice.
    dim_row(r, width);
    if (y >= 6 * u && y < height - 6 * u && panel_x1 > panel_x0)
      blend_row(r + panel_x0, static_cast<int>(panel_x1 - panel_x0), pal.panel);
  }
  fill(c, x0, 6 * u, x0 + W, 7 * u, pal.accent);
  fill(c, x0, height - 7 * u, x0 + W, height - 6 * u, pal.accent);
  fill(c, x0, 6 * u, x0 + u, height - 6 * u, pal.accent);
  fill(c, x0 + W - u, 6 * u, x0 + W, height - 6 * u, pal.accent);

  // Header: the subtitle goes below the title when both do not fit.
  const char* title = ui->desc.title ? ui->desc.title : "Settings";
  const char* subtitle = ui->desc.subtitle;
  int64_t s = 0;
  // At 320 x 240 there are 228 pixels for both. Title and subtitle of 36 characters together need
  // 220 and share the line; 38 need 232, so s becomes 10 and moves the subtitle, the divider and
  // the list down.
  if (subtitle && subtitle[0] && 6 * u * (drawn_chars(title) + drawn_chars(subtitle)) + 4 * u > W - 16 * u) s = 10 * u;
  text(c, x0 + 8 * u, 14 * u, su, pal.accent, title, R);
  if (subtitle && subtitle[0]) {
    // Right-aligned, but never left of the margin; a subtitle too long for the line starts there
    // and loses its tail at R.
    const int64_t sx = std::max(R - 6 * u * drawn_chars(subtitle), x0 + 8 * u);
    text(c, sx, 14 * u + s, su, pal.dim, subtitle, R);
  }
  fill(c, x0 + 8 * u, 30 * u + s, x0 + W - 8 * u, 31 * u + s, pal.line);

  // The rows: the current section's items, or the section list.
  const bool items = ui->in_section != 0;
  const size_t cursor = items ? ui->item_index : ui->section_index;
  const size_t n = items ? brenmark_runtime_ui_section_item_count(ui, ui->section_index) : ui->section_count;
  const int64_t list_top = 38 * u + s;
  const int64_t visible = std::max<int64_t>(1, (height - 34 * u - list_top) / (15 * u));
  // No scroll position is stored; it follows from the cursor on each draw. With 11 visible rows,
  // cursors 0 to 10 keep the list at the top, and cursor 11 starts it at row 1, so the cursor sits
  // on the bottom row.
  const size_t first = cursor >= static_cast<uint64_t>(visible) ? cursor - static_cast<size_t>(visible) + 1 : 0;
  for (size_t k = 0; first + k < n && static_cast<int64_t>(k) < visible; ++k) {
    const size_t i = first + k;
    const int64_t top = list_top + 15 * u * static_cast<int64_t>(k);
    const bool on_cursor = i == cursor;
    // The bar spans 15 units, exactly the row spacing, so it never touches the neighbouring rows'
    // bars.
    if (on_cursor) fill(c, x0 + 4 * u, top - 3 * u, x0 + W - 4 * u, top + 12 * u, pal.highlight);
    if (!items) {
      text(c, x0 + 8 * u, top, su, on_cursor ? pal.text : pal.dim, ui->sections[i], R - 12 * u);
      // The arrow ends exactly at R, which draw_text still accepts; one pixel further right and it
      // would vanish. The section name stops 12 units short of R to keep clear of it.
      text(c, R - 5 * u, top, su, on_cursor ? pal.accent : pal.dim, ">", R);
      continue;
    }
    const BrenmarkRuntimeUiItem* item = brenmark_runtime_ui_section_item(ui, ui->section_index, i);
    char value[96];
    runtime_ui_value_text(ui, item, kRuntimeUiValueArgb, value, sizeof value);
    // A disabled item under the cursor keeps its highlight bar but stays in the dim colour.
    const bool lit = on_cursor && brenmark_runtime_ui_item_enabled(ui, item);
    // The value is measured before the label is drawn, as the label is cut 8 units before the
    // value begins.
    const int64_t vx = R - 6 * u * drawn_chars(value);
    text(c, vx, top, su, lit ? pal.accent : pal.dim, value, R);
    text(c, x0 + 8 * u, top, su, lit ? pal.text : pal.dim, item->label ? item->label : "", vx - 8 * u);
  }

  // Footer: the current item's help, else the keys.
  fill(c, x0 + 8 * u, height - 38 * u, x0 + W - 8 * u, height - 37 * u, pal.line);
  // Null in the section list, where the key hints are shown instead of a help text.
  const BrenmarkRuntimeUiItem* current = items ? runtime_ui_current_item(ui) : nullptr;
  const char* footer = current && current->help && current->help[0]
                           ? current->help
                           : "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
  text(c, x0 + 8 * u, height - 31 * u, su, pal.dim, footer, R);
  if (ui->toast_frames > 0) {
    text(c, R - 6 * u * drawn_chars(ui->toast), height - 18 * u, su, pal.accent, ui->toast, R);
    // Ticked after drawing and only while the toast shows, so its duration is counted in rendered
    // frames, not in time.
    runtime_ui_toast_tick(ui);
  }
}
