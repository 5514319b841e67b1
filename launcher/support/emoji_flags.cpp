/* The country-flag sheet: a PNG grid of 26 x 26 cells, one per pair of
 * letters, read once at start-up and box-reduced per flag on demand. */
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/support/emoji.h"
#include "launcher/support/emoji_box.h"

namespace {

constexpr int kLetters = 26;
// Largest width or height in pixels of a rendered flag.
constexpr int kMaxSide = 1024;

// Owned here and released through stb; four bytes per pixel. The sizes below mean something only
// while this is not null.
unsigned char* g_sheet = nullptr;
int g_sheet_w = 0;
int g_cell_w = 0;
int g_cell_h = 0;
// One byte per cell, filled at load, so that asking for a flag does not scan its pixels.
unsigned char g_present[kLetters * kLetters];

/* 0..25 for a letter of either case, -1 otherwise. */
int letter_index(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}

// The first letter picks the row, the second the column. With 20 x 15 cells the sheet is 520 wide,
// and row 1, column 2, y 3, x 4 is sheet pixel (44, 18), at byte (18 * 520 + 44) * 4 = 37616.
const unsigned char* cell_pixel(int row, int col, int y, int x) {
  const size_t sy = static_cast<size_t>(row) * g_cell_h + y;
  const size_t sx = static_cast<size_t>(col) * g_cell_w + x;
  return g_sheet + (sy * g_sheet_w + sx) * 4;
}

// One pixel with non-zero alpha is enough; a fully transparent cell counts as no flag, whatever
// its colours.
bool cell_has_ink(int row, int col) {
  for (int y = 0; y < g_cell_h; ++y)
    for (int x = 0; x < g_cell_w; ++x)
      if (cell_pixel(row, col, y, x)[3] != 0) return true;
  return false;
}

bool is_png(std::FILE* f) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[8];
  const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, kSignature, 8) == 0;
  // The decoder reads from the current position, so the signature bytes have to be given back.
  std::rewind(f);
  return ok;
}

// The cast truncates, so callers add 0.5 first to round to nearest.
unsigned char clamp_byte(float v) {
  const int i = static_cast<int>(v);
  return static_cast<unsigned char>(i < 0 ? 0 : i > 255 ? 255 : i);
}

}  // namespace

extern "C" int brenmark_emoji_flags_load(const char* path) {
  if (!path || !path[0]) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  int w = 0;
  int h = 0;
  int channels = 0;
  // The sheet is a PNG; stb would take any format it knows.
  unsigned char* pixels = is_png(f) ? stbi_load_from_file(f, &w, &h, &channels, 4) : nullptr;
  std::fclose(f);
  if (!pixels) return 0;
  // Both sides must divide evenly into 26 cells: 520 x 390 gives cells of 20 x 15, while a width
  // of 530 is refused. The earlier sheet has not been touched yet.
  if (w < kLetters || h < kLetters || w % kLetters != 0 || h % kLetters != 0) {
    stbi_image_free(pixels);
    return 0;
  }
  // Null on the first load, which the release accepts.
  stbi_image_free(g_sheet);
  g_sheet = pixels;
  g_sheet_w = w;
  g_cell_w = w / kLetters;
  g_cell_h = h / kLetters;
  std::memset(g_present, 0, sizeof g_present);
  for (int row = 0; row < kLetters; ++row)
    for (int col = 0; col < kLetters; ++col) g_present[row * kLetters + col] = cell_has_ink(row, col) ? 1 : 0;
  return 1;
}

extern "C" int brenmark_emoji_flags_available(void) { return g_sheet ? 1 : 0; }

extern "C" int brenmark_emoji_flags_has(char first, char second) {
  const int row = letter_index(first);
  const int col = letter_index(second);
  if (!g_sheet || row < 0 || col < 0) return 0;
  return g_present[row * kLetters + col];
}

extern "C" int brenmark_emoji_flags_code(const char* seq, size_t len, char* first, char* second) {
  // A regional indicator takes four bytes in UTF-8, so a pair is exactly eight.
  if (!seq || len != 8) return 0;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(seq);
  for (int k = 0; k < 8; k += 4) {
    if (s[k] != 0xF0 || s[k + 1] != 0x9F || s[k + 2] != 0x87 || s[k + 3] < 0xA6 || s[k + 3] > 0xBF) return 0;
  }
  // The last byte runs from 0xA6 for A to 0xBF for Z: 0xA9 gives 3, hence 'D'.
  if (first) *first = static_cast<char>('A' + (s[3] - 0xA6));
  if (second) *second = static_cast<char>('A' + (s[7] - 0xA6));
  return 1;
}

extern "C" int brenmark_emoji_flags_render(char first, char second, int px, BrenmarkEmojiImage* out) {
  const int row = letter_index(first);
  const int col = letter_index(second);
  if (!out) return 0;
  *out = BrenmarkEmojiImage{};
  if (!g_sheet || row < 0 || col < 0 || px <= 0 || !g_present[row * kLetters + col]) return 0;
  const int H = px;
  // Rounded to nearest: a 20 x 15 cell at 16 rows is 21.33 wide, so W is 21.
  const int W = static_cast<int>(static_cast<float>(H) * static_cast<float>(g_cell_w) / static_cast<float>(g_cell_h) +
                                 0.5f);
  if (W <= 0 || W > kMaxSide || H > kMaxSide) return 0;
  // From malloc because brenmark_emoji_free releases the pixels with std::free.
  unsigned char* pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(W) * H * 4));
  if (!pixels) return 0;
  // Source pixels per output pixel. Below 1 the flag is enlarged: 15 rows drawn as 16 give 0.9375,
  // and the span's minimum of one pixel then repeats a source row.
  const float t = static_cast<float>(g_cell_h) / static_cast<float>(H);
  const float r = static_cast<float>(g_cell_w) / static_cast<float>(W);
  for (int n = 0; n < H; ++n) {
    int y0 = 0;
    int y1 = 0;
    emoji_box_span(n, t, g_cell_h, &y0, &y1);
    for (int i = 0; i < W; ++i) {
      unsigned char* o = pixels + (static_cast<size_t>(n) * W + i) * 4;
      int x0 = 0;
      int x1 = 0;
      emoji_box_span(i, r, g_cell_w, &x0, &x1);
      float wsum = 0.0f;
      float sr = 0.0f;
      float sg = 0.0f;
      float sb = 0.0f;
      int count = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const unsigned char* p = cell_pixel(row, col, y, x);
          // Colours are weighted by alpha so that the hidden colour of transparent pixels does not
          // tint the edges. One opaque red pixel and one transparent pixel average to full red at
          // alpha 128, not to a darker red.
          const float w = static_cast<float>(p[3]) / 255.0f;
          wsum += w;
          sr += w * p[0];
          sg += w * p[1];
          sb += w * p[2];
          ++count;
        }
      }
      // Without any alpha there is no weight to divide by; the pixel becomes transparent black.
      if (count == 0 || !(wsum > 0.0f)) {
        std::memset(o, 0, 4);
        continue;
      }
      o[0] = clamp_byte(sr / wsum + 0.5f);
      o[1] = clamp_byte(sg / wsum + 0.5f);
      o[2] = clamp_byte(sb / wsum + 0.5f);
      // Alpha is averaged over all the pixels of the box, whereas the colours above are divided by
      // the alpha sum, which keeps them straight rather than premultiplied.
      o[3] = clamp_byte(wsum / static_cast<float>(count) * 255.0f + 0.5f);
    }
  }
  out->width = W;
  out->height = H;
  out->pixels = pixels;
  return 1;
}
