/* Colour emoji: one emoji sequence (a run the scanner found) rendered into a
 * small RGBA image, from the country-flag sheet among the launcher's assets
 * or from the colour font through FreeType and HarfBuzz. Every operation
 * reports failure by 0 (or "none") and prints nothing. Launcher UI thread
 * only. */
#ifndef PSX_LAUNCHER_SUPPORT_EMOJI_H
#define PSX_LAUNCHER_SUPPORT_EMOJI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* width x height RGBA pixels, straight alpha, rows top-down without
 * padding, from malloc; the caller releases them with brenmark_emoji_free.
 * Every render zeroes the record first, so a failure leaves it empty. */
typedef struct BrenmarkEmojiImage {
  int width;
  int height;
  unsigned char* pixels;
} BrenmarkEmojiImage;

/* The sequence at px rows: a flag the sheet holds comes from the sheet,
 * anything else from the colour font (once the one-time probe found it
 * working). 1 rendered, 0 failed. */
int brenmark_emoji_render(const char* seq, size_t len, int px, BrenmarkEmojiImage* out);
/* Frees the pixels and zeroes the record; null is fine. */
void brenmark_emoji_free(BrenmarkEmojiImage* image);
/* "freetype" when colour rendering works, else "none" (runs the probe). */
const char* brenmark_emoji_backend_name(void);
int brenmark_emoji_backend_available(void);

/* The colour-font path itself, without the probe: the run shaped into its
 * glyphs (a joined family, a flag pair, a keycap or a skin tone is one),
 * drawn at their advances and box-reduced to px rows. Fails on a glyph the
 * font lacks, or an image side outside 1..1024 (measured before any glyph
 * bitmap is loaded). */
int brenmark_emoji_render_freetype(const char* seq, size_t len, int px, BrenmarkEmojiImage* out);
/* Same answer as brenmark_emoji_backend_name. */
const char* brenmark_emoji_freetype_name(void);

/* Premultiplied B, G, R, A pixels to straight R, G, B, A in place. */
void brenmark_emoji_bgra_to_rgba(unsigned char* pixels, size_t count);

/* Loads the country-flag sheet: a PNG of 26 x 26 cells, cell XY in row X,
 * column Y; 1 loaded. A refused file keeps the earlier sheet. */
int brenmark_emoji_flags_load(const char* path);
int brenmark_emoji_flags_available(void);
/* 1 when the loaded sheet has a non-empty cell for the letters (any case). */
int brenmark_emoji_flags_has(char first, char second);
/* 1 when seq is exactly two regional indicators; their letters out. */
int brenmark_emoji_flags_code(const char* seq, size_t len, char* first, char* second);
/* The cell box-reduced to px rows (width kept in proportion). */
int brenmark_emoji_flags_render(char first, char second, int px, BrenmarkEmojiImage* out);

/* Tests only: the colour font to open, before anything has opened it; the
 * number of glyph bitmaps the colour-font path has loaded so far. */
void brenmark_emoji_set_font_path_for_tests(const char* path);
size_t brenmark_emoji_bitmaps_loaded_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
