/*
 * Decides whether a guest RAM address may run as compiled code or has to be interpreted. Dirty
 * pages go to the interpreter, except inside the registered game text, where a dirty or written
 * page is compared with a reference copy and stays native while the bytes agree. Pages watched for
 * overlays carry a write count instead, and the sum over a range tells whether it has changed.
 * Boot, memory set-up and a restore each reset a different part of this shared state.
 */
#include "runtime/memory/dirty_ram.h"

#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"

// Moves when the dirty bitmap is marked, loaded or reset, so a result derived from it can be
// recognised as stale.
uint32_t g_dirty_ram_code_gen = 1;
uint64_t g_text_native_blocked = 0;
uint32_t g_text_diverged_pages = 0;
uint64_t g_text_exact_mismatches = 0;

// Page p is bit p & 31 of word p >> 5: address 0x25000 is page 37, so bit 5 of word 1.
alignas(64) uint32_t dirty_ram_bitmap[DIRTY_RAM_BITMAP_WORDS];
alignas(64) uint32_t text_modified_bitmap[DIRTY_RAM_BITMAP_WORDS];
alignas(64) uint32_t overlay_watch_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t overlay_page_gen[DIRTY_RAM_PAGE_COUNT];
// Borrowed, not copied: the registered buffer has to stay alive and writable, since
// dirty_ram_text_bless writes into it.
uint8_t* text_ref_image = nullptr;
uint32_t text_ref_lo = 0, text_ref_hi = 0;

static uint32_t text_diverged_bitmap[DIRTY_RAM_BITMAP_WORDS];
static DirtyRamTextMismatch s_last_mismatch;

static int s_force_interp = -1;
static int s_shellwin_interp = -1;

namespace {

constexpr uint32_t kRamEnd = 0x200000;

inline bool bit_test(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1u; }
inline void bit_set(uint32_t* bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
inline void bit_clear(uint32_t* bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// Pages touched by [offset, offset + length): false when there are none.
// The end is clamped to the last RAM byte (or page 511 when it wraps).
bool page_range(uint32_t offset, uint32_t length, uint32_t* first, uint32_t* last) {
  if (offset >= kRamEnd || length == 0) return false;
  uint32_t end = offset + length - 1;
  if (end < offset || end > kRamEnd - 1) end = kRamEnd - 1;
  *first = offset >> DIRTY_RAM_PAGE_SHIFT;
  *last = end >> DIRTY_RAM_PAGE_SHIFT;
  return true;
}

void clear_text_tracking() {
  std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
  std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
  g_text_diverged_pages = 0;
}

}  // namespace

extern "C" {

// Takes a physical offset: with segment bits, as in 0x80010000, it lies past the end of RAM and
// gets 0. The bitmap decides only below 0x10000 and from g_text_image_lo up to the overlay floor.
// The gap before the text and everything from the floor up count as dirty whatever their bits say,
// and the two switches can add more.
int dirty_ram_is_dirty(uint32_t a) {
  if (a > kRamEnd - 1) return 0;
  if (psx_switch(&s_force_interp, PSX_SW_FLAG, "PSX_FORCE_INTERP") && a >= 0x10000) return 1;
  if (psx_switch(&s_shellwin_interp, PSX_SW_FLAG, "PSX_SHELLWIN_INTERP") && a >= 0x30000 &&
      a <= 0x5AFFF)
    return 1;
  if (a >= g_overlay_region_floor) return 1;
  if (a >= 0x10000 && a < g_text_image_lo) return 1;
  return bit_test(dirty_ram_bitmap, a >> DIRTY_RAM_PAGE_SHIFT);
}

void dirty_ram_mark_executable_range(uint32_t offset, uint32_t length) {
  uint32_t first, last;
  if (!page_range(offset, length, &first, &last)) return;
  psx_kernel_bless_note_range(offset, length);
  for (uint32_t p = first; p <= last; ++p) bit_set(dirty_ram_bitmap, p);
  ++g_dirty_ram_code_gen;
}

// At game start: marks the BIOS made while loading the game text do not
// count against it.
void dirty_ram_clear_image_baseline(void) {
  uint32_t floor = g_overlay_region_floor;
  if (floor <= 0x10000) return;
  uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
  uint32_t hi = floor < kRamEnd ? floor : kRamEnd;
  uint32_t first = lo >> DIRTY_RAM_PAGE_SHIFT;
  uint32_t last = (hi - 1) >> DIRTY_RAM_PAGE_SHIFT;
  for (uint32_t p = first; p <= last; ++p) bit_clear(dirty_ram_bitmap, p);
}

void dirty_ram_register_text_image(uint32_t offset, void* image, uint32_t size) {
  if (offset > kRamEnd - 1 || !image || size == 0) return;
  uint32_t room = kRamEnd - offset;
  text_ref_image = static_cast<uint8_t*>(image);
  text_ref_lo = offset;
  // Capped by comparing size with the room left, since offset + size could wrap: offset 0x10000
  // with size 0x300000 ends at 0x200000.
  text_ref_hi = offset + (size < room ? size : room);
  clear_text_tracking();
  g_text_native_blocked = 0;
  g_text_exact_mismatches = 0;
  s_last_mismatch = DirtyRamTextMismatch{};
}

int dirty_ram_text_image_registered(void) { return text_ref_image != nullptr; }

int dirty_ram_text_native_ok(uint32_t a) {
  if (!text_ref_image || a < text_ref_lo || a >= text_ref_hi) return !dirty_ram_is_dirty(a);
  uint32_t page = a >> DIRTY_RAM_PAGE_SHIFT;
  if (bit_test(text_diverged_bitmap, page)) {
    ++g_text_native_blocked;
    return 0;
  }
  if (!bit_test(text_modified_bitmap, page) && !bit_test(dirty_ram_bitmap, page)) return 1;
  // Compares up to 256 bytes from a, fewer at the end of the text: 64 when a is 64 bytes before
  // text_ref_hi. A match leaves the page bits as they are, so the next call compares again; a
  // mismatch refuses the whole page until a bless or a clear of the tracking.
  uint32_t n = text_ref_hi - a;
  if (n > 256) n = 256;
  if (std::memcmp(memory_get_ram_ptr() + a, text_ref_image + (a - text_ref_lo), n) == 0) return 1;
  bit_set(text_diverged_bitmap, page);
  ++g_text_diverged_pages;
  ++g_text_native_blocked;
  return 0;
}

// Each range has to lie inside the text and, if one of its pages was written or marked, match in
// full. Unlike dirty_ram_text_native_ok this marks no page as diverged, so a later call succeeds
// once the bytes are back.
int dirty_ram_text_native_ok_ranges_from(const DirtyRamRange* pairs, uint32_t count) {
  if (count == 0 || !pairs || !text_ref_image) return 0;
  const uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t lo = pairs[i].offset & 0x1FFFFFFFu;
    uint32_t len = pairs[i].length;
    if (len == 0 || lo < text_ref_lo || lo >= text_ref_hi || len > text_ref_hi - lo) {
      ++g_text_native_blocked;
      return 0;
    }
    uint32_t first = lo >> DIRTY_RAM_PAGE_SHIFT, last = (lo + len - 1) >> DIRTY_RAM_PAGE_SHIFT;
    for (uint32_t p = first; p <= last; ++p) {
      if (!bit_test(text_modified_bitmap, p) && !bit_test(dirty_ram_bitmap, p)) continue;
      const uint8_t* live = ram + lo;
      const uint8_t* ref = text_ref_image + (lo - text_ref_lo);
      if (std::memcmp(live, ref, len) == 0) break;
      // memcmp found a difference, so this scan stops before len.
      uint32_t k = 0;
      while (live[k] == ref[k]) ++k;
      ++g_text_exact_mismatches;
      s_last_mismatch = DirtyRamTextMismatch{lo, len, lo + k, live[k], ref[k]};
      ++g_text_native_blocked;
      return 0;
    }
  }
  return 1;
}

int dirty_ram_text_native_ok_ranges(const DirtyRamRange* pairs, uint32_t count) {
  return dirty_ram_text_native_ok_ranges_from(pairs, count);
}

// Translation patched guest text: the patched bytes become the reference.
void dirty_ram_text_bless(uint32_t a, const void* source, uint32_t length) {
  if (length == 0 || !source || !text_ref_image) return;
  // The ends are 64-bit because a + length may pass 32 bits. With text from 0x10000 and a patch of
  // 0x20 bytes at 0xFFF0, the first 0x10 source bytes are skipped and the last 0x10 copied.
  uint64_t lo = a, hi = uint64_t(a) + length;
  uint64_t olo = lo > text_ref_lo ? lo : text_ref_lo;
  uint64_t ohi = hi < text_ref_hi ? hi : text_ref_hi;
  if (olo >= ohi) return;
  const uint8_t* src = static_cast<const uint8_t*>(source) + (olo - lo);
  uint8_t* ref = text_ref_image + (olo - text_ref_lo);
  size_t n = size_t(ohi - olo);
  // A patch equal to the reference changes nothing, and diverged pages stay diverged.
  if (std::memcmp(ref, src, n) == 0) return;
  std::memcpy(ref, src, n);
  for (uint32_t p = uint32_t(olo) >> DIRTY_RAM_PAGE_SHIFT;
       p <= uint32_t(ohi - 1) >> DIRTY_RAM_PAGE_SHIFT; ++p)
    bit_clear(text_diverged_bitmap, p);
}

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, DirtyRamTextMismatch* last) {
  if (count) *count = g_text_exact_mismatches;
  if (last) *last = s_last_mismatch;
}

uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }

uint32_t dirty_ram_text_modified_bitmap_word(int i) {
  return i >= 0 && i < DIRTY_RAM_BITMAP_WORDS ? text_modified_bitmap[i] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(int i) {
  return i >= 0 && i < DIRTY_RAM_BITMAP_WORDS ? text_diverged_bitmap[i] : 0;
}

const uint32_t* dirty_ram_get_bitmap(void) { return dirty_ram_bitmap; }
uint32_t dirty_ram_get_bitmap_word(int i) {
  return i >= 0 && i < DIRTY_RAM_BITMAP_WORDS ? dirty_ram_bitmap[i] : 0;
}
int dirty_ram_get_bitmap_word_count(void) { return DIRTY_RAM_BITMAP_WORDS; }

// Words past count keep their bits, and the generation moves even when nothing is copied.
void dirty_ram_set_bitmap_words(const uint32_t* words, int count) {
  if (words && count > 0) {
    int n = count < DIRTY_RAM_BITMAP_WORDS ? count : DIRTY_RAM_BITMAP_WORDS;
    std::memcpy(dirty_ram_bitmap, words, size_t(n) * sizeof(uint32_t));
  }
  ++g_dirty_ram_code_gen;
}

void overlay_watch_set_range(uint32_t offset, uint32_t length) {
  uint32_t first, last;
  if (!page_range(offset, length, &first, &last)) return;
  for (uint32_t p = first; p <= last; ++p) bit_set(overlay_watch_bitmap, p);
}

void overlay_watch_clear_range(uint32_t offset, uint32_t length) {
  uint32_t first, last;
  if (!page_range(offset, length, &first, &last)) return;
  for (uint32_t p = first; p <= last; ++p) bit_clear(overlay_watch_bitmap, p);
}

// Writes only add to the page counts, so a sum kept from earlier reveals a change: counts 3 and 5
// give 8, and one more write gives 9. An empty range gives 0. A boot reset zeroes the counts, so
// older sums mean nothing after it.
uint32_t overlay_watch_pagegen_sum(uint32_t offset, uint32_t length) {
  uint32_t first, last, sum = 0;
  if (!page_range(offset, length, &first, &last)) return 0;
  for (uint32_t p = first; p <= last; ++p) sum += overlay_page_gen[p];
  return sum;
}

// RAM was replaced wholesale: every overlay page counts as written, and
// text verdicts and kernel blessings must be earned again.
void overlay_watch_invalidate_after_ram_restore(void) {
  // Bumped before the loader is called, so that it already sees sums that differ from those before
  // the restore. The dirty bitmap is left alone here.
  for (uint32_t& g : overlay_page_gen) ++g;
  overlay_loader_note_code_write();
  clear_text_tracking();
  psx_kernel_bless_resync_after_restore();
  overlay_loader_resync_validation_after_restore();
}

void dirty_ram_text_guard_resync_after_restore(void) { clear_text_tracking(); }

// Keeps the reference image with its bounds, and also the blocked and mismatch counts;
// dirty_ram_reset_for_memory_init zeroes those counts on top.
void dirty_ram_reset_for_boot(void) {
  std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
  clear_text_tracking();
  std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
  std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
  std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
  std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  ++g_dirty_ram_code_gen;
}

void dirty_ram_reset_for_memory_init(void) {
  dirty_ram_reset_for_boot();
  g_text_native_blocked = 0;
  g_text_exact_mismatches = 0;
  s_last_mismatch = DirtyRamTextMismatch{};
}

void dirty_ram_forget_executed_page(uint32_t page) {
  // 4 KiB = 1,024 words = 32 bitmap words per page.
  std::memset(&g_dirty_ram_exec_pc_bitmap[page * 32], 0, 32 * sizeof(uint32_t));
  // Page 3 loses words 96 to 127 in both address bitmaps. page has to be below the page count.
  std::memset(&g_dirty_ram_dispatch_pc_bitmap[page * 32], 0, 32 * sizeof(uint32_t));
  bit_clear(g_dirty_ram_exec_page_bitmap, page);
}

void dirty_ram_note_overlay_page_write(uint32_t offset, uint32_t width) {
  // offset has to lie in RAM. Only the page of the first byte is counted; the loader's check gets
  // the width as well.
  ++overlay_page_gen[offset >> DIRTY_RAM_PAGE_SHIFT];
  overlay_loader_note_code_write();
  overlay_loader_active_write_check(offset, width);
}

}  // extern "C"
