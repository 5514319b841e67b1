// State shared by the interpreter, the router and the boundary (one module
// split over several files). Not for use outside runtime/interp.
#ifndef PSX_INTERP_INTERP_INTERNAL_H
#define PSX_INTERP_INTERP_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "psx_runtime.h"
#include "runtime/core/irq_poll.h"
#include "runtime/interp/dirty_dispatch.h"

namespace psx_interp {

constexpr uint32_t kRamMask = 0x1FFFFF;

// Guest RAM base, fetched from the bus on first use.
extern uint8_t* g_ram;
uint8_t* ram_slow();
inline uint8_t* ram() {
  uint8_t* r = g_ram;
  return __builtin_expect(r != nullptr, 1) ? r : ram_slow();
}

inline uint32_t ram_word(uint32_t phys) {
  uint32_t v;
  __builtin_memcpy(&v, ram() + (phys & (kRamMask & ~3u)), 4);
  return v;
}

// Register fields of an instruction word.
inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t f_simm(uint32_t w) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFFu)));
}

// Writes an immediate instruction's result; $zero stays 0.
inline int set_rt(CPUState* cpu, uint32_t word, uint32_t v) {
  cpu->gpr[f_rt(word)] = v;
  cpu->gpr[0] = 0;
  return 0;
}

// Load-delay latch of loads in the BIOS ROM or the first 64 KiB of RAM.
struct LoadDelayLatch {
  uint8_t armed;
  uint8_t age;
  uint32_t rt;
  uint32_t val;
};
extern LoadDelayLatch g_ld;

inline void ld_flush(uint32_t* gpr) {
  if (g_ld.armed) {
    g_ld.armed = 0;
    g_ld.age = 0;
    if (g_ld.rt != 0) gpr[g_ld.rt & 31] = g_ld.val;
    gpr[0] = 0;
  }
}

// RAM words from max(phys - 512, 0) to min(phys + 512, last word) around a
// pc (at most 257); empty for a pc outside RAM. *base_pc: guest address of
// the first word; *index: the pc's word in the window (-1 when empty).
int read_ram_window(uint32_t pc, uint32_t* out, uint32_t* base_pc, int* index);

// A straight run: instructions from pc while each flows sequentially into
// the same 4 KiB page. It stops after the first instruction that transfers
// control (unless its router goes on, below), is unsupported (not counted),
// is an MTC0, continues at stop, or reaches the limit. Every counted
// instruction is also counted in g_dirty_ram_insns_run.
struct StraightRun {
  uint32_t pc;    // in: first pc; out: pc of the last instruction
  uint32_t word;  // out: its word
  uint32_t next;  // out: its next pc (sequential flow)
  int transferred;
  uint32_t count;
};

// The router of a straight run, asked at each plain control transfer (one
// that is neither unsupported nor an MTC0; cpu->pc holds the target) what
// follows: kRouteGoOn goes on with a new straight run at *pc of at most
// *limit instructions, kRouteGoOnQuietly the same when the router ran
// nothing out of line (its interrupt poll was the quiet case, or none was
// due), kRouteStop ends the run there. count: the instructions since the
// run started or the router was last asked, the transfer's included
// (already in g_dirty_ram_insns_run; the run then reports 0).
enum RouteAnswer { kRouteStop, kRouteGoOn, kRouteGoOnQuietly };
struct RunRouter {
  RouteAnswer (*go_on)(RunRouter* self, uint32_t count, uint32_t* pc, uint32_t* limit);
};
void run_straight(CPUState* cpu, StraightRun* run, uint32_t stop, uint32_t limit, RunRouter* router);
// A straight run of one instruction (with its delay slot): the same result
// as run_straight's with a limit of 1, the instruction taken as
// exec_one_fetched takes it and a transfer left to the caller.
void run_one(CPUState* cpu, StraightRun* run);

// Runs intact compiled game code at target as a call nested in interpreted
// code: counted in g_mixed_depth, seen by lockstep, in execution phase 3.
// The compiled dispatcher's result.
int run_compiled_game(CPUState* cpu, uint32_t target);

// Whether the game's dispatch table has an entry in a 4 KiB RAM page
// (cached: the table never changes).
bool page_has_entry(uint32_t page);

// Poll the interrupts with a published resume pc and site code, restoring
// both afterwards. These polls fall between a loop's branches: the idle-loop
// watch does not follow them. The quiet case (psx_check_interrupts_quiet),
// which reads neither the published pc nor the latch, is taken in place.
void poll_with_site_in_full(CPUState* cpu, uint32_t safe_pc, uint32_t site);
inline void poll_with_site(CPUState* cpu, uint32_t safe_pc, uint32_t site) {
  if (g_ld.armed == 0 && psx_check_interrupts_quiet(cpu, safe_pc, 0)) return;
  poll_with_site_in_full(cpu, safe_pc, site);
}
// The poll at a control transfer to target (site 1), the one compiled code
// makes at its branches: the idle-loop watch follows it. false when it ran
// nothing out of line but its own bookkeeping: the quiet case, or its fast
// path that neither ran the periodic maintenance nor reached a service
// mark.
bool poll_at_branch_in_full(CPUState* cpu, uint32_t target);
inline bool poll_at_branch(CPUState* cpu, uint32_t target) {
  if (g_ld.armed == 0 && psx_check_interrupts_quiet(cpu, target, 1)) return false;
  return poll_at_branch_in_full(cpu, target);
}

// Last pump: g_dirty_ram_insns_run at the last poll from interpreted code.
extern uint64_t g_last_pump_insns;

// Bytes of host stack in use on the stack actually running: the thread's,
// or the guest thread's fiber in fiber mode.
size_t host_stack_in_use();

// Counts one event on a per-frame site record.
void site_count(DirtySiteRecord* record);

}  // namespace psx_interp

#endif
