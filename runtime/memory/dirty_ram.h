/* Code-page tracking of guest RAM: which 4 KiB pages may hold code that
 * differs from the compiled code, the regions that are always interpreted,
 * the game text's reference image with its intact checks, and write
 * generations of pages that hold loaded overlays. All offsets are RAM
 * offsets (0-0x1FFFFF); 512 pages, 16-word page bitmaps. */
#ifndef PSX_MEMORY_DIRTY_RAM_H
#define PSX_MEMORY_DIRTY_RAM_H

#include <stdint.h>

#include "psx_runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DIRTY_RAM_PAGE_SHIFT 12
#define DIRTY_RAM_PAGE_COUNT 512
#define DIRTY_RAM_BITMAP_WORDS 16

/* Grows whenever RAM pages may have received new code; cached dispatch
 * decisions are dropped when it changes. Starts at 1. */
extern uint32_t g_dirty_ram_code_gen;

/* Refusal and mismatch statistics. */
extern uint64_t g_text_native_blocked;
extern uint32_t g_text_diverged_pages;
extern uint64_t g_text_exact_mismatches;

typedef struct DirtyRamTextMismatch {
  uint32_t range_lo;
  uint32_t range_len;
  uint32_t offset;    /* first mismatching RAM offset */
  uint32_t live;      /* RAM byte there */
  uint32_t reference; /* reference byte there */
} DirtyRamTextMismatch;

/* One code range of a compiled function: guest address (compared on its low
 * 29 bits) and length in bytes. */
typedef struct DirtyRamRange {
  uint32_t offset;
  uint32_t length;
} DirtyRamRange;

int dirty_ram_is_dirty(uint32_t offset);
void dirty_ram_mark_executable_range(uint32_t offset, uint32_t length);
void dirty_ram_clear_image_baseline(void);

void dirty_ram_register_text_image(uint32_t offset, void* image, uint32_t size);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t offset);
int dirty_ram_text_native_ok_ranges_from(const DirtyRamRange* pairs, uint32_t count);
int dirty_ram_text_native_ok_ranges(const DirtyRamRange* pairs, uint32_t count);
void dirty_ram_text_bless(uint32_t offset, const void* source, uint32_t length);

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_modified_bitmap_word(int index);
uint32_t dirty_ram_text_diverged_bitmap_word(int index);

/* Savestates and digests: the 16 dirty-bitmap words. */
const uint32_t* dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(int index);
int dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, int count);

/* Overlay watch: write generations of pages that hold overlay code. */
void overlay_watch_set_range(uint32_t offset, uint32_t length);
void overlay_watch_clear_range(uint32_t offset, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

void dirty_ram_text_guard_resync_after_restore(void);
void dirty_ram_reset_for_boot(void);

/* Memory reset: everything but the reference image and the region bounds. */
void dirty_ram_reset_for_memory_init(void);

/* --- State the memory bus reads on every RAM store (see psx_write_*). --- */
extern uint32_t dirty_ram_bitmap[DIRTY_RAM_BITMAP_WORDS];
extern uint32_t text_modified_bitmap[DIRTY_RAM_BITMAP_WORDS];
extern uint32_t overlay_watch_bitmap[DIRTY_RAM_BITMAP_WORDS];
extern uint32_t overlay_page_gen[DIRTY_RAM_PAGE_COUNT];
extern uint8_t* text_ref_image; /* null when none is registered */
extern uint32_t text_ref_lo, text_ref_hi;

/* A store to a page whose executed-page bit is set: clears the page's bits
 * in the executed-pc and dispatch-pc bitmaps, then the page bit. */
void dirty_ram_forget_executed_page(uint32_t page);
/* A store to a watched overlay page: bumps its generation and tells the
 * overlay loader. */
void dirty_ram_note_overlay_page_write(uint32_t offset, uint32_t width);

#ifdef __cplusplus
}
#endif

#endif
