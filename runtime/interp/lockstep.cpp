/*
 * Checks one execution of guest code against another by recording its bus accesses and then
 * replaying the same code with reads answered from that record. The read and write hooks do both
 * jobs: in mode 1 they append to the trace, in mode 2 they match each access against the next
 * record. Blocks and function segments are replayed here through the interpreter on a copy of the
 * saved registers, while the shadow calls let a caller run its own replay. All three share one
 * trace, one cursor and one mismatch slot, so each entry point checks the mode and ownership flags
 * before it starts. The first divergence of the block and function checks is kept and reported as
 * JSON.
 */
#include "runtime/interp/lockstep.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"
#include "runtime/interp/interp.h"
#include "runtime/interp/text_append.h"

extern "C" {

// 0 is off, 1 records into the trace, 2 replays from it.
int g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;
// While this is non-zero, ls_at_leader starts no new block recording.
int32_t g_ls_dirty_observe = 0;

}  // extern "C"

namespace {

constexpr uint32_t kTraceCap = 65536;
constexpr int kKeptRecords = 48;
// The replay caps bound a run that never meets its end address, such as one caught in a loop.
constexpr uint32_t kBlockReplayCap = 512;
constexpr uint32_t kFuncReplayCap = 250000;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

enum Owner : int { kOwnerFree = 0, kOwnerShadowRecord = 1, kOwnerShadowReplay = 2 };
enum Mismatch : uint32_t { kNoMismatch = 0, kReadDiffers = 1, kWriteDiffers = 2, kWriteValue = 3 };

// Indexed by the kind stored in a Divergence, so the order must agree with BlockKind; the count of
// 10 is passed separately in ls_get_diverge_json.
const char* const kBlockKinds[] = {"none",      "reg",        "hi",         "lo",
                                   "write-val", "read-addr",  "write-addr", "trace-exhausted",
                                   "compiled-extra-ops", "path-cap"};
enum BlockKind : uint32_t { kBkWriteVal = 4, kBkReadAddr = 5, kBkWriteAddr = 6 };

const char* const kFuncKinds[] = {"none",      "gpr",       "hi",         "lo",
                                  "pc",        "write-val", "read-addr",  "write-addr",
                                  "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
// These values index kFuncKinds; a new kind needs its name at the same position and a larger count
// in ls_get_func_json.
enum FuncKind : uint32_t {
  kFkGpr = 1,
  kFkHi = 2,
  kFkLo = 3,
  kFkPc = 4,
  kFkWriteVal = 5,
  kFkReadAddr = 6,
  kFkWriteAddr = 7,
  kFkExhausted = 8,
  kFkLeftover = 9,
  kFkPathCap = 10,
  kFkUnsupported = 11,
};

struct TraceRecord {
  uint8_t kind;  // 0 read, 1 write
  uint8_t size;
  uint32_t addr;
  uint32_t value;
};

// The trace is large; it is allocated when a recording first begins.
TraceRecord* s_trace = nullptr;
uint32_t s_count = 0;
// The next record to match. It advances only when an access agrees in kind, size and address, so
// after a failure it still points at the offending record.
uint32_t s_replay_index = 0;
bool s_overflow = false;
bool s_mismatch = false;
bool s_exhausted = false;
uint32_t s_mm_kind = 0, s_mm_pc = 0, s_mm_addr = 0, s_mm_expected = 0, s_mm_actual = 0;

// Set while one of this module's interpreter replays runs: the pc of the
// step, for mismatch reports.
bool s_interp_replay = false;
uint32_t s_step_pc = 0;

int s_owner = kOwnerFree;
bool s_shadow_exception = false;

// expected holds the interpreter replay's side and actual the recorded run's side. Once found is
// set, the owning check stops starting new work until it is cleared.
struct Divergence {
  uint8_t found = 0;
  uint32_t kind = 0, frame = 0, where = 0, pc = 0, addr = 0, expected = 0, actual = 0;
  int32_t reg = 0;
  int32_t div_idx = 0;
  int kept = 0;
  TraceRecord trace[kKeptRecords];
};

struct BlockState {
  // First and last frame, both inclusive; a last frame of 0 turns the check off.
  uint32_t window[2] = {0, 0};
  int record_only = 0;
  CPUState saved;
  uint32_t block = 0;
  bool recorded = false;  // the previous block is being recorded
  uint64_t checked = 0;
  Divergence div;
};
BlockState s_blk;

struct FuncState {
  uint32_t window[2] = {0, 0};
  int record_only = 0;
  bool active = false;
  bool recording = false;
  bool irq_seen = false;
  // dispatch_entry is the address passed to ls_func_enter and must match at exit. entry is where
  // the replay starts, replaced by the first block leader once recording begins.
  uint32_t dispatch_entry = 0, entry = 0, frame = 0;
  CPUState saved;
  uint64_t checked = 0, skipped_irq = 0, skipped_overflow = 0, skipped_unhandled = 0,
           skipped_conflict = 0, skipped_disabled = 0;
  uint32_t trace_ops = 0, replay_ops = 0, steps = 0;
  Divergence div;
};
FuncState s_fn;

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

bool ensure_trace() {
  if (s_trace == nullptr) {
    s_trace = static_cast<TraceRecord*>(std::calloc(kTraceCap, sizeof(TraceRecord)));
  }
  return s_trace != nullptr;
}

void trace_clear() {
  s_count = 0;
  s_replay_index = 0;
  s_overflow = false;
  s_mismatch = false;
  s_exhausted = false;
  s_mm_kind = s_mm_pc = s_mm_addr = s_mm_expected = s_mm_actual = 0;
}

// Rewinds the cursor and clears the failure state but keeps s_count and s_overflow, which describe
// the recording about to be replayed.
void replay_reset() {
  s_replay_index = 0;
  s_mismatch = false;
  s_exhausted = false;
  s_mm_kind = s_mm_pc = s_mm_addr = s_mm_expected = s_mm_actual = 0;
}

void append(uint8_t kind, uint32_t addr, uint32_t size, uint32_t value) {
  // A full trace drops the record and sets the overflow flag. ls_func_exit and the shadow calls
  // test that flag, because a truncated trace cannot be compared to its end.
  if (s_count >= kTraceCap || s_trace == nullptr) {
    s_overflow = true;
    return;
  }
  s_trace[s_count++] = {kind, static_cast<uint8_t>(size), addr, value};
}

// Replays run by this module know the pc of the current step; a shadow replay does not set it, so
// the last store's pc is reported instead.
uint32_t mismatch_pc() { return s_interp_replay ? s_step_pc : g_debug_last_store_pc; }

void note_mismatch(uint32_t kind, uint32_t addr, uint32_t expected, uint32_t actual) {
  // Only the first mismatch is kept, since later ones may just follow from it.
  if (s_mismatch) return;
  s_mismatch = true;
  s_mm_kind = kind;
  s_mm_pc = mismatch_pc();
  s_mm_addr = addr;
  s_mm_expected = expected;
  s_mm_actual = actual;
}

void keep_trace(Divergence* d) {
  d->kept = 0;
  // The kept records are the first 48 of the trace, not those around the failure; div_idx says
  // where the cursor stood.
  for (uint32_t i = 0; i < s_count && d->kept < kKeptRecords; ++i) d->trace[d->kept++] = s_trace[i];
  d->div_idx = static_cast<int32_t>(s_replay_index);
}

// Saves and restores the interpreter's unsupported report around a replay.
struct UnsupportedReport {
  // The initialisers take the snapshot at construction, so the object must exist before the first
  // replay_step clears the flag.
  uint8_t seen = g_unsupported_seen;
  uint32_t pc = g_unsupported_pc;
  uint32_t insn = g_unsupported_insn;
  const char* reason = g_unsupported_reason;
  void restore() const {
    g_unsupported_seen = seen;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
  }
};

// One replay step of an interpreter replay: 0 went on, 1 transferred,
// -1 unsupported (or the pc left RAM). *word gets the instruction word.
int replay_step(CPUState* st, uint32_t* pc, uint32_t* word) {
  uint32_t phys = *pc & kPhysMask;
  // The bound covers four 2 MB images of RAM, and the fetch mask folds them together: 0x80210000
  // is read from 0x10000.
  if (phys >= 0x800000u) {  // only RAM (and its mirrors) is fetched
    *word = 0;
    return -1;
  }
  *word = fetch_word(phys & 0x1FFFFFu);
  // Set before execution, because the access hooks called during the step take the mismatch pc
  // from it.
  s_step_pc = *pc;
  g_unsupported_seen = 0;
  uint32_t next = *pc + 4;
  // Only a transfer makes st->pc meaningful; otherwise the next address comes from next, which
  // starts as the following word.
  st->pc = 0;
  int transferred = exec_one_fetched(st, *pc, *word, &next);
  if (g_unsupported_seen) {
    g_unsupported_seen = 0;
    return -1;
  }
  *pc = transferred ? st->pc : next;
  return transferred ? 1 : 0;
}

uint32_t block_kind_of(uint32_t mismatch) {
  switch (mismatch) {
    case kReadDiffers: return kBkReadAddr;
    case kWriteDiffers: return kBkWriteAddr;
    default: return kBkWriteVal;
  }
}

uint32_t func_kind_of(uint32_t mismatch) {
  switch (mismatch) {
    case kReadDiffers: return kFkReadAddr;
    case kWriteDiffers: return kFkWriteAddr;
    default: return kFkWriteVal;
  }
}

// Replays the previously recorded block from its saved state.
void block_replay(uint32_t next_block) {
  // The replay works on a copy, so the live registers stay untouched.
  CPUState st;
  std::memcpy(&st, &s_blk.saved, sizeof st);
  UnsupportedReport report;
  replay_reset();
  s_interp_replay = true;
  g_ls_mode = 2;
  g_ls_replay_active = 1;
  uint32_t pc = s_blk.block;
  for (uint32_t n = 0; n < kBlockReplayCap; ++n) {
    uint32_t word = 0;
    int r = replay_step(&st, &pc, &word);
    // Addresses are compared without their segment bits, so 0x80012340 and 0x00012340 count as the
    // same leader.
    if (r != 0 || (pc & kPhysMask) == (next_block & kPhysMask) || s_mismatch || s_exhausted) break;
  }
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  s_interp_replay = false;
  report.restore();
  ++s_blk.checked;
  // Only access mismatches become block divergences. Register values are not compared, and an
  // unsupported instruction, an exhausted trace or the step cap just ends the replay.
  if (s_mismatch) {
    Divergence& d = s_blk.div;
    d.found = 1;
    d.kind = block_kind_of(s_mm_kind);
    d.frame = frame_now();
    d.where = s_blk.block;
    d.pc = s_mm_pc;
    d.addr = s_mm_addr;
    d.expected = s_mm_expected;
    d.actual = s_mm_actual;
    keep_trace(&d);
  }
}

void func_record(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t expected, uint32_t actual,
                 int32_t reg) {
  Divergence& d = s_fn.div;
  if (d.found) return;
  d.found = 1;
  d.kind = kind;
  d.frame = s_fn.frame;
  d.where = s_fn.entry;
  d.pc = pc;
  d.addr = addr;
  d.expected = expected;
  d.actual = actual;
  d.reg = reg;
  keep_trace(&d);
}

// Replays the segment from entry until it reaches the pc the recorded run ended on, then compares
// what is left. The checks go from accesses to registers, so the report names the earliest
// evidence instead of its after-effects.
void lsf_replay_and_compare(CPUState* cpu, uint32_t frame, uint32_t entry) {
  (void)frame;
  CPUState st;
  std::memcpy(&st, &s_fn.saved, sizeof st);
  const uint32_t end_pc = cpu->pc;
  UnsupportedReport report;
  // Replayed instructions may overwrite these debug globals, so they are put back afterwards.
  const uint32_t saved_store_pc = g_debug_last_store_pc;
  const uint32_t saved_func = g_debug_current_func_addr;
  replay_reset();
  s_interp_replay = true;
  g_ls_mode = 2;
  g_ls_replay_active = 1;

  uint32_t pc = entry;
  uint32_t steps = 0;
  bool reached = false;
  bool stopped_early = false;
  while (steps < kFuncReplayCap) {
    uint32_t word = 0;
    uint32_t at = pc;
    int r = replay_step(&st, &pc, &word);
    ++steps;
    if (r < 0) {
      s_fn.steps = steps;
      func_record(kFkUnsupported, at, 0, 0, word, 0);
      stopped_early = true;
      break;
    }
    if (s_mismatch || s_exhausted) break;
    // Tested after the step, so at least one instruction runs even if entry equals the end
    // address. The first arrival ends the replay.
    if ((pc & kPhysMask) == (end_pc & kPhysMask)) {
      reached = true;
      break;
    }
  }
  if (!reached && !stopped_early && !s_mismatch && !s_exhausted) {
    s_fn.steps = steps;
    func_record(kFkPathCap, pc, 0, end_pc, pc, 0);
    stopped_early = true;
  }

  g_ls_mode = 0;
  g_ls_replay_active = 0;
  s_interp_replay = false;
  report.restore();
  g_debug_last_store_pc = saved_store_pc;
  g_debug_current_func_addr = saved_func;
  ++s_fn.checked;
  s_fn.trace_ops = s_count;
  s_fn.replay_ops = s_replay_index;
  s_fn.steps = steps;
  // The reason has already been recorded, and the registers of an unfinished replay mean nothing.
  if (stopped_early) return;

  if (s_mismatch) {
    func_record(func_kind_of(s_mm_kind), s_mm_pc, s_mm_addr, s_mm_expected, s_mm_actual, 0);
  } else if (s_exhausted) {
    func_record(kFkExhausted, pc, 0, s_count, s_replay_index, 0);
  } else if (!reached) {
    func_record(kFkPathCap, pc, 0, end_pc, pc, 0);
  } else if (s_replay_index != s_count) {
    // The replay ended at the right address but made fewer accesses than the recording.
    func_record(kFkLeftover, pc, 0, s_count, s_replay_index, 0);
  } else if ((pc & kPhysMask) != (end_pc & kPhysMask)) {
    func_record(kFkPc, pc, 0, pc, end_pc, 0);
  } else {
    // With the accesses in agreement, the final registers decide. The lowest differing register is
    // reported, and hi and lo are looked at only if all 32 agree.
    for (int r = 0; r < 32; ++r) {
      if (st.gpr[r] != cpu->gpr[r]) {
        func_record(kFkGpr, pc, 0, st.gpr[r], cpu->gpr[r], r);
        return;
      }
    }
    if (st.hi != cpu->hi) {
      func_record(kFkHi, pc, 0, st.hi, cpu->hi, 0);
    } else if (st.lo != cpu->lo) {
      func_record(kFkLo, pc, 0, st.lo, cpu->lo, 0);
    }
  }
}

void add_trace_json(psx_interp::TextAppender* out, int size, const Divergence& d) {
  for (int i = 0; i < d.kept; ++i) {
    // Keeps room for one more record and the closing brackets. An entry with its comma takes 23
    // characters, so the 48 held back also cover the final two.
    if (out->length() >= size - kKeptRecords) break;
    const TraceRecord& t = d.trace[i];
    out->add("%s\"%c%d:%08X=%08X\"", i ? "," : "", t.kind ? 'W' : 'R', t.size, t.addr, t.value);
  }
}

const char* kind_name(const char* const* names, uint32_t count, uint32_t kind) {
  return kind < count ? names[kind] : "none";
}

}  // namespace

// Recording passes the live value through. Replay returns the recorded value instead, so the
// second run sees the same input even where memory or a device has changed since. Any failure
// yields 0 and leaves the cursor where it is.
extern "C" uint32_t ls_read_hook(uint32_t addr, uint32_t size, uint32_t value) {
  if (g_ls_mode == 1) {
    append(0, addr, size, value);
    return value;
  }
  if (g_ls_mode != 2) return value;
  if (s_replay_index >= s_count) {
    s_exhausted = true;
    return 0;
  }
  const TraceRecord& t = s_trace[s_replay_index];
  if (t.kind != 0 || t.size != size || t.addr != addr) {
    // Both addresses are reported, so if they are equal the difference lies in the access kind or
    // size.
    note_mismatch(kReadDiffers, addr, addr, t.addr);
    return 0;
  }
  ++s_replay_index;
  return t.value;
}

extern "C" void ls_write_hook(uint32_t addr, uint32_t size, uint32_t value) {
  if (g_ls_mode == 1) {
    append(1, addr, size, value);
    return;
  }
  if (g_ls_mode != 2) return;
  if (s_replay_index >= s_count) {
    s_exhausted = true;
    return;
  }
  const TraceRecord& t = s_trace[s_replay_index];
  if (t.kind != 1 || t.size != size || t.addr != addr) {
    note_mismatch(kWriteDiffers, addr, addr, t.addr);
    return;
  }
  ++s_replay_index;
  // Here the access itself matched, so the cursor has already moved on and only the stored value
  // differs.
  if (t.value != value) note_mismatch(kWriteValue, addr, value, t.value);
}

// An exception during recording mixes the handler's accesses into the trace. Function segments are
// then skipped at exit, while a shadow caller gets a flag and decides for itself.
extern "C" void ls_note_exception_entry(void) {
  if (s_fn.active) s_fn.irq_seen = true;
  if (s_owner == kOwnerShadowRecord) s_shadow_exception = true;
}

// Begin and end nest as a counter, and a surplus end is ignored at zero.
extern "C" void ls_suppress_begin(void) { ++g_ls_suppress_record; }

extern "C" void ls_suppress_end(void) {
  if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

// Returns 0 if anyone else holds the trace, including a function segment that is armed but not yet
// recording, or if the trace cannot be allocated.
extern "C" int ls_shadow_record_begin(void) {
  if (s_owner != kOwnerFree || g_ls_mode != 0 || g_ls_replay_active || s_fn.active ||
      s_blk.recorded) {
    return 0;
  }
  if (!ensure_trace()) return 0;
  trace_clear();
  s_shadow_exception = false;
  s_owner = kOwnerShadowRecord;
  g_ls_mode = 1;
  return 1;
}

extern "C" int ls_shadow_record_end(uint32_t* count, int* exception_seen) {
  if (s_owner != kOwnerShadowRecord) return 0;
  g_ls_mode = 0;
  s_owner = kOwnerFree;
  if (count) *count = s_count;
  if (exception_seen) *exception_seen = s_shadow_exception ? 1 : 0;
  // The outputs are filled in even on overflow, but the result is then 0 and
  // ls_shadow_replay_begin refuses that trace.
  return s_overflow ? 0 : 1;
}

extern "C" int ls_shadow_replay_begin(void) {
  if (s_owner != kOwnerFree || g_ls_mode != 0 || g_ls_replay_active || s_overflow ||
      s_trace == nullptr) {
    return 0;
  }
  replay_reset();
  s_owner = kOwnerShadowReplay;
  g_ls_replay_active = 1;
  g_ls_mode = 2;
  return 1;
}

extern "C" int ls_shadow_replay_end(uint32_t* index, uint32_t* kind, uint32_t* pc, uint32_t* addr,
                                    uint32_t* expected, uint32_t* actual) {
  if (s_owner != kOwnerShadowReplay) return 0;
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  s_owner = kOwnerFree;
  if (index) *index = s_replay_index;
  if (kind) *kind = s_mm_kind;
  if (pc) *pc = s_mm_pc;
  if (addr) *addr = s_mm_addr;
  if (expected) *expected = s_mm_expected;
  if (actual) *actual = s_mm_actual;
  // Success needs the whole trace consumed: a replay that stops early fails even without a
  // mismatch.
  return (!s_mismatch && !s_exhausted && s_replay_index == s_count) ? 1 : 0;
}

extern "C" void ls_shadow_abort(void) {
  g_ls_mode = 0;
  g_ls_replay_active = 0;
  s_owner = kOwnerFree;
  s_shadow_exception = false;
}

extern "C" void ls_set_window(int first, int last) {
  s_blk.window[0] = static_cast<uint32_t>(first);
  s_blk.window[1] = static_cast<uint32_t>(last);
}

extern "C" void ls_set_record_only(int flag) { s_blk.record_only = flag; }

extern "C" void ls_func_set_window(int first, int last) {
  s_fn.window[0] = static_cast<uint32_t>(first);
  s_fn.window[1] = static_cast<uint32_t>(last);
}

extern "C" void ls_func_set_record_only(int flag) { s_fn.record_only = flag; }

// Called at the start of each block. One call both closes the block recorded since the previous
// leader and opens a recording for the one about to run, so a block's end is known only when the
// next leader arrives.
extern "C" void ls_at_leader(uint32_t block, CPUState* cpu) {
  // A function segment records from its first block leader on.
  if (s_fn.active) {
    if (!s_fn.recording && !s_fn.div.found && g_ls_mode == 0 && cpu != nullptr && ensure_trace()) {
      std::memcpy(&s_fn.saved, cpu, sizeof s_fn.saved);
      // The replay starts at this leader in the 0x80000000 segment, matching the register snapshot
      // taken just above.
      s_fn.entry = block | 0x80000000u;
      trace_clear();
      s_fn.recording = true;
      g_ls_mode = 1;
    }
    return;  // the segment owns the trace until it closes
  }

  if (s_blk.window[1] == 0 || cpu == nullptr || s_blk.div.found || g_ls_mode == 2 ||
      s_owner != kOwnerFree) {
    return;
  }
  uint32_t frame = frame_now();
  if (frame < s_blk.window[0] || frame > s_blk.window[1]) {
    // Leaving the frame window discards the open recording without checking it.
    if (s_blk.recorded) {
      g_ls_mode = 0;
      s_blk.recorded = false;
    }
    return;
  }
  if (s_blk.recorded) {
    // Recording must stop before the replay, which reuses the same hooks and trace.
    g_ls_mode = 0;
    s_blk.recorded = false;
    if (s_blk.record_only) {
      ++s_blk.checked;
    } else {
      block_replay(block);
      if (s_blk.div.found) return;
    }
  }
  uint32_t phys = block & kPhysMask;
  if (phys >= 0x10000u && phys < 0x200000u && g_ls_dirty_observe == 0 && ensure_trace()) {
    // The registers are saved before the block runs and the mode is switched on last, so the trace
    // starts with the block's own first access.
    std::memcpy(&s_blk.saved, cpu, sizeof s_blk.saved);
    s_blk.block = block;
    trace_clear();
    s_blk.recorded = true;
    g_ls_mode = 1;
  }
}

// Only arms a segment; recording starts at its first block leader. A nested entry while one is
// active counts as a conflict and leaves the outer segment running.
extern "C" void ls_func_enter(uint32_t addr, CPUState* cpu) {
  if (cpu == nullptr || s_fn.window[1] == 0 || s_fn.div.found) return;
  if (g_ls_replay_active || g_ls_mode != 0 || s_fn.active) {
    ++s_fn.skipped_conflict;
    return;
  }
  if (psx_get_in_exception()) {
    ++s_fn.skipped_irq;
    return;
  }
  uint32_t frame = frame_now();
  if (frame < s_fn.window[0] || frame > s_fn.window[1]) {
    ++s_fn.skipped_disabled;
    return;
  }
  uint32_t phys = addr & kPhysMask;
  if (phys < 0x10000u || phys >= 0x200000u) return;
  s_fn.dispatch_entry = addr;
  s_fn.entry = addr;
  s_fn.frame = frame;
  s_fn.irq_seen = false;
  s_fn.active = true;
  s_fn.recording = false;
}

extern "C" void ls_func_exit(uint32_t addr, CPUState* cpu, int result) {
  if (!s_fn.active) return;
  // The segment is closed before any check, so each return below leaves the trace free for the
  // next user.
  g_ls_mode = 0;
  s_fn.active = false;
  bool recorded = s_fn.recording;
  s_fn.recording = false;
  if (addr != s_fn.dispatch_entry) {
    ++s_fn.skipped_conflict;
    return;
  }
  // Without a leader nothing was recorded, and a result of 0 is counted as unhandled; neither
  // leaves a run to compare.
  if (!recorded || result == 0 || cpu == nullptr) {
    ++s_fn.skipped_unhandled;
    return;
  }
  if (s_fn.irq_seen) {
    ++s_fn.skipped_irq;
  } else if (s_overflow) {
    ++s_fn.skipped_overflow;
  } else if (s_fn.record_only) {
    ++s_fn.checked;
  } else {
    lsf_replay_and_compare(cpu, s_fn.frame, s_fn.entry);
  }
}

extern "C" int ls_get_diverge_json(char* buf, int size) {
  const Divergence& d = s_blk.div;
  psx_interp::TextAppender out(buf, size);
  // The reg field is fixed at 0 because block checks compare no registers.
  out.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\","
          "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
          "\"reg\":%d,\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
          d.found, kind_name(kBlockKinds, 10, d.kind), d.frame, d.where, d.pc, d.addr, d.expected,
          d.actual, 0, static_cast<unsigned long long>(s_blk.checked), s_blk.window[0],
          s_blk.window[1], d.div_idx);
  add_trace_json(&out, size, d);
  out.add("]}");
  return out.length();
}

extern "C" int ls_get_func_json(char* buf, int size) {
  const Divergence& d = s_fn.div;
  psx_interp::TextAppender out(buf, size);
  out.add("{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\","
          "\"addr\":\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\","
          "\"reg\":%d,\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,"
          "\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,"
          "\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d,"
          "\"trace\":[",
          d.found, kind_name(kFuncKinds, 12, d.kind), d.frame, d.where, d.pc, d.addr, d.expected,
          d.actual, d.reg, static_cast<unsigned long long>(s_fn.checked),
          static_cast<unsigned long long>(s_fn.skipped_irq),
          static_cast<unsigned long long>(s_fn.skipped_overflow),
          static_cast<unsigned long long>(s_fn.skipped_unhandled),
          static_cast<unsigned long long>(s_fn.skipped_conflict),
          static_cast<unsigned long long>(s_fn.skipped_disabled), s_fn.window[0], s_fn.window[1],
          s_fn.trace_ops, s_fn.replay_ops, s_fn.steps, d.div_idx);
  add_trace_json(&out, size, d);
  out.add("]}");
  return out.length();
}
