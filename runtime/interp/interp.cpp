// The R3000A interpreter: one instruction per call, its delay slot included,
// and the router's straight runs.
//
// State: the load-delay latch (g_ld: loads in the BIOS ROM and the first
// 64 KiB of RAM keep the delay slot), the executed-code marks
// (g_dirty_ram_exec_*: a bit per word and per page, which the bus clears
// for a page the CPU stores into), the unsupported-instruction report, and
// the straight run in progress (s_run: its charge window, event mark, span
// and stall mode).
//
// The two clocks. Every handler is written once over a clock K. TableClock
// is exec_one_fetched's: each cycle asks the time base in full
// (charge_one_cycle) and a transfer goes back to the caller. RunClock is a
// straight run's: the charge window answers a cycle or a RAM load with one
// compare, and the run takes delay slots and transfers itself; PlainClock is
// RunClock while the stall mode is quiet and plain.
//
// Invariants:
//   1. Either road runs an instruction exactly as exec_one_fetched does: the
//      same registers, memory, cycles, load-stall state, marks and cache
//      timing (the straight-run tests hold the two side by side).
//   2. A charge inside the window services nothing; one that would reach its
//      bound takes the time base's own path, and so does every charge while
//      a replay, conservative stepping, a service, an accumulator or an open
//      batch is in force (the window is then empty).
//   3. After code out of line (a call that may service devices, open or fold
//      a batch, read the bus or clear marks) the run takes the window again
//      (called, stepped, charged) and looks at its next instruction afresh.
//   4. The stall mode describes the load-stall state as it stands; a handler
//      that may move that state reads the mode from it again.
//   5. The run executes the words below s_run.event_at without looking at
//      each: the span it looked at ahead. Anything that may change what it
//      saw sets event_at to 0, which makes the next instruction an event.
//   6. A straight run stays in one 4 KiB page; at each plain transfer its
//      router decides whether it goes on, and where.
//
// The order of a straight run (run_straight): the event step (the latch, the
// marks and cache tags looked at over a span of up to 32 words, the
// sequential budget), then for each word the handler through the label
// table of the current stall mode (its timing step, then its effect), the
// word pointer stepped; a branch or jump's delay slot runs in place, then
// the router is asked (its interrupt poll at the branch, the quiet case in
// place) and the run goes on at the target or returns. What is not plain
// goes through the handler tables (table_step) and ends the span.
//
// Sections:
//   [SECTION] Timing: the clocks and the instruction step
//   [SECTION] Failures
//   [SECTION] Transfers
//   [SECTION] SPECIAL
//   [SECTION] Immediates
//   [SECTION] Coprocessors
//   [SECTION] Loads
//   [SECTION] Stores
//   [SECTION] The tables and exec_one_fetched
//   [SECTION] Straight runs
#include "runtime/interp/interp.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "runtime/core/dispatch.h"
#include "runtime/core/irq_poll.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp_boundary.h"
#include "runtime/interp/interp_internal.h"
#include "runtime/interp/interp_ws.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/load_timing.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"

extern "C" {

uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = nullptr;

uint32_t g_dirty_ram_exec_pc_bitmap[DIRTY_RAM_EXEC_PC_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_page_bitmap[DIRTY_RAM_EXEC_PAGE_BITMAP_WORDS];

}  // extern "C"

namespace psx_interp {

uint8_t* g_ram = nullptr;
LoadDelayLatch g_ld = {0, 0, 0, 0};

uint8_t* ram_slow() {
  g_ram = memory_get_ram_ptr();
  return g_ram;
}

}  // namespace psx_interp

using namespace psx_interp;

namespace {

const char kReasonPrimary[] = "primary opcode";
const char kReasonSpecial[] = "SPECIAL funct";
const char kReasonRegimm[] = "REGIMM rt";
const char kReasonCop0[] = "COP0 op";
const char kReasonCop2[] = "COP2 op";
const char kReasonDelayCt[] = "control-transfer in delay slot";

constexpr uint32_t kBadVaddr = 8;
constexpr uint32_t kSR = 12;
constexpr uint32_t kCause = 13;
constexpr uint32_t kEPC = 14;

// Register roles of an instruction: 1 rs, 2 rt, 4 rd, 8 r31.
constexpr uint32_t kRs = 1, kRt = 2, kRd = 4, kR31 = 8;
constexpr uint32_t kShift = kRt | kRd;
constexpr uint32_t kAlu = kRs | kRt | kRd;

using Handler = int (*)(CPUState*, uint32_t pc, uint32_t word, uint32_t* next);

// The plain instructions' handlers, inlined into the straight run's loop.
#define PLAIN __attribute__((always_inline)) inline

inline uint32_t f_sa(uint32_t w) { return (w >> 6) & 31; }

// Set when the instruction being run raised a guest exception, so that a
// branch whose delay slot faulted leaves the exception vector in pc rather
// than overwriting it with its own target.
bool s_exception_raised = false;

inline void ld_commit(uint32_t* r) {
  g_ld.armed = 0;
  g_ld.age = 0;
  if (g_ld.rt != 0) r[g_ld.rt & 31] = g_ld.val;
  r[0] = 0;
}

// [SECTION] Timing: the clocks and the instruction step

// One instruction cycle into the folded count, with a pending batch (a timed
// load leaves one) folded into it first: the multiplier and GTE waits compare
// ready cycles with the folded count, so cycles left in the batch would be
// paid again there. Devices are serviced when the mark is reached; nothing is
// charged during a lockstep replay.
__attribute__((noinline)) void charge_one_cycle_slow() {
  if (g_psx_cyc_local_acc != nullptr) psx_cyc_local_fold();
  uint64_t c = psx_cycle_count + 1;
  if (uint32_t b = g_psx_cyc_batch; b != 0) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    c += b;
  }
  if (g_event_step_conservative) {
    psx_advance_cycles_slow(static_cast<uint32_t>(c - psx_cycle_count));
    return;
  }
  psx_cycle_count = c;
  if (!psx_in_device_service && (psx_next_service_cycle == 0 || c >= psx_next_service_cycle)) {
    psx_devices_service_to_now();
  }
}

__attribute__((always_inline)) inline void charge_one_cycle() {
  if (__builtin_expect(g_ls_replay_active != 0, 0)) return;
  uint64_t c = psx_cycle_count + 1;
  if (__builtin_expect((g_event_step_conservative | psx_in_device_service) == 0 && g_psx_cyc_local_acc == nullptr, 1)) {
    const uint32_t b = g_psx_cyc_batch;
    if (__builtin_expect(b == 0, 1)) {
      if (g_psx_cycle_fast_limit != 0 ? c <= g_psx_cycle_fast_limit : c < psx_next_service_cycle) {
        psx_cycle_count = c;
        return;
      }
    } else if (c + b < psx_next_service_cycle) {
      // The slow path's fold of a batch a timed load left, when it services
      // nothing.
      g_psx_cyc_batch = 0;
      g_psx_cyc_batch_limit = 0;
      psx_cycle_count = c + b;
      return;
    }
  }
  charge_one_cycle_slow();
}

// What ends a straight run besides a transfer (bit 0): bit 1, an MTC0 (a
// software interrupt may have become deliverable) or an unsupported
// instruction, which also sets bit 2 (it does not count). kRunBranch: a
// branch or jump whose delay slot the run takes next.
constexpr int kRunStop = 2, kRunUnsupported = 4, kRunBranch = 8;

// How a handler's cycle is charged. exec_one_fetched runs one instruction on
// its own and asks the time base in full (TableClock). A straight run
// (RunClock) takes the time base's state into a window once and charges with
// one compare until something out of line (a call that may service devices,
// open a batch or fold one) has run; called() takes the window again and has
// the run look at its next instruction afresh, and stepped() does both after
// code that may also have taken a timing step. stored() follows a plain RAM
// store, which may have cleared executed-code marks.
struct TableClock {
  static void cycle() { charge_one_cycle(); }
  static void ram_load(uint32_t cycles) { psx_cyc_charge_ram_load(cycles); }
  // A RAM load's bookkeeping (psx_cyc_ram_load_delay_now), rs its base.
  static void ram_load_delay(CPUState* cpu, uint32_t rs, uint32_t rt) {
    psx_cyc_ram_load_delay_by(cpu, rt, 1u << rs, psx_cyc_charge_ram_load);
  }
  static inline bool delay_region(uint32_t pc);
  static void called() {}
  static void stepped(const CPUState*) {}
  static void stored() {}
  static void charged(const CPUState*, uint64_t) {}
  static constexpr uint8_t stall_mode() { return 0; }
  static void settle(const CPUState*, uint8_t) {}
  static void counted(const CPUState*) {}
  static void unsettle() {}
  static int transfer(CPUState* cpu, uint32_t pc, uint32_t target);
};

// What an instruction step has left to do, by the load-stall state.
// kStallFull: everything. The other modes hold with no load pending, the
// last load the sink and the sink holding the pending latency, so that the
// step's commit changes nothing; what is left then depends on the countdown
// the step consumes (at stall_reg). kStallCountdown, above 0: the step
// consumes one of it, charging nothing, and ends the overlap of the
// registers it names. kStallDrained, 0: the step charges its cycle and ends
// the overlaps, and the state stays drained. kStallQuiet: drained with every
// countdown at 0; the step only charges its cycle.
// kStallQuietPlain: quiet, and the cycle is a plain add until the run's next
// event (the run found the count far enough below the window's bound).
constexpr uint8_t kStallFull = 0, kStallCountdown = 1, kStallDrained = 2, kStallQuiet = 3, kStallQuietPlain = 4;

// The mode of a state whose commit changes nothing.
inline uint8_t stall_mode_settled(const CPUState* cpu) {
  const uint8_t* ls = cpu->load_stall;
  if (ls[cpu->stall_reg] != 0) return kStallCountdown;
  uint64_t w[4];
  __builtin_memcpy(w, ls, sizeof w);
  return (w[0] | w[1] | w[2] | w[3]) == 0 ? kStallQuiet : kStallDrained;
}

// The mode of any state.
inline uint8_t stall_mode_of(const CPUState* cpu) {
  if (cpu->pending_load_reg != 32 || cpu->last_load_reg != 32 ||
      cpu->load_stall[32] != static_cast<uint8_t>(cpu->pending_load_latency)) {
    return kStallFull;
  }
  return stall_mode_settled(cpu);
}

// The state of the straight run in progress (run_straight), where the
// handlers' clock reaches it.
// While the folded count stays below one_until, one cycle is a plain add
// that services nothing; load_until is the same bound for a RAM load's
// timing (psx_cyc_charge_ram_load). 0 while charges must take the time
// base's own path: replay, conservative stepping, a service in progress, an
// attached accumulator or an open batch.
// The run executes the instructions whose words lie below event_at without
// looking at them first; at or past it, it takes its event step (null makes
// the next instruction one).

// The marks of pcs outside RAM, which are never marked.
const uint32_t kNoMarks = ~0u;

struct RunState {
  uint64_t one_until;
  uint64_t load_until;
  uintptr_t event_at;  // as an address: null, 0, makes the next instruction an event
  uint32_t target;          // of the branch whose delay slot the run takes next
  // The span the run last looked at ahead: its pcs (its end's word in RAM),
  // marks and bits (an empty span and no bits while it takes one
  // instruction at a time).
  uint32_t span_start, span_end;
  const uint8_t* span_end_at;
  const uint32_t* span_mark;
  uint32_t span_bits;
  uint8_t stall;
  bool delay_region;  // the span's loads keep the load-delay slot (in_delay_region)
};
RunState s_run = {0, 0, 0, 0, 0, 0, nullptr, &kNoMarks, 0, kStallFull, false};

struct RunClock {
  __attribute__((always_inline)) static void window() {
    const bool plain = (g_ls_replay_active | g_event_step_conservative | psx_in_device_service) == 0 &&
                       g_psx_cyc_local_acc == nullptr && g_psx_cyc_batch == 0;
    const uint64_t fast = g_psx_cycle_fast_limit;
    s_run.one_until = !plain ? 0 : fast != 0 ? fast + 1 : psx_next_service_cycle;
    s_run.load_until = plain && fast == 0 ? psx_next_service_cycle : 0;
  }
  __attribute__((always_inline)) static void called() {
    window();
    s_run.event_at = 0;
  }
  // After out-of-line code that may also have moved the load-stall state
  // (its own timing step or load): the mode is read from the state again.
  __attribute__((always_inline)) static void stepped(const CPUState* cpu) {
    called();
    s_run.stall = stall_mode_of(cpu);
  }
  // After out-of-line code that charged cycles at most, the service mark
  // when it began: unless it was reached (or the bus's I/O touched, which
  // sets it anew) the run's look ahead holds, but a plain add may no longer.
  __attribute__((always_inline)) static void charged(const CPUState* cpu, uint64_t mark) {
    if (__builtin_expect(psx_next_service_cycle != mark, 0)) {
      stepped(cpu);
      return;
    }
    window();
    if (s_run.stall == kStallQuietPlain) s_run.stall = kStallQuiet;
  }
  // A store that kept time still went through the bus, which forgets the
  // marks of a page the CPU stores into.
  __attribute__((always_inline)) static void stored() {
    if ((*s_run.span_mark & s_run.span_bits) != s_run.span_bits) s_run.event_at = 0;
  }
  static uint8_t stall_mode() { return s_run.stall; }
  // After a full step whose pending load was pending.
  static void settle(const CPUState* cpu, uint8_t pending) {
    if (pending == 32) s_run.stall = stall_mode_settled(cpu);
  }
  // After a countdown step.
  static void counted(const CPUState* cpu) {
    if (cpu->load_stall[cpu->stall_reg] == 0) s_run.stall = stall_mode_settled(cpu);
  }
  static void unsettle() { s_run.stall = kStallFull; }
  // The run takes the delay slot itself (run_straight).
  static int transfer(CPUState*, uint32_t, uint32_t target) {
    s_run.target = target;
    return kRunBranch;
  }
  __attribute__((always_inline)) static void cycle() {
    const uint64_t c = psx_cycle_count + 1;
    if (__builtin_expect(c < s_run.one_until, 1)) {
      psx_cycle_count = c;
      return;
    }
    charge_one_cycle();
    called();
  }
  __attribute__((always_inline)) static void ram_load(uint32_t cycles) {
    const uint64_t c = psx_cycle_count + cycles;
    if (__builtin_expect(c < s_run.load_until, 1)) {
      psx_cycle_count = c;
      return;
    }
    psx_cyc_charge_ram_load(cycles);
    called();
  }
  // psx_cyc_ram_load_delay_by as the stall mode leaves it: with no load
  // pending, the last load the sink and the sink holding the latency, its
  // commits change nothing; what is left is the step's charge (none while a
  // countdown runs), the end of the base's overlap, the busy bus ending the
  // countdown at stall_reg, and the load's 7 cycles.
  __attribute__((always_inline)) static void ram_load_delay(CPUState* cpu, uint32_t rs, uint32_t rt) {
    const uint8_t mode = s_run.stall;
    s_run.stall = kStallFull;
    uint8_t* ls = cpu->load_stall;
    if (mode == kStallFull) {
      // The whole bookkeeping, for the one base register.
      uint8_t* countdown = &ls[cpu->stall_reg];
      if (*countdown != 0) {
        --*countdown;
      } else {
        ram_load(1);
      }
      if (rs != 0) ls[rs] = 0;
      const uint8_t index = cpu->pending_load_reg == rt ? 0 : cpu->pending_load_reg;
      ls[index] = static_cast<uint8_t>(cpu->pending_load_latency);
      cpu->last_load_reg = index;
      ls[(index & 0x1F) | cpu->stall_reg] = 0;
      cpu->stall_reg = 0;
      cpu->pending_load_latency = 5;
      ram_load((index & 0x20) ? 7 : 5);
      cpu->pending_load_reg = static_cast<uint8_t>(rt);
      return;
    }
    if (mode < kStallQuiet) {
      if (rs != 0) ls[rs] = 0;
      ls[cpu->stall_reg] = 0;
    }
    cpu->stall_reg = 0;
    cpu->pending_load_latency = 5;
    const bool step_charges = mode != kStallCountdown;
    const uint64_t c = psx_cycle_count + (step_charges ? 8 : 7);
    if (__builtin_expect(c < s_run.load_until, 1)) {
      psx_cycle_count = c;
    } else {
      if (step_charges) ram_load(1);
      ram_load(7);
    }
    cpu->pending_load_reg = static_cast<uint8_t>(rt);
  }
  static bool delay_region(uint32_t) { return s_run.delay_region; }
};

// RunClock with the stall mode known to be kStallQuietPlain: the run takes
// ALU instructions with it while the mode holds (a step leaves it as it is,
// and anything out of line ends the span).
struct PlainClock : RunClock {
  static constexpr uint8_t stall_mode() { return kStallQuietPlain; }
};

// psx_cyc_load_word / psx_cyc_load_half of the runtime header, their cycles
// charged at once (psx_cyc_ram_load_delay_now): the same paths off RAM and
// under the lockstep or shard recorders, the same load-delay bookkeeping.
// rs names the base register.
template <uint32_t kBytes, class K>
__attribute__((always_inline)) inline uint32_t timed_load(CPUState* cpu, uint32_t addr, uint32_t rs, uint32_t rt) {
  if (__builtin_expect((g_ls_mode | g_ds_recording) != 0 || (addr & 0x1F800000u) != 0, 0)) {
    const uint64_t mark = psx_next_service_cycle;
    const uint32_t v = kBytes == 4 ? psx_cyc_load_word_slow(cpu, addr, rt, 1u << rs)
                                   : psx_cyc_load_half_slow(cpu, addr, rt, 1u << rs);
    K::charged(cpu, mark);
    K::unsettle();
    return v;
  }
  if (psx_cyc_load_delay_on()) K::ram_load_delay(cpu, rs, rt);
  if constexpr (kBytes == 4) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 4);
    return v;
  } else {
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 2);
    return v;
  }
}

// psx_cyc_load_byte, its direct RAM read inline.
template <class K>
__attribute__((always_inline)) inline uint32_t load_byte(CPUState* cpu, uint32_t addr, uint32_t rs, uint32_t rt) {
  if (__builtin_expect(!psx_cyc_ram_load_direct(addr), 0)) {
    const uint64_t mark = psx_next_service_cycle;
    const uint32_t v = psx_cyc_load_byte(cpu, addr, rt, 1u << rs);
    K::charged(cpu, mark);
    K::unsettle();
    return v;
  }
  if (psx_cyc_load_delay_on()) K::ram_load_delay(cpu, rs, rt);
  return g_psx_ram[addr & 0x1FFFFFu];
}

// The instruction step of the timing model, the same step generated code
// runs (psx_cyc_step): absorb an outstanding load or charge a cycle, end the
// overlap of every named register but r0, commit the pending load.
template <uint32_t kRoles>
__attribute__((always_inline)) inline void end_overlaps(uint8_t* ls, uint32_t word) {
  if constexpr (kRoles != 0) {
    uint8_t keep0 = ls[0];
    if constexpr ((kRoles & kRs) != 0) ls[f_rs(word)] = 0;
    if constexpr ((kRoles & kRt) != 0) ls[f_rt(word)] = 0;
    if constexpr ((kRoles & kRd) != 0) ls[f_rd(word)] = 0;
    if constexpr ((kRoles & kR31) != 0) ls[31] = 0;
    ls[0] = keep0;
  }
}

template <uint32_t kRoles, class K = TableClock>
__attribute__((always_inline)) inline void step(CPUState* cpu, uint32_t word) {
  const uint8_t mode = K::stall_mode();
  if (__builtin_expect(mode == kStallQuietPlain, 1)) {
    ++psx_cycle_count;
    return;
  }
  uint8_t* ls = cpu->load_stall;
  if (mode == kStallCountdown) {
    --ls[cpu->stall_reg];
    end_overlaps<kRoles>(ls, word);
    K::counted(cpu);
    return;
  }
  if (mode == kStallQuiet) {
    K::cycle();
    return;
  }
  if (mode == kStallDrained) {
    K::cycle();
    end_overlaps<kRoles>(ls, word);
    return;
  }
  uint8_t* countdown = &ls[cpu->stall_reg];
  if (*countdown != 0) {
    --*countdown;
  } else {
    K::cycle();
  }
  end_overlaps<kRoles>(ls, word);
  uint8_t pending = cpu->pending_load_reg;
  ls[pending] = static_cast<uint8_t>(cpu->pending_load_latency);
  cpu->last_load_reg = pending;
  cpu->stall_reg = static_cast<uint8_t>(cpu->stall_reg | (pending & 0x1F));
  cpu->pending_load_reg = 32;
  K::settle(cpu, pending);
}

// [SECTION] Failures

__attribute__((noinline, cold)) void report_unsupported(uint32_t pc, uint32_t word,
                                                        const char* reason) {
  ++g_dirty_ram_aborts;
  g_unsupported_seen = 1;
  g_unsupported_pc = pc;
  g_unsupported_insn = word;
  g_unsupported_reason = reason;
}

__attribute__((noinline, cold)) int unsupported(uint32_t pc, uint32_t word, const char* reason) {
  report_unsupported(pc, word, reason);
  return 1;
}

// Address error: code 4 for loads and jump targets, 5 for stores.
__attribute__((noinline, cold)) int address_error(CPUState* cpu, uint32_t pc, uint32_t addr,
                                                  uint32_t code) {
  uint32_t* c0 = cpu->cop0;
  c0[kBadVaddr] = addr;
  c0[kCause] = (c0[kCause] & 0x7FFFFF83u) | (code << 2);
  c0[kSR] = (c0[kSR] & ~0x3Fu) | ((c0[kSR] & 0xFu) << 2);
  c0[kEPC] = pc;
  cpu->pc = (c0[kSR] & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
  s_exception_raised = true;
  return 1;
}

inline bool is_control_transfer(uint32_t w) {
  // REGIMM, J, JAL, BEQ, BNE, BLEZ, BGTZ; SPECIAL JR and JALR.
  return ((0xFEull >> (w >> 26)) & 1) != 0 || (w & 0xFC00003Eu) == 0x08;
}

// [SECTION] Transfers

// A branch or jump: the delay slot, then the target (unless the slot
// raised an exception, whose vector stays in pc).
int TableClock::transfer(CPUState* cpu, uint32_t pc, uint32_t target) {
  s_exception_raised = false;
  exec_delay_slot(cpu, pc + 4);
  if (!s_exception_raised) cpu->pc = target;
  return 1;
}

template <class K>
inline int branch(CPUState* cpu, uint32_t pc, uint32_t word, bool taken) {
  return K::transfer(cpu, pc, taken ? pc + 4 + (f_simm(word) << 2) : pc + 8);
}

// After native code ran for a call: a bail, a pc left by the callee, a
// broken calling contract, or the resume poll decide. *outcome gets
// base + 0..3 in that order (the poll's result in bits 8 and up).
int after_native_call(CPUState* cpu, uint32_t ret, uint32_t sp, bool check_contract,
                      uint32_t* next, uint32_t* outcome, uint32_t base) {
  if (g_psx_call_bail) {
    *outcome = base;
    return 1;
  }
  if (cpu->pc != 0) {
    *outcome = base + 1;
    return 1;
  }
  if (check_contract && psx_call_contract(cpu, ret, sp)) {
    *outcome = base + 2;
    return 1;
  }
  int r = dirty_ram_finish_call_return(cpu, ret, next);
  *outcome = (static_cast<uint32_t>(r) << 8) | (base + 3);
  return r;
}

// A call: compiled game code, then an overlay function, else the target is
// interpreted (dirty RAM) or run through the dispatcher. *outcome as JALR
// records it.
int call(CPUState* cpu, uint32_t pc, uint32_t target, uint32_t sp, bool contract, bool check_word,
         uint32_t* next, uint32_t* outcome) {
  ld_flush(cpu->gpr);
  cpu->pc = 0;
  if (interp_enter_compiled(cpu, target)) {
    return after_native_call(cpu, pc + 8, sp, contract, next, outcome, 2);
  }
  cpu->pc = 0;
  if (overlay_loader_call_native(cpu, target)) {
    return after_native_call(cpu, pc + 8, sp, contract, next, outcome, 7);
  }
  uint32_t phys = target & 0x1FFFFFFCu;
  if (phys >= 0x10000 && dirty_ram_is_dirty(phys) &&
      (!check_word || dirty_ram_word_looks_decodable(ram_word(phys)))) {
    cpu->pc = target;
    *outcome = 14;
    return 1;
  }
  int r = dispatch_nonlocal_call(cpu, target, pc + 8, next);
  *outcome = g_nl_exit_code;
  if (*outcome == 13 && r) *outcome += 256;
  return r;
}

__attribute__((noinline)) int op_jal(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next) {
  step<kR31>(cpu, word);
  uint32_t* r = cpu->gpr;
  uint32_t target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
  r[31] = pc + 8;
  s_exception_raised = false;
  exec_delay_slot(cpu, pc + 4);
  if (s_exception_raised) return 1;
  if (g_precise_mode || g_ls_replay_active) {
    cpu->pc = target;
    return 1;
  }
  uint32_t outcome = 0;
  return call(cpu, pc, target, r[29], true, true, next, &outcome);
}

__attribute__((noinline)) int op_jalr(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next) {
  step<kRs | kRd>(cpu, word);
  uint32_t* r = cpu->gpr;
  uint32_t rd = f_rd(word);
  uint32_t target = r[f_rs(word)];
  r[rd ? rd : 31] = pc + 8;
  if (target & 3) return address_error(cpu, pc, target, 4);
  s_exception_raised = false;
  exec_delay_slot(cpu, pc + 4);
  if (s_exception_raised) return 1;
  uint32_t rec = callret_begin(cpu, pc, target);
  uint32_t outcome = 1;
  int result;
  if (g_precise_mode || g_ls_replay_active) {
    cpu->pc = target;
    result = 1;
  } else {
    result = call(cpu, pc, target, r[29], rd == 0 || rd == 31, false, next, &outcome);
  }
  callret_end(rec, cpu, outcome);
  return result;
}

template <class K = TableClock>
PLAIN int op_j(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0, K>(cpu, word);
  return K::transfer(cpu, pc, ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2));
}

template <class K = TableClock>
PLAIN int op_jr(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs | kRd, K>(cpu, word);
  uint32_t target = cpu->gpr[f_rs(word)];
  if (target & 3) return address_error(cpu, pc, target, 4);
  return K::transfer(cpu, pc, target);
}

template <class K = TableClock>
PLAIN int op_beq(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  return branch<K>(cpu, pc, word, cpu->gpr[f_rs(word)] == cpu->gpr[f_rt(word)]);
}

template <class K = TableClock>
PLAIN int op_bne(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  return branch<K>(cpu, pc, word, cpu->gpr[f_rs(word)] != cpu->gpr[f_rt(word)]);
}

template <class K = TableClock>
PLAIN int op_blez(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs, K>(cpu, word);
  return branch<K>(cpu, pc, word, static_cast<int32_t>(cpu->gpr[f_rs(word)]) <= 0);
}

template <class K = TableClock>
PLAIN int op_bgtz(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs, K>(cpu, word);
  return branch<K>(cpu, pc, word, static_cast<int32_t>(cpu->gpr[f_rs(word)]) > 0);
}

// BLTZ, BGEZ, BLTZAL, BGEZAL; the linking forms link whether or not taken.
inline bool regimm_supported(uint32_t word) {
  const uint32_t rt = f_rt(word);
  return rt == 0 || rt == 1 || rt == 16 || rt == 17;
}

template <class K = TableClock>
PLAIN int op_regimm(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  uint32_t* r = cpu->gpr;
  uint32_t rt = f_rt(word);
  int32_t a = static_cast<int32_t>(r[f_rs(word)]);
  switch (rt) {
    case 0: {
      step<kRs, K>(cpu, word);
      bool taken = a < 0;
      if (ws_live()) taken = ws_hook<K>(ws_bltz(pc, a, taken));
      return branch<K>(cpu, pc, word, taken);
    }
    case 1:
      step<kRs, K>(cpu, word);
      return branch<K>(cpu, pc, word, a >= 0);
    case 16:
    case 17:
      step<kRs | kR31, K>(cpu, word);
      r[31] = pc + 8;
      return branch<K>(cpu, pc, word, rt == 16 ? a < 0 : a >= 0);
    default:
      step<kRs, K>(cpu, word);
      return unsupported(pc, word, kReasonRegimm);
  }
}

// [SECTION] SPECIAL

inline int set_rd(CPUState* cpu, uint32_t word, uint32_t v) {
  cpu->gpr[f_rd(word)] = v;
  cpu->gpr[0] = 0;
  return 0;
}

template <int kKind, class K = TableClock>  // 0 SLL, 2 SRL, 3 SRA; +4 for the variable forms
PLAIN int sp_shift(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  uint32_t a = cpu->gpr[f_rs(word)], b = cpu->gpr[f_rt(word)];
  uint32_t amount;
  if constexpr (kKind >= 4) {
    step<kAlu, K>(cpu, word);
    amount = a & 31;
  } else {
    step<kShift, K>(cpu, word);
    amount = f_sa(word);
  }
  uint32_t v;
  if constexpr ((kKind & 3) == 0) {
    v = b << amount;
  } else if constexpr ((kKind & 3) == 2) {
    v = b >> amount;
  } else {
    v = static_cast<uint32_t>(static_cast<int32_t>(b) >> amount);
  }
  set_rd(cpu, word, v);
  pgxp_alu(cpu, word, v, a, b);
  return 0;
}

// SLL r0, r0, 0: the step names r0 alone, the result is r0's.
template <class K>
PLAIN void sp_nop(CPUState* cpu) {
  step<0, K>(cpu, 0);
  pgxp_alu(cpu, 0, 0, 0, 0);
}

// SLL as a straight run takes it: a NOP with the NOP's own step.
template <class K>
PLAIN int sp_sll(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next) {
  if (word == 0) {
    sp_nop<K>(cpu);
    return 0;
  }
  return sp_shift<0, K>(cpu, pc, word, next);
}

__attribute__((noinline)) int sp_syscall(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  ld_flush(cpu->gpr);
  cpu->pc = pc;
  // psx_syscall's own contract: 0 goes on after the SYSCALL, 1 returns to
  // the dispatcher at the context pc.
  return psx_syscall(cpu, (word >> 6) & 0xFFFFF) ? 1 : 0;
}

__attribute__((noinline)) int sp_break(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  ld_flush(cpu->gpr);
  psx_break(cpu, (word >> 6) & 0xFFFFF, pc);
}

int sp_nop0f(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  return 0;
}

template <bool kLo>
int sp_mf(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRd>(cpu, word);
  psx_muldiv_stall(cpu);
  uint32_t v = kLo ? cpu->lo : cpu->hi;
  set_rd(cpu, word, v);
  pgxp_alu(cpu, word, v, cpu->gpr[f_rs(word)], cpu->gpr[f_rt(word)]);
  return 0;
}

template <bool kLo>
int sp_mt(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs>(cpu, word);
  uint32_t a = cpu->gpr[f_rs(word)];
  if (kLo) {
    cpu->lo = a;
  } else {
    cpu->hi = a;
  }
  pgxp_alu(cpu, word, a, a, cpu->gpr[f_rt(word)]);
  return 0;
}

int sp_mult(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs | kRt>(cpu, word);
  uint32_t a = cpu->gpr[f_rs(word)], b = cpu->gpr[f_rt(word)];
  int64_t p = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
  cpu->hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
  cpu->lo = static_cast<uint32_t>(p);
  pgxp_muldiv(cpu);
  psx_muldiv_set(cpu, psx_mult_latency_s(a));
  return 0;
}

int sp_multu(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs | kRt>(cpu, word);
  uint32_t a = cpu->gpr[f_rs(word)], b = cpu->gpr[f_rt(word)];
  uint64_t p = static_cast<uint64_t>(a) * b;
  cpu->hi = static_cast<uint32_t>(p >> 32);
  cpu->lo = static_cast<uint32_t>(p);
  pgxp_muldiv(cpu);
  psx_muldiv_set(cpu, psx_mult_latency_u(a));
  return 0;
}

int sp_div(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs | kRt>(cpu, word);
  uint32_t a = cpu->gpr[f_rs(word)], b = cpu->gpr[f_rt(word)];
  int32_t n = static_cast<int32_t>(a), d = static_cast<int32_t>(b);
  if (d == 0) {
    cpu->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
    cpu->hi = a;
  } else if (a == 0x80000000u && d == -1) {
    cpu->lo = 0x80000000u;
    cpu->hi = 0;
  } else {
    cpu->lo = static_cast<uint32_t>(n / d);
    cpu->hi = static_cast<uint32_t>(n % d);
  }
  pgxp_muldiv(cpu);
  psx_muldiv_set(cpu, 37);
  return 0;
}

int sp_divu(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs | kRt>(cpu, word);
  uint32_t a = cpu->gpr[f_rs(word)], b = cpu->gpr[f_rt(word)];
  if (b == 0) {
    cpu->lo = 0xFFFFFFFFu;
    cpu->hi = a;
  } else {
    cpu->lo = a / b;
    cpu->hi = a % b;
  }
  pgxp_muldiv(cpu);
  psx_muldiv_set(cpu, 37);
  return 0;
}

// ADD/ADDU (no overflow exception), with the backdrop preload for ADDU.
template <bool kPreload, class K = TableClock>
PLAIN int sp_add(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  if (kPreload && ws_live() && ws_hook<K>(ws_preload_reg(cpu, pc, word))) return 0;
  uint32_t a = cpu->gpr[f_rs(word)], b = cpu->gpr[f_rt(word)];
  uint32_t v = a + b;
  set_rd(cpu, word, v);
  pgxp_alu(cpu, word, v, a, b);
  return 0;
}

// SUB/SUBU (no overflow exception); a negation at a cull site widens.
template <class K = TableClock>
PLAIN int sp_sub(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  uint32_t rs = f_rs(word);
  uint32_t a = cpu->gpr[rs], b = cpu->gpr[f_rt(word)];
  uint32_t v = a - b;
  if (rs == 0 && ws_live()) v = ws_hook<K>(ws_negsub(pc, b, v));
  set_rd(cpu, word, v);
  pgxp_alu(cpu, word, v, a, b);
  return 0;
}

template <class K = TableClock>
PLAIN int sp_and(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  return set_rd(cpu, word, cpu->gpr[f_rs(word)] & cpu->gpr[f_rt(word)]);
}

template <class K = TableClock>
PLAIN int sp_or(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  if (ws_live() && ws_hook<K>(ws_preload_reg(cpu, pc, word))) return 0;
  uint32_t a = cpu->gpr[f_rs(word)], b = cpu->gpr[f_rt(word)];
  uint32_t v = a | b;
  set_rd(cpu, word, v);
  pgxp_alu(cpu, word, v, a, b);
  return 0;
}

template <class K = TableClock>
PLAIN int sp_xor(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  return set_rd(cpu, word, cpu->gpr[f_rs(word)] ^ cpu->gpr[f_rt(word)]);
}

template <class K = TableClock>
PLAIN int sp_nor(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  return set_rd(cpu, word, ~(cpu->gpr[f_rs(word)] | cpu->gpr[f_rt(word)]));
}

template <class K = TableClock>
PLAIN int sp_slt(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  uint32_t res =
      static_cast<int32_t>(cpu->gpr[f_rs(word)]) < static_cast<int32_t>(cpu->gpr[f_rt(word)]);
  return set_rd(cpu, word, ws_live() ? ws_hook<K>(ws_slt(cpu, pc, word, res)) : res);
}

template <class K = TableClock>
PLAIN int sp_sltu(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kAlu, K>(cpu, word);
  uint32_t res = cpu->gpr[f_rs(word)] < cpu->gpr[f_rt(word)];
  return set_rd(cpu, word, ws_live() ? ws_hook<K>(ws_sltu(pc, word, res)) : res);
}

int sp_unsupported(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  return unsupported(pc, word, kReasonSpecial);
}

struct SpecialTable {
  Handler h[64];
};

constexpr SpecialTable make_special_table() {
  SpecialTable t{};
  for (auto& h : t.h) h = sp_unsupported;
  t.h[0x00] = sp_shift<0>;
  t.h[0x02] = sp_shift<2>;
  t.h[0x03] = sp_shift<3>;
  t.h[0x04] = sp_shift<4>;
  t.h[0x06] = sp_shift<6>;
  t.h[0x07] = sp_shift<7>;
  t.h[0x08] = op_jr;
  t.h[0x09] = op_jalr;
  t.h[0x0C] = sp_syscall;
  t.h[0x0D] = sp_break;
  t.h[0x0F] = sp_nop0f;
  t.h[0x10] = sp_mf<false>;
  t.h[0x11] = sp_mt<false>;
  t.h[0x12] = sp_mf<true>;
  t.h[0x13] = sp_mt<true>;
  t.h[0x18] = sp_mult;
  t.h[0x19] = sp_multu;
  t.h[0x1A] = sp_div;
  t.h[0x1B] = sp_divu;
  t.h[0x20] = sp_add<false>;
  t.h[0x21] = sp_add<true>;
  t.h[0x22] = sp_sub;
  t.h[0x23] = sp_sub;
  t.h[0x24] = sp_and;
  t.h[0x25] = sp_or;
  t.h[0x26] = sp_xor;
  t.h[0x27] = sp_nor;
  t.h[0x2A] = sp_slt;
  t.h[0x2B] = sp_sltu;
  return t;
}

constexpr SpecialTable kSpecial = make_special_table();

int op_special(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next) {
  return kSpecial.h[word & 63](cpu, pc, word, next);
}

// [SECTION] Immediates


// ADDI and ADDIU are the same here: no overflow exception.
template <class K = TableClock>
PLAIN int op_addiu(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  if (ws_live()) return ws_hook<K>(ws_addiu(cpu, pc, word));
  return set_rt(cpu, word, cpu->gpr[f_rs(word)] + f_simm(word));
}

template <class K = TableClock>
PLAIN int op_slti(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  uint32_t res = static_cast<int32_t>(cpu->gpr[f_rs(word)]) < static_cast<int32_t>(f_simm(word));
  return set_rt(cpu, word, ws_live() ? ws_hook<K>(ws_slti(cpu, pc, word, res)) : res);
}

template <class K = TableClock>
PLAIN int op_sltiu(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  uint32_t res = cpu->gpr[f_rs(word)] < f_simm(word);
  return set_rt(cpu, word, ws_live() ? ws_hook<K>(ws_sltiu(cpu, pc, word, res)) : res);
}

template <class K = TableClock>
PLAIN int op_andi(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  return set_rt(cpu, word, cpu->gpr[f_rs(word)] & (word & 0xFFFFu));
}

template <class K = TableClock>
PLAIN int op_ori(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  uint32_t a = cpu->gpr[f_rs(word)];
  uint32_t v = a | (word & 0xFFFFu);
  set_rt(cpu, word, v);
  pgxp_alu(cpu, word, v, a, 0);
  return 0;
}

template <class K = TableClock>
PLAIN int op_xori(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  return set_rt(cpu, word, cpu->gpr[f_rs(word)] ^ (word & 0xFFFFu));
}

template <class K = TableClock>
PLAIN int op_lui(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRt, K>(cpu, word);
  uint32_t v = word << 16;
  if (ws_live()) v = ws_hook<K>(ws_lui(pc, word, v));
  set_rt(cpu, word, v);
  pgxp_alu(cpu, word, v, 0, 0);
  return 0;
}

// [SECTION] Coprocessors

__attribute__((noinline)) int op_cop0(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  uint32_t* r = cpu->gpr;
  uint32_t* c0 = cpu->cop0;
  uint32_t rs = f_rs(word), rt = f_rt(word), rd = f_rd(word);
  switch (rs) {
    case 0:  // MFC0
    case 2:  // CFC0
      r[rt] = c0[rd];
      r[0] = 0;
      cpu->pending_load_reg = static_cast<uint8_t>(rt);
      cpu->pending_load_latency = 0;
      return 0;
    case 4:    // MTC0
    case 6: {  // CTC0
      uint32_t v = r[rt];
      if (rd == kCause) {
        c0[kCause] = (c0[kCause] & ~0x300u) | (v & 0x300u);
      } else {
        c0[rd] = v;
      }
      if ((rd == kSR || rd == kCause) && (c0[kSR] & c0[kCause] & 0x300u) && (c0[kSR] & 1u)) {
        // A software interrupt just became deliverable.
        ld_flush(r);
        cpu->pc = pc + 4;
        g_dirty_safe_resume_pc = pc + 4;
        psx_check_interrupts(cpu);
        g_dirty_safe_resume_pc = 0;
        // pc 0 after the poll means "carry on where it was".
        if (cpu->pc != 0 && cpu->pc != pc + 4) return 1;
      }
      return 0;
    }
    default:
      if (rs == 16 && (word & 63) == 0x10) {  // RFE
        c0[kSR] = (c0[kSR] & ~0xFu) | ((c0[kSR] >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return 0;
      }
      return unsupported(pc, word, kReasonCop0);
  }
}

// The coprocessor calls charge cycles at most (the GTE's waits), and MFC2
// and CFC2 leave a pending load.
inline bool cop2_supported(uint32_t word) {
  const uint32_t rs = f_rs(word);
  return rs >= 16 || (rs <= 6 && (rs & 1) == 0);
}

template <class K = TableClock>
PLAIN int op_cop2(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0, K>(cpu, word);
  const uint64_t mark = psx_next_service_cycle;
  uint32_t* r = cpu->gpr;
  uint32_t rs = f_rs(word), rt = f_rt(word), rd = f_rd(word);
  if (rs >= 16) {
    gte_execute(cpu, word & 0x1FFFFFFu);
    K::charged(cpu, mark);
    return 0;
  }
  switch (rs) {
    case 0:
    case 2: {
      psx_gte_read(cpu, rt);
      uint32_t v = rs == 0 ? gte_read_data(cpu, rd) : gte_read_ctrl(cpu, rd);
      r[rt] = v;
      r[0] = 0;
      K::charged(cpu, mark);
      K::unsettle();
      pgxp_cop2(cpu, word, v, 0);
      return 0;
    }
    case 4:
      psx_gte_stall(cpu);
      gte_write_data(cpu, rd, r[rt]);
      K::charged(cpu, mark);
      pgxp_cop2(cpu, word, r[rt], 0);
      return 0;
    case 6:
      psx_gte_stall(cpu);
      gte_write_ctrl(cpu, rd, r[rt]);
      K::charged(cpu, mark);
      return 0;
    default:
      return unsupported(pc, word, kReasonCop2);
  }
}

int op_lwc2(CPUState* cpu, uint32_t, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  uint32_t addr = cpu->gpr[f_rs(word)] + f_simm(word);
  psx_gte_stall(cpu);
  uint32_t v = psx_cyc_lwc2_read(cpu, addr);
  gte_write_data(cpu, f_rt(word), v);
  pgxp_cop2(cpu, word, v, addr);
  return 0;
}

int op_swc2(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  uint32_t addr = cpu->gpr[f_rs(word)] + f_simm(word);
  uint32_t rt = f_rt(word);
  psx_gte_stall(cpu);
  g_debug_last_store_pc = pc;
  uint32_t v = gte_read_data(cpu, rt);
  cpu->write_word(addr, v);
  gte_precision_store_word(addr, rt);
  pgxp_cop2(cpu, word, v, addr);
  return 0;
}

// [SECTION] Loads

inline bool in_delay_region(uint32_t pc) {
  return (pc & 0x1FF80000u) == 0x1FC00000u || (pc & 0x1FFF0000u) == 0;
}

inline bool TableClock::delay_region(uint32_t pc) { return in_delay_region(pc); }

// A load in BIOS or kernel code keeps the R3000A load-delay slot: the next
// instruction still sees the old value, the one after it the new one.
__attribute__((noinline)) void delay_load(uint32_t* r, uint32_t rt, uint32_t old) {
  uint32_t nv = r[rt];
  if (nv == old) {
    // The register already holds what this load brought; an older latch
    // for it must not land afterwards.
    if (g_ld.armed && g_ld.rt == rt) {
      g_ld.armed = 0;
      g_ld.age = 0;
    }
    return;
  }
  if (g_ld.armed && g_ld.rt != rt && g_ld.rt != 0) r[g_ld.rt & 31] = g_ld.val;
  g_ld.armed = 1;
  g_ld.age = 0;
  g_ld.rt = rt;
  g_ld.val = nv;
  r[rt] = old;
}

// Loads are timed by the timed-load helpers, which take the step.
template <uint32_t kOp, class K = TableClock>
PLAIN int op_load(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  uint32_t* r = cpu->gpr;
  uint32_t rs = f_rs(word), rt = f_rt(word);
  uint32_t addr = r[rs] + f_simm(word);
  uint32_t old, v;
  if constexpr (kOp == 0x20) {  // LB
    v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(load_byte<K>(cpu, addr, rs, rt))));
  } else if constexpr (kOp == 0x24) {  // LBU
    v = load_byte<K>(cpu, addr, rs, rt) & 0xFFu;
  } else if constexpr (kOp == 0x21) {  // LH
    if (addr & 1) return address_error(cpu, pc, addr, 4);
    v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(timed_load<2, K>(cpu, addr, rs, rt))));
  } else if constexpr (kOp == 0x25) {  // LHU
    if (addr & 1) return address_error(cpu, pc, addr, 4);
    v = timed_load<2, K>(cpu, addr, rs, rt) & 0xFFFFu;
  } else if constexpr (kOp == 0x23) {  // LW
    if (addr & 3) return address_error(cpu, pc, addr, 4);
    v = timed_load<4, K>(cpu, addr, rs, rt);
    if (ws_live()) v = ws_hook<K>(ws_lw(pc, v));
  } else if constexpr (kOp == 0x22) {  // LWL
    static const uint32_t keep[4] = {0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu, 0u};
    old = r[rt];
    v = (old & keep[addr & 3u]) | (timed_load<4, K>(cpu, addr & ~3u, rs, rt) << (24 - 8 * (addr & 3u)));
  } else {  // LWR
    static const uint32_t keep[4] = {0u, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
    old = r[rt];
    v = (old & keep[addr & 3u]) | (timed_load<4, K>(cpu, addr & ~3u, rs, rt) >> (8 * (addr & 3u)));
  }
  // The loads' slow paths leave the registers alone: old is still rt's.
  if constexpr (kOp != 0x22 && kOp != 0x26) old = r[rt];
  r[rt] = v;
  r[0] = 0;
  pgxp_load(cpu, word, addr, v);
  if (__builtin_expect(rt != 0 && K::delay_region(pc), 0)) {
    delay_load(r, rt, old);
    K::called();  // the latch now commits before the instructions that follow
  }
  return 0;
}

// [SECTION] Stores

// A store through the bus's own write slot to RAM (below 0x800000
// physical, outside KSEG2) with no access hook armed: it charges no cycles
// and services no device, so a straight run's charge window holds.
inline bool store_keeps_time(void (*slot)(uint32_t, uint32_t), void (*bus)(uint32_t, uint32_t), uint32_t addr) {
  return slot == bus && addr < 0xC0000000u && (addr & 0x1F800000u) == 0 && g_overlay_flush_pending_cycles == nullptr &&
         (g_ls_mode | g_ds_recording) == 0;
}

template <uint32_t kOp, class K = TableClock>
PLAIN int op_store(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<kRs | kRt, K>(cpu, word);
  uint32_t addr = cpu->gpr[f_rs(word)] + f_simm(word);
  uint32_t v = cpu->gpr[f_rt(word)];
  bool keeps_time = false;
  if constexpr (kOp == 0x28) {  // SB
    g_debug_last_store_pc = pc;
    keeps_time = store_keeps_time(cpu->write_byte, psx_write_byte, addr);
    cpu->write_byte(addr, v & 0xFFu);
  } else if constexpr (kOp == 0x29) {  // SH
    if (addr & 1) return address_error(cpu, pc, addr, 5);
    if (ws_live()) v = ws_hook<K>(ws_sh(pc, v));
    g_debug_last_store_pc = pc;
    keeps_time = store_keeps_time(cpu->write_half, psx_write_half, addr);
    cpu->write_half(addr, v & 0xFFFFu);
  } else if constexpr (kOp == 0x2B) {  // SW
    if (addr & 3) return address_error(cpu, pc, addr, 5);
    g_debug_last_store_pc = pc;
    keeps_time = store_keeps_time(cpu->write_word, psx_write_word, addr);
    cpu->write_word(addr, v);
  } else if constexpr (kOp == 0x2A) {  // SWL
    g_debug_last_store_pc = pc;
    psx_swl(cpu, addr, v);
  } else {  // SWR
    g_debug_last_store_pc = pc;
    psx_swr(cpu, addr, v);
  }
  // Else the write slot may have reached I/O, which services devices.
  if (!keeps_time) {
    K::called();
  } else {
    K::stored();
  }
  pgxp_store(cpu, word, addr, v);
  return 0;
}

int op_unsupported(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t*) {
  step<0>(cpu, word);
  return unsupported(pc, word, kReasonPrimary);
}

// [SECTION] The tables and exec_one_fetched

struct PrimaryTable {
  Handler h[64];
};

constexpr PrimaryTable make_primary_table() {
  PrimaryTable t{};
  for (auto& h : t.h) h = op_unsupported;
  t.h[0x00] = op_special;
  t.h[0x01] = op_regimm;
  t.h[0x02] = op_j;
  t.h[0x03] = op_jal;
  t.h[0x04] = op_beq;
  t.h[0x05] = op_bne;
  t.h[0x06] = op_blez;
  t.h[0x07] = op_bgtz;
  t.h[0x08] = op_addiu;
  t.h[0x09] = op_addiu;
  t.h[0x0A] = op_slti;
  t.h[0x0B] = op_sltiu;
  t.h[0x0C] = op_andi;
  t.h[0x0D] = op_ori;
  t.h[0x0E] = op_xori;
  t.h[0x0F] = op_lui;
  t.h[0x10] = op_cop0;
  t.h[0x12] = op_cop2;
  t.h[0x20] = op_load<0x20>;
  t.h[0x21] = op_load<0x21>;
  t.h[0x22] = op_load<0x22>;
  t.h[0x23] = op_load<0x23>;
  t.h[0x24] = op_load<0x24>;
  t.h[0x25] = op_load<0x25>;
  t.h[0x26] = op_load<0x26>;
  t.h[0x28] = op_store<0x28>;
  t.h[0x29] = op_store<0x29>;
  t.h[0x2A] = op_store<0x2A>;
  t.h[0x2B] = op_store<0x2B>;
  t.h[0x2E] = op_store<0x2E>;
  t.h[0x32] = op_lwc2;
  t.h[0x3A] = op_swc2;
  return t;
}

constexpr PrimaryTable kPrimary = make_primary_table();

// Register roles as the timing model names them (bit 1 rs, 2 rt, 4 rd, 8 r31).
constexpr uint32_t primary_roles(uint32_t op) {
  switch (op) {
    case 0x01: return kRs;
    case 0x03: return kR31;
    case 0x04: case 0x05: return kRs | kRt;
    case 0x06: case 0x07: return kRs;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
      return kRs | kRt;
    case 0x0F: return kRt;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
      return kRs;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: return kRs | kRt;
    default: return 0;
  }
}

constexpr uint32_t special_roles(uint32_t fn) {
  switch (fn) {
    case 0x00: case 0x02: case 0x03: return kShift;
    case 0x04: case 0x06: case 0x07: return kAlu;
    case 0x08: case 0x09: return kRs | kRd;
    case 0x10: case 0x12: return kRd;
    case 0x11: case 0x13: return kRs;
    case 0x18: case 0x19: case 0x1A: case 0x1B: return kRs | kRt;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x2A: case 0x2B:
      return kAlu;
    default: return 0;
  }
}

}  // namespace

extern "C" uint32_t psx_cyc_dep_res_mask(uint32_t word) {
  uint32_t op = word >> 26;
  if (op == 0) return special_roles(word & 63);
  if (op == 1) {
    uint32_t rt = f_rt(word);
    return (rt == 16 || rt == 17) ? (kRs | kR31) : kRs;
  }
  return primary_roles(op);
}

extern "C" uint32_t fetch_word(uint32_t phys) { return ram_word(phys); }

extern "C" void exec_delay_slot(CPUState* cpu, uint32_t pc) {
  uint32_t w = ram_word(pc & 0x1FFFFFFFu);
  if (is_control_transfer(w)) {
    report_unsupported(pc, w, kReasonDelayCt);
    return;
  }
  uint32_t ignored;
  exec_one_fetched(cpu, pc, w, &ignored);
  ++g_dirty_ram_insns_run;
}

namespace {

// The work every instruction shares before its handler: the load-delay
// latch, the executed-code marks, the instruction-cache timing.
__attribute__((always_inline)) inline void latch_before(CPUState* cpu, uint32_t word) {
  if (__builtin_expect(g_ld.armed != 0, 0)) {
    if (g_ld.age) {
      ld_commit(cpu->gpr);
    } else if ((word & 0xEC000000u) == 0x88000000u && f_rt(word) == g_ld.rt) {
      ld_commit(cpu->gpr);  // LWL/LWR merge with the value just loaded
    } else {
      g_ld.age = 1;
    }
  }
}

// marks: the pc bitmap's 32 words of pc's page.
__attribute__((always_inline)) inline void mark_executed(uint32_t* marks, uint32_t pc) {
  uint32_t* w = &marks[(pc >> 7) & 31];
  const uint32_t bit = 1u << ((pc >> 2) & 31);
  if (__builtin_expect(!(*w & bit), 0)) {
    *w |= bit;
    g_dirty_ram_exec_page_bitmap[(pc & 0x1FFFFFFFu) >> 17] |= 1u << ((pc >> 12) & 31);
  }
}

// The pc bitmap's words of pc's page, or null where nothing is marked
// (outside RAM, an unaligned pc).
inline uint32_t* page_marks(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFFFFu;
  return phys < 0x200000u && (pc & 3) == 0 ? &g_dirty_ram_exec_pc_bitmap[(phys & ~0xFFFu) >> 7] : nullptr;
}

// ic: g_psx_icache_active (0 during a lockstep replay).
template <class K>
__attribute__((always_inline)) inline void icache_step(CPUState* cpu, uint32_t pc, int32_t ic) {
  if (__builtin_expect(ic < 0, 0)) {
    psx_icache_fetch(cpu, pc);
    K::stepped(cpu);
  } else if (ic > 0 && g_psx_icache_tv[(pc & 0xFFCu) >> 2] != pc) {
    psx_icache_fetch_miss(cpu, pc);
    K::stepped(cpu);
  }
}


// An instruction that is not plain, through the tables. next is taken and
// given back by value, so the run's own stays in a register.
struct TableResult {
  int r;
  uint32_t next;
};
__attribute__((noinline)) TableResult table_step(Handler h, CPUState* cpu, uint32_t pc, uint32_t word,
                                                 uint32_t next) {
  int r = h(cpu, pc, word, &next);
  RunClock::stepped(cpu);
  if (__builtin_expect(g_unsupported_seen != 0, 0)) return {r | kRunStop | kRunUnsupported, next};
  if ((word & 0xFFE00000u) == 0x40800000u) r |= kRunStop;
  return {r, next};
}

}  // namespace

extern "C" int exec_one_fetched(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t* next) {
  latch_before(cpu, word);
  if (uint32_t* marks = page_marks(pc)) mark_executed(marks, pc);
  *next = pc + 4;
  if (!g_ls_replay_active) icache_step<TableClock>(cpu, pc, g_psx_icache_active);
  return kPrimary.h[word >> 26](cpu, pc, word, next);
}

// [SECTION] Straight runs

namespace psx_interp {

// Sequential instructions a straight run may take from pc, the one at pc
// included, before next reaches stop, leaves the page or count reaches limit.
inline uint32_t sequential_budget(uint32_t pc, uint32_t page, uint32_t stop, uint32_t count, uint32_t limit) {
  uint32_t n = (page + 0x1000u - pc) >> 2;
  if (stop > pc && stop - pc < 0x1000u && ((stop - pc) & 3u) == 0) n = std::min(n, (stop - pc) >> 2);
  return std::min(n, limit - count);
}

namespace {

// What a straight run does before an instruction, exec_one_fetched's
// prologue, it does for a span of words at once where it can: when every
// instruction from pc on is already marked executed and, with the
// instruction cache on, every one's tag holds, each instruction's own look
// would change nothing. A span ends at most at the end of pc's word of marks
// (32 instructions). Anything out of line, which may clear marks or refill
// the cache, ends it early (RunClock::called), and so does a plain RAM store
// that made the bus forget a mark of the span (RunClock::stored).

// The pc bitmap word holding pc's mark (kNoMarks outside RAM or for an
// unaligned pc).
inline const uint32_t* mark_word(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFFFFu;
  return phys < 0x200000u && (pc & 3) == 0 ? &g_dirty_ram_exec_pc_bitmap[phys >> 7] : &kNoMarks;
}

// Marks pc executed (its bit in the word mark_word found).
inline void mark_one(const uint32_t* word, uint32_t pc) {
  const uint32_t bit = 1u << ((pc >> 2) & 31);
  if (__builtin_expect(!(*word & bit), 0)) {
    *const_cast<uint32_t*>(word) |= bit;
    g_dirty_ram_exec_page_bitmap[(pc & 0x1FFFFFFFu) >> 17] |= 1u << ((pc >> 12) & 31);
  }
}

// Bit k: word k of pc's span of 32 words (that of its word of marks) holds
// its cache tag.
inline uint32_t tags_held(uint32_t pc) {
  const __m128i* tags = reinterpret_cast<const __m128i*>(&g_psx_icache_tv[(pc & 0xF80u) >> 2]);
  const __m128i line = _mm_set1_epi32(16);
  __m128i want = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(pc & ~127u)), _mm_setr_epi32(0, 4, 8, 12));
  __m128i eq[8];
  for (int i = 0; i < 8; ++i) {
    eq[i] = _mm_cmpeq_epi32(_mm_loadu_si128(tags + i), want);
    want = _mm_add_epi32(want, line);
  }
  const __m128i lo = _mm_packs_epi16(_mm_packs_epi32(eq[0], eq[1]), _mm_packs_epi32(eq[2], eq[3]));
  const __m128i hi = _mm_packs_epi16(_mm_packs_epi32(eq[4], eq[5]), _mm_packs_epi32(eq[6], eq[7]));
  return static_cast<uint32_t>(_mm_movemask_epi8(lo)) | static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
}

// How many words from pc on, at most words, are marked executed and, with
// the cache on (ic > 0), hold their tags.
inline uint32_t span_holds(uint32_t pc, uint32_t words, int32_t ic, const uint32_t* marks) {
  uint32_t held = *marks;
  if (ic > 0 && (held >> ((pc >> 2) & 31)) != 0) held &= tags_held(pc);
  const uint32_t n = static_cast<uint32_t>(__builtin_ctzll(~static_cast<uint64_t>(held >> ((pc >> 2) & 31))));
  return std::min(n, words);
}

// Whether and where a branch's delay slot is being taken.
constexpr uint8_t kSlotNone = 0, kSlotPending = 1, kSlotRunning = 2;

// Ahead of a span of n instructions: quiet steps may charge their cycle
// with a plain add when n cycles stay below the window's bound (a step that
// is not quiet, or anything out of line, compares again). True when they
// may.
inline bool plain_cycles(uint32_t n) {
  if (s_run.stall < kStallQuiet) return false;
  const bool plain = psx_cycle_count + n < s_run.one_until;
  s_run.stall = plain ? kStallQuietPlain : kStallQuiet;
  return plain;
}

}  // namespace

// The run's loop. The plain instructions' handlers are inlined with the
// run's clock and reached through two tables of labels (primary opcode,
// SPECIAL function); the rest go through the handler tables (table_step).
// Before an instruction whose word lies at or past s_run.event_at the run
// takes its event step: the delay slot's start and end, the end of the
// sequential budget, and the look ahead (latch, marks, cache) of the next
// span. Where the run picks one of the two label tables it jumps through
// each in its own goto: GCC 12 (-O1 with the sanitizers) compiled one goto
// through the chosen table to index it with a stale word.
void run_straight(CPUState* cpu, StraightRun* run, uint32_t stop, uint32_t limit, RunRouter* router) {
  using K = RunClock;
  using P = PlainClock;
  // The labels of the primary opcodes and SPECIAL functions. x names the
  // ALU instructions' labels: their handlers with RunClock (none), or with
  // PlainClock while the stall mode is kStallQuietPlain (p_); the rest are
  // the same in both.
#define PSX_RUN_PRIMARY_OPS(x)                                                                            \
  {                                                                                                       \
      /* 0x00 */ &&x##special, &&regimm, &&j, &&table, &&beq, &&bne, &&blez, &&bgtz,                      \
      /* 0x08 */ &&x##addiu, &&x##addiu, &&x##slti, &&x##sltiu, &&x##andi, &&x##ori, &&x##xori, &&x##lui, \
      /* 0x10 */ &&table, &&table, &&cop2, &&table, &&table, &&table, &&table, &&table,                   \
      /* 0x18 */ &&table, &&table, &&table, &&table, &&table, &&table, &&table, &&table,                  \
      /* 0x20 */ &&lb, &&lh, &&lwl, &&lw, &&lbu, &&lhu, &&lwr, &&table,                                   \
      /* 0x28 */ &&sb, &&sh, &&swl, &&sw, &&table, &&table, &&swr, &&table,                               \
      /* 0x30 */ &&table, &&table, &&table, &&table, &&table, &&table, &&table, &&table,                  \
      /* 0x38 */ &&table, &&table, &&table, &&table, &&table, &&table, &&table, &&table,                  \
  }
#define PSX_RUN_SPECIAL_OPS(x)                                                                      \
  {                                                                                                 \
      /* 0x00 */ &&x##sll, &&stable, &&x##srl, &&x##sra, &&x##sllv, &&stable, &&x##srlv, &&x##srav, \
      /* 0x08 */ &&jr, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable,        \
      /* 0x10 */ &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable,    \
      /* 0x18 */ &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable,    \
      /* 0x20 */ &&x##add, &&x##addu, &&x##sub, &&x##sub, &&x##and_, &&x##or_, &&x##xor_, &&x##nor, \
      /* 0x28 */ &&stable, &&stable, &&x##slt, &&x##sltu, &&stable, &&stable, &&stable, &&stable,   \
      /* 0x30 */ &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable,    \
      /* 0x38 */ &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable, &&stable,    \
  }
  static const void* const kPrimaryOps[64] = PSX_RUN_PRIMARY_OPS();
  static const void* const kSpecialOps[64] = PSX_RUN_SPECIAL_OPS();
  static const void* const kPlainPrimaryOps[64] = PSX_RUN_PRIMARY_OPS(p_);
  static const void* const kPlainSpecialOps[64] = PSX_RUN_SPECIAL_OPS(p_);
#undef PSX_RUN_PRIMARY_OPS
#undef PSX_RUN_SPECIAL_OPS
  const uint8_t* const base = ram();
  // The instruction's word in RAM, and what gives its pc (pc_at): the loop
  // steps the word alone.
  const uint8_t* at;
  uint32_t delta;
  const auto pc_at = [&at, &delta] { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)) + delta; };
  const auto go_to = [&at, &delta, base](uint32_t to) {
    at = base + (to & (kRamMask & ~3u));
    delta = to - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at));
  };
  uint32_t pc = run->pc;
  go_to(pc);
  uint32_t page = pc & ~0xFFFu;
  // The sequential budget ends where pc reaches end.
  uint32_t end = pc + 4 * sequential_budget(pc, page, stop, 0, limit);
  // Instructions counted: count, and those from seg up to pc.
  uint32_t count = 0, seg = pc;
  uint32_t word = 0, next = 0;
  int r = 0;
  Handler h = nullptr;
  // A branch or jump whose delay slot is next or running (the branch
  // counted): its pc and word.
  uint8_t slot = kSlotNone;
  uint32_t branch_pc = 0, branch_word = 0;
  K::stepped(cpu);
  goto event;

#define PSX_RUN_NEXT(call) \
  call;                    \
  goto sequential
#define PSX_RUN_MAY_TRANSFER(call)         \
  if ((r = (call)) != 0) goto transferred; \
  goto sequential

special:
  goto* kSpecialOps[word & 63];
p_special:
  goto* kPlainSpecialOps[word & 63];
jr: PSX_RUN_MAY_TRANSFER((op_jr<K>(cpu, pc_at(), word, nullptr)));
stable:
  h = kSpecial.h[word & 63];
  goto through_table;
regimm:
  if (!regimm_supported(word)) goto table;
  PSX_RUN_MAY_TRANSFER((op_regimm<K>(cpu, pc_at(), word, nullptr)));
j: PSX_RUN_MAY_TRANSFER((op_j<K>(cpu, pc_at(), word, nullptr)));
beq: PSX_RUN_MAY_TRANSFER((op_beq<K>(cpu, pc_at(), word, nullptr)));
bne: PSX_RUN_MAY_TRANSFER((op_bne<K>(cpu, pc_at(), word, nullptr)));
blez: PSX_RUN_MAY_TRANSFER((op_blez<K>(cpu, pc_at(), word, nullptr)));
bgtz: PSX_RUN_MAY_TRANSFER((op_bgtz<K>(cpu, pc_at(), word, nullptr)));
cop2:
  if (!cop2_supported(word)) goto table;
  PSX_RUN_NEXT((op_cop2<K>(cpu, pc_at(), word, nullptr)));
lb: PSX_RUN_MAY_TRANSFER((op_load<0x20, K>(cpu, pc_at(), word, nullptr)));
lh: PSX_RUN_MAY_TRANSFER((op_load<0x21, K>(cpu, pc_at(), word, nullptr)));
lwl: PSX_RUN_MAY_TRANSFER((op_load<0x22, K>(cpu, pc_at(), word, nullptr)));
lw: PSX_RUN_MAY_TRANSFER((op_load<0x23, K>(cpu, pc_at(), word, nullptr)));
lbu: PSX_RUN_MAY_TRANSFER((op_load<0x24, K>(cpu, pc_at(), word, nullptr)));
lhu: PSX_RUN_MAY_TRANSFER((op_load<0x25, K>(cpu, pc_at(), word, nullptr)));
lwr: PSX_RUN_MAY_TRANSFER((op_load<0x26, K>(cpu, pc_at(), word, nullptr)));
sb: PSX_RUN_MAY_TRANSFER((op_store<0x28, K>(cpu, pc_at(), word, nullptr)));
sh: PSX_RUN_MAY_TRANSFER((op_store<0x29, K>(cpu, pc_at(), word, nullptr)));
swl: PSX_RUN_MAY_TRANSFER((op_store<0x2A, K>(cpu, pc_at(), word, nullptr)));
sw: PSX_RUN_MAY_TRANSFER((op_store<0x2B, K>(cpu, pc_at(), word, nullptr)));
swr: PSX_RUN_MAY_TRANSFER((op_store<0x2E, K>(cpu, pc_at(), word, nullptr)));
// The ALU instructions' handlers, each taken with the clock C: a label of
// each set (the tables above) with its own clock and its own way on.
#define PSX_RUN_ALU(X)       \
  X(sll, (sp_sll<C>))        \
  X(srl, (sp_shift<2, C>))   \
  X(sra, (sp_shift<3, C>))   \
  X(sllv, (sp_shift<4, C>))  \
  X(srlv, (sp_shift<6, C>))  \
  X(srav, (sp_shift<7, C>))  \
  X(add, (sp_add<false, C>)) \
  X(addu, (sp_add<true, C>)) \
  X(sub, (sp_sub<C>))        \
  X(and_, (sp_and<C>))       \
  X(or_, (sp_or<C>))         \
  X(xor_, (sp_xor<C>))       \
  X(nor, (sp_nor<C>))        \
  X(slt, (sp_slt<C>))        \
  X(sltu, (sp_sltu<C>))      \
  X(addiu, (op_addiu<C>))    \
  X(slti, (op_slti<C>))      \
  X(sltiu, (op_sltiu<C>))    \
  X(andi, (op_andi<C>))      \
  X(ori, (op_ori<C>))        \
  X(xori, (op_xori<C>))      \
  X(lui, (op_lui<C>))
#define PSX_RUN_ALU_CLOCKED(name, handler) \
  name : {                                 \
    using C = K;                           \
    handler(cpu, pc_at(), word, nullptr);  \
  }                                        \
  goto sequential;
#define PSX_RUN_ALU_PLAIN(name, handler)  \
  p_##name : {                            \
    using C = P;                          \
    handler(cpu, pc_at(), word, nullptr); \
  }                                       \
  goto plain_sequential;
  PSX_RUN_ALU(PSX_RUN_ALU_CLOCKED)
  PSX_RUN_ALU(PSX_RUN_ALU_PLAIN)
#undef PSX_RUN_ALU_PLAIN
#undef PSX_RUN_ALU_CLOCKED
#undef PSX_RUN_ALU
#undef PSX_RUN_NEXT
#undef PSX_RUN_MAY_TRANSFER
table:
  h = kPrimary.h[word >> 26];
through_table: {
  pc = pc_at();
  const TableResult t = table_step(h, cpu, pc, word, pc + 4);
  r = t.r;
  next = t.next;
  if (r != 0) goto transferred;
  if (next == pc + 4) goto sequential;
  goto returned;
}

// On to the next word, through the label table ops unless it is an event.
#define PSX_RUN_ON(ops)                                                          \
  at += 4;                                                                       \
  if (__builtin_expect(reinterpret_cast<uintptr_t>(at) >= s_run.event_at, 0)) { \
    pc = pc_at();                                                                \
    goto event;                                                                  \
  }                                                                              \
  __builtin_memcpy(&word, at, 4);                                                \
  goto* ops[word >> 26]
sequential:
  PSX_RUN_ON(kPrimaryOps);
plain_sequential:
  PSX_RUN_ON(kPlainPrimaryOps);
#undef PSX_RUN_ON

transferred:
  pc = pc_at();
  if (slot != kSlotNone) goto slot_done;
  if (r != kRunBranch) goto ended;
  count += ((pc - seg) >> 2) + 1;
  s_exception_raised = false;
  branch_pc = pc;
  branch_word = word;
  pc += 4;
  seg = pc;
  if (reinterpret_cast<uintptr_t>(at + 4) >= s_run.event_at) {
    go_to(pc);
    slot = kSlotPending;
    goto event;
  }
  // The slot lies in the span the run looked at: it runs at once.
  at += 4;
  __builtin_memcpy(&word, at, 4);
  if (is_control_transfer(word)) goto slot_transfers;
  slot = kSlotRunning;
  s_run.event_at = reinterpret_cast<uintptr_t>(at + 4);
  goto* kPrimaryOps[word >> 26];

slot_transfers:
  // As TableClock::transfer: reported, not run; the target stands.
  report_unsupported(pc, word, kReasonDelayCt);
  cpu->pc = s_run.target;
  slot = kSlotNone;
  --count;  // the branch does not count
  r = 1 | kRunStop | kRunUnsupported;
  pc = branch_pc;
  word = branch_word;
  next = pc + 4;
  goto done;

returned:  // a call that returned: next is its return address
  if (slot != kSlotNone) goto slot_done;
  count += ((pc - seg) >> 2) + 1;
  if (next == stop || (next & ~0xFFFu) != page || count >= limit) goto done;
  end = next + 4 * sequential_budget(next, page, stop, count, limit);
  pc = next;
  go_to(pc);
  seg = pc;
  goto event;

slot_done:
  // The slot ran (counted at once, as exec_delay_slot counts it); the
  // target becomes the pc unless the slot raised an exception. The
  // transfer is the branch's.
  if (!s_exception_raised) cpu->pc = s_run.target;
  slot = kSlotNone;
  pc = branch_pc;
  word = branch_word;
  next = pc + 4;
  if (__builtin_expect(g_unsupported_seen != 0, 0)) {
    ++g_dirty_ram_insns_run;
    --count;  // the branch does not count
    r = 1 | kRunStop | kRunUnsupported;
    goto done;
  }
  r = 1;
  // The slot's count goes in with the branch's: nothing runs between.
  g_dirty_ram_insns_run += count + 1;
  goto route;

ended:  // the instruction at pc ended the run with r
  count += (pc - seg) >> 2;
  if (r & kRunUnsupported) goto done;
  ++count;
  if (r != 1) goto done;
  g_dirty_ram_insns_run += count;
route: {
    // A plain transfer: the router decides whether the run goes on.
    uint32_t to;
    const RouteAnswer answer = router->go_on(router, count, &to, &limit);
    if (answer == kRouteStop) {
      *run = {pc, word, next, 1, 0};
      return;
    }
    count = 0;
    pc = to;
    go_to(pc);
    page = pc & ~0xFFFu;
    end = pc + 4 * sequential_budget(pc, page, stop, 0, limit);
    seg = pc;
    if (answer == kRouteGoOn) {
      K::stepped(cpu);
    } else if (s_run.event_at != 0 && pc - s_run.span_start < s_run.span_end - s_run.span_start) {
      // Back into the span the run looked at, with nothing run out of line
      // since (event_at is still set, if only for a delay slot's end): it
      // still holds.
      const uint32_t span_end = std::min(s_run.span_end, end);
      s_run.event_at = reinterpret_cast<uintptr_t>(at + (span_end - pc));
      __builtin_memcpy(&word, at, 4);
      if (plain_cycles((span_end - pc) >> 2)) goto* kPlainPrimaryOps[word >> 26];
      goto* kPrimaryOps[word >> 26];
    }
  }
  goto event;

event: {
  if (slot == kSlotRunning) goto slot_done;
  if (slot == kSlotNone && pc == end) {
    // The budget ran out after the instruction before pc.
    count += (pc - seg) >> 2;
    pc -= 4;
    next = pc + 4;
    r = 0;
    goto done;
  }
  s_run.delay_region = in_delay_region(pc);
  const int32_t ic = g_ls_replay_active ? 0 : g_psx_icache_active;
  const uint32_t* const marks = mark_word(pc);
  __builtin_memcpy(&word, at, 4);
  if (slot == kSlotPending) {
    if (is_control_transfer(word)) goto slot_transfers;
    slot = kSlotRunning;
  } else {
    // A budget of one instruction (a run in clean game text) takes it on its own.
    if (__builtin_expect(g_ld.armed == 0 && ic >= 0, 1) && end - pc > 4) {
      if (const uint32_t held = span_holds(pc, (end - pc) >> 2, ic, marks)) {
        const bool plain = plain_cycles(held);
        s_run.span_start = pc;
        s_run.span_end = pc + 4 * held;
        s_run.span_end_at = at + 4 * held;
        s_run.event_at = reinterpret_cast<uintptr_t>(s_run.span_end_at);
        s_run.span_mark = marks;
        s_run.span_bits = ((2u << (held - 1)) - 1) << ((pc >> 2) & 31);
        if (plain) goto* kPlainPrimaryOps[word >> 26];
        goto* kPrimaryOps[word >> 26];
      }
    }
  }
  // One instruction on its own, as exec_one_fetched takes it.
  if (s_run.stall == kStallQuietPlain) s_run.stall = kStallQuiet;
  latch_before(cpu, word);
  mark_one(marks, pc);
  s_run.event_at = reinterpret_cast<uintptr_t>(at + 4);
  s_run.span_start = s_run.span_end = 0;
  s_run.span_end_at = nullptr;
  s_run.span_mark = &kNoMarks;
  s_run.span_bits = 0;
  if (ic != 0) icache_step<K>(cpu, pc, ic);
  goto* kPrimaryOps[word >> 26];
}

done:
  g_dirty_ram_insns_run += count;
  run->pc = pc;
  run->word = word;
  run->next = next;
  run->transferred = r & 1;
  run->count = count;
}

void run_one(CPUState* cpu, StraightRun* run) {
  const uint32_t pc = run->pc;
  const uint32_t word = ram_word(pc);
  uint32_t next = pc + 4;
  const int r = exec_one_fetched(cpu, pc, word, &next);
  // An unsupported instruction does not count (the slot a branch ran, in
  // exec_delay_slot, did).
  const uint32_t count = g_unsupported_seen ? 0 : 1;
  g_dirty_ram_insns_run += count;
  *run = {pc, word, next, r, count};
}

}  // namespace psx_interp

extern "C" int dirty_ram_word_looks_decodable(uint32_t word) {
  if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return 0;
  uint32_t op = word >> 26;
  if (op == 0) {
    switch (word & 63) {
      case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09:
      case 0x0C: case 0x0D: case 0x10: case 0x11: case 0x12: case 0x13: case 0x18: case 0x19:
      case 0x1A: case 0x1B: case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25:
      case 0x26: case 0x27: case 0x2A: case 0x2B:
        return 1;
      default:
        return 0;
    }
  }
  if (op == 1) {
    uint32_t rt = f_rt(word);
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
  }
  if (op >= 0x02 && op <= 0x10) return 1;
  switch (op) {
    case 0x12: case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: case 0x30: case 0x32: case 0x38:
    case 0x3A:
      return 1;
    default:
      return 0;
  }
}
