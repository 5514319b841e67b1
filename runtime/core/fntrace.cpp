/*
 * Observes every dispatch before it is routed and keeps the records that diagnostics read. Each
 * call logs to a short tail ring, notes large stack pointer jumps, feeds the translation and
 * parity hooks, and watches for the game's first code. A much larger function trace is written
 * only for armed addresses or when all are recorded. Rings are indexed by a sequence number that
 * keeps growing, taken modulo the ring size, so the newest entries overwrite the oldest. The game
 * entry must be set before the start can be detected from an address.
 */
#include "runtime/core/fntrace.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/pages.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_glue.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/traces.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/text_xlate.h"

extern "C" {
DispTailEntry g_disp_tail[FNTRACE_TAIL_ENTRIES];
uint64_t g_disp_tail_seq = 0;
SpdomEntry g_spdom_ring[FNTRACE_SPDOM_ENTRIES];
uint64_t g_spdom_seq = 0;
FntraceEntry* g_fntrace_ring = nullptr;
uint64_t g_fntrace_seq = 0;
}

namespace {

uint32_t s_game_entry_phys = 0;
uint8_t s_game_started = 0;
uint32_t s_spdom_prev_sp = 0;
uint64_t s_last_bail_flattened = 0;

uint8_t s_arm_record_all = 0;
uint32_t s_arm_count = 0;
uint32_t s_arm_targets[FNTRACE_MAX_ARMED];
int s_fntrace_all = -1;

inline uint32_t frame32() { return static_cast<uint32_t>(s_frame_count); }

// The flag is set before the other steps, and callers test it first, so this sequence runs once
// until a new game range resets it.
void start_game(CPUState* ctx) {
  s_game_started = 1;
  dirty_ram_clear_image_baseline();
  memory_clear_low_boot_scratch();
  cdrom_notify_game_started();
  boot_state_trigger_capture(ctx);
}

// Compares full addresses without masking the segment bits: arming 0x80010000 does not match a
// dispatch to 0x00010000.
bool armed(uint32_t addr) {
  if (s_arm_record_all) return true;
  for (uint32_t i = 0; i < s_arm_count; ++i) {
    if (s_arm_targets[i] == addr) return true;
  }
  return false;
}

void write_trace(const CPUState* ctx, uint32_t addr) {
  if (!g_fntrace_ring) {
    // 151 MB: only a session that traces pays for it.
    g_fntrace_ring = static_cast<FntraceEntry*>(platform_pages_alloc(FNTRACE_RING_ENTRIES * sizeof(FntraceEntry)));
    // Without memory the entry is dropped and the sequence stays put; the next traced dispatch
    // tries the allocation again.
    if (!g_fntrace_ring) return;
  }
  FntraceEntry& e = g_fntrace_ring[g_fntrace_seq % FNTRACE_RING_ENTRIES];
  e.frame = frame32();
  e.target = addr;
  e.ra = ctx->gpr[31];
  e.a0 = ctx->gpr[4];
  e.a1 = ctx->gpr[5];
  e.a2 = ctx->gpr[6];
  e.a3 = ctx->gpr[7];
  e.s3 = ctx->gpr[19];
  e.sp = ctx->gpr[29];
  ++g_fntrace_seq;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }

}  // namespace

extern "C" void fntrace_record(CPUState* ctx, uint32_t addr) {
  if (g_psx_mod_dispatch_hook) g_psx_mod_dispatch_hook(addr);

  const uint32_t ra = ctx->gpr[31];
  const uint32_t sp = ctx->gpr[29];
  const uint64_t cycle = psx_cycles_now();

  DispTailEntry& t = g_disp_tail[g_disp_tail_seq % FNTRACE_TAIL_ENTRIES];
  t.cycle = cycle;
  t.target = addr;
  t.ra = ra;
  t.sp = sp;
  ++g_disp_tail_seq;

  // The XOR reaches 0x10000 when the upper halves differ, so this tests for a new 64 KiB block,
  // not for distance. Going from 0x80101000 to 0x8010F000 gives 0xE000 and is not logged;
  // 0x801FFF00 to 0x80200010 gives 0x3FFF10 and is. The zero test skips the first dispatch, which
  // has no predecessor.
  if ((sp ^ s_spdom_prev_sp) >= 0x10000u && s_spdom_prev_sp != 0) {
    uint32_t tcb = 0;
    const uint32_t pcb = psx_read_word(0x108);
    // The word at 0x108 points to a block whose first word is the current TCB; the mask turns that
    // pointer into a physical address.
    if (pcb != 0) tcb = psx_read_word(pcb & 0x1FFFFFFFu);
    SpdomEntry& s = g_spdom_ring[g_spdom_seq % FNTRACE_SPDOM_ENTRIES];
    s.seq = g_spdom_seq;
    s.cycle = cycle;
    s.prev_sp = s_spdom_prev_sp;
    s.new_sp = sp;
    s.target = addr;
    s.ra = ra;
    s.tcb = tcb;
    s.frame = frame32();
    ++g_spdom_seq;
  }
  s_spdom_prev_sp = sp;

  text_xlate_on_dispatch(ctx, addr);

  if (parity_trace_is_armed()) {
    parity_trace_record(0, addr, ra, sp, addr, parity_rw_cb, ctx);
  }

  // Compares counters rather than counting bails: if the total went from 5 to 7 since the last
  // dispatch, one record is made.
  if (g_psx_bail_flattened != s_last_bail_flattened) {
    s_last_bail_flattened = g_psx_bail_flattened;
    psx_bail_record(g_debug_current_func_addr, sp, addr, ra);
  }

  if (!s_game_started && s_game_entry_phys != 0) fntrace_maybe_mark_game_started(ctx, addr);

  // A dispatch into the first 64 bytes is a jump through a null pointer:
  // freeze the traces so they keep what led there.
  const int was_frozen = g_insn_log_frozen;
  // The mask drops the segment bits and the low six, so 0x80000038 matches and 0x80000040 does
  // not. The old flag value was read first so that the jump which causes the freeze can still
  // enter the function trace below; later ones cannot.
  if ((addr & 0x1FFFFFC0u) == 0) g_insn_log_frozen = 1;

  if (!psx_switch(&s_fntrace_all, PSX_SW_FLAG, "PSX_FNTRACE_ALL") && !armed(addr)) return;
  if (was_frozen == 0) write_trace(ctx, addr);
}

extern "C" void fntrace_set_game_range(uint32_t entry) {
  s_game_entry_phys = entry & 0x1FFFFFFFu;
  s_game_started = 0;
}

extern "C" int fntrace_is_game_started(void) { return s_game_started; }

extern "C" void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t addr) {
  // With no entry set, or once started, nothing happens, so this may be called for any address.
  if (s_game_entry_phys == 0 || s_game_started) return;
  const bool at_entry = (addr & 0x1FFFFFFFu) == s_game_entry_phys;
  // A load that skipped the entry: compiled game code with intact text.
  if (at_entry || (dirty_ram_text_image_registered() && psx_game_address_in_text(addr) &&
                   psx_game_text_native_ok(addr))) {
    start_game(ctx);
  }
}

extern "C" void fntrace_mark_game_started(CPUState* ctx) {
  if (!s_game_started) start_game(ctx);
}

extern "C" void fntrace_arm(uint32_t addr) {
  if (addr == 0xFFFFFFFFu) {
    s_arm_record_all = 1;
    return;
  }
  if (addr == 0) {
    fntrace_arm_clear();
    return;
  }
  for (uint32_t i = 0; i < s_arm_count; ++i) {
    if (s_arm_targets[i] == addr) return;
  }
  // Once 32 targets are held, further ones are dropped silently.
  if (s_arm_count < FNTRACE_MAX_ARMED) s_arm_targets[s_arm_count++] = addr;
}

extern "C" void fntrace_arm_clear(void) {
  s_arm_record_all = 0;
  // Old targets stay in the array but are out of reach, since searches and reads stop at the
  // count.
  s_arm_count = 0;
}

extern "C" uint32_t fntrace_arm_count(void) { return s_arm_count; }

extern "C" uint32_t fntrace_arm_get(uint32_t index) { return index < s_arm_count ? s_arm_targets[index] : 0; }

extern "C" void fntrace_arm_from_env(const char* name) {
  const char* v = name ? std::getenv(name) : nullptr;
  if (!v || !*v) return;
  const char* p = v;
  while (*p) {
    if (is_separator(*p)) {
      ++p;
      continue;
    }
    // Needs a separator or the end after the word, so "ALL,0x80010000" matches but "allow" does
    // not. The tests stop at the first mismatch, so a short string is not read past its
    // terminator.
    if (std::tolower(static_cast<unsigned char>(p[0])) == 'a' &&
        std::tolower(static_cast<unsigned char>(p[1])) == 'l' &&
        std::tolower(static_cast<unsigned char>(p[2])) == 'l' && (p[3] == '\0' || is_separator(p[3]))) {
      s_arm_record_all = 1;
      p += 3;
      continue;
    }
    char* end = nullptr;
    // Base 0 reads 0x as hexadecimal and a leading 0 as octal, so "010" arms address 8.
    const unsigned long value = std::strtoul(p, &end, 0);
    if (end == p) {
      while (*p && !is_separator(*p)) ++p;
      continue;
    }
    // Special values keep their meaning here: a 0 in the list clears what came before it, so
    // "0x80010000,0,0x80020000" leaves only the last target armed.
    fntrace_arm(static_cast<uint32_t>(value));
    p = end;
  }
}

extern "C" void fntrace_clear(void) { g_fntrace_seq = 0; }

extern "C" int fntrace_ring_read(uint64_t seq, FntraceEntry* out) {
  // Entry 0 is still readable when 4,194,304 have been written and is gone after one more. The
  // test for seq comes before the subtraction, which would otherwise wrap for a future entry.
  if (!g_fntrace_ring || seq >= g_fntrace_seq || g_fntrace_seq - seq > FNTRACE_RING_ENTRIES) return 0;
  if (out) *out = g_fntrace_ring[seq % FNTRACE_RING_ENTRIES];
  return 1;
}

extern "C" uint64_t parity_host_frame(void) { return s_frame_count; }

extern "C" uint64_t parity_host_cycle(void) { return psx_get_cycle_count(); }

extern "C" uint32_t parity_rw_cb(void* ctx, uint32_t addr) {
  return static_cast<CPUState*>(ctx)->read_word(addr);
}

extern "C" void interp_init(void) {}
extern "C" int interp_step(CPUState* ctx) {
  (void)ctx;
  return 0;
}
extern "C" int interp_run(CPUState* ctx, uint32_t max_steps) {
  (void)ctx;
  (void)max_steps;
  return 0;
}
extern "C" int interp_hit_breakpoint(void) { return 0; }
extern "C" int interp_break_add(uint32_t addr) {
  (void)addr;
  return -1;
}
extern "C" int interp_break_remove(uint32_t addr) {
  (void)addr;
  return 0;
}
extern "C" void interp_break_clear_all(void) {}
extern "C" void interp_trace_enable(int on) { (void)on; }
extern "C" uint32_t interp_trace_count(void) { return 0; }
extern "C" uint32_t interp_trace_get(uint32_t index) {
  (void)index;
  return 0;
}
