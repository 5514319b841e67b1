/* Runtime text translation of guest strings and VRAM. */
#ifndef PSX_STATE_TEXT_XLATE_H
#define PSX_STATE_TEXT_XLATE_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called on every dispatch; may rewrite a0-a3. */
void text_xlate_on_dispatch(CPUState* ctx, uint32_t target);
/* Called after every completed CPU-to-VRAM transfer. */
int text_xlate_vram_upload(int x, int y, int w, int h);
/* Start-up: the translation language (PSX_LANG still overrides); the tables
 * are reloaded only when it changes. */
void text_xlate_set_language(const char* language);

/* Start-up: the game's project root and language; loads the translation
 * tables of root/translations. The result is informational. */
int text_xlate_init(const char* root, const char* language);

/* Debug report for a mode ("stats" when NULL, "glyph", "vpatch", "reload",
 * "todo", anything else: every captured string) into buf; returns the
 * characters the formatting produced (may exceed what fitted), 0 when buf
 * is NULL or size is not positive. */
int text_xlate_debug_json(const char* mode, char* buf, int size);

#ifdef __cplusplus
}
#endif

#endif
