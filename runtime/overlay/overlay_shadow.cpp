// Shadow comparison: a call runs in the interpreter on the real CPU context
// (its result stands) while its loads and stores are recorded, then natively
// on a copy that replays them; the two end states are compared and a
// function that differs never runs natively again.
#include <cstring>

#include "runtime/core/cpu_timing.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/lockstep.h"
#include "runtime/memory/io_router.h"
#include "runtime/overlay/overlay_loader_internal.h"

namespace psx_overlay {

ShadowState g_shadow;
// Allocated at the first divergence with room for kShadowRecordCap records; the first g_sdiv_count
// of them are filled.
ShadowRecord* g_sdiv = nullptr;
int32_t g_sdiv_count = 0;
ShadowCounters g_shadow_n;
ShadowDetail g_shadow_detail;

namespace {

// After this many clean comparisons a candidate stops qualifying, unless a single address is being
// examined through diff_addr.
constexpr uint32_t kPassCap = 32;
// Limits the records kept for one entry, so that a single function cannot fill the shared log.
constexpr int32_t kPerEntryCap = 16;
// Bounds the continuation loop of a replay that never gets back to its return address.
constexpr uint32_t kReplaySteps = 8192;

// Values for ShadowRecord::kind, where 0 is kept for agreement. compare() sets those for CPU
// fields; shadow_compare() itself sets kSetup, kCycles and kSchedBail.
enum Kind : uint32_t {
  kSetup = 16,
  kPc = 1,
  kGpr = 2,
  kHi = 3,
  kLo = 4,
  kCop0 = 5,
  kGteData = 6,
  kGteCtrl = 7,
  kMuldivReady = 8,
  kGteReady = 9,
  kLoadStall = 10,
  kStallIndex = 11,
  kLastLoad = 12,
  kPendingReg = 13,
  kPendingLatency = 14,
  kCycles = 15,
  kSchedBail = 18,
};

// What a comparison changes and puts back.
struct Saved {
  int32_t suppress;
  uint32_t rate;
  int32_t native_exec;
  int32_t mmio_watch;
  uint32_t phase;
  int call_bail;
  uint32_t func_addr;
  uint32_t poll_calls;
  uint64_t suppressed;
};

// There is one slot, so a second enter() before leave() would overwrite the values to be put back.
Saved s_saved;
// Exception depth when the comparison began; the escape fixup uses it to tell whether an escape
// leaves the comparison or only an exception inside it.
int32_t s_nest = 0;
bool s_replaying = false;
bool s_sched_bail = false;

// Saves the execution state, then suppresses interrupt polling, switches native execution off and
// starts the device access watch for the comparison.
void enter() {
  s_saved = {g_irq.suppress, g_irq.rate, g_dispatch.native_exec, g_shadow_mmio_watch, g_exec_phase,
             g_psx_call_bail, g_debug_current_func_addr, g_irq.calls, g_irq.suppressed};
  g_shadow.in_shadow = 1;
  s_nest = psx_exception_nest_depth();
  g_irq.suppress = 1;
  g_irq.rate = 0;
  g_dispatch.native_exec = 0;
  g_shadow_mmio_watch = 1;
  s_sched_bail = false;
}

// Puts back only the switches that enter() changed. The phase, call bail, function address and
// poll counts are restored by shadow_compare() or end_on_escape(), since not every exit wants them
// rolled back.
void leave() {
  g_irq.suppress = s_saved.suppress;
  g_irq.rate = s_saved.rate;
  g_dispatch.native_exec = s_saved.native_exec;
  g_shadow_mmio_watch = s_saved.mmio_watch;
  g_shadow.in_shadow = 0;
  g_shadow.replay_cand = -1;
  s_replaying = false;
}

int32_t records_for(uint32_t entry) {
  int32_t n = 0;
  for (int32_t i = 0; i < g_sdiv_count; ++i) {
    if (g_sdiv[i].addr == entry) ++n;
  }
  return n;
}

bool ranges_overlap(const Candidate& a, const Candidate& b) {
  for (uint32_t i = 0; i < a.count; ++i) {
    for (uint32_t j = 0; j < b.count; ++j) {
      // Ranges are half open: 0x1000 with length 0x100 and a range starting at 0x1100 touch but do
      // not overlap.
      if (a.start[i] < b.start[j] + b.length[j] && b.start[j] < a.start[i] + a.length[i]) return true;
    }
  }
  return false;
}

bool addr_in(const Candidate& c, uint32_t phys) {
  for (uint32_t i = 0; i < c.count; ++i) {
    // The first test keeps the subtraction from wrapping, and subtracting avoids forming start +
    // length, which could overflow.
    if (phys >= c.start[i] && phys - c.start[i] < c.length[i]) return true;
  }
  return false;
}

// The first field that differs; kind 0 when none.
void compare(const CPUState& n, const CPUState& i, ShadowRecord* r) {
  auto hit = [r](uint32_t kind, int32_t index, uint32_t native, uint32_t interp) {
    r->kind = kind;
    r->index = index;
    r->reg_native = native;
    r->reg_interp = interp;
  };
  if (n.pc != i.pc) return hit(kPc, -1, n.pc, i.pc);
  for (int k = 0; k < 32; ++k) {
    if (n.gpr[k] != i.gpr[k]) {
      r->reg = k;
      return hit(kGpr, k, n.gpr[k], i.gpr[k]);
    }
  }
  if (n.hi != i.hi) {
    r->hi = 1;
    return hit(kHi, -1, n.hi, i.hi);
  }
  if (n.lo != i.lo) {
    r->lo = 1;
    return hit(kLo, -1, n.lo, i.lo);
  }
  for (int k = 0; k < 32; ++k) {
    if (n.cop0[k] != i.cop0[k]) return hit(kCop0, k, n.cop0[k], i.cop0[k]);
  }
  for (int k = 0; k < 32; ++k) {
    if (n.gte_data[k] != i.gte_data[k]) return hit(kGteData, k, n.gte_data[k], i.gte_data[k]);
  }
  for (int k = 0; k < 32; ++k) {
    if (n.gte_ctrl[k] != i.gte_ctrl[k]) return hit(kGteCtrl, k, n.gte_ctrl[k], i.gte_ctrl[k]);
  }
  if (n.muldiv_ready_cycle != i.muldiv_ready_cycle) {
    // The test uses the whole fields but the record keeps their low 32 bits, so the two recorded
    // values can look equal.
    return hit(kMuldivReady, -1, static_cast<uint32_t>(n.muldiv_ready_cycle),
               static_cast<uint32_t>(i.muldiv_ready_cycle));
  }
  if (n.gte_ready_cycle != i.gte_ready_cycle) {
    return hit(kGteReady, -1, static_cast<uint32_t>(n.gte_ready_cycle),
               static_cast<uint32_t>(i.gte_ready_cycle));
  }
  for (int k = 0; k < 33; ++k) {
    if (n.load_stall[k] != i.load_stall[k]) return hit(kLoadStall, k, n.load_stall[k], i.load_stall[k]);
  }
  if (n.stall_reg != i.stall_reg) return hit(kStallIndex, -1, n.stall_reg, i.stall_reg);
  if (n.last_load_reg != i.last_load_reg) return hit(kLastLoad, -1, n.last_load_reg, i.last_load_reg);
  if (n.pending_load_reg != i.pending_load_reg) {
    return hit(kPendingReg, -1, n.pending_load_reg, i.pending_load_reg);
  }
  if (n.pending_load_latency != i.pending_load_latency) {
    return hit(kPendingLatency, -1, n.pending_load_latency, i.pending_load_latency);
  }
}

// Keeps the registers of the first divergence only; later ones leave it untouched. Slots 32 and 33
// follow the 32 general registers and hold hi and lo.
void capture_detail(uint32_t entry, const CPUState& n, const CPUState& i) {
  if (g_shadow_detail.captured) return;
  g_shadow_detail.captured = 1;
  g_shadow_detail.addr = entry;
  std::memcpy(g_shadow_detail.native, n.gpr, sizeof n.gpr);
  std::memcpy(g_shadow_detail.interp, i.gpr, sizeof i.gpr);
  g_shadow_detail.native[32] = n.hi;
  g_shadow_detail.interp[32] = i.hi;
  g_shadow_detail.native[33] = n.lo;
  g_shadow_detail.interp[33] = i.lo;
}

// An escape leaves a running comparison: what it replays is not trusted.
void end_on_escape() {
  // replay_cand is set only while native code is replaying, so an escape from the interpreted run
  // does not count against the candidate.
  if (g_shadow.replay_cand >= 0) {
    Candidate& c = g_loader.cand[static_cast<size_t>(g_shadow.replay_cand)];
    c.interpret_only = 1;
    c.diff_passes = 0;
  }
  // The jump skipped the normal end of the replay, so the replay modes still switched on are ended
  // here.
  if (s_replaying) {
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    ++g_shadow_n.escapes_native;
    gte_precision_speculative_end();
  }
  psx_icache_shadow_abort();
  ls_shadow_abort();
  ++g_shadow_n.escapes;
  // These words may hold values from the abandoned run, and leave() does not restore them.
  g_exec_phase = s_saved.phase;
  g_psx_call_bail = s_saved.call_bail;
  g_debug_current_func_addr = s_saved.func_addr;
  g_irq.calls = s_saved.poll_calls;
  g_irq.suppressed = s_saved.suppressed;
  leave();
}

}  // namespace

// With no diff_addr, a candidate qualifies until it has passed 32 times. With one, only candidates
// related to that address qualify, and the pass count is not consulted. Both cases need a dispatch
// address of at least 0x10000, and a call that is not interior also needs no comparison to be
// running.
bool shadow_qualifies(const Candidate& c, int32_t, uint32_t dispatched, bool interior) {
  bool free = interior || !g_shadow.in_shadow;
  bool q;
  if (g_shadow.diff_addr == 0) {
    q = dispatched >= 0x10000u && free && c.diff_passes < kPassCap;
  } else {
    // The mask drops the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340, the
    // form in which entries and ranges are compared.
    uint32_t want = g_shadow.diff_addr & 0x1FFFFFFFu;
    bool related = want == c.entry || addr_in(c, want);
    for (size_t k = 0; !related && k < g_loader.cand.size(); ++k) {
      const Candidate& o = g_loader.cand[k];
      // A candidate also counts as related when its code shares bytes with one whose entry is the
      // wanted address.
      related = o.entry == want && ranges_overlap(o, c);
    }
    q = related && dispatched >= 0x10000u && free;
  }
  if (q && interior) ++g_shadow_n.interior_gated;
  return q;
}

// Returns 0 only inside an exception, with ctx untouched, so the call has yet to be run. Returns 1
// once the interpreter has run it and ctx holds the end state, whatever the comparison found.
int shadow_compare(CPUState* ctx, int32_t index, uint32_t dispatched) {
  Loader& L = g_loader;
  if (psx_get_in_exception()) {
    ++L.n.shadow_gated;
    ++L.n.interp_dispatches;
    return 0;
  }
  enter();
  CPUState pre;
  // The state must be copied before the interpreter runs, as that run changes ctx and the replay
  // has to start from the same point.
  std::memcpy(&pre, ctx, sizeof pre);
  const uint32_t ra = pre.gpr[31];
  const uint64_t start = psx_get_cycle_count();

  // The interpreted run on the real context.
  const uint64_t mmio_before = g_shadow_mmio_hits;
  bool traced = false;
  uint32_t trace_ops = 0;
  int exception_seen = 0;
  // When recording cannot start, the call still has to run, so it is interpreted without a trace
  // and then counted as skipped.
  if (psx_icache_shadow_record_begin() && ls_shadow_record_begin()) {
    dirty_ram_dispatch(ctx, dispatched, ra);
    traced = ls_shadow_record_end(&trace_ops, &exception_seen) != 0;
  } else {
    dirty_ram_dispatch(ctx, dispatched, ra);
  }
  ++g_shadow_n.calls;
  CPUState interp;
  std::memcpy(&interp, ctx, sizeof interp);
  const uint64_t interp_end = psx_get_cycle_count();
  // A run that touched a device or saw an exception is not replayed. It counts as neither a pass
  // nor a divergence.
  const bool device = g_shadow_mmio_hits != mmio_before || exception_seen;
  if (!traced || device) {
    ++g_shadow_n.skipped_device;
    psx_icache_shadow_abort();
    leave();
    return 1;
  }

  // The native replay on a copy of the state before.
  Candidate& c = L.cand[static_cast<size_t>(index)];
  CPUState copy;
  std::memcpy(&copy, &pre, sizeof copy);
  ShadowRecord rec{};
  rec.addr = c.entry;
  rec.index = -1;
  rec.reg = -1;
  rec.ram_off = -1;
  rec.trace_ops = trace_ops;
  bool setup = false;
  // Stays equal to start when the replay cannot be set up, which makes the recorded native cycle
  // count 0.
  uint64_t native_end = start;
  uint32_t replay_ops = 0;
  int replay_ok = 0;
  if (ls_shadow_replay_begin()) {
    if (psx_icache_shadow_replay_begin() && psx_cycle_replay_begin(start) &&
        gte_replay_side_effects_begin()) {
      setup = true;
      s_replaying = true;
      g_shadow.replay_cand = index;
      call_library_function(&copy, c);
      // Native code can come back with a continuation address in pc, and each one is dispatched
      // until pc is 0, a bail is raised or control reaches the return address. Both sides are
      // masked, so 0x00012340 matches a return address of 0x80012340.
      for (uint32_t steps = 0; copy.pc != 0 && !g_psx_call_bail &&
                               (copy.pc & 0x1FFFFFFFu) != (ra & 0x1FFFFFFFu) && steps < kReplaySteps;
           ++steps) {
        uint32_t pc = copy.pc;
        // Cleared first, so a dispatch that leaves no new continuation ends the loop.
        copy.pc = 0;
        uint32_t phase = g_exec_phase;
        g_exec_phase = 3;
        psx_dispatch_call(&copy, pc, ra);
        g_exec_phase = phase;
      }
      g_shadow.replay_cand = -1;
      gte_replay_side_effects_end();
      native_end = psx_cycle_replay_end();
      psx_icache_shadow_replay_end();
      s_replaying = false;
    }
    // Runs even if the inner setup failed, because the load and store replay has already begun by
    // then. It also reports the first recorded mismatch fields into rec.
    replay_ok = ls_shadow_replay_end(&replay_ops, &rec.trace_kind, &rec.trace_pc, &rec.trace_addr,
                                     &rec.trace_expected, &rec.trace_actual);
  }
  psx_icache_shadow_abort();
  // These return to their values from enter(), so what the replay did to them does not reach the
  // running program.
  g_debug_current_func_addr = s_saved.func_addr;
  g_irq.calls = s_saved.poll_calls;
  g_irq.suppressed = s_saved.suppressed;
  g_psx_call_bail = s_saved.call_bail;
  rec.replay_ops = replay_ops;
  rec.cycle_native = native_end - start;
  rec.cycle_interp = interp_end - start;

  if (!setup || !replay_ok) {
    rec.kind = kSetup;
  } else {
    compare(copy, interp, &rec);
    // Cycles are compared only when the states agree. With start 1000, a native end of 1240 and an
    // interpreted end of 1236, the record shows 240 against 236.
    if (rec.kind == 0 && rec.cycle_native != rec.cycle_interp) {
      rec.kind = kCycles;
      rec.reg_native = static_cast<uint32_t>(rec.cycle_native);
      rec.reg_interp = static_cast<uint32_t>(rec.cycle_interp);
    }
    // Comes last: a replay that tried to switch threads fails even if every compared field
    // matched.
    if (rec.kind == 0 && s_sched_bail) rec.kind = kSchedBail;
  }

  if (rec.kind == 0) {
    if (c.diff_passes < kPassCap) ++c.diff_passes;
  } else {
    // One divergence is enough: the candidate is marked for interpretation and loses the passes it
    // had gathered.
    c.interpret_only = 1;
    c.diff_passes = 0;
    ++g_shadow_n.divergences;
    if (s_sched_bail && c.state != kBlacklisted) {
      // The valid count drops only if this candidate was counted in it, and the zero test keeps it
      // from wrapping.
      if (c.state == kValid && L.n.valid > 0) --L.n.valid;
      c.state = kBlacklisted;
      loader_log("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    capture_detail(c.entry, copy, interp);
    rec.seq = g_shadow_n.calls;
    if (g_sdiv == nullptr) g_sdiv = new ShadowRecord[kShadowRecordCap];
    // A full log or a full quota drops the record, while the divergence counter above still
    // includes it.
    if (g_sdiv_count < kShadowRecordCap && records_for(c.entry) < kPerEntryCap) g_sdiv[g_sdiv_count++] = rec;
  }
  leave();
  return 1;
}

}  // namespace psx_overlay

using namespace psx_overlay;

extern "C" int overlay_loader_set_diff_mode(int on) { return g_shadow.diff_mode = on != 0; }

extern "C" void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                                  uint32_t* detail_address) {
  if (calls) *calls = g_shadow_n.calls;
  if (divergences) *divergences = g_shadow_n.divergences;
  if (detail_address) *detail_address = g_shadow_detail.captured ? g_shadow_detail.addr : 0;
}

extern "C" void overlay_loader_shadow_escape_fixup(uint64_t) {
  if (g_overlay_flush_pending_cycles) {
    // The pointer is cleared before the call so the same flush cannot be run a second time.
    void (*flush)(void) = g_overlay_flush_pending_cycles;
    g_overlay_flush_pending_cycles = nullptr;
    flush();
  }
  int32_t nest = psx_exception_nest_depth();
  // Depth 0 is passed as 1, which keeps this case apart from the 0 that the scheduler fixup
  // passes.
  abandon_native_calls(nest > 0 ? nest : 1);
  // A comparison begun at depth 1 ends when the depth is now 1 or less. At depth 2 the escape
  // belongs to an exception raised within it, and the comparison goes on.
  if (g_shadow.in_shadow && s_nest >= nest) end_on_escape();
}

// The scheduler's longjmp abandoned every guest frame on the host stack:
// interpreted, overlay and compiled code alike. The execution-mode words go
// back to their top-level values and a load still in flight belonged to the
// abandoned thread.
extern "C" void overlay_loader_shadow_scheduler_escape_fixup(void) {
  if (g_overlay_flush_pending_cycles) {
    void (*flush)(void) = g_overlay_flush_pending_cycles;
    g_overlay_flush_pending_cycles = nullptr;
    flush();
  }
  // Must come before the resets below, because it restores g_exec_phase to its saved value and the
  // phase has to finish at 0.
  if (g_shadow.in_shadow) end_on_escape();
  abandon_native_calls(0);
  g_overlay_flush_pending_cycles = nullptr;
  g_dirty_interp_active = 0;
  g_exec_phase = 0;
  g_mixed_depth = 0;
  dirty_ram_ld_delay_discard();
}

// Refuses a thread switch during a native replay: the bail stops the continuation loop, and the
// flag makes the comparison fail and blacklists the candidate. Outside a replay it returns 0 and
// changes nothing.
extern "C" int overlay_loader_shadow_native_thread_switch_bail(void) {
  if (!g_shadow.in_shadow || !s_replaying) return 0;
  s_sched_bail = true;
  g_psx_call_bail = 1;
  return 1;
}
