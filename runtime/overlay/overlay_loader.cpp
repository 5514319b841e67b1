/*
 * Sets up the overlay loader and provides the host side of calls made from overlay libraries.
 * Initialization resets the candidates, settles the cache root, fills the service table, scans the
 * cache and finally applies the environment switches. Library code then reaches the runtime
 * through that table: calls out pass through a probed dispatch, cycle advances through a short
 * path, and interrupt polls through shared filters before delivery. The switches steer those
 * filters through g_irq, which also collects the counts the query functions return.
 */
#include "runtime/overlay/overlay_loader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/dispatch.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_cull.h"
#include "runtime/gpu/ws_cull_cone.h"
#include "runtime/gpu/ws_tags.h"
#include "runtime/interp/data_shards.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/interp/xprobe.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader_internal.h"

extern "C" {

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
int32_t g_shadow_mmio_watch = 0;
// Above 0, library interrupt polls return at once and are counted only in g_irq.in_unit.
int32_t g_call_unit_depth = 0;
int32_t g_idle_note_suppress = 0;
int32_t g_overlay_loader_active = 0;
int32_t g_native_bad_entry = 0;

}  // extern "C"

namespace psx_overlay {

Loader& g_loader = *new Loader;
IrqState g_irq;
OverlayRuntimeServices s_callbacks;
int g_hot_native = 0;

namespace {

char s_last_msg[256];

uint32_t s_bad_owner = 0, s_bad_pc = 0;
uint64_t s_bad_count = 0;

// The time base's own advance, out of line: the common case below needs no
// frame of its own then.
__attribute__((noinline)) void advance_cycles_in_full(uint32_t cycles) { psx_advance_cycles(cycles); }

// Slot 3: the loader's own copy of the inline cycle advance. Its common
// case, the open batch and the cycles folded into the count with nothing
// due (no probe counting, no replay or conservative stepping, no overflow),
// is settled here; everything else takes the advance itself.
void advance_cycles_slot(uint32_t cycles) {
  const uint32_t batch = g_psx_cyc_batch;
  // Summed in 64 bits so that a total beyond 32 bits is seen and sent to the full advance. With
  // batch 30, cycles 10, count 1000 and next service 1100, the count becomes 1040; reaching 1100
  // exactly already takes the full path.
  const uint64_t sum = uint64_t(batch) + cycles;
  const uint64_t c = psx_cycle_count + sum;
  if (PSX_LIKELY((g_plp_cycle_diag | g_ls_replay_active | g_event_step_conservative) == 0 && sum <= 0xFFFFFFFFu &&
                 c < psx_next_service_cycle)) {
    // The batch is now part of the count, so it must be cleared or its cycles would be counted
    // twice. The full path below is entered with the batch untouched.
    if (batch != 0) {
      g_psx_cyc_batch = 0;
      g_psx_cyc_batch_limit = 0;
    }
    psx_cycle_count = c;
    return;
  }
  advance_cycles_in_full(cycles);
}

// Positional initializers: their order must follow the member order of OverlayPgxpHooks.
const OverlayPgxpHooks kPgxpHooks = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                     psx_pgxp_cop2};

// The three bail slots hold addresses, so libraries see the live values, not copies. Calls and
// interrupt polls get the wrappers defined below instead of the plain runtime functions.
void fill_callbacks() {
  OverlayRuntimeServices& s = s_callbacks;
  s.dispatch_call = overlay_dispatch_call_probed;
  s.check_interrupts = overlay_ci_wrapper;
  s.check_interrupts_at = overlay_ci_at_wrapper;
  s.advance_cycles = advance_cycles_slot;
  s.gte_execute = gte_execute;
  s.syscall = psx_syscall;
  s.unknown_dispatch = psx_unknown_dispatch;
  s.reserved7 = nullptr;
  s.restore_state_escape = psx_restore_state_escape;
  s.call_bail = &g_psx_call_bail;
  s.bail_first = &g_psx_bail_first;
  s.bail_resolved = &g_psx_bail_resolved;
  s.ws_backdrop_x = psx_ws_backdrop_x;
  s.ws_x_margin = psx_ws_x_margin;
  s.ws_sprite_tag = psx_ws_sprite_tag;
  s.ws_backdrop_value = psx_ws_backdrop_value;
  s.native_bad_entry = psx_native_bad_entry;
  s.load_word = psx_cyc_load_word_slow;
  s.load_half = psx_cyc_load_half_slow;
  s.load_byte = psx_cyc_load_byte;
  s.lwc2_read = psx_cyc_lwc2_read;
  s.icache_fetch = psx_icache_fetch_fn;
  s.muldiv_set = psx_muldiv_set;
  s.muldiv_stall = psx_muldiv_stall;
  s.mult_latency_s = psx_mult_latency_s;
  s.mult_latency_u = psx_mult_latency_u;
  s.gte_stall = psx_gte_stall;
  s.gte_read = psx_gte_read;
  s.slice_block = psx_slice_block_impl;
  s.gte_read_data = gte_read_data;
  s.gte_read_ctrl = gte_read_ctrl;
  s.gte_write_data = gte_write_data;
  s.gte_write_ctrl = gte_write_ctrl;
  s.rfe_mark_escape = psx_rfe_mark_escape;
  s.ws_player_x_bound = psx_ws_player_x_bound;
  s.gte_precision_store_word = gte_precision_store_word;
  s.ws_depth_bound = psx_ws_depth_bound;
  s.ws_plane_nx = psx_ws_plane_nx;
  s.ws_xclip_bound = psx_ws_xclip_bound;
  s.ws_cull_keep_result = psx_ws_cull_keep_result;
  s.ws_aspect_cone_result = psx_ws_aspect_cone_result;
  s.ws_angle_widen = psx_ws_angle_widen;
  s.game_text_native_ok = psx_game_text_native_ok;
  s.pgxp = &kPgxpHooks;
}

bool flag_set(const char* name) { return psx_switch_eval(PSX_SW_FLAG, std::getenv(name)) != 0; }

const char* nonempty_env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// "0x..", leading-0 octal or decimal tokens split at tab, space and comma.
void seed_native_block(const char* value) {
  int added = 0;
  const char* p = value;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (!*p) break;
    char* end = nullptr;
    unsigned long v = std::strtoul(p, &end, 0);
    // Nothing was parsed, so v is 0 and the token is skipped whole. For a token such as 12zz, 12
    // is taken and the rest passed over.
    if (end == p) end = const_cast<char*>(p);
    while (*end && *end != ' ' && *end != '\t' && *end != ',') ++end;  // rest of the token
    p = end;
    if (v == 0) continue;
    int before = g_dispatch.block_count;
    if (overlay_loader_native_block_add(static_cast<uint32_t>(v)) > before) ++added;
  }
  loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", added,
             added == 1 ? "y" : "ies", value);
}

void read_switches() {
  if (const char* v = std::getenv("PSX_NATIVE_BLOCK")) seed_native_block(v);
  if (flag_set("PSX_OVERLAY_NATIVE_OFF")) {
    g_dispatch.native_exec = 0;
    loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  bool suppress = flag_set("PSX_OVERLAY_IRQ_SUPPRESS");
  if (suppress) {
    overlay_loader_set_irq_suppress(1, 0);
    loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
  }
  // Full suppression wins over the rate limit, since both write the same g_irq fields.
  if (const char* v = nonempty_env("PSX_OVERLAY_IRQ_RATELIMIT"); v && !suppress) {
    uint32_t rate = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    // A rate of 0 would suppress every poll in poll_passes, so 0 or unparsable text becomes 1,
    // which lets each call through that step.
    if (rate == 0) rate = 1;
    overlay_loader_set_irq_suppress(1, rate);
    loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", rate);
  }
  if (const char* v = nonempty_env("PSX_OVERLAY_IRQ_BUDGET")) {
    g_irq.budget = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    // -1 stands for no poll stamped yet, so the next poll to reach the budget test passes it
    // whatever the cycle count.
    g_irq.stamp = -1;
    loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)",
               g_irq.budget);
  }
  if (flag_set("PSX_OVERLAY_IRQ_NO_CDROM")) {
    g_irq.no_cdrom = 1;
    loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
  }
  if (flag_set("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
    g_irq.defer_cdrom = 1;
    loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
  }
  if (flag_set("PSX_OVERLAY_IRQ_POST_PUMP")) {
    g_dispatch.post_pump = 1;
    g_irq.stamp = -1;
    loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
  }
  if (flag_set("PSX_OVERLAY_DIFF")) {
    g_shadow.diff_mode = 1;
    loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
  }
  if (const char* v = nonempty_env("PSX_OVERLAY_DIFF_ADDR")) {
    g_shadow.diff_addr = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", g_shadow.diff_addr);
  }
}

// Counts a suppressed poll.
void note_suppressed() {
  ++g_irq.suppressed;
  ++g_irq.suppress_total;
}

// Steps 1-6 of a library interrupt poll: true when it goes on to deliver.
bool poll_passes(CPUState* ctx) {
  // The order decides which counter a skipped poll goes to: the first reason that applies is the
  // only one counted.
  if (g_call_unit_depth > 0) {
    ++g_irq.in_unit;
    return false;
  }
  bool suppressed = g_shadow.in_shadow != 0;
  if (!suppressed && g_irq.suppress) {
    // With rate 4, calls 1 to 3 are suppressed and call 4 goes on. Polls already held back by
    // in_shadow do not move the counter.
    suppressed = g_irq.rate == 0 || (++g_irq.calls % g_irq.rate) != 0;
  }
  if (!suppressed && g_irq.no_cdrom && (i_mask & i_stat) == 4u) suppressed = true;
  if (suppressed) {
    note_suppressed();
    return false;
  }
  if (g_irq.budget != 0) {
    int64_t now = static_cast<int64_t>(psx_get_cycle_count());
    if (g_irq.stamp != -1 && now - g_irq.stamp < static_cast<int64_t>(g_irq.budget)) {
      note_suppressed();
      return false;
    }
    // Stamped before the pending test, so a poll that finds nothing still starts a new interval.
    // With budget 1000 and a stamp of 5000, a poll at 5999 is suppressed and one at 6000 passes.
    g_irq.stamp = now;
  }
  if ((i_stat & i_mask) == 0) {
    ++g_irq.none_pending;
    return false;
  }
  uint32_t sr = ctx->cop0[PSX_COP0_SR];
  if ((sr & 0x401u) != 0x401u) {
    ++g_irq.sr_disabled;
    return false;
  }
  if (!psx_interrupt_delivery_needed(ctx)) {
    ++g_irq.no_delivery;
    return false;
  }
  ++g_irq.entered;
  return true;
}

// The CD-ROM line stays pending across a delivery made from library code.
template <typename Poll>
void deliver(Poll poll) {
  bool defer = g_irq.defer_cdrom && (i_stat & 4u);
  // Hidden only while the poll runs: the interrupt check sees the other lines, and the bit is
  // raised again afterwards so the CD-ROM interrupt is not lost.
  if (defer) i_stat &= ~4u;
  poll();
  if (defer) i_stat |= 4u;
}

bool pc_in_innermost(uint32_t pc) {
  if (g_dispatch.active_depth <= 0) return false;
  const Candidate& c = g_loader.cand[static_cast<size_t>(g_dispatch.active[g_dispatch.active_depth - 1].cand)];
  uint32_t phys = pc & 0x1FFFFFFFu;
  for (uint32_t i = 0; i < c.count; ++i) {
    // Subtracting after the lower bound avoids overflow of start + length. With start 0x10000 and
    // length 0x100, pc 0x800100FF is masked to 0x100FF and lies inside, while 0x80010100 does not.
    if (phys >= c.start[i] && phys - c.start[i] < c.length[i]) return true;
  }
  return false;
}

}  // namespace

void loader_log(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Only the newest message is kept, cut to 255 characters.
  std::vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
  va_end(ap);
}

}  // namespace psx_overlay

using namespace psx_overlay;

extern "C" void overlay_loader_init(const char* cache_dir, const char* game_id, uint32_t config_hash) {
  // Cleared first and set last, so the flag reads 0 while the loader's state is being rebuilt.
  g_overlay_loader_active = 0;
  g_hot_native = flag_set("PSX_RUNTIME_PERF_DIAG") ? 1 : 0;
  cand_reset();
  std::snprintf(g_loader.cache_dir, sizeof g_loader.cache_dir, "%s", cache_dir ? cache_dir : "");
  // Loaded paths are compared as they stand: the root in canonical form
  // (when it exists) keeps them comparable with published ones.
  char canon[sizeof g_loader.cache_dir];
  // On failure the given text stays as the root. This step precedes cache_set_paths and ds_init so
  // that both receive the same form.
  if (overlay_path_canonicalize(g_loader.cache_dir, canon, sizeof canon)) {
    std::memcpy(g_loader.cache_dir, canon, sizeof canon);
  }
  std::snprintf(g_loader.game_id, sizeof g_loader.game_id, "%s", game_id ? game_id : "");
  g_loader.config_hash = config_hash;
  cache_set_paths(g_loader.cache_dir);
  publish_reset_root();
  ds_init(g_loader.cache_dir, g_loader.game_id);
  fill_callbacks();
  scan_cache_dir();
  load_bios_resident_shards();
  start_image_warm();
  read_switches();
  g_overlay_loader_active = 1;
}

extern "C" const OverlayRuntimeServices* overlay_loader_services(void) {
  // dispatch_call serves as the mark of a filled table, so the services can be asked for before
  // initialization.
  if (s_callbacks.dispatch_call == nullptr) fill_callbacks();
  return &s_callbacks;
}

extern "C" const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

extern "C" int overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address) {
  dirty_ram_xprobe_call_note(ctx, target, return_address, 0);
  // Kept in a local because calls can nest: an inner call puts back the phase its caller ran in.
  uint32_t phase = g_exec_phase;
  g_exec_phase = 3;
  psx_dispatch_call(ctx, target, return_address);
  g_exec_phase = phase;
  return dirty_ram_xprobe_call_note(ctx, target, return_address, 1);
}

extern "C" void overlay_ci_wrapper(CPUState* ctx) {
  if (!poll_passes(ctx)) return;
  deliver([ctx] { psx_check_interrupts(ctx); });
}

extern "C" void overlay_ci_at_wrapper(CPUState* ctx, uint32_t pc) {
  if (!poll_passes(ctx)) return;
  // True when pc is the return address in register 31 or lies in the candidate on top of the
  // active stack. The suppression is a counter, so nested polls keep it raised until the outermost
  // one ends.
  bool quiet = (pc & 0x1FFFFFFFu) == (ctx->gpr[31] & 0x1FFFFFFFu) || pc_in_innermost(pc);
  if (quiet) ++g_idle_note_suppress;
  deliver([ctx, pc] { psx_check_interrupts_at(ctx, pc); });
  if (quiet) --g_idle_note_suppress;
}

extern "C" void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc) {
  // The flag is only raised here. Owner and pc describe the latest bad entry, while the count
  // covers all of them.
  g_native_bad_entry = 1;
  s_bad_owner = owner;
  s_bad_pc = pc;
  ++s_bad_count;
}

extern "C" void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
  if (owner) *owner = s_bad_owner;
  if (pc) *pc = s_bad_pc;
  if (count) *count = s_bad_count;
}

// Points into the shared buffer, so the text changes with the next loader_log; copy it to keep it.
extern "C" const char* overlay_loader_last_msg(void) { return s_last_msg; }

extern "C" int overlay_loader_set_irq_suppress(int on, uint32_t rate) {
  g_irq.suppress = on != 0;
  g_irq.rate = rate;
  // A new setting starts a new rate cycle: with rate 4, the fourth poll to reach the rate test is
  // the next to pass it.
  g_irq.calls = 0;
  g_irq.suppressed = 0;
  return g_irq.suppress;
}

extern "C" void overlay_loader_get_irq_suppress(int* on, uint32_t* rate, uint64_t* suppressed) {
  if (on) *on = g_irq.suppress;
  if (rate) *rate = g_irq.rate;
  if (suppressed) *suppressed = g_irq.suppressed;
}

extern "C" void overlay_loader_get_ci_skip_diag(uint64_t* in_unit, uint64_t* suppressed,
                                                uint64_t* none_pending, uint64_t* sr_disabled,
                                                uint64_t* no_delivery, uint64_t* entered) {
  if (in_unit) *in_unit = g_irq.in_unit;
  // Reports the running total, which overlay_loader_set_irq_suppress leaves alone, unlike the
  // suppressed count returned by the getter above.
  if (suppressed) *suppressed = g_irq.suppress_total;
  if (none_pending) *none_pending = g_irq.none_pending;
  if (sr_disabled) *sr_disabled = g_irq.sr_disabled;
  if (no_delivery) *no_delivery = g_irq.no_delivery;
  if (entered) *entered = g_irq.entered;
}

extern "C" int32_t overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }
