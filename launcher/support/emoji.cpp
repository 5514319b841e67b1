/* Which way a sequence is rendered: the flag sheet for a flag it holds,
 * else the colour font, which a one-time probe must have found working. */
#include "launcher/support/emoji.h"

#include <cstdlib>

namespace {

bool g_probed = false;
bool g_backend = false;

/* U+1F600 at 16 px, once per process; its verdict holds for the run. */
bool probe() {
  if (!g_probed) {
    g_probed = true;
    BrenmarkEmojiImage scratch{};
    g_backend = brenmark_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &scratch) != 0;
    brenmark_emoji_free(&scratch);
  }
  return g_backend;
}

}  // namespace

extern "C" int brenmark_emoji_render(const char* seq, size_t len, int px, BrenmarkEmojiImage* out) {
  if (!seq || len == 0 || px <= 0 || !out) return 0;
  *out = BrenmarkEmojiImage{};
  char first = 0;
  char second = 0;
  if (brenmark_emoji_flags_code(seq, len, &first, &second) && brenmark_emoji_flags_has(first, second)) {
    return brenmark_emoji_flags_render(first, second, px, out);
  }
  if (!probe()) return 0;
  return brenmark_emoji_render_freetype(seq, len, px, out);
}

extern "C" void brenmark_emoji_free(BrenmarkEmojiImage* image) {
  if (!image) return;
  std::free(image->pixels);
  *image = BrenmarkEmojiImage{};
}

extern "C" const char* brenmark_emoji_backend_name(void) { return probe() ? "freetype" : "none"; }

extern "C" int brenmark_emoji_backend_available(void) { return probe() ? 1 : 0; }

extern "C" const char* brenmark_emoji_freetype_name(void) { return brenmark_emoji_backend_name(); }

extern "C" void brenmark_emoji_bgra_to_rgba(unsigned char* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = pixels + i * 4;
    const unsigned a = p[3];
    if (a >= 1 && a <= 254) {
      for (int c = 0; c < 3; ++c) {
        const unsigned v = p[c] * 255u / a;
        p[c] = static_cast<unsigned char>(v > 255 ? 255 : v);
      }
    }
    const unsigned char b = p[0];
    p[0] = p[2];
    p[2] = b;
  }
}
