/* The colour-font path: HarfBuzz shapes the run into glyphs (so a joined
 * family, a flag pair, a keycap or a skin tone becomes one glyph), FreeType
 * loads each glyph's colour bitmap from the font's strike, the glyphs are
 * laid at their advances and the line is box-reduced to the wanted height. */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/support/emoji.h"
#include "launcher/support/emoji_box.h"

namespace {

constexpr int kMaxSide = 1024;
/* The laid-out line before reduction: a run of many unjoined glyphs. */
constexpr int kMaxSourceWidth = 16384;

std::string& font_path() {
  static std::string path = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
  return path;
}

bool s_font_tried = false;
bool s_font_ok = false;
FT_Library s_library = nullptr;
FT_Face s_face = nullptr;
hb_font_t* s_hb_font = nullptr;

/* Opens the font once per process; the objects live until it ends. A
 * bitmap font is used at its largest strike (reduced, never enlarged). */
bool open_font() {
  if (s_font_tried) return s_font_ok;
  s_font_tried = true;
  if (FT_Init_FreeType(&s_library) != 0) return false;
  if (FT_New_Face(s_library, font_path().c_str(), 0, &s_face) != 0) return false;
  if (s_face->num_fixed_sizes > 0) {
    int best = 0;
    for (int i = 1; i < s_face->num_fixed_sizes; ++i)
      if (s_face->available_sizes[i].y_ppem > s_face->available_sizes[best].y_ppem) best = i;
    if (FT_Select_Size(s_face, best) != 0) return false;
  } else if (FT_Set_Pixel_Sizes(s_face, 0, 128) != 0) {
    return false;
  }
  s_hb_font = hb_ft_font_create_referenced(s_face);
  s_font_ok = s_hb_font != nullptr;
  return s_font_ok;
}

/* One glyph placed on the line: x from the line's origin, top in pixels
 * above the baseline, its size; the picture in premultiplied B, G, R, A
 * once loaded (a strike's bitmap is measured first and loaded only when
 * the line fits). */
struct GlyphPicture {
  unsigned index = 0;
  int x = 0;
  int top = 0;
  int w = 0;
  int h = 0;
  bool loaded = false;
  std::vector<unsigned char> bgra;
};

size_t s_bitmaps_loaded = 0;

/* The loaded glyph's bitmap as premultiplied BGRA; grey and one-bit masks
 * are white ink. False for a bitmap of a kind no font here uses. */
bool take_bitmap(const FT_Bitmap& bm, GlyphPicture* g) {
  g->w = static_cast<int>(bm.width);
  g->h = static_cast<int>(bm.rows);
  g->bgra.assign(static_cast<size_t>(g->w) * g->h * 4, 0);
  for (int y = 0; y < g->h; ++y) {
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    unsigned char* o = g->bgra.data() + static_cast<size_t>(y) * g->w * 4;
    for (int x = 0; x < g->w; ++x, o += 4) {
      switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_BGRA:
          std::copy(row + x * 4, row + x * 4 + 4, o);
          break;
        case FT_PIXEL_MODE_GRAY:
          o[0] = o[1] = o[2] = o[3] = row[x];
          break;
        case FT_PIXEL_MODE_MONO:
          o[0] = o[1] = o[2] = o[3] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          break;
        default:
          return false;
      }
    }
  }
  g->loaded = true;
  ++s_bitmaps_loaded;
  return true;
}

/* Premultiplied "over": the glyph's ink on what the line holds. */
void composite(const GlyphPicture& g, int left, int top, int line_w, std::vector<unsigned char>* line) {
  for (int y = 0; y < g.h; ++y) {
    for (int x = 0; x < g.w; ++x) {
      const unsigned char* s = g.bgra.data() + (static_cast<size_t>(y) * g.w + x) * 4;
      if (s[3] == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0) continue;
      unsigned char* d = line->data() + (static_cast<size_t>(top + y) * line_w + (left + x)) * 4;
      const unsigned keep = 255u - s[3];
      for (int c = 0; c < 4; ++c) {
        const unsigned v = s[c] + (d[c] * keep + 127u) / 255u;
        d[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
      }
    }
  }
}

/* Box reduction of premultiplied pixels, each channel the rounded mean. */
void reduce(const std::vector<unsigned char>& src, int sw, int sh, unsigned char* dst, int dw, int dh) {
  const float t = static_cast<float>(sh) / static_cast<float>(dh);
  const float r = static_cast<float>(sw) / static_cast<float>(dw);
  for (int n = 0; n < dh; ++n) {
    int y0 = 0;
    int y1 = 0;
    emoji_box_span(n, t, sh, &y0, &y1);
    for (int i = 0; i < dw; ++i) {
      int x0 = 0;
      int x1 = 0;
      emoji_box_span(i, r, sw, &x0, &x1);
      uint32_t sum[4] = {0, 0, 0, 0};
      uint32_t count = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const unsigned char* p = src.data() + (static_cast<size_t>(y) * sw + x) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
          ++count;
        }
      }
      unsigned char* o = dst + (static_cast<size_t>(n) * dw + i) * 4;
      for (int c = 0; c < 4; ++c) o[c] = count ? static_cast<unsigned char>((sum[c] + count / 2) / count) : 0;
    }
  }
}

int ceil_px(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }
int floor_px(FT_Pos v) { return static_cast<int>(v >> 6); }
int round_px(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

/* Shapes the run and places its glyphs, measured but (for a strike's
 * bitmaps) not yet loaded: a run too wide to render costs no decoding.
 * False on a glyph the font lacks. */
bool shape_run(const char* seq, size_t len, std::vector<GlyphPicture>* glyphs, FT_Pos* advance) {
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, seq, static_cast<int>(len), 0, static_cast<int>(len));
  hb_buffer_guess_segment_properties(buf);
  hb_shape(s_hb_font, buf, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  bool ok = count > 0;
  FT_Pos pen = 0;
  for (unsigned int i = 0; ok && i < count; ++i) {
    const unsigned index = info[i].codepoint;
    ok = index != 0 && FT_Load_Glyph(s_face, index, FT_LOAD_COLOR | FT_LOAD_BITMAP_METRICS_ONLY) == 0;
    FT_GlyphSlot slot = s_face->glyph;
    GlyphPicture g;
    g.index = index;
    if (ok && slot->format == FT_GLYPH_FORMAT_BITMAP) {
      g.w = static_cast<int>(slot->bitmap.width);
      g.h = static_cast<int>(slot->bitmap.rows);
    } else if (ok) {
      // An outline (loaded whole: the flag only spares bitmaps) is
      // measured by drawing it.
      ok = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && take_bitmap(slot->bitmap, &g);
    }
    if (!ok) break;
    g.x = round_px(pen + pos[i].x_offset) + slot->bitmap_left;
    g.top = slot->bitmap_top + round_px(pos[i].y_offset);
    if (g.w > 0 && g.h > 0) glyphs->push_back(std::move(g));
    pen += pos[i].x_advance;
  }
  hb_buffer_destroy(buf);
  *advance = pen;
  return ok;
}

/* The strike bitmap a placed glyph was measured for; false when it cannot
 * be loaded or is not the size measured. */
bool load_picture(GlyphPicture* g) {
  if (g->loaded) return true;
  const int w = g->w, h = g->h;
  if (FT_Load_Glyph(s_face, g->index, FT_LOAD_COLOR) != 0 || s_face->glyph->format != FT_GLYPH_FORMAT_BITMAP)
    return false;
  return take_bitmap(s_face->glyph->bitmap, g) && g->w == w && g->h == h;
}

}  // namespace

extern "C" size_t brenmark_emoji_bitmaps_loaded_for_tests(void) { return s_bitmaps_loaded; }

extern "C" void brenmark_emoji_set_font_path_for_tests(const char* path) {
  if (!s_font_tried && path) font_path() = path;
}

extern "C" int brenmark_emoji_render_freetype(const char* seq, size_t len, int px, BrenmarkEmojiImage* out) {
  if (!seq || len == 0 || px <= 0 || !out) return 0;
  *out = BrenmarkEmojiImage{};
  if (len > 0x7FFFFFFF || !open_font()) return 0;
  std::vector<GlyphPicture> glyphs;
  FT_Pos advance = 0;
  if (!shape_run(seq, len, &glyphs, &advance)) return 0;

  // The line box: the font's ascent and descent, the advances, and any ink
  // that reaches past them.
  int left = 0;
  int right = ceil_px(advance);
  int top = ceil_px(s_face->size->metrics.ascender);
  int bottom = floor_px(s_face->size->metrics.descender);
  for (const GlyphPicture& g : glyphs) {
    left = std::min(left, g.x);
    right = std::max(right, g.x + g.w);
    top = std::max(top, g.top);
    bottom = std::min(bottom, g.top - g.h);
  }
  const int sw = right - left;
  const int sh = top - bottom;
  if (sw <= 0 || sh <= 0 || sw > kMaxSourceWidth || sh > kMaxSourceWidth) return 0;
  const int H = px;
  const int W = static_cast<int>(static_cast<double>(sw) * px / sh + 0.5);
  if (W < 1 || W > kMaxSide || H > kMaxSide) return 0;

  std::vector<unsigned char> line(static_cast<size_t>(sw) * sh * 4, 0);
  for (GlyphPicture& g : glyphs) {
    if (!load_picture(&g)) return 0;
    composite(g, g.x - left, top - g.top, sw, &line);
    g.bgra = {};
  }
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(W) * H * 4));
  if (!pixels) return 0;
  reduce(line, sw, sh, pixels, W, H);
  brenmark_emoji_bgra_to_rgba(pixels, static_cast<size_t>(W) * H);
  out->width = W;
  out->height = H;
  out->pixels = pixels;
  return 1;
}
