/*
 * Tests that reloading a snapshot and replaying the same pad input leads to the same machine
 * state. A window snapshots the machine, records pads and digests for a span of frames, then
 * reloads and replays that span: optional uncompared warm-up passes first, then three counted
 * ones. Pass 1 is compared with the recording, pass 2 with pass 1 and pass 3 with pass 2; only the
 * last comparison decides the verdict. psx_selfcheck_finish_frame moves the phase on at each frame
 * boundary, while the poll and present hooks take the snapshot and reload it.
 */
#include "runtime/state/selfcheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/lockstep.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/spu/cd_audio_ring.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate.h"
#include "runtime/state/state_digest.h"

int g_selfcheck_phase = PSX_SC_OFF;

namespace {

constexpr uint32_t kMaxSpan = 120;
constexpr uint32_t kFirstWindow = 900;
constexpr uint32_t kDeadlineFrames = 10;
constexpr int kPads = 8;

// Row digests: the six core parts, then these, then the five SIO parts.
enum { kAv = DIGEST_CORE_PARTS, kAux, kCd, kSpad, kDma, kSio, kDigests = kSio + DIGEST_SIO_PARTS };

// A pad counts only if present is set; apply_row leaves the others as they are.
struct PadSample {
  uint16_t buttons;
  uint8_t lx, ly, rx, ry;
  uint8_t analog;
  uint8_t present;
};

struct Row {
  PadSample pads[kPads];
  uint32_t d[kDigests];
};

// What a replay is compared against, beyond the digests.
struct Reference {
  Row row;
  // The registers, cycle counts and pc are kept for the log; the digests alone decide whether a
  // row matches.
  uint32_t gpr[32];
  uint64_t cycles;
  uint32_t since_vblank;
  uint32_t pc;
};

struct Switches {
  bool enabled;
  uint32_t interval, span, prime, rate, seed;
  bool fault, mash;
};

Switches s_sw;
CPUState* s_cpu = nullptr;
uint32_t s_bios = 0, s_entry = 0;

// s_boundary counts finished frames and keeps rising through replays, unlike s_frame_count, which
// each load rewinds.
uint32_t s_boundary = 0, s_next_window = kFirstWindow, s_window = 0, s_deadline = 0;
uint32_t s_snap_boundary = 0, s_snap_csv = 0;
uint64_t s_snap_host_frame = 0;
uint8_t* s_snap = nullptr;
size_t s_snap_len = 0;
bool s_reload_after_present = false;

// Pads reported since the last boundary; the boundary copies them into a row and clears them.
PadSample s_staged[kPads];
Row s_rows[kMaxSpan];
// Filled by pass 1 and overwritten by pass 2, which is what makes pass 3 a comparison with pass 2.
Reference s_ref[kMaxSpan];
uint32_t s_pass = 0, s_warm_left = 0, s_replay = 0;
bool s_warming = false;

uint32_t s_drift = 0, s_drift_first = 0, s_cold = 0, s_cold_first = 0, s_warm = 0, s_warm_first = 0;
char s_drift_parts[128];
uint32_t s_passed = 0, s_failed = 0;

struct PostLoad {
  bool have;
  uint32_t d[kDigests];
  uint32_t gpr[32];
  uint32_t pc;
  uint64_t cycles, host_frame;
};
// Machine state right after the first counted load, against which later loads of the window are
// compared.
PostLoad s_first_load;

// Masher.
uint32_t s_rng = 1;
uint16_t s_mash_word = 0xFFFF;
// The initial UINT32_MAX differs from the first boundary number, so the first request steps the
// masher.
uint32_t s_mash_hold = 0, s_mash_edges = 0, s_mash_boundary = UINT32_MAX;

// Indexed by digest number, so the order must follow the digest enums. A null name keeps that
// digest out of every comparison.
const char* const kPartNames[] = {"cpu", "clk", "tim", "ram", "dirty", nullptr, "av", "aux",
                                  "cd",  "spad", "dma", "sioR", "sioP", "sioM", "sioT", nullptr};

// Read once, at start-up: the leading decimal digits, fallback when unset.
uint32_t decimal(const char* name, int64_t fallback) {
  const char* text = std::getenv(name);
  // Text without leading digits reads as 0 and not as the fallback, which applies only to an unset
  // or empty variable.
  const int64_t v = text && *text ? std::strtoll(text, nullptr, 10) : fallback;
  return v < 0 ? 0 : v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void read_switches() {
  s_sw.enabled = psx_switch_eval(PSX_SW_FLAG, std::getenv("PSX_RB_SELFCHECK")) != 0;
  // Out-of-range settings are pulled to the nearest limit: an interval of 50 becomes 120. The
  // upper limit on span matters most, because s_rows and s_ref have kMaxSpan entries.
  s_sw.interval = clamp(decimal("PSX_RB_SELFCHECK_INTERVAL", 600), 120, 1000000);
  s_sw.span = clamp(decimal("PSX_RB_SELFCHECK_SPAN", 32), 4, kMaxSpan);
  s_sw.fault = decimal("PSX_RB_SELFCHECK_FAULT", 0) != 0;
  s_sw.prime = decimal("PSX_RB_SELFCHECK_PRIME", 1);
  if (s_sw.prime > 4) s_sw.prime = 4;
  s_sw.mash = decimal("PSX_RB_SELFCHECK_MASH", 0) != 0;
  s_sw.rate = decimal("PSX_RB_SELFCHECK_MASH_RATE", 75);
  if (s_sw.rate == 0) s_sw.rate = 1;
  if (s_sw.rate > 100) s_sw.rate = 100;
  s_sw.seed = decimal("PSX_RB_SELFCHECK_MASH_SEED", 12648430);
  if (s_sw.seed == 0) s_sw.seed = 1;
}

void free_snap() {
  std::free(s_snap);
  s_snap = nullptr;
  s_snap_len = 0;
}

void capture(Row& row) {
  if (s_cpu) {
    // The digest gets a copy with pc cleared, so a different resume address alone doesn't make two
    // rows differ. The logs print the real pc separately.
    CPUState copy = *s_cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, row.d);
  } else {
    netplay_core_digest_parts(nullptr, row.d);
  }
  row.d[kAv] = netplay_av_digest();
  row.d[kAux] = netplay_aux_digest();
  row.d[kCd] = netplay_cdrom_digest();
  row.d[kSpad] = netplay_spad_digest();
  row.d[kDma] = netplay_dma_digest();
  netplay_sio_digest_parts(row.d + kSio);
}

// The differing parts (core value and SIO tail left out), names into text.
int diff_parts(const uint32_t* a, const uint32_t* b, char* text, size_t size) {
  int n = 0;
  size_t len = 0;
  text[0] = '\0';
  for (int i = 0; i < kDigests; ++i) {
    if (!kPartNames[i] || a[i] == b[i]) continue;
    ++n;
    const int w = std::snprintf(text + len, size - len, "%s%s", len ? "," : "", kPartNames[i]);
    // snprintf returns the length it wanted, so an overflow pins len at the last byte. Later names
    // are then dropped, but the returned count stays right.
    if (w > 0) len = len + static_cast<size_t>(w) < size ? len + static_cast<size_t>(w) : size - 1;
  }
  return n;
}

void dump_gpr_diff(const char* label, const uint32_t* a, const uint32_t* b) {
  char list[320];
  size_t len = 0;
  int n = 0;
  list[0] = '\0';
  // Stops at twelve registers: an entry takes at most 22 characters, so twelve need at most 264 of
  // the 320 bytes.
  for (int r = 0; r < 32 && n < 12; ++r) {
    if (a[r] == b[r]) continue;
    len += std::snprintf(list + len, sizeof list - len, "%sr%d=%08x/%08x", n ? " " : "", r, a[r], b[r]);
    ++n;
  }
  std::fprintf(stderr, "psxbrenmark: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? list : "(none)",
               n == 12 ? " ..." : "");
}

// Drops the window without counting it as a pass or a failure. Freeing the snapshot and lifting
// the load freeze here lets callers simply return, and the next window waits a full interval from
// the current boundary.
void abort_window(const char* reason) {
  std::fprintf(stderr, "psxbrenmark: selfcheck win#%u aborted (%s)\n", s_window, reason);
  free_snap();
  overlay_loader_set_load_freeze(0);
  s_reload_after_present = false;
  s_warming = false;
  g_selfcheck_phase = PSX_SC_IDLE;
  s_next_window = s_boundary + s_sw.interval;
}

// Feeds one recorded frame of input to the pads. Replay runs this at the boundary, before
// capturing the digests it compares.
void apply_row(const Row& row) {
  for (int pad = 0; pad < kPads; ++pad) {
    const PadSample& p = row.pads[pad];
    if (!p.present) continue;
    if (sio_pad_on_multitap(pad)) sio_set_pad_config_capable(pad, 0);
    sio_set_pad_state_slot(pad, p.buttons);
    sio_set_pad_sticks(pad, p.lx, p.ly, p.rx, p.ry);
    sio_request_pad_type(pad, p.analog);
  }
}

void report() {
  const uint32_t span = s_sw.span;
  char drift[200];
  if (s_drift)
    std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, span, s_drift_first,
                  s_drift_parts);
  else
    std::snprintf(drift, sizeof drift, "restore-drift 0/%u", span);
  // Only warm mismatches fail a window. Drift and cold mismatches are printed for diagnosis and
  // leave the result a pass.
  if (s_warm) {
    ++s_failed;
    std::fprintf(stderr,
                 "psxbrenmark: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                 "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)",
                 s_window, s_warm, span, s_warm_first, s_cold, span, s_cold_first, drift, s_passed, s_failed);
  } else {
    ++s_passed;
    std::fprintf(stderr,
                 "psxbrenmark: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                 "(pass=%u fail=%u)",
                 s_window, span, span, s_cold, span, drift, s_passed, s_failed);
  }
  if (s_sw.mash) std::fprintf(stderr, " mash_edges=%u", s_mash_edges);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  overlay_loader_set_load_freeze(0);
}

void enter_await_reload(uint32_t b) {
  g_selfcheck_phase = PSX_SC_AWAIT_RELOAD;
  s_reload_after_present = true;
  // The load may come up to ten frames later: set at boundary 1000, the deadline is 1010 and
  // boundary 1011 aborts.
  s_deadline = b + kDeadlineFrames;
}

void replay_step(uint32_t b) {
  const uint32_t r = s_replay;
  const uint32_t span = s_sw.span;
  Row c{};
  // Rows line up because both recording and replay store index 0 at the first boundary after the
  // snapshot or load.
  if (r < span) {
    apply_row(s_rows[r]);
    capture(c);
    std::memcpy(c.pads, s_rows[r].pads, sizeof c.pads);
    char parts[128];
    Reference& ref = s_ref[r];
    if (s_warming) {
      // Uncompared warm-up.
    } else if (s_pass == 1) {
      // Pass 1 sets the baseline. It is also compared with the recording, and the mismatch count
      // is reported as restore drift.
      ref.row = c;
      std::memcpy(ref.gpr, s_cpu->gpr, sizeof ref.gpr);
      ref.cycles = psx_cycle_count;
      ref.since_vblank = interrupts_get_cycles_since_vblank();
      ref.pc = s_cpu->pc;
      if (diff_parts(s_rows[r].d, c.d, parts, sizeof parts)) {
        if (s_drift++ == 0) {
          s_drift_first = r;
          std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
        }
      }
    } else if (s_pass == 2) {
      if (diff_parts(ref.row.d, c.d, parts, sizeof parts)) {
        // Counts each mismatch but logs only the first, whose index and registers show where the
        // passes parted.
        if (s_cold++ == 0) {
          s_cold_first = r;
          std::fprintf(stderr, "psxbrenmark: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window, r,
                       parts, ref.pc, s_cpu->pc);
          char label[48];
          std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window, r);
          dump_gpr_diff(label, ref.gpr, s_cpu->gpr);
          interrupts_log_last_vblank_irqctx("selfcheck cold");
        }
      }
      // Replaces the baseline row by row, after the comparison, so pass 3 is measured against this
      // pass.
      std::memcpy(ref.row.d, c.d, sizeof c.d);
      std::memcpy(ref.gpr, s_cpu->gpr, sizeof ref.gpr);
      ref.cycles = psx_cycle_count;
      ref.since_vblank = interrupts_get_cycles_since_vblank();
      ref.pc = s_cpu->pc;
    } else if (s_pass == 3) {
      if (diff_parts(ref.row.d, c.d, parts, sizeof parts)) {
        const bool first = s_warm++ == 0;
        if (first) s_warm_first = r;
        // The subtraction below is unsigned and printed as signed, so a replay that is five cycles
        // short shows as -5.
        const uint64_t cyc = psx_cycle_count;
        std::fprintf(stderr,
                     "psxbrenmark: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x "
                     "cpu=%08x/%08x clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu "
                     "d_cyc=%lld csv=%u/%u host_f=%llu raw_pc=%08x/%08x\n",
                     s_window, r, parts, ref.row.d[DIGEST_CORE], c.d[DIGEST_CORE], ref.row.d[DIGEST_RAM],
                     c.d[DIGEST_RAM], ref.row.d[DIGEST_CPU], c.d[DIGEST_CPU], ref.row.d[DIGEST_CLOCK],
                     c.d[DIGEST_CLOCK], ref.row.d[kAv], c.d[kAv], ref.row.d[kCd], c.d[kCd], ref.row.d[kSio + 3],
                     c.d[kSio + 3], static_cast<unsigned long long>(ref.cycles), static_cast<unsigned long long>(cyc),
                     static_cast<long long>(cyc - ref.cycles), ref.since_vblank, interrupts_get_cycles_since_vblank(),
                     static_cast<unsigned long long>(s_frame_count), ref.pc, s_cpu->pc);
        if (first) {
          char label[48];
          std::snprintf(label, sizeof label, "win#%u idx=%u", s_window, r);
          dump_gpr_diff(label, ref.gpr, s_cpu->gpr);
        }
      }
    }
  }
  s_replay = r + 1;
  if (s_replay < span) return;

  if (s_warming) {
    // With a prime of 1, the first full replay brings this to 0, and the next load becomes pass 1.
    // A prime of 3 gives three uncompared replays first.
    if (--s_warm_left > 0) {
      std::fprintf(stderr, "psxbrenmark: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window, s_warm_left);
    } else {
      std::fprintf(stderr, "psxbrenmark: selfcheck win#%u ambient-prime done — starting counted resims\n", s_window);
      s_warming = false;
      s_pass = 0;
    }
    enter_await_reload(b);
    return;
  }
  if (s_pass == 1 && s_sw.fault) {
    // Flips one bit in the middle row's RAM digest, row 16 for a span of 32, to exercise the
    // comparison. It shows up in pass 2 as a cold mismatch; pass 2 then overwrites the row, so the
    // flip doesn't reach pass 3.
    s_ref[span / 2].row.d[DIGEST_RAM] ^= 1u;
    std::fprintf(stderr, "psxbrenmark: selfcheck win#%u fault injected idx=%u\n", s_window, span / 2);
  }
  if (s_pass < 3) {
    enter_await_reload(b);
    return;
  }
  report();
  free_snap();
  s_reload_after_present = false;
  g_selfcheck_phase = PSX_SC_IDLE;
  s_next_window = b + s_sw.interval;
}

// The first acceptable pc: word-aligned, dispatchable, no exception vector,
// in the BIOS ROM window or in RAM from 0x1000.
bool snapshot_pc_ok(uint32_t pc) {
  if (pc & 3u || pc == 0xBFC00180u || pc == 0x80000000u || pc == 0x80000080u || !psx_is_dispatchable(pc)) return false;
  // Masking off the segment bits lets one range test cover all mirrors: 0x80010000 becomes 0x10000
  // and is accepted. Address 0 is below 0x1000 and refused, so take_snapshot can use 0 for "none
  // found".
  const uint32_t phys = pc & 0x1FFFFFFFu;
  return (phys >= 0x1FC00000u && phys < 0x1FD00000u) || (phys >= 0x1000u && phys <= 0x1FFFFFu);
}

bool take_snapshot(CPUState* cpu, uint32_t hint) {
  // Listed in order of preference; the log adds "(picked)" when an address other than the hint was
  // chosen.
  const uint32_t candidates[5] = {hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), cpu->gpr[31], cpu->pc};
  uint32_t pc = 0;
  for (uint32_t c : candidates) {
    if (snapshot_pc_ok(c)) {
      pc = c;
      break;
    }
  }
  // Returning false leaves the phase at arming, so later polls try again until the deadline
  // passes.
  if (!pc) return false;
  // The chosen pc goes into a copy, which leaves the running CPU's own pc unchanged.
  CPUState copy = *cpu;
  copy.pc = pc;
  free_snap();
  if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &s_snap, &s_snap_len)) {
    abort_window("snap save failed");
    return true;
  }
  s_snap_boundary = s_boundary;
  // These two values are kept beside the blob, because do_load sets them again after restoring it.
  s_snap_csv = interrupts_get_cycles_since_vblank();
  s_snap_host_frame = s_frame_count;
  g_selfcheck_phase = PSX_SC_RECORDING;
  std::fprintf(stderr,
               "psxbrenmark: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
               s_window, s_snap_boundary, pc, s_snap_len, s_sw.span, s_snap_csv,
               static_cast<unsigned long long>(s_snap_host_frame), pc != hint ? " (picked)" : "");
  return true;
}

// Restores the snapshot and starts one replay from its first row. The checks come first, and each
// failure ends the window through abort_window, which returns the phase to idle.
void do_load(const char* via) {
  if (!s_cpu) {
    abort_window("load with null cpu");
    return;
  }
  if (!s_snap) {
    abort_window("no snap blob");
    return;
  }
  s_reload_after_present = false;
  KernelBlessStats kb{};
  psx_kernel_bless_stats(&kb);
  std::fprintf(stderr,
               "psxbrenmark: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
               "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
               "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
               s_window, s_warming ? 0 : static_cast<int>(s_pass + 1), via, g_dirty_safe_resume_pc,
               psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
               static_cast<unsigned long long>(psx_last_irq_check_cycle()),
               static_cast<unsigned long long>(psx_interrupt_total_checks()), psx_interrupt_fast_maintenance(),
               g_dirty_ram_code_gen, static_cast<unsigned long long>(g_guest_store_count),
               static_cast<unsigned long long>(g_irqctx_seq), g_ls_suppress_record, g_ls_mode, g_idle_skip_enabled,
               overlay_loader_registered_count(), dirty_ram_text_diverged_pages(),
               static_cast<unsigned long long>(kb.clean), static_cast<unsigned long long>(kb.mismatch));
  if (!boot_state_load_buffer(s_snap, s_snap_len, s_bios, s_entry, s_cpu)) {
    abort_window("snap load failed");
    return;
  }
  psx_cycles_resync_after_restore(s_cpu);
  interrupts_resync_after_restore();
  // Comes after the resync calls so that the count taken with the snapshot is the one the replay
  // starts from.
  interrupts_set_cycles_since_vblank(s_snap_csv);
  s_frame_count = s_snap_host_frame;
  overlay_loader_clear_lazy_miss();
  spu_cd_audio_reset();
  g_psx_host.savestate.rb_snap_loaded();
  gpu_vblank_release_present_flush_guard();
  gpu_vblank_clear_deferred_present();
  s_replay = 0;
  g_selfcheck_phase = PSX_SC_REPLAYING;

  const uint32_t pc = s_cpu->pc;
  if (s_warming) {
    std::fprintf(stderr, "psxbrenmark: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window, pc,
                 s_sw.span, via);
  } else {
    // s_pass is 0 only before the first counted load, so the tallies and the post-load reference
    // are cleared once per window, after any warm-up.
    if (s_pass == 0) {
      s_drift = s_drift_first = s_cold = s_cold_first = s_warm = s_warm_first = 0;
      s_drift_parts[0] = '\0';
      s_first_load.have = false;
    }
    ++s_pass;
    Row now{};
    capture(now);
    const uint64_t cyc = psx_cycle_count;
    const int ovl = overlay_loader_registered_count(), freeze = overlay_loader_load_frozen();
    // Comparing the state straight after each load separates two causes: a mismatch here comes
    // from the restore, while one that first appears in a later row arose as the frames ran.
    if (!s_first_load.have) {
      s_first_load.have = true;
      std::memcpy(s_first_load.d, now.d, sizeof now.d);
      std::memcpy(s_first_load.gpr, s_cpu->gpr, sizeof s_first_load.gpr);
      s_first_load.pc = pc;
      s_first_load.cycles = cyc;
      s_first_load.host_frame = s_frame_count;
      std::fprintf(stderr,
                   "psxbrenmark: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                   "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                   s_window, pc, s_sw.span, now.d[DIGEST_CORE], now.d[DIGEST_RAM], now.d[DIGEST_CPU],
                   now.d[DIGEST_CLOCK], static_cast<unsigned long long>(cyc),
                   static_cast<unsigned long long>(s_frame_count), ovl, freeze);
    } else {
      const PostLoad& f = s_first_load;
      char parts[128];
      const int n = diff_parts(f.d, now.d, parts, sizeof parts);
      std::fprintf(stderr,
                   "psxbrenmark: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                   "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d "
                   "freeze=%d\n",
                   s_window, static_cast<int>(s_pass), pc, s_sw.span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
                   f.d[DIGEST_CORE], now.d[DIGEST_CORE], f.d[DIGEST_RAM], now.d[DIGEST_RAM], f.d[DIGEST_CPU],
                   now.d[DIGEST_CPU], f.d[DIGEST_CLOCK], now.d[DIGEST_CLOCK],
                   static_cast<unsigned long long>(f.cycles), static_cast<unsigned long long>(cyc),
                   static_cast<unsigned long long>(f.host_frame), static_cast<unsigned long long>(s_frame_count), ovl,
                   freeze);
      char label[48];
      if (n) {
        std::snprintf(label, sizeof label, "win#%u post_load", s_window);
        dump_gpr_diff(label, f.gpr, s_cpu->gpr);
      } else if (std::memcmp(f.gpr, s_cpu->gpr, sizeof f.gpr) != 0) {
        std::snprintf(label, sizeof label, "win#%u post_load_gpr", s_window);
        dump_gpr_diff(label, f.gpr, s_cpu->gpr);
      }
      if (pc != f.pc)
        std::fprintf(stderr, "psxbrenmark: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window, pc, f.pc);
    }
  }
  std::fflush(stderr);
  // Kept last, because it hands control to the scheduler at the restored pc; the replay's state
  // must be complete and the log flushed by then.
  psx_scheduler_resume_at(pc);
}

uint32_t xorshift(uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  // Zero would map to itself for ever, so it is swapped for a fixed non-zero value.
  return x ? x : 0xA5A5A5A5u;
}

void mash_step() {
  static const uint16_t kButtons[12] = {0x10,   0x40,   0x80,   0x20,  0x1000, 0x2000,
                                        0x4000, 0x8000, 0x400,  0x800, 0x100,  0x200};
  // The current word is repeated until the hold runs out, and the random state doesn't advance
  // meanwhile.
  if (s_mash_hold > 0) {
    --s_mash_hold;
    return;
  }
  const uint32_t g = xorshift(s_rng);
  uint32_t l = xorshift(g);
  uint16_t word = 0xFFFF;
  if (g % 100 < s_sw.rate) {
    uint16_t pressed = 0;
    uint32_t t = l;
    // Draws one to three buttons: l stays fixed as the limit while t supplies the picks. The same
    // button can come up twice, which leaves fewer pressed.
    for (uint32_t k = 0; k < l % 3 + 1; ++k) {
      t = xorshift(t);
      pressed |= kButtons[t % 12];
    }
    const uint32_t v = xorshift(t);
    // Remainders 0 to 7 qualify, so about 8 in 100 presses also include this bit.
    if (v % 100 <= 7) pressed |= 0x8;
    l = xorshift(v);
    s_mash_hold = l % 3 + 1;
    // A pressed button is a 0 bit, hence the inversion: 0x4000 alone becomes 0xBFFF, and 0xFFFF
    // means nothing pressed.
    word = static_cast<uint16_t>(~pressed);
  } else {
    s_mash_hold = l % 3;
  }
  s_rng = l;
  if (word != s_mash_word) ++s_mash_edges;
  s_mash_word = word;
}

}  // namespace

extern "C" {

void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc) {
  read_switches();
  // Both early returns leave the phase off, which turns the poll, frame and pad hooks into no-ops.
  if (!s_sw.enabled) return;
  if (!psx_hle_scheduler_enabled()) {
    std::fprintf(stderr, "psxbrenmark: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n");
    return;
  }
  s_cpu = ctx;
  s_bios = bios_checksum;
  s_entry = entry_pc;
  s_rng = s_sw.seed;
  s_mash_word = 0xFFFF;
  s_mash_hold = 0;
  s_mash_edges = 0;
  const bool idle_skip = psx_idle_skip_is_enabled() != 0;
  g_selfcheck_phase = PSX_SC_IDLE;
  s_next_window = kFirstWindow;
  if (idle_skip) {
    g_idle_skip_enabled = 0;
    std::fprintf(stderr, "psxbrenmark: selfcheck — idle_skip forced off\n");
  }
  std::fprintf(stderr, "psxbrenmark: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
               s_sw.interval, s_sw.span, s_sw.fault ? 1 : 0, s_sw.prime, s_sw.mash ? 1 : 0, s_sw.rate, s_sw.seed);
}

// Returns 1 when it took or gave up a snapshot, or performed a load, and 0 when nothing was done.
int psx_selfcheck_poll(CPUState* ctx, uint32_t resume_pc_hint) {
  if (g_selfcheck_phase == PSX_SC_ARMING && ctx && !psx_netplay_active()) return take_snapshot(ctx, resume_pc_hint) ? 1 : 0;
  if (g_selfcheck_phase == PSX_SC_AWAIT_RELOAD && !s_reload_after_present) {
    do_load("poll");
    return 1;
  }
  return 0;
}

// Call once per finished frame: each call advances the boundary that recording, replay, deadlines
// and the masher all count by.
void psx_selfcheck_finish_frame(int hold) {
  if (g_selfcheck_phase == PSX_SC_OFF) return;
  if (psx_netplay_active()) {
    std::fprintf(stderr, "psxbrenmark: selfcheck off (netplay active)\n");
    free_snap();
    overlay_loader_set_load_freeze(0);
    g_selfcheck_phase = PSX_SC_OFF;  // for the rest of the run
    return;
  }
  if (g_selfcheck_phase == PSX_SC_REPLAYING) psx_scheduler_top_level_resume_clear();
  const uint32_t b = ++s_boundary;
  switch (g_selfcheck_phase) {
    case PSX_SC_IDLE:
      if (!hold && b >= s_next_window && fntrace_is_game_started() && !gpu_display_is_depth24() &&
          !savestate_pending()) {
        ++s_window;
        std::memset(s_staged, 0, sizeof s_staged);
        // The freeze lasts for the whole window and is lifted by report, by abort_window or when
        // netplay switches the check off. A new way out of a window must lift it too.
        overlay_loader_set_load_freeze(1);
        g_selfcheck_phase = PSX_SC_ARMING;
        s_deadline = b + kDeadlineFrames;
      }
      break;
    case PSX_SC_ARMING:
      // Clearing at each boundary while waiting keeps pads from earlier frames out of row 0.
      std::memset(s_staged, 0, sizeof s_staged);
      if (b > s_deadline) abort_window("no BB-edge save opportunity");
      break;
    case PSX_SC_RECORDING: {
      if (savestate_pending()) {
        abort_window("user savestate during record");
        break;
      }
      // For a snapshot at boundary 900, boundary 901 fills row 0. With a span of 32, boundary 932
      // fills row 31 and also ends the recording.
      const uint32_t i = (b - 1) - s_snap_boundary;
      if (i < s_sw.span) {
        std::memcpy(s_rows[i].pads, s_staged, sizeof s_staged);
        capture(s_rows[i]);
      }
      std::memset(s_staged, 0, sizeof s_staged);
      if (b - s_snap_boundary >= s_sw.span) {
        s_pass = 0;
        s_warm_left = s_sw.prime;
        s_warming = s_sw.prime > 0;
        enter_await_reload(b);
      }
      break;
    }
    case PSX_SC_AWAIT_RELOAD:
      if (b > s_deadline) abort_window("no BB-edge load opportunity");
      break;
    case PSX_SC_REPLAYING:
      if (savestate_pending()) abort_window("user savestate during replay");
      else replay_step(b);
      break;
    default:
      break;
  }
}

// Does the load that enter_await_reload requested, leaving the reload until this call.
void psx_selfcheck_flush_load(void) {
  if (g_selfcheck_phase == PSX_SC_AWAIT_RELOAD && s_reload_after_present && !psx_netplay_active()) do_load("present");
}

int psx_selfcheck_phase(void) { return g_selfcheck_phase; }
int psx_selfcheck_enabled(void) { return g_selfcheck_phase != PSX_SC_OFF; }
// These tests use >= and rely on the PSX_SC_ values rising in the order of the phases; a phase
// added elsewhere in that order would change several answers.
int psx_selfcheck_resim_active(void) { return g_selfcheck_phase >= PSX_SC_RECORDING; }
int psx_selfcheck_replay_input(void) { return g_selfcheck_phase >= PSX_SC_AWAIT_RELOAD; }
int psx_selfcheck_input_locked(void) { return g_selfcheck_phase >= PSX_SC_RECORDING; }
int psx_selfcheck_defer_present(void) { return g_selfcheck_phase >= PSX_SC_ARMING; }

void psx_selfcheck_note_pad(int pad, int buttons, unsigned char lx, unsigned char ly, unsigned char rx,
                            unsigned char ry, int analog) {
  // Pads are noted only while arming or recording, because replays take their input from the rows.
  // A later note for the same pad in a frame replaces the earlier one.
  if ((g_selfcheck_phase != PSX_SC_ARMING && g_selfcheck_phase != PSX_SC_RECORDING) || pad < 0 || pad >= kPads) return;
  s_staged[pad] = PadSample{static_cast<uint16_t>(buttons), lx, ly, rx, ry, static_cast<uint8_t>(analog ? 1 : 0), 1};
}

int psx_selfcheck_mash_override(unsigned short* buttons) {
  if (!s_sw.mash || g_selfcheck_phase < PSX_SC_IDLE || g_selfcheck_phase > PSX_SC_RECORDING || !buttons) return 0;
  // Steps at most once per boundary, so several requests within one frame get the same word.
  if (s_mash_boundary != s_boundary) {
    s_mash_boundary = s_boundary;
    mash_step();
  }
  *buttons = s_mash_word;
  return 1;
}

}  // extern "C"
