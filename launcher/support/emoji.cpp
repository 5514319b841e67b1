#include "launcher/support/emoji.h"

#include <cstdlib>

/* No colour back-end and no flag sheet yet: every render fails, so emoji
 * stay text. */

extern "C" int brenmark_emoji_render(const char*, size_t, int, BrenmarkEmojiImage* out) {
  if (out) *out = BrenmarkEmojiImage{};
  return 0;
}

extern "C" void brenmark_emoji_free(BrenmarkEmojiImage* image) {
  if (!image) return;
  std::free(image->pixels);
  *image = BrenmarkEmojiImage{};
}

extern "C" const char* brenmark_emoji_backend_name(void) { return "none"; }

extern "C" int brenmark_emoji_flags_load(const char*) { return 0; }

extern "C" int brenmark_emoji_flags_available(void) { return 0; }
