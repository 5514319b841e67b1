/* Colour emoji: one emoji sequence rendered into a small RGBA image, from
 * the country-flag sheet among the launcher's assets or from a colour font.
 * Launcher UI thread only. */
#ifndef PSX_LAUNCHER_SUPPORT_EMOJI_H
#define PSX_LAUNCHER_SUPPORT_EMOJI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* width x height RGBA pixels, straight alpha, rows top-down; the caller
 * releases them with brenmark_emoji_free. */
typedef struct BrenmarkEmojiImage {
  int width;
  int height;
  unsigned char* pixels;
} BrenmarkEmojiImage;

/* 1 rendered at px rows, 0 failed (the record then stays zeroed). */
int brenmark_emoji_render(const char* seq, size_t len, int px, BrenmarkEmojiImage* out);
void brenmark_emoji_free(BrenmarkEmojiImage* image);
/* The colour back-end in use, "none" without one. */
const char* brenmark_emoji_backend_name(void);
/* Loads the country-flag sheet (a PNG of 26 x 26 cells); 1 loaded. */
int brenmark_emoji_flags_load(const char* path);
int brenmark_emoji_flags_available(void);

#ifdef __cplusplus
}
#endif

#endif
