/* Finds emoji runs in UTF-8 text: one element (an emoji with its variation
 * selector, skin tone or tag run, a keycap, a regional-indicator pair) or a
 * chain of elements joined by ZERO WIDTH JOINER. Pure logic on bytes, no
 * state: any thread may call it. */
#ifndef PSX_LAUNCHER_SUPPORT_EMOJI_SCAN_H
#define PSX_LAUNCHER_SUPPORT_EMOJI_SCAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with the first emoji run at or after `start` in *out_start, *out_len;
 * 0 when there is none, a pointer is null or start is not below len. */
int brenmark_emoji_scan(const char* text, size_t len, size_t start, size_t* out_start, size_t* out_len);

/* Byte length of the one emoji element at the start of s, 0 when none. */
size_t scan_element(const unsigned char* s, size_t len);

/* Lenient UTF-8: the code point at the start of s and its length; a stray,
 * truncated or 0xF8-0xFF byte gives U+FFFD of length 1, no bytes give 0/0. */
size_t utf8_decode(const unsigned char* s, size_t len, uint32_t* out);

/* 1 when cp is shown as text unless U+FE0F follows it. */
int is_emoji_text_default(uint32_t cp);

#ifdef __cplusplus
}
#endif

#endif
