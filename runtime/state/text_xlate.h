/* Run-time translation of guest text.
 *
 * Translators' TOML tables (every .toml file directly in <game root>/translations)
 * pair exact guest bytes with a replacement. The dispatch hook points string
 * arguments (a0-a3) at translated copies built below the stack, records
 * strings for translators in capture mode and, every 512th call, rewrites
 * fixed RAM labels, messages and separators once their bytes appear; the GPU
 * hook replaces uploaded VRAM images. Every table lives under one mutex; all
 * callers run on the emulation thread.
 *
 * Switches: PSX_LANG (language override, read at every init and language
 * change), PSX_XLATE_CAPTURE (read at init: '1...' on, '0...' off),
 * PSX_XLATE_ALLOW_NUL and PSX_XLATE_LE (on when starting with '1', read once).
 */
#ifndef PSX_STATE_TEXT_XLATE_H
#define PSX_STATE_TEXT_XLATE_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Nonzero while capture or replacement is on: the dispatch hook has work.
 * Tested inline, since the hook runs on every dispatch. */
extern uint8_t g_text_xlate_hooks;
void text_xlate_on_dispatch_active(CPUState* ctx, uint32_t target);

/* Called on every dispatch, before target runs; may rewrite a0-a3. */
static inline void text_xlate_on_dispatch(CPUState* ctx, uint32_t target) {
  if (__atomic_load_n(&g_text_xlate_hooks, __ATOMIC_RELAXED) != 0) text_xlate_on_dispatch_active(ctx, target);
}
/* Called after every completed CPU-to-VRAM transfer of the rectangle;
 * returns the number of patches written. */
int text_xlate_vram_upload(int x, int y, int w, int h);

/* Start-up: the game's root folder and language (PSX_LANG wins; an empty
 * language keeps the current one); loads root/translations. Returns 0. The
 * TOML library's type error of a malformed file propagates (the tables are
 * then empty and replacement off). */
int text_xlate_init(const char* root, const char* language);
/* The language chosen for the run (PSX_LANG wins; NULL counts as empty,
 * which switches replacement off). The tables are reloaded only when it
 * differs from the current language; a load error is reported on stderr. */
void text_xlate_set_language(const char* language);

/* Debug report for a mode ("stats" when NULL, "glyph", "vpatch", "reload",
 * "todo", anything else: every captured string) into buf; returns the
 * characters the formatting produced (may exceed what fitted), 0 when buf
 * is NULL or size is not positive. buf always ends with a NUL. */
int text_xlate_debug_json(const char* mode, char* buf, int size);

/* Test-only: every table, counter, capture record and setting back to its
 * start value (language "en", no folder, capture off). */
void text_xlate_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
