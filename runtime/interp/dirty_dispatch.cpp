/*
 * Takes a guest address and finds something to run it: compiled game code first, then a loaded
 * overlay, then the interpreter; an address that is neither dirty nor in game text is declined
 * with 0. Each dispatch builds one Route, whose run() interprets straight runs and asks transfer()
 * or sequential() after each one whether to go on, while go_on() answers the same question from
 * inside a run. cpu->pc carries the result: on a return of 1 it holds the address to continue at,
 * or 0. Interrupt polls may move it, so code that polls checks it again afterwards. The counters
 * and mode words are plain globals without locking.
 */
#include "runtime/interp/dirty_dispatch.h"

#include <algorithm>

#include "platform/pages.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/game_glue.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/interp/interp.h"
#include "runtime/interp/interp_boundary.h"
#include "runtime/interp/interp_internal.h"
#include "runtime/interp/text_append.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"

extern "C" {

int32_t g_dirty_interp_active = 0;
uint32_t g_exec_phase = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;

uint32_t g_async_rfe_resume_pc = 0;
uint64_t g_async_rfe_set_count = 0;
// Counts polls that came back with pc 0 and were sent on to the polled address. The same repair in
// run() and guard() is not counted.
uint64_t g_async_rfe_fire_count = 0;
uint64_t g_sentinel_reach_dirty = 0;
uint64_t g_sentinel_reach_traps = 0;
uint32_t g_sentinel_reach_async = 0;

uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_pump_max_gap_insns = 0;
uint64_t g_dirty_pump_count = 0;
uint64_t g_dirty_ram_blocks_run = 0;
uint64_t g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_aborts = 0;
uint64_t g_dirty_ram_guard_yields = 0;
uint64_t g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_ram_unsupported_midblock = 0;
uint64_t g_pczero_count = 0;
// The pc at which the last interpreted run left. A dispatch arriving at exactly this address is a
// continuation, not a fresh entry, and run() clears the value once it has compared it.
uint32_t g_dirty_interp_chain_target = 0;
int32_t g_mixed_depth = 0;

uint32_t g_dirty_ram_last_unsupported_entry = 0;
uint32_t g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0;
uint32_t g_dirty_ram_last_unsupported_insns = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0;
uint32_t g_dirty_ram_last_unsupported_insn = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;

uint32_t g_pczero_latched = 0;
uint32_t g_pczero_addr = 0;
uint32_t g_pczero_ra = 0;
uint32_t g_pczero_in_exc = 0;
uint32_t g_pczero_async_rfe = 0;
uint32_t g_pczero_dirty_safe = 0;

uint32_t g_dirty_ram_dispatch_pc_bitmap[DIRTY_RAM_PC_BITMAP_WORDS];
DirtyRamPcEntry* g_dirty_ram_pc_table = nullptr;

// The frame value 0xFFFFFFFF means no frame counted yet; site_count then starts one without
// writing a history entry.
DirtySiteRecord g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
DirtySiteRecord g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
DirtySiteRecord g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};

DirtyRamInsnLog g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_seq = 0;
DirtyRamBlockLog g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq = 0;
DirtyRamFlowLog g_dirty_ram_flow_log;
uint64_t g_dirty_ram_flow_log_seq = 0;
uint32_t g_insn_log_frozen = 0;
uint32_t g_insn_freeze_addr = 0;
uint32_t g_insn_freeze_nth = 0;
uint32_t g_insn_freeze_count = 0;

}  // extern "C"

namespace psx_interp {

// The value of g_dirty_ram_insns_run at the last poll point. The difference between the two is the
// number of instructions since then, which exit_call() and guard() compare with kPumpGap.
uint64_t g_last_pump_insns = 0;

namespace {

void poll_published(CPUState* cpu, uint32_t safe_pc, uint32_t site, bool at_branch) {
  // A load still in flight completes before an interrupt is taken.
  if (g_ld.armed && psx_interrupt_delivery_needed(cpu)) ld_flush(cpu->gpr);
  // Both words describe the poll in progress, and interrupt handling may interpret guest code that
  // polls again. Saving and restoring them makes such nesting work like a stack.
  uint32_t saved_safe = g_dirty_safe_resume_pc;
  uint32_t saved_site = g_cosim_dirty_pump_site;
  g_dirty_safe_resume_pc = safe_pc;
  g_cosim_dirty_pump_site = site;
  if (at_branch) {
    psx_check_interrupts(cpu);
  } else {
    psx_check_interrupts_between_branches(cpu);
  }
  g_dirty_safe_resume_pc = saved_safe;
  g_cosim_dirty_pump_site = saved_site;
}

}  // namespace

void poll_with_site_in_full(CPUState* cpu, uint32_t safe_pc, uint32_t site) {
  poll_published(cpu, safe_pc, site, false);
}

bool poll_at_branch_in_full(CPUState* cpu, uint32_t target) {
  const bool latched = g_ld.armed != 0;
  // The two fast-path counters are summed, so one poll that left by either path shows as exactly
  // one more. A result of true tells transfer() to look at the bail flag and cpu->pc again.
  const uint64_t fast = g_irq_poll.fast_none + g_irq_poll.fast_sr;
  const uint64_t mark = psx_next_service_cycle;
  poll_published(cpu, target, 1, true);
  // A poll on its fast path that ran no maintenance and reached no service
  // mark (the idle-loop watch, which may skip time up to one, aside) ran
  // nothing the run must look at again.
  return latched || g_irq_poll.fast_none + g_irq_poll.fast_sr != fast + 1 || psx_next_service_cycle != mark ||
         (g_irq_poll.maintenance & PSX_IRQ_MAINTENANCE_MASK) == 0;
}

void site_count(DirtySiteRecord* s) {
  uint32_t frame = static_cast<uint32_t>(s_frame_count);
  if (frame == s->cur_frame) {
    ++s->cur_count;
    return;
  }
  // Only finished frames enter the ring and the maximum. With three calls in frame 10 and the next
  // in frame 12, the ring gets {10, 3} and counting restarts at 1 for frame 12; frame 11 leaves no
  // entry.
  if (s->cur_frame != 0xFFFFFFFFu) {
    s->ring[s->seq % 32] = {s->cur_frame, s->cur_count, psx_cycle_count};
    ++s->seq;
    if (s->cur_count > s->max_per_frame) s->max_per_frame = s->cur_count;
  }
  s->cur_frame = frame;
  s->cur_count = 1;
}

}  // namespace psx_interp

using namespace psx_interp;

namespace {

constexpr uint32_t kSentinel = 0x80000048u;
constexpr uint32_t kGuardInsns = 1000000;
constexpr uint32_t kPumpGap = 4096;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

uint32_t s_interp_entry_poll = 0;
bool s_recursion_tripped = false;

// PSX_RECURSION_LIMIT: unset or empty 256, else its decimal value, at least 32.
int32_t recursion_limit() {
  static PsxSwitchNum s_limit = PSX_SWITCH_NUM_INIT;
  return static_cast<int32_t>(
      std::clamp<int64_t>(psx_switch_decimal(&s_limit, "PSX_RECURSION_LIMIT", 256), 32, 0x7FFFFFFF));
}

bool entry_poll_enabled() {
  static int s_on = -1;
  return psx_switch(&s_on, PSX_SW_DEFAULT_ON, "PSX_DIRTY_ENTRY_POLL") != 0;
}

// Linear probing with pc 0 as the empty mark, so fresh pages must read as zero. Entries are never
// removed here, which is why the first empty slot proves that the address is new. Returns null
// when the allocation fails or every probed slot belongs to another address; callers must then do
// without statistics.
DirtyRamPcEntry* pc_table_entry(uint32_t addr, uint32_t phys) {
  if (!g_dirty_ram_pc_table) {
    g_dirty_ram_pc_table = static_cast<DirtyRamPcEntry*>(
        platform_pages_alloc(DIRTY_RAM_PC_TABLE_SIZE * sizeof(DirtyRamPcEntry)));
    if (!g_dirty_ram_pc_table) return nullptr;
  }
  // Masking with size - 1 needs a power-of-two table. Multiplication carries only upward, so the
  // segment bits at the top of addr do not reach the index, and mirrors such as 0x80012340 and
  // 0x00012340 share an entry.
  uint32_t idx = (addr * 227761u) & (DIRTY_RAM_PC_TABLE_SIZE - 1);
  for (uint32_t k = 0; k < DIRTY_RAM_PC_TABLE_PROBE; ++k) {
    DirtyRamPcEntry* e = &g_dirty_ram_pc_table[(idx + k) & (DIRTY_RAM_PC_TABLE_SIZE - 1)];
    if (e->pc == phys) return e;
    if (e->pc == 0) {
      e->pc = phys;
      return e;
    }
  }
  return nullptr;
}

// The routing body; the recursion guard wraps it.
class Route : public RunRouter {
 public:
  Route(CPUState* cpu, uint32_t addr, uint32_t ret)
      : RunRouter{go_on_at}, cpu_(cpu), addr_(addr), ret_(ret), phys_(addr & kPhysMask) {}

  int run();

 private:
  void end_run();
  int exit_call();
  void restore_modes() {
    g_dirty_interp_active = saved_active_;
    g_exec_phase = saved_phase_;
  }
  bool transfer(uint32_t* pc, bool* quiet);
  bool sequential(uint32_t next, uint32_t* pc);
  void guard(uint32_t pc, uint32_t next);
  // In game text a compiled function entry may follow any instruction: one
  // step at a time where the page holds one.
  uint32_t segment_limit() {
    // Both callers test the instruction guard before asking again, so insns_ is below kGuardInsns
    // here and the subtraction cannot wrap.
    return (!page_dirty_ || (in_text_ && page_has_entry(page_))) ? 1 : kGuardInsns - insns_;
  }
  static RouteAnswer go_on_at(RunRouter* self, uint32_t count, uint32_t* pc, uint32_t* limit) {
    return static_cast<Route*>(self)->go_on(count, pc, limit);
  }
  RouteAnswer go_on(uint32_t count, uint32_t* pc, uint32_t* limit);

  // How a transfer inside a straight run ended the run: the transfer's
  // decision, or the instruction guard at guard_pc_.
  enum class RunEnd { kNone, kTransfer, kGuard };
  // Set by go_on() and read by run() once run_straight has returned, because the callback can stop
  // the run but cannot end the dispatch itself.
  RunEnd run_end_ = RunEnd::kNone;
  uint32_t guard_pc_ = 0;

  CPUState* cpu_;
  uint32_t addr_;
  uint32_t ret_;
  uint32_t phys_;
  int32_t saved_active_ = 0;
  uint32_t saved_phase_ = 0;
  bool in_text_ = false;
  bool snap_taken_ = false;
  OverlayRegsSnap snap_;
  DirtyRamPcEntry* entry_ = nullptr;
  uint32_t insns_ = 0;
  uint32_t debug_mark_ = 4096;
  uint32_t page_ = 0;
  bool page_dirty_ = false;
  uint32_t clean_gen_ = 0;  // code generation when the routed address tested clean
};

int Route::run() {
  fntrace_maybe_mark_game_started(cpu_, addr_);
  if (addr_ == 0x8001A954u) site_count(&g_site_dd954);
  if (addr_ == 0x80046264u) site_count(&g_site_dd264);

  // The mode words are saved so that a nested dispatch gives them back unchanged. Every way out of
  // run() has to pass restore_modes(), directly or through exit_call().
  saved_active_ = g_dirty_interp_active;
  saved_phase_ = g_exec_phase;
  g_dirty_interp_active = 1;
  g_exec_phase = 1;

  if (addr_ == kSentinel) {
    ++g_sentinel_reach_dirty;
    bool in_exc = psx_get_in_exception() != 0;
    if (!in_exc) ++g_sentinel_reach_traps;
    cpu_->pc = 0;
    if (in_exc) {
      // The long jump does not come back to exit_call(), so the mode words must be restored before
      // it.
      restore_modes();
      psx_exception_longjmp();
    }
    return exit_call();
  }

  if (psx_game_text_native_ok(addr_) && run_compiled_game(cpu_, addr_)) return exit_call();

  in_text_ = psx_game_text_window_contains(addr_) != 0;
  // Read before the overlay loader, the entry hook and the entry poll can run. If one of them
  // marks a page, the generation no longer matches and sequential() tests the page again.
  clean_gen_ = g_dirty_ram_code_gen;
  bool dirty = dirty_ram_is_dirty(phys_) != 0;
  bool window = phys_ < 0x10000 || phys_ >= g_overlay_region_floor || dirty;
  if (window && overlay_fp_enabled() && overlay_loader_is_candidate(phys_)) {
    // The snapshot must precede the overlay dispatch, which changes the registers. It is logged
    // with 1 when an overlay ran and with 0 from end_run() when the interpreter did.
    snap_taken_ = true;
    overlay_regs_snap(cpu_, &snap_);
    if (g_insn_freeze_addr != 0 && addr_ == g_insn_freeze_addr) {
      ++g_insn_freeze_count;
      if (g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
    }
  }
  if (g_overlay_loader_active && overlay_loader_dispatch(cpu_, addr_)) {
    if (snap_taken_) overlay_fp_log(addr_, &snap_, cpu_, 1);
    return exit_call();
  }

  if (!dirty && !in_text_) {
    restore_modes();
    return 0;
  }

  if (window) ++g_dirty_window_dispatches;
  g_unsupported_seen = 0;
  if (g_psx_mod_function_entry_hook) g_psx_mod_function_entry_hook(cpu_, addr_);
  // One bit per instruction word of the 2 MB RAM, 32 words to an element. Address 0x10084 sets bit
  // 1 of element 0x201.
  if (phys_ < 0x200000u) {
    g_dirty_ram_dispatch_pc_bitmap[phys_ >> 7] |= 1u << ((phys_ >> 2) & 31);
  }
  entry_ = pc_table_entry(addr_, phys_);
  if (entry_) {
    ++entry_->hits;
    if (addr_ != g_dirty_interp_chain_target) {
      ++entry_->entries;
      uint8_t resident = 0;
      entry_->occ_crc = psx_overlay_resident_crc_at(phys_, &resident);
      entry_->occ_ok = resident;
      entry_->ext_ra = cpu_->gpr[31];
    }
  }
  g_dirty_interp_chain_target = 0;

  if (entry_poll_enabled()) {
    uint32_t sr = cpu_->cop0[12];
    // Polls at once when an unmasked interrupt is pending, no exception is active, and SR has both
    // interrupts (bit 0) and the hardware line (bit 10) enabled. Otherwise every 64th entry polls,
    // so short dispatches that never reach a poll elsewhere still let interrupts in.
    bool now = (i_stat & i_mask) != 0 && !psx_get_in_exception() && (sr & 1u) && (sr & 0x400u);
    if (!now) now = ((++s_interp_entry_poll) & 63u) == 0;
    if (now) {
      cpu_->pc = addr_;
      g_last_pump_insns = g_dirty_ram_insns_run;
      if (g_ld.armed && psx_interrupt_delivery_needed(cpu_)) ld_flush(cpu_->gpr);
      psx_check_interrupts_at_between_branches(cpu_, addr_);
      if (cpu_->pc == 0) cpu_->pc = addr_;
      // The poll sent the guest elsewhere, so nothing is interpreted at addr_. The comparison
      // drops the segment bits, since a mirror of the same address is no move.
      if ((cpu_->pc & kPhysMask) != phys_) {
        ++g_dirty_ram_blocks_run;
        g_dirty_interp_chain_target = cpu_->pc;
        ld_flush(cpu_->gpr);
        return exit_call();
      }
    }
  }

  // Interpretation loop: straight runs inside a dirty page, the router's
  // decisions at each transfer, page change and stop.
  uint32_t pc = addr_;
  page_ = phys_ >> 12;
  page_dirty_ = dirty;
  for (;;) {
    StraightRun run = {pc, 0, 0, 0, 0};
    const uint32_t limit = segment_limit();
    if (limit == 1) {
      run_one(cpu_, &run);
    } else {
      run_straight(cpu_, &run, ret_, limit, this);
    }
    // go_on() has already added its instructions to insns_, so both of these exits must come
    // before the addition below.
    if (run_end_ == RunEnd::kTransfer) {
      end_run();
      return exit_call();
    }
    if (run_end_ == RunEnd::kGuard) {
      guard(run.pc, guard_pc_);
      return exit_call();
    }
    insns_ += run.count;
    if (__builtin_expect(g_unsupported_seen != 0, 0)) {
      // With nothing executed the dispatch can still be declined with 0. After the first
      // instruction its effects stand, so the call must count as handled: it records where it
      // stopped and leaves pc 0.
      if (insns_ == 0) {
        restore_modes();
        return 0;
      }
      ++g_dirty_ram_unsupported_midblock;
      g_dirty_ram_last_unsupported_entry = addr_;
      g_dirty_ram_last_unsupported_entry_ra = cpu_->gpr[31];
      g_dirty_ram_last_unsupported_entry_sp = cpu_->gpr[29];
      g_dirty_ram_last_unsupported_insns = insns_;
      g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
      g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
      g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
      cpu_->pc = 0;
      end_run();
      return exit_call();
    }
    int transferred = run.transferred;
    // The mask matches MTC0, a move to a system control register. Register 12 is SR and 13 is
    // Cause; bits 8 and 9 are the software interrupts. With SR 0x101 and Cause 0x100 the test
    // holds and the poll runs.
    if (__builtin_expect((run.word & 0xFFE00000u) == 0x40800000u, 0) && !transferred) {
      uint32_t rd = f_rd(run.word);
      uint32_t sr = cpu_->cop0[12];
      if ((rd == 12 || rd == 13) && (sr & cpu_->cop0[13] & 0x300u) && (sr & 1u)) {
        // A software interrupt became deliverable: poll before going on.
        uint32_t np = run.next ? run.next : run.pc + 4;
        ld_flush(cpu_->gpr);
        cpu_->pc = np;
        poll_with_site(cpu_, np, 1);
        if (cpu_->pc == 0) cpu_->pc = np;
        // Marking this as a transfer makes transfer() take the new cpu->pc as its target, or stop
        // at once on a bail.
        if (g_psx_call_bail || (cpu_->pc & kPhysMask) != (np & kPhysMask)) transferred = 1;
      }
    }
    bool quiet = true;
    bool go_on = transferred ? transfer(&pc, &quiet) : sequential(run.next, &pc);
    if (!go_on) {
      end_run();
      return exit_call();
    }
    if (__builtin_expect(insns_ >= kGuardInsns, 0)) {
      guard(run.pc, pc);
      return exit_call();
    }
  }
}

// A plain transfer inside a straight run: what the loop above does with a
// run that ends in one, short of ending the call.
RouteAnswer Route::go_on(uint32_t count, uint32_t* pc, uint32_t* limit) {
  // The count goes in before transfer(), whose debug poll depends on it. With 999,990 instructions
  // so far, a count of 10 reaches the guard, and run() then finishes through guard().
  insns_ += count;
  bool quiet = true;
  if (!transfer(pc, &quiet)) {
    run_end_ = RunEnd::kTransfer;
    return kRouteStop;
  }
  if (__builtin_expect(insns_ >= kGuardInsns, 0)) {
    run_end_ = RunEnd::kGuard;
    guard_pc_ = *pc;
    return kRouteStop;
  }
  *limit = segment_limit();
  return quiet ? kRouteGoOnQuietly : kRouteGoOn;
}

// Control transfer: cpu->pc holds the target. false ends the run. *quiet is
// cleared when anything ran out of line.
bool Route::transfer(uint32_t* pc, bool* quiet) {
  if (g_psx_call_bail) return false;
  if (g_rfe_escape_pending) {
    // The check may unwind to the exception entry: leave the mode words as
    // the interrupted code had them.
    *quiet = false;
    restore_modes();
    psx_rfe_escape_check(cpu_);
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
  }
  uint32_t t = cpu_->pc;
  if (t != 0) {
    g_last_pump_insns = g_dirty_ram_insns_run;
    if (!psx_irq_checked_now(t) && poll_at_branch(cpu_, t)) {
      *quiet = false;
      if (g_psx_call_bail) return false;
      // A pc of 0 after the poll means the guest goes on where it was, so the target is put back.
      // Any other address is where the guest must continue, and the run ends there.
      if (cpu_->pc == 0) {
        cpu_->pc = t;
        ++g_async_rfe_fire_count;
      } else if ((cpu_->pc & kPhysMask) != (t & kPhysMask)) {
        return false;
      }
    }
  }
  uint32_t tphys = t & kPhysMask;
  // Runs that started in the low 64 KB end at their first transfer, and no run follows a jump into
  // that area. Reaching ret_ ends the run so that the caller gets control back.
  if (phys_ < 0x10000 || t == 0 || t == ret_ || tphys < 0x10000) return false;
  uint32_t tpage = tphys >> 12;
  // Clean targets are left to a new dispatch. The test of the current page only saves the lookup.
  if (!(tpage == page_ && page_dirty_) && !dirty_ram_is_dirty(tphys)) return false;
  if (g_overlay_loader_active && overlay_loader_is_candidate(tphys)) {
    *quiet = false;
    if (overlay_loader_dispatch(cpu_, t)) {
      ++g_dirty_ram_native_handoffs;
      return false;
    }
  }
  if (in_text_) {
    *quiet = false;
    if (interp_enter_compiled(cpu_, t)) {
      ++g_dirty_ram_native_handoffs;
      return false;
    }
  }
  *pc = t;
  page_ = tpage;
  page_dirty_ = true;
  if (insns_ >= debug_mark_) {  // every 4,096 instructions of the run
    *quiet = false;
    // Rounds up to the next multiple of 4,096: at 5,000 instructions the next mark is 8,192.
    debug_mark_ = (insns_ & ~4095u) + 4096u;
    debug_server_poll();
    debug_server_wait_if_paused();
  }
  return true;
}

// Sequential flow to next. false ends the run (cpu->pc set).
bool Route::sequential(uint32_t next, uint32_t* pc) {
  // Compiled code is tried before the return address and page tests, so falling through into a
  // compiled entry leaves the interpreter there.
  if (in_text_ && psx_game_text_native_ok_full(next) && interp_enter_compiled(cpu_, next)) {
    ++g_dirty_ram_native_handoffs;
    return false;
  }
  if (ret_ != 0 && next == ret_) {
    cpu_->pc = ret_;
    if (!psx_irq_checked_now(ret_)) {
      g_last_pump_insns = g_dirty_ram_insns_run;
      poll_with_site(cpu_, ret_, 2);
      if (!g_psx_call_bail && cpu_->pc == 0) {
        cpu_->pc = ret_;
        ++g_async_rfe_fire_count;
      }
    }
    return false;
  }
  uint32_t nphys = next & kPhysMask;
  uint32_t npage = nphys >> 12;
  if (npage == page_ && page_dirty_) {
    *pc = next;
    return true;
  }
  // Further on in the clean page the routed address tested in: still clean
  // unless a page was marked since (every mark grows the code generation)
  // or the overlay floor lies between them.
  const bool still_clean = !page_dirty_ && npage == page_ && nphys >= phys_ && nphys < g_overlay_region_floor &&
                           g_dirty_ram_code_gen == clean_gen_;
  if (!still_clean && dirty_ram_is_dirty(nphys)) {
    page_ = npage;
    page_dirty_ = true;
    *pc = next;
    return true;
  }
  // Stepping into clean memory ends the run at next, after a poll. If that poll moved the guest,
  // its pc stands. Clean game text is therefore interpreted one step per dispatch.
  cpu_->pc = next;
  if (!dirty_ram_pump_boundary(cpu_, next, 3)) cpu_->pc = next;
  return false;
}

// The run reached the instruction cap while it would go on at pc.
void Route::guard(uint32_t pc, uint32_t next) {
  g_dirty_ram_last_unsupported_pc = pc;
  g_dirty_ram_last_unsupported_insn = fetch_word(pc & kPhysMask);
  g_dirty_ram_last_unsupported_reason = "instruction guard";
  ++g_dirty_ram_guard_yields;
  // Must be set before end_run(), which copies cpu->pc into the chain target. Without it the next
  // dispatch at next would count as a fresh entry.
  cpu_->pc = next;
  insns_ = kGuardInsns;
  end_run();
  if (g_dirty_ram_insns_run - g_last_pump_insns >= kPumpGap) {
    g_last_pump_insns = g_dirty_ram_insns_run;
    poll_with_site(cpu_, next, 4);
    if (cpu_->pc == 0) cpu_->pc = next;
  }
}

// Closing accounts of an interpreted run, called before exit_call(), whose poll may change pc. The
// pending load is flushed before the fingerprint is logged, so the logged registers include it.
void Route::end_run() {
  ++g_dirty_ram_blocks_run;
  if (entry_) entry_->insns += insns_;
  g_dirty_interp_chain_target = cpu_->pc;
  ld_flush(cpu_->gpr);
  if (snap_taken_) overlay_fp_log(addr_, &snap_, cpu_, 0);
}

int Route::exit_call() {
  if (cpu_->pc == 0) {
    ++g_pczero_count;
    // Only the first pc of 0 is described in detail; later ones just raise the count.
    if (!g_pczero_latched) {
      g_pczero_latched = 1;
      g_pczero_addr = addr_;
      g_pczero_ra = cpu_->gpr[31];
      g_pczero_in_exc = static_cast<uint32_t>(psx_get_in_exception());
      g_pczero_async_rfe = 0;
      g_pczero_dirty_safe = g_dirty_safe_resume_pc;
    }
  }
  uint64_t gap = g_dirty_ram_insns_run - g_last_pump_insns;
  if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
  // Makes up for runs that went 4,096 or more instructions without a poll. A poll that leaves pc 0
  // gets the old address back, but a pc that was already 0 stays 0.
  if (gap >= kPumpGap) {
    g_last_pump_insns = g_dirty_ram_insns_run;
    ++g_dirty_pump_count;
    uint32_t old = cpu_->pc;
    poll_with_site(cpu_, old, 6);
    if (cpu_->pc == 0 && old != 0) {
      cpu_->pc = old;
      ++g_async_rfe_fire_count;
    }
  }
  restore_modes();
  return 1;
}

}  // namespace

extern "C" int dirty_ram_dispatch(CPUState* cpu, uint32_t addr, uint32_t ret) {
  if (!s_recursion_tripped && g_psx_dispatch_depth > recursion_limit()) {
    // Set before the halt so that the guard trips only once, even if more dispatches follow while
    // halting. With the default limit of 256, depth 257 trips it.
    s_recursion_tripped = true;
    psx_fatal_halt(
        "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + "
        "dirty_block cycle for the recursing PC)");
  }
  Route route(cpu, addr, ret);
  return route.run();
}

// Returns 1 when the caller must stop, because of a bail or because the poll moved the guest to
// another physical address. Returns 0 with cpu->pc equal to pc when execution may go on there.
extern "C" int dirty_ram_pump_boundary(CPUState* cpu, uint32_t pc, uint32_t site) {
  g_last_pump_insns = g_dirty_ram_insns_run;
  if (!psx_irq_checked_now(pc)) poll_with_site(cpu, pc, site);
  if (g_psx_call_bail) return 1;
  if (pc != 0 && cpu->pc == 0) {
    cpu->pc = pc;
    ++g_async_rfe_fire_count;
  }
  if (cpu->pc != 0 && (cpu->pc & kPhysMask) != (pc & kPhysMask)) return 1;
  cpu->pc = pc;
  return 0;
}

extern "C" int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }

extern "C" uint32_t psx_exec_phase(void) { return g_exec_phase; }

extern "C" void dirty_ram_ld_delay_flush(uint32_t* gprs) {
  if (gprs) ld_flush(gprs);
}

// Drops a load still in flight, so its target register keeps the present value; the flush above
// writes it instead.
extern "C" void dirty_ram_ld_delay_discard(void) { g_ld = {0, 0, 0, 0}; }

extern "C" void dirty_ram_irq_ambient_resync_after_restore(void) {
  // Measures the gap from the restore onward and restarts the 64-entry cadence, so neither depends
  // on what ran before it.
  g_last_pump_insns = g_dirty_ram_insns_run;
  s_interp_entry_poll = 0;
}

namespace {

void site_json(TextAppender& out, int size, const char* name, const DirtySiteRecord& s) {
  out.add("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
          s.max_per_frame, s.cur_frame, s.cur_count);
  // Writes the newest 32 finished frames, oldest first: with seq 40, entries 8 to 39.
  uint64_t n = s.seq < 32 ? s.seq : 32;
  bool first = true;
  for (uint64_t k = s.seq - n; k < s.seq; ++k) {
    // Keeps room for one more record, at most 59 characters, and the closing text. A short buffer
    // loses the newest frames, not the end of the array.
    if (out.length() >= size - 96) break;
    const DirtySiteFrame& f = s.ring[k % 32];
    out.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", first ? "" : ",", f.frame, f.count,
            static_cast<unsigned long long>(f.cycle));
    first = false;
  }
  out.add("]},\n");
}

}  // namespace

extern "C" int dirty_ram_re954_json(char* buf, int size) {
  TextAppender out(buf, size);
  site_json(out, size, "reentry_interp_8001A954", g_site_interp);
  site_json(out, size, "dispatch_8001A954", g_site_dd954);
  site_json(out, size, "dispatch_80046264", g_site_dd264);
  return out.length();
}

// A marker replaces the whole log record, so fields not set here read as zero. next_pc carries the
// kind plus 200: kind 3 is stored as 203. While the log is frozen, neither the record nor the
// sequence number changes.
extern "C" void dirty_ram_log_marker(uint32_t a, uint32_t b, uint32_t kind) {
  if (g_insn_log_frozen) return;
  DirtyRamInsnLog& l = g_dirty_ram_insn_log;
  l = DirtyRamInsnLog{};
  l.seq = ++g_dirty_ram_insn_log_seq;
  l.pc = a;
  l.insn = b;
  l.frame = static_cast<uint32_t>(s_frame_count);
  l.next_pc = kind + 200;
}
