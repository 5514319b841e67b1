/*
 * Passes control from interpreted guest code into compiled code and back. Entry turns down targets
 * without usable compiled code, and when the host stack is too deep it puts the target in cpu->pc
 * and sets g_psx_call_bail so that callers unwind. After a call, interpretation goes on at the
 * return address only if no bail is pending and the resume poll leaves the guest pc there. The
 * widescreen cull tests at the end are cached per guest pc.
 */
#include "runtime/interp/interp_boundary.h"

#include <algorithm>

#include "platform/fiber.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_glue.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp_internal.h"
#include "runtime/interp/lockstep.h"
#include "runtime/memory/dirty_ram.h"

extern "C" {
uint32_t g_nl_exit_code = 0;
}

using namespace psx_interp;

extern "C" int psx_mixed_owner_enabled(void) {
  static int s_on = -1;
  return psx_switch(&s_on, PSX_SW_DEFAULT_ON, "PSX_MIXED_OWNER");
}

// Unset or empty: 700 KiB; otherwise the decimal value, at least 64.
extern "C" uint32_t psx_mixed_stack_watermark(void) {
  static PsxSwitchNum s_kb = PSX_SWITCH_NUM_INIT;
  // The upper limit keeps the byte count within 32 bits: 0x3FFFFF KiB is 0xFFFFFC00 bytes.
  return static_cast<uint32_t>(
      std::clamp<int64_t>(psx_switch_decimal(&s_kb, "PSX_MIXED_STACK_KB", 700), 64, 0x3FFFFF));
}

size_t psx_interp::host_stack_in_use() {
  void* lo = nullptr;
  size_t size = 0;
  platform_fiber_stack_bounds(&lo, &size);
  uintptr_t base = reinterpret_cast<uintptr_t>(lo) + size;
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The stack grows down, so base is its high end and the bytes between this frame and base are in
  // use.
  return base > here ? base - here : 0;
}

namespace {

// The resume poll after a native or dispatched call came back to ret.
int resume_poll(CPUState* cpu, uint32_t ret) {
  cpu->pc = ret;
  g_last_pump_insns = g_dirty_ram_insns_run;
  if (!psx_interrupts_checked_at_current_cycle(ret)) poll_with_site(cpu, ret, 5);
  if (g_psx_call_bail) return 1;
  // A pc of 0 after the poll counts as a resume at ret; otherwise the test below would report a
  // diversion to address 0.
  if (ret != 0 && cpu->pc == 0) {
    cpu->pc = ret;
    ++g_async_rfe_fire_count;
  }
  // Segment bits are masked off, so 0x80012340 and 0x00012340 count as the same place.
  return (cpu->pc & 0x1FFFFFFFu) != (ret & 0x1FFFFFFFu) ? 1 : 0;
}

}  // namespace

namespace psx_interp {

int run_compiled_game(CPUState* cpu, uint32_t target) {
  ++g_mixed_depth;
  ls_func_enter(target, cpu);
  uint32_t phase = g_exec_phase;
  g_exec_phase = 3;
  int r = psx_dispatch_game_compiled(cpu, target);
  g_exec_phase = phase;
  ls_func_exit(target, cpu, r);
  --g_mixed_depth;
  return r;
}

bool page_has_entry(uint32_t page) { return psx_game_page_has_entry(page) != 0; }

}  // namespace psx_interp

extern "C" int interp_enter_compiled(CPUState* cpu, uint32_t target) {
  if (target == 0x8001A954u) site_count(&g_site_interp);
  // Without an entry in the target's page there is nothing to look up.
  uint32_t phys = target & 0x1FFFFFFFu;
  // For 0x8001A954 the physical address is 0x1A954 and the page 0x1A. Targets beyond 2 MiB skip
  // this test.
  if (phys < 0x200000u && !page_has_entry(phys >> 12)) return 0;
  if (!psx_game_text_native_ok(target)) return 0;
  if (psx_mixed_owner_enabled() &&
      host_stack_in_use() > static_cast<size_t>(psx_mixed_stack_watermark()) * 1024u) {
    // Too deep: unwind and let an outer dispatcher run the target.
    cpu->pc = target;
    g_psx_call_bail = 1;
    return 1;
  }
  return run_compiled_game(cpu, target);
}

// A pending bail ends only in the frame it was heading for: sp must match as well as pc, because
// recursive calls can share a return address. With no bail pending, a wrong sp or r31 starts one
// towards r31.
extern "C" int psx_call_contract(CPUState* cpu, uint32_t ret, uint32_t sp) {
  uint32_t* r = cpu->gpr;
  if (g_psx_call_bail) {
    if ((cpu->pc & 0x1FFFFFFFu) == (ret & 0x1FFFFFFFu) && r[29] == sp) {
      ++g_psx_bail_resolved;
      g_psx_call_bail = 0;
      cpu->pc = 0;
      return 0;
    }
    return 1;
  }
  if (r[29] == sp && (r[31] & 0x1FFFFFFFu) == (ret & 0x1FFFFFFFu)) return 0;
  g_psx_call_bail = 1;
  ++g_psx_bail_first;
  psx_bail_record(ret, sp, r[31], r[29]);
  cpu->pc = r[31];
  return 1;
}

extern "C" int dirty_ram_finish_call_return(CPUState* cpu, uint32_t ret, uint32_t* next) {
  uint32_t remembered = cpu->pc;
  if (resume_poll(cpu, ret)) return 1;
  // The poll replaced cpu->pc with ret; the earlier value comes back only when control stays here,
  // since a diversion needs the poll's pc.
  cpu->pc = remembered;
  *next = ret;
  return 0;
}

extern "C" int dispatch_nonlocal_call(CPUState* cpu, uint32_t target, uint32_t ret, uint32_t* next) {
  // Cleared so that a nonzero pc after the dispatch shows the callee left a destination.
  cpu->pc = 0;
  uint32_t phase = g_exec_phase;
  g_exec_phase = 3;
  g_psx_dispatch_next_by_interp = 1;
  psx_dispatch_call(cpu, target, ret);
  g_psx_dispatch_next_by_interp = 0;
  g_exec_phase = phase;
  if (g_psx_call_bail) {
    g_nl_exit_code = 11;
    return 1;
  }
  if (cpu->pc != 0) {
    g_nl_exit_code = 12;
    return 1;
  }
  g_nl_exit_code = 13;
  if (resume_poll(cpu, ret)) return 1;
  cpu->pc = 0;
  *next = ret;
  return 0;
}

namespace {

struct CullEntry {
  uint32_t pc;
  uint32_t gen;
  uint32_t word;
  uint8_t result;
};

int cull_cached(CullEntry*& cache, uint32_t pc, bool bltz) {
  if (!cache) cache = new CullEntry[8192]();
  // Pcs 32 KiB apart share a slot, so the full pc is compared. The generation and the word also
  // catch code that changed under the same pc.
  CullEntry& e = cache[(pc >> 2) & 8191];
  uint32_t phys = pc & 0x1FFFFFFFu;
  uint32_t word = phys <= kRamMask ? ram_word(phys) : 0;
  if (e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word) return e.result;
  uint32_t w[257];
  int index = -1;
  int n = read_ram_window(pc, w, nullptr, &index);
  int result = psx_ws_func_has_screen_cull(w, n) != 0;
  if (bltz && result) result = psx_ws_cull_bltz_at(w, n, index) != 0;
  e = {pc, g_dirty_ram_code_gen, word, static_cast<uint8_t>(result)};
  return result;
}

CullEntry* s_cull_cache = nullptr;
CullEntry* s_cull_bltz_cache = nullptr;

}  // namespace

extern "C" int ws_cull_site(uint32_t pc) { return cull_cached(s_cull_cache, pc, false); }

extern "C" int ws_cull_bltz_site(uint32_t pc) { return cull_cached(s_cull_bltz_cache, pc, true); }
