// Dispatch into compiled overlay code: the exact and interior-entry paths,
// their gates, the native call with its cycle flush and active-call stack,
// writes into running code, the native-call ring and fingerprints.
#include <cstdlib>
#include <cstring>

#include "platform/hash.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/overlay/overlay_loader_internal.h"

namespace psx_overlay {

// Decides for each dispatched address whether compiled code runs or the interpreter takes over,
// where a result of 0 means interpret. overlay_loader_dispatch sends an address with a candidate
// chain to exact_path and, in the trampolined mode, other addresses to range_path; both reach
// compiled code through native_run. If nothing usable is found in a watched area, it tries once to
// load the region, looks again, and then remembers the miss. native_run records running calls on
// the stack in g_dispatch, which the write check reads to blacklist overwritten code and
// abandon_native_calls unwinds. overlay_loader_call_native wraps the dispatch with the call-unit
// depth and the register fingerprints.
DispatchState g_dispatch;
NativeRingEntry* g_nring = nullptr;
uint32_t g_nring_pos = 0;
uint64_t g_nring_seq = 0;
HotSlot g_hot[256];
CpsProbe g_probe;
FingerprintRecord* g_fp = nullptr;
uint64_t g_fp_seq = 0;

namespace {

// Hands back the slot so that native_run can mark the call as returned later. The ring is
// allocated on first use; if that fails, the slot is all ones, the call goes unrecorded, and the
// next call tries again.
void ring_push(uint32_t addr, uint32_t crc, uint32_t* slot) {
  if (g_nring == nullptr) {
    g_nring = static_cast<NativeRingEntry*>(std::calloc(kRingSize, sizeof(NativeRingEntry)));
    if (g_nring == nullptr) {
      *slot = 0xFFFFFFFFu;
      return;
    }
  }
  *slot = g_nring_pos & (kRingSize - 1);
  // The sequence number is raised before it is stored, so the first call gets 1 and 0 stays free
  // to mark an unused slot.
  g_nring[*slot] = {addr, crc, static_cast<uint32_t>(s_frame_count), ++g_nring_seq, 0};
  ++g_nring_pos;
}

// A table with one place per hash and no chaining: an entry that lands on another's slot evicts it
// and restarts at 1. Addresses 0x10 and 0x410 both map to slot 196 (4 * 177 and 260 * 177, each
// modulo 256), so if they alternate, neither count rises above 1.
void hot_note(uint32_t addr) {
  HotSlot& h = g_hot[((addr / 4) * 177u) & 0xFFu];
  if (h.addr == addr) {
    ++h.count;
  } else {
    h.addr = addr;
    h.count = 1;
  }
}

// Expects an address already masked to physical form, as the list stores it. Each match raises
// block_hits, so a mere query through overlay_native_blocked counts too.
bool blocked(uint32_t phys) {
  for (int32_t i = 0; i < g_dispatch.block_count; ++i) {
    if (g_dispatch.block[i] == phys) {
      ++g_dispatch.block_hits;
      return true;
    }
  }
  return false;
}

// Counts the dispatch as interpreted and gives the 0 that callers return directly.
int interpret() {
  ++g_loader.n.interp_dispatches;
  return 0;
}

// Stores the three generation counters with the address. A change in any of them makes the note
// stale, so the table never has to be cleared when code or loaded libraries change.
void miss_note(uint32_t phys) {
  g_loader.miss[(phys >> 2) & (kMissCacheSlots - 1)] = {phys, g_dirty_ram_code_gen, g_loader.watch_gen,
                                                         g_loader.load_gen};
}

bool miss_cached(uint32_t phys) {
  const Loader::MissSlot& m = g_loader.miss[(phys >> 2) & (kMissCacheSlots - 1)];
  // The address is compared as well because many addresses share a slot, and a later miss
  // overwrites an earlier one.
  return m.addr == phys && m.dirty_gen == g_dirty_ram_code_gen && m.watch_gen == g_loader.watch_gen &&
         m.load_gen == g_loader.load_gen;
}

bool probe_armed(uint32_t phys) { return g_probe.armed && g_probe.addr == phys; }

// The interior-entry path (translation in the trampolined mode only).
// 1 ran, 0 interpret, -1 no usable candidate.
int range_path(CPUState* ctx, uint32_t addr, uint32_t phys, int32_t r) {
  Loader& L = g_loader;
  if (probe_armed(phys)) {
    ++g_probe.count;
    g_probe.candidate = r;
    g_probe.found = r >= 0 ? L.cand[static_cast<size_t>(r)].entry : 0;
    g_probe.ranges = r >= 0 ? static_cast<int32_t>(L.cand[static_cast<size_t>(r)].count) : -1;
    g_probe.in_range = 0;
    // Counts the candidates that cover the address, whichever one the lookup chose. The break
    // makes a candidate count once even if several of its ranges match.
    for (const Candidate& c : L.cand) {
      if (c.state == kBlacklisted) continue;
      for (uint32_t k = 0; k < c.count; ++k) {
        // The first test keeps the subtraction from wrapping, and subtracting avoids the overflow
        // that start + length could have near the top of the address space.
        if (phys >= c.start[k] && phys - c.start[k] < c.length[k]) {
          ++g_probe.in_range;
          break;
        }
      }
    }
    // Provisional: 0 means that no candidate was found, -1 that one was found and no later step
    // has set an outcome yet.
    g_probe.outcome = r < 0 ? 0 : -1;
  }
  if (r < 0) return -1;
  Candidate& c = L.cand[static_cast<size_t>(r)];
  uint32_t sum = ranges_gen_sum(c.start, c.length, c.count);
  if (c.state == kValid && sum == c.gen_sum) {
    ++L.n.gen_fastpath;
    if (probe_armed(phys)) g_probe.matched = 1;
  } else {
    ++L.n.rehash;
    uint32_t crc = ranges_crc(c.start, c.length, c.count);
    c.gen_sum = sum;
    if (crc != c.crc || !ranges_delay_slots_hashed(c.start, c.length, c.count)) {
      if (probe_armed(phys)) {
        g_probe.matched = 0;
        g_probe.outcome = 1;
      }
      return -1;
    }
    // Counted only on the change to valid, so validating the same candidate again does not raise
    // the total.
    if (c.state != kValid) ++L.n.valid;
    c.state = kValid;
  }
  if (c.interpret_only) {
    if (probe_armed(phys)) g_probe.outcome = 3;
    return interpret();
  }
  // While this very candidate is being replayed for a shadow comparison it has to run, so this
  // comes before the diff-mode and block-list gates that would send it to the interpreter.
  if (g_shadow.in_shadow && g_shadow.replay_cand == r) return native_run(ctx, r, addr, true);
  // Interior entries that qualify for a comparison are interpreted here; only exact_path hands its
  // candidates to shadow_compare.
  if (g_shadow.diff_mode && shadow_qualifies(c, r, addr, true)) {
    ++L.n.shadow_gated;
    if (probe_armed(phys)) g_probe.outcome = 5;
    return interpret();
  }
  // A block on either the function's entry or the interior address is enough. The tests stop at
  // the first match, so one dispatch adds at most one block hit.
  if (!g_dispatch.native_exec || blocked(c.entry) || blocked(phys)) {
    if (probe_armed(phys)) g_probe.outcome = 4;
    ++L.n.would_run;
    return interpret();
  }
  if (probe_armed(phys)) g_probe.outcome = 2;
  return native_run(ctx, r, addr, true);
}

// The exact path: the first candidate of the chain that validates.
// 1 ran, 0 interpret, -1 no usable candidate.
int exact_path(CPUState* ctx, uint32_t addr, int32_t chain) {
  Loader& L = g_loader;
  for (int32_t i = chain; i >= 0; i = L.cand[static_cast<size_t>(i)].next) {
    Candidate& c = L.cand[static_cast<size_t>(i)];
    // A candidate that fails is passed over for the next in the chain. The first one that
    // validates settles the matter, even if the gates below then choose the interpreter.
    if (c.state == kBlacklisted || !cand_validate(c, true)) continue;
    if (c.interpret_only) return interpret();
    if (g_shadow.diff_mode && shadow_qualifies(c, i, addr, false)) return shadow_compare(ctx, i, addr);
    if (!g_dispatch.native_exec || blocked(c.entry)) {
      ++L.n.would_run;
      return interpret();
    }
    return native_run(ctx, i, addr, false);
  }
  // Distinct from 0: it tells the dispatcher that it may still try to load a region.
  return -1;
}

}  // namespace

void call_library_function(CPUState* ctx, const Candidate& c) {
  uint32_t phase = g_exec_phase;
  // Cycles pending in the library that is being left are flushed first, since the next statement
  // replaces its flush function.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  // The bound keeps an owner beyond the table from being read; such a candidate runs without a
  // flush function.
  g_overlay_flush_pending_cycles =
      c.owner < static_cast<uint32_t>(kOwnerCap) ? g_loader.owner_flush[c.owner] : nullptr;
  g_exec_phase = 2;
  c.fn(ctx);
  // Flushes what the called function left pending. The pointer stays set to this library's
  // function afterwards, and native_run puts the outer one back.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  g_exec_phase = phase;
}

int native_run(CPUState* ctx, int32_t index, uint32_t dispatched, bool interior) {
  Loader& L = g_loader;
  const Candidate& c = L.cand[static_cast<size_t>(index)];
  uint32_t slot;
  ring_push(interior ? dispatched : c.entry, c.crc, &slot);
  ++L.n.native_calls;
  // Both outer values are kept in locals for the normal return and also copied to the stack entry,
  // so abandon_native_calls can restore them if this call never returns.
  const uint32_t outer_inprogress = g_dispatch.inprogress;
  const OverlayFlushCyclesFn outer_flush = g_overlay_flush_pending_cycles;
  g_dispatch.inprogress = c.entry;
  if (g_hot_native) hot_note(c.entry);
  // At full depth the call still runs but gets no stack entry; pushed remembers this so that the
  // return does not remove an outer call's entry.
  bool pushed = g_dispatch.active_depth < kActiveCap;
  // Holds the candidate's index, not its address, because a pointer into the list would dangle if
  // the vector moved its storage.
  if (pushed) {
    g_dispatch.active[g_dispatch.active_depth++] = {index, psx_exception_nest_depth(),
                                                    outer_inprogress, outer_flush};
  }
  ++L.n.native_dispatches;

  // The compiled function receives nothing but ctx, so the interior address has to reach it
  // through pc.
  if (interior) ctx->pc = dispatched;
  call_library_function(ctx, c);
  g_overlay_flush_pending_cycles = outer_flush;

  if (g_dispatch.post_pump && !g_shadow.in_shadow) {
    int64_t now = static_cast<int64_t>(psx_get_cycle_count());
    // Skips the poll if the last one was less than budget cycles ago. With budget 500 and stamp
    // 1000, cycle 1400 is suppressed, while cycle 1500 polls and becomes the new stamp. A budget
    // of 0 or a stamp of -1 always polls.
    if (g_irq.budget != 0 && g_irq.stamp != -1 && now - g_irq.stamp < static_cast<int64_t>(g_irq.budget)) {
      ++g_irq.suppressed;
      ++g_irq.suppress_total;
    } else {
      g_irq.stamp = now;
      if (ctx->pc != 0) {
        psx_check_interrupts_at(ctx, ctx->pc);
      } else {
        psx_check_interrupts(ctx);
      }
    }
  }
  // The depth is tested again because abandon_native_calls may have emptied the stack in the
  // meantime.
  if (pushed && g_dispatch.active_depth > 0) --g_dispatch.active_depth;
  if (slot != 0xFFFFFFFFu) g_nring[slot].returned = 1;
  g_dispatch.inprogress = outer_inprogress;
  // The call turned out not to accept this entry, so its native dispatch is taken back and counted
  // as interpreted instead; native_calls keeps it. The flag is cleared so that the next run does
  // not see it.
  if (g_native_bad_entry) {
    g_native_bad_entry = 0;
    --L.n.native_dispatches;
    return interpret();
  }
  return 1;
}

// Drops the calls made at exception nesting level nest or deeper, innermost first, so the values
// left are those from before the outermost dropped call. With levels 0, 1, 1 on the stack and nest
// 1, two entries go and one remains.
void abandon_native_calls(int32_t nest) {
  while (g_dispatch.active_depth > 0 && g_dispatch.active[g_dispatch.active_depth - 1].nest >= nest) {
    const ActiveCall& a = g_dispatch.active[--g_dispatch.active_depth];
    g_dispatch.inprogress = a.outer_inprogress;
    g_overlay_flush_pending_cycles = a.outer_flush;
  }
  // The unit depth may exceed the array, and levels past kActiveCap have no recorded nesting. They
  // are dropped unconditionally, which also keeps the index within unit_nest.
  while (g_call_unit_depth > 0 &&
         (g_call_unit_depth > kActiveCap || g_dispatch.unit_nest[g_call_unit_depth - 1] >= nest)) {
    --g_call_unit_depth;
  }
  // At the outermost level nothing may stay in progress, whatever nesting the entries recorded.
  if (nest <= 0) {
    g_dispatch.active_depth = 0;
    g_dispatch.inprogress = 0;
    g_call_unit_depth = 0;
  }
}

}  // namespace psx_overlay

using namespace psx_overlay;

extern "C" int overlay_loader_dispatch(CPUState* ctx, uint32_t addr) {
  if (!g_overlay_loader_active) return 0;
  Loader& L = g_loader;
  const uint32_t phys = addr & 0x1FFFFFFFu;
  const bool watched = in_watched_area(phys);
  if (watched && miss_cached(phys)) return interpret();
  bool tried = false;
  // A second pass is made only after a successful load, because new candidates can change the
  // result of the lookup. tried limits the load to one attempt per dispatch.
  for (int pass = 0; pass < 2; ++pass) {
    int32_t chain = lookup_chain(phys);
    int r = -1;
    if (chain >= 0) {
      r = exact_path(ctx, addr, chain);
    } else {
      int32_t by_range = -2;  // not looked up yet
      if (watched) {
        int lazy = lazy_find_entry(phys);
        if (g_psx_cps_mode) by_range = overlay_find_by_range(phys);
        // In the trampolined mode a load is wanted if no candidate covers the address, or if the
        // covering one may only be interpreted while a lazy entry exists for exactly this address.
        bool want = !g_psx_cps_mode || by_range < 0 ||
                    (lazy >= 0 && L.cand[static_cast<size_t>(by_range)].interpret_only);
        if (pass == 0 && want) {
          tried = true;
          if (try_load_region(phys)) continue;
        }
      }
      if (g_psx_cps_mode) {
        if (by_range == -2) by_range = overlay_find_by_range(phys);
        r = range_path(ctx, addr, phys, by_range);
      }
    }
    if (r >= 0) return r;
    // Reached when candidates were found but none was usable, so a load may still bring in one
    // that matches.
    if (pass == 0 && watched && !tried) {
      tried = true;
      if (try_load_region(phys)) continue;
    }
    break;
  }
  // Noted only for watched addresses, since the shortcut at the top consults the cache for no
  // others.
  if (watched) miss_note(phys);
  return interpret();
}

extern "C" int overlay_loader_call_native(CPUState* ctx, uint32_t target) {
  if (!g_overlay_loader_active || !g_dispatch.native_exec) return 0;
  uint32_t phys = target & 0x1FFFFFFFu;
  // Turns the call down early when neither a registered candidate nor a lazy entry starts at the
  // target. An address that only lies inside a function is therefore refused here.
  if (lookup_chain(phys) < 0 && lazy_find_entry(phys) < 0) return 0;
  OverlayRegsSnap snap;
  bool fp = overlay_fp_enabled() != 0;
  if (fp) overlay_regs_snap(ctx, &snap);
  bool defer = overlay_unit_defer_enabled() != 0;
  if (defer) {
    // The depth rises even when the array is full, so that the decrement after the dispatch stays
    // balanced; only the nesting level goes unrecorded.
    if (g_call_unit_depth < kActiveCap) g_dispatch.unit_nest[g_call_unit_depth] = psx_exception_nest_depth();
    ++g_call_unit_depth;
  }
  int r = overlay_loader_dispatch(ctx, target);
  if (defer && g_call_unit_depth > 0) --g_call_unit_depth;
  // Logged only if the dispatch reported a run, with the registers from before it and the ones it
  // left.
  if (fp && r) overlay_fp_log(target, &snap, ctx, 1);
  return r;
}

// Blacklists the running candidates that a write overlaps. Only the state changes: code already
// running goes on, and later exact dispatches pass the candidate over. Returns the stack depth, so
// 0 means that no recorded native call is active.
extern "C" int overlay_loader_active_write_check(uint32_t ram_offset, uint32_t size) {
  Loader& L = g_loader;
  const uint32_t lo = ram_offset & 0x1FFFFFFFu;
  for (int32_t d = 0; d < g_dispatch.active_depth; ++d) {
    Candidate& c = L.cand[static_cast<size_t>(g_dispatch.active[d].cand)];
    // A candidate that is on the stack several times through recursion is counted and logged once.
    if (c.state == kBlacklisted) continue;
    for (uint32_t r = 0; r < c.count; ++r) {
      // Both intervals exclude their end. For a range at 0x1000 of length 0x100, a 4-byte write at
      // 0x10FC overlaps and one at 0x1100 does not.
      if (lo < c.start[r] + c.length[r] && c.start[r] < lo + size) {
        ++L.n.self_mod;
        c.state = kBlacklisted;
        if (L.n.valid > 0) --L.n.valid;
        L.n.self_mod_pc = g_debug_last_store_pc;
        L.n.self_mod_addr = ram_offset;
        L.n.self_mod_size = size;
        loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, ram_offset);
        break;
      }
    }
  }
  return g_dispatch.active_depth;
}

extern "C" int overlay_loader_set_native_exec(int on) { return g_dispatch.native_exec = on != 0; }
extern "C" int overlay_loader_get_native_exec(void) { return g_dispatch.native_exec; }

// Returns the number of blocked addresses, or -1 when the list is full. Duplicates are looked for
// first, so adding a known address succeeds even on a full list.
extern "C" int overlay_loader_native_block_add(uint32_t addr) {
  uint32_t phys = addr & 0x1FFFFFFFu;
  for (int32_t i = 0; i < g_dispatch.block_count; ++i) {
    if (g_dispatch.block[i] == phys) return g_dispatch.block_count;
  }
  if (g_dispatch.block_count >= kBlockCap) return -1;
  g_dispatch.block[g_dispatch.block_count++] = phys;
  return g_dispatch.block_count;
}

extern "C" void overlay_loader_native_block_clear(void) {
  g_dispatch.block_count = 0;
  g_dispatch.block_hits = 0;
}

// Returns the full count even if n is smaller, so a caller can pass a null buffer to learn the
// size needed.
extern "C" int overlay_loader_native_block_list(uint32_t* buffer, int n) {
  for (int i = 0; buffer && i < n && i < g_dispatch.block_count; ++i) buffer[i] = g_dispatch.block[i];
  return g_dispatch.block_count;
}

extern "C" uint64_t overlay_loader_native_block_hits(void) { return g_dispatch.block_hits; }

extern "C" int overlay_native_blocked(uint32_t addr) { return blocked(addr & 0x1FFFFFFFu) ? 1 : 0; }

// Clears the earlier results before arming. Only range_path updates the probe, so its count stays
// 0 for an address that exact_path handles.
extern "C" void overlay_loader_cps_probe_set(uint32_t addr) {
  g_probe = CpsProbe{};
  g_probe.armed = true;
  g_probe.addr = addr & 0x1FFFFFFFu;
}

extern "C" void overlay_loader_cps_probe_get(uint32_t* addr, uint64_t* count, uint32_t* found,
                                             int32_t* candidate, int32_t* ranges, int32_t* matched,
                                             int32_t* outcome, int32_t* in_range) {
  if (addr) *addr = g_probe.addr;
  if (count) *count = g_probe.count;
  if (found) *found = g_probe.found;
  if (candidate) *candidate = g_probe.candidate;
  if (ranges) *ranges = g_probe.ranges;
  if (matched) *matched = g_probe.matched;
  // 0 no candidate, 1 failed the hash check, 2 handed to native code, 3 interpret-only, 4 native
  // execution off or blocked, 5 held back for shadow comparison, -1 none of these.
  if (outcome) *outcome = g_probe.outcome;
  if (in_range) *in_range = g_probe.in_range;
}

extern "C" uint32_t overlay_loader_native_inprogress(void) { return g_dispatch.inprogress; }
extern "C" uint32_t overlay_loader_get_inprogress(void) { return g_dispatch.inprogress; }

extern "C" int overlay_loader_set_load_freeze(int on) { return g_dispatch.load_freeze = on != 0; }
extern "C" int overlay_loader_load_frozen(void) { return g_dispatch.load_freeze; }

extern "C" int overlay_unit_defer_enabled(void) {
  static int s_on = -1;
  if (s_on < 0) {
    const char* v = std::getenv("PSX_OVERLAY_UNIT_DEFER");
    // On by default: only a value starting with 0, n or N turns it off, so "off" leaves it on. The
    // environment is read once, and later changes have no effect.
    s_on = !(v && (v[0] == '0' || v[0] == 'n' || v[0] == 'N'));
  }
  return s_on;
}

extern "C" int overlay_fp_enabled(void) {
  static int s_on = -1;
  return psx_switch(&s_on, PSX_SW_FLAG, "PSX_OVERLAY_FP_LOG");
}

extern "C" void overlay_regs_snap(const CPUState* cpu, OverlayRegsSnap* out) {
  std::memcpy(out->gpr, cpu->gpr, sizeof out->gpr);
  out->hi = cpu->hi;
  out->lo = cpu->lo;
}

namespace {

uint32_t regs_crc(const uint32_t* gpr, uint32_t hi, uint32_t lo) {
  // Starts at register 1 because register 0 is always zero on MIPS. The 31 other registers, hi and
  // lo are chained into one CRC, and the complement comes only at the end.
  uint32_t crc = crc32_update(0xFFFFFFFFu, gpr + 1, 31 * 4);
  crc = crc32_update(crc, &hi, 4);
  crc = crc32_update(crc, &lo, 4);
  return ~crc;
}

}  // namespace

extern "C" uint32_t overlay_regs_crc(const CPUState* cpu) { return regs_crc(cpu->gpr, cpu->hi, cpu->lo); }

extern "C" uint32_t overlay_fp_log(uint32_t addr, const OverlayRegsSnap* before, const CPUState* cpu,
                                   int native) {
  uint32_t out_crc = overlay_regs_crc(cpu);
  if (g_fp == nullptr) {
    g_fp = static_cast<FingerprintRecord*>(std::calloc(kFpRing, sizeof(FingerprintRecord)));
    // The caller still gets the CRC when the ring cannot be allocated; only the record is lost.
    if (g_fp == nullptr) return out_crc;
  }
  FingerprintRecord& r = g_fp[g_fp_seq & (kFpRing - 1)];
  // Numbers start at 0 here and equal the count of earlier records, which lets
  // overlay_loader_write_fp_file derive the held span from g_fp_seq alone.
  r.seq = g_fp_seq++;
  r.cycle = psx_get_cycle_count();
  r.addr = addr & 0x1FFFFFFFu;
  r.in_crc = regs_crc(before->gpr, before->hi, before->lo);
  r.out_crc = out_crc;
  r.native = native ? 1 : 0;
  std::memcpy(r.in_regs, before->gpr, 32 * 4);
  r.in_regs[32] = before->hi;
  r.in_regs[33] = before->lo;
  std::memcpy(r.out_regs, cpu->gpr, 32 * 4);
  r.out_regs[32] = cpu->hi;
  r.out_regs[33] = cpu->lo;
  return out_crc;
}
