#include "runtime/core/game_glue.h"

#include "runtime/core/vsync_query.h"
#include "runtime/memory/dirty_ram.h"

extern "C" {
int g_psx_cps_mode = 0;
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFF;
constexpr uint32_t kRamBytes = DIRTY_RAM_PAGE_COUNT << DIRTY_RAM_PAGE_SHIFT;

// Exact search on the low 29 bits, halving without branches (see the
// dispatcher's table search).
const PsxGameDispatchEntry* lookup(uint32_t addr) {
  uint32_t n = k_psx_game_dispatch_count;
  if (n == 0) return nullptr;
  const uint32_t key = addr & kPhysMask;
  const PsxGameDispatchEntry* base = k_psx_game_dispatch;
  while (n > 1) {
    const uint32_t half = n / 2;
    base = (base[half].address & kPhysMask) <= key ? base + half : base;
    n -= half;
  }
  return (base->address & kPhysMask) == key ? base : nullptr;
}

// The RAM pages (4 KiB) that hold some entry, and whether any entry lies
// outside RAM: the table is linked in and never changes, so this is built
// once and answers most lookups without a search.
struct EntryPages {
  bool built = false;
  bool beyond_ram = false;
  uint32_t bits[DIRTY_RAM_BITMAP_WORDS] = {};
};
EntryPages s_entry_pages;

const EntryPages& entry_pages() {
  EntryPages& p = s_entry_pages;
  if (__builtin_expect(!p.built, 0)) {
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
      const uint32_t phys = k_psx_game_dispatch[i].address & kPhysMask;
      if (phys >= kRamBytes) {
        p.beyond_ram = true;
      } else {
        p.bits[phys >> 17] |= 1u << ((phys >> DIRTY_RAM_PAGE_SHIFT) & 31);
      }
    }
    p.built = true;
  }
  return p;
}

inline bool may_have_entry(uint32_t addr) {
  const EntryPages& p = entry_pages();
  const uint32_t phys = addr & kPhysMask;
  if (phys >= kRamBytes) return p.beyond_ram;
  return (p.bits[phys >> 17] >> ((phys >> DIRTY_RAM_PAGE_SHIFT) & 31)) & 1u;
}

inline const PsxGameDispatchEntry* find(uint32_t addr) { return may_have_entry(addr) ? lookup(addr) : nullptr; }

bool ranges_intact(const PsxGameDispatchEntry* e) {
  if (!e || e->range_count == 0) return false;
  if (e->range_index > k_psx_game_code_range_count ||
      e->range_count > k_psx_game_code_range_count - e->range_index) {
    return false;
  }
  // One range at a time: every range must pass, the first refusal decides.
  for (uint32_t i = 0; i < e->range_count; ++i) {
    const PsxGameCodeRange& r = k_psx_game_code_ranges[e->range_index + i];
    const DirtyRamRange pair = {r.start, r.length};
    if (!dirty_ram_text_native_ok_ranges_from(&pair, 1)) return false;
  }
  return true;
}

}  // namespace

extern "C" int psx_game_address_in_text(uint32_t addr) { return psx_game_text_window_contains(addr); }

extern "C" int psx_game_is_function_entry(uint32_t addr) { return find(addr) != nullptr; }

extern "C" int psx_game_page_has_entry(uint32_t page) {
  if (page >= DIRTY_RAM_PAGE_COUNT) return 1;
  return (entry_pages().bits[page >> 5] >> (page & 31)) & 1u;
}

extern "C" int psx_game_text_native_ok(uint32_t addr) { return ranges_intact(find(addr)); }

extern "C" int psx_game_text_native_ok_full(uint32_t addr) { return ranges_intact(find(addr)); }

extern "C" int psx_dispatch_game_compiled(CPUState* ctx, uint32_t addr) {
  const PsxGameDispatchEntry* e = find(addr);
  if (!ranges_intact(e)) return 0;
  psx_check_interrupts_dispatch_entry(ctx, addr);
  ctx->pc = e->resume_pc;
  if (psx_vsync_query_hle_try(ctx, addr)) return 1;
  e->fn(ctx);
  return 1;
}
