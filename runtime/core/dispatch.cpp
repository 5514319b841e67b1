#include "runtime/core/dispatch.h"

#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/game_glue.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"

extern "C" {
int g_psx_dispatch_depth = 0;
uint64_t g_psx_dispatch_interp_levels = 0;
int g_psx_dispatch_next_by_interp = 0;
int g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_dispatch_static_hits = 0;
uint64_t g_psx_compiled_insns = 0;
uint32_t g_debug_current_func_addr = 0;
PsxBiosHleHook g_psx_bios_hle_hook = nullptr;
uint32_t g_psx_last_fn_entry = 0;
// No recorder fills these in this build.
uint32_t g_psx_recent_fn[64] = {};
uint32_t g_psx_recent_fn_i = 0;
uint32_t g_psx_recursion_func = 0;
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFF;

// lui $t0 / addiu $t0,$t0 / jr $t0 / nop: the kernel's A0/B0/C0 call vectors.
constexpr uint32_t kLuiT0 = 0x3C08;
constexpr uint32_t kAddiuT0T0 = 0x2508;
constexpr uint32_t kJrT0 = 0x01000008;

inline bool same29(uint32_t a, uint32_t b) { return ((a ^ b) & kPhysMask) == 0; }

inline bool in_window(uint32_t v, uint32_t lo, uint32_t size) { return v - lo < size; }

inline bool in_scratchpad_page(uint32_t sp) { return in_window(sp & kPhysMask, 0x1F800000u, 0x400u); }

inline uint32_t key_of(const PsxBiosDispatchLayout* l, uint32_t addr) {
  const uint32_t phys = addr & kPhysMask;
  const uint32_t v = phys < 0x800000u ? (addr & 0x1FFFFFu) : phys;
  if (in_window(v, l->kcopy_rom_lo, l->kcopy_size)) return v - l->kcopy_rom_lo + l->kcopy_ram_lo;
  if (in_window(v, l->shell_ram_lo, l->shell_size)) return v - l->shell_ram_lo + l->shell_rom_lo;
  return v;
}

// Exact search over the sorted keys. Branch-free halving (the comparison
// becomes a conditional move); an empty table finds nothing.
inline const PsxBiosDispatchEntry* search_entry(const PsxBiosDispatchEntry* base, uint32_t n, uint32_t key) {
  if (n == 0) return nullptr;
  while (n > 1) {
    const uint32_t half = n / 2;
    base = base[half].key <= key ? base + half : base;
    n -= half;
  }
  return base->key == key ? base : nullptr;
}

// Slot index over a backend's table, built once per table: the keys fall in
// a few dense runs (kernel RAM, ROM); each run gets one slot per 16 bytes of
// key space holding the first table index at or above the slot. A lookup is
// then a run check, one slot load and a scan of the few keys in that slot,
// with exactly the results of the search above.
class KeyIndex {
 public:
  const PsxBiosDispatchEntry* find(const PsxBiosDispatchLayout* l, uint32_t key) {
    if (l->table != table_ || l->count != count_) rebuild(l->table, l->count);
    if (!usable_) return search_entry(l->table, l->count, key);
    const Run* r = runs_.data();
    const Run* end = r + runs_.size();
    while (r != end && key - r->base >= r->span) ++r;
    if (r == end) return nullptr;
    uint32_t i = slots_[r->first_slot + ((key - r->base) >> kSlotShift)];
    for (; i < count_ && table_[i].key <= key; ++i) {
      if (table_[i].key == key) return &table_[i];
    }
    return nullptr;
  }

 private:
  static constexpr uint32_t kSlotShift = 4;
  static constexpr uint32_t kRunGap = 0x1000;        // a wider gap starts a new run
  static constexpr uint32_t kMaxRuns = 8;            // more runs: plain search
  static constexpr uint32_t kMaxSlots = 1u << 16;    // 256 KiB of index at most

  struct Run {
    uint32_t base;        // key of the run's first entry, slot-aligned
    uint32_t span;        // bytes of key space covered
    uint32_t first_slot;  // its first slot in slots_
  };

  void rebuild(const PsxBiosDispatchEntry* table, uint32_t count) {
    table_ = table;
    count_ = count;
    usable_ = false;
    runs_.clear();
    slots_.clear();
    if (count == 0) return;
    uint32_t start = 0;
    for (uint32_t i = 1; i <= count; ++i) {
      if (i < count && table[i].key - table[i - 1].key <= kRunGap) continue;
      if (runs_.size() == kMaxRuns) return;
      const uint32_t base = table[start].key & ~((1u << kSlotShift) - 1);
      const uint64_t span = static_cast<uint64_t>(table[i - 1].key) - base + 1;
      const uint64_t nslots = (span + (1u << kSlotShift) - 1) >> kSlotShift;
      if (slots_.size() + nslots > kMaxSlots) return;
      const uint32_t first = static_cast<uint32_t>(slots_.size());
      runs_.push_back({base, static_cast<uint32_t>(span), first});
      uint32_t e = start;
      for (uint64_t s = 0; s < nslots; ++s) {
        const uint64_t slot_key = base + (s << kSlotShift);
        while (e < i && table[e].key < slot_key) ++e;
        slots_.push_back(e);
      }
      start = i;
    }
    usable_ = true;
  }

  const PsxBiosDispatchEntry* table_ = nullptr;
  uint32_t count_ = 0;
  bool usable_ = false;
  std::vector<Run> runs_;
  std::vector<uint32_t> slots_;
};

KeyIndex s_key_index;

inline const PsxBiosDispatchEntry* find_entry(const PsxBiosDispatchLayout* l, uint32_t key) {
  return s_key_index.find(l, key);
}

// Follows a vector stub in place when the four words are exactly the stub.
inline bool follow_vector_stub(CPUState* ctx, uint32_t addr, uint32_t phys) {
  const uint32_t w0 = ctx->read_word(phys);
  const uint32_t w1 = ctx->read_word(phys + 4);
  const uint32_t w2 = ctx->read_word(phys + 8);
  const uint32_t w3 = ctx->read_word(phys + 12);
  if ((w0 >> 16) != kLuiT0 || (w1 >> 16) != kAddiuT0T0 || w2 != kJrT0 || w3 != 0) return false;
  psx_icache_fetch(ctx, addr);
  psx_cyc_step(ctx, 0x100);
  psx_cyc_step(ctx, 0x100);
  psx_cyc_step(ctx, 0x101);
  psx_cyc_step(ctx, 0x1);
  const uint32_t target = (w0 << 16) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFF)));
  ctx->gpr[8] = target;
  ctx->pc = target;
  return true;
}

}  // namespace

extern "C" const PsxBiosDispatchEntry* psx_dispatch_lookup(const PsxBiosDispatchLayout* layout, uint32_t key) {
  return find_entry(layout, key);
}

extern "C" uint32_t psx_dispatch_key(const PsxBiosDispatchLayout* layout, uint32_t addr) {
  return key_of(layout, addr);
}

extern "C" void psx_dispatch_impl(const PsxBiosDispatchLayout* l, CPUState* ctx, uint32_t addr,
                                  uint32_t ret) {
  const bool outer = g_psx_dispatch_depth == 0;
  ++g_psx_dispatch_depth;
  if (g_psx_dispatch_depth < 64) {
    const uint64_t level = uint64_t(1) << g_psx_dispatch_depth;
    g_psx_dispatch_interp_levels =
        g_psx_dispatch_next_by_interp ? g_psx_dispatch_interp_levels | level : g_psx_dispatch_interp_levels & ~level;
  }
  g_psx_dispatch_next_by_interp = 0;
  const uint32_t entry_sp = ctx->gpr[29];

  for (;;) {
    fntrace_record(ctx, addr);
    ctx->pc = 0;
    const uint32_t phys = addr & kPhysMask;
    bool handled = false;

    PsxBiosHleHook hook = g_psx_bios_hle_hook;
    if (hook && hook(ctx, phys)) {
      ctx->pc = ctx->gpr[31];
      handled = true;
    } else if (phys == 0xA0 || phys == 0xB0 || phys == 0xC0) {
      handled = follow_vector_stub(ctx, addr, phys);
    }

    // The text test runs for shell-window addresses even when already handled:
    // it keeps its own counters and page marks.
    const bool shell = in_window(phys, l->shell_ram_lo, l->shell_size);
    const int started = fntrace_is_game_started();
    const bool in_text = psx_game_text_window_contains(addr) != 0;
    const bool text_ok = shell && in_text && dirty_ram_text_native_ok(phys);
    if (!handled) {
      if ((started && shell) || text_ok) {
        handled = dirty_ram_dispatch(ctx, addr, ret) != 0;
      } else if (in_text && dirty_ram_is_dirty(phys)) {
        handled = dirty_ram_dispatch(ctx, addr, ret) != 0;
      }
    }

    if (!handled) {
      const uint32_t key = key_of(l, addr);
      const PsxBiosDispatchEntry* e = find_entry(l, key);
      if (e && (!in_window(key, l->kernel_ram_lo, l->kernel_ram_size) ||
                psx_kernel_bless_dispatchable(key))) {
        g_debug_current_func_addr = key;
        debug_server_trace_dispatch(key);
        e->fn(ctx);
        ++g_dispatch_static_hits;
      } else if (!dirty_ram_dispatch(ctx, addr, ret)) {
        psx_unknown_dispatch(ctx, addr, key);
      }
    }

    psx_rfe_escape_check(ctx);

    if (g_psx_call_bail) {
      if (ret != 0 && same29(ctx->pc, ret) && ctx->gpr[29] == entry_sp) {
        g_psx_call_bail = 0;
        ++g_psx_bail_resolved;
        break;
      }
      if (!outer) {
        --g_psx_dispatch_depth;
        return;
      }
      g_psx_call_bail = 0;
      ++g_psx_bail_flattened;
      addr = ctx->pc;
      continue;
    }

    addr = ctx->pc;
    if (addr == 0) {
      if (ret == 0) {
        --g_psx_dispatch_depth;
        if (outer) psx_check_interrupts(ctx);
        return;
      }
      if (ctx->gpr[29] == entry_sp && same29(ctx->gpr[31], ret)) break;
      // The guest left the call's frame without returning to it.
      ++g_psx_bail_first;
      g_psx_call_bail = 1;
      ctx->pc = ctx->gpr[31];
      if (!outer) {
        --g_psx_dispatch_depth;
        return;
      }
      g_psx_call_bail = 0;
      ++g_psx_bail_flattened;
      addr = ctx->gpr[31];
      continue;
    }
    if (addr != ret) continue;
    // Back at ret: returned, unless a deeper or shallower frame got here
    // (recursion). A stack moved between RAM and the scratchpad cannot be
    // compared, so ra decides then.
    if (ctx->gpr[29] == entry_sp) break;
    if (same29(ctx->gpr[31], ret) && in_scratchpad_page(entry_sp) != in_scratchpad_page(ctx->gpr[29])) break;
  }

  ctx->pc = 0;
  --g_psx_dispatch_depth;
  if (outer) {
    psx_check_interrupts_at(ctx, ret);
    if (same29(ctx->pc, ret)) ctx->pc = 0;
  }
}

extern "C" void psx_dispatch(CPUState* ctx, uint32_t addr) {
  const PsxBiosBackend* b = psx_bios_active;
  if (b && b->dispatch) b->dispatch(ctx, addr);
}

extern "C" void psx_dispatch_call(CPUState* ctx, uint32_t addr, uint32_t ret) {
  const PsxBiosBackend* b = psx_bios_active;
  if (b && b->dispatch_call) b->dispatch_call(ctx, addr, ret);
}

extern "C" int psx_dispatch_nested_natively(void) {
  if (g_psx_dispatch_depth >= 64) return 1;
  // Levels 2 and up: each one an interpreted call's, or native code is below.
  const uint64_t above_outer = ((uint64_t(1) << (g_psx_dispatch_depth + 1)) - 1) & ~uint64_t(3);
  return (g_psx_dispatch_interp_levels & above_outer) != above_outer;
}
