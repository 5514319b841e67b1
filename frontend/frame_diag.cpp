/*
 * Two independent diagnostics share the frame body's start and end. The performance half adds
 * timed spans to sums in g_runtime_perf, copies these and the runtime's running totals into a
 * Counters snapshot, and prints the difference between two snapshots as a cadence or [BENCH] line.
 * The guest's share is the gap between one frame-end stamp and the next frame begin, so the two
 * calls have to alternate. The probe half is armed after a savestate load, keeps the previous
 * frame's reading as its baseline and prints per-frame differences until its countdown ends.
 */
#include "frontend/frame_diag.h"

#include <SDL.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/host_audio.h"
#include "frontend/present_cadence.h"
#include "platform/clock.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/core/vsync_query.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/core/interrupts.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"
#include "runtime/spu/audio_trace.h"

namespace {

constexpr unsigned kIntervalDefaultMs = 5000;
constexpr unsigned kIntervalMinMs = 250;
constexpr unsigned kIntervalMaxMs = 600000;
constexpr int kProbeFrames = 300;
constexpr int kPcTable = 8;

// Guest work, pacer, autocapture, provider poll.
enum { kWorkGuest = 3 };

// Running totals at one moment; a line subtracts an earlier snapshot from a later one. Four fields
// are the exception and are printed as they stand in the later snapshot: ac_delta, first_div,
// load_max_us and load_last_us. The work sums and gl[3] to gl[5] are in performance-counter ticks,
// the load times in microseconds.
struct Counters {
  uint64_t t = 0, frames = 0;
  uint64_t work[4] = {};
  uint64_t dirty_insns = 0, dirty_dispatches = 0;
  int32_t ov_loads = 0;
  uint64_t ov_invalidations = 0;
  uint32_t ov_unregistered = 0;
  uint64_t ov_native = 0, ov_interp = 0, ov_stale = 0, ov_revalidations = 0;
  int ac_triggers = 0;
  uint64_t ac_delta = 0;
  int captures = 0;
  uint64_t shadow = 0, divergences = 0;
  uint32_t first_div = 0;
  uint64_t spu = 0, underruns = 0, overflows = 0;
  uint64_t gl[6] = {};
  uint64_t load_us = 0, load_max_us = 0, load_last_us = 0;
};

// The defaults describe a state in which the environment has not been read. A frame_end of 0 means
// no guest span is open yet, and freq starts at 1 so that ticks_ms can divide before set-up.
// bench_start and bench_end are values of s_frame_count, not times.
struct RuntimePerf {
  bool initialised = false;
  bool enabled = false;
  unsigned interval_ms = kIntervalDefaultMs;
  uint64_t freq = 1;
  uint64_t frame_end = 0;
  uint64_t work[4] = {};  // pacer, autocapture, provider poll, guest
  bool bench_on = false;
  uint64_t bench_start = 0, bench_end = 0;
  bool bench_started = false, bench_done = false;
  Counters bench;
  Counters last;
  bool have_last = false;
};
RuntimePerf g_runtime_perf;

// Copies the totals without changing g_runtime_perf. The locals that are not copied into c are
// there because the calls fill several outputs at once.
Counters snapshot() {
  const RuntimePerf& p = g_runtime_perf;
  Counters c;
  c.t = platform_perf_counter();
  c.frames = s_frame_count;
  for (int i = 0; i < 4; ++i) c.work[i] = p.work[i];
  c.dirty_insns = g_dirty_ram_insns_run;
  c.dirty_dispatches = g_dirty_window_dispatches;
  uint32_t self_pc = 0, self_addr = 0, self_size = 0;
  int32_t again = 0;
  overlay_loader_get_counters(&c.ov_loads, &c.ov_invalidations, &c.ov_unregistered, &c.ov_native, &c.ov_interp,
                              &c.ov_stale, &self_pc, &self_addr, &self_size, &again, &c.ov_revalidations);
  int enabled = 0;
  overlay_autocapture_get_status(&enabled, &c.ac_triggers, &c.ac_delta);
  c.captures = overlay_capture_count();
  overlay_loader_get_shadow_summary(&c.shadow, &c.divergences, &c.first_div);
  AudioTraceStats st;
  audio_trace_get_stats(&st);
  c.spu = st.frames[0];
  double fill = 0, target = 0, corr = 0;
  int legacy = 0, rate = 0;
  psx_audio_out_stats(&fill, &target, &c.underruns, &c.overflows, &corr, &legacy, &rate);
  gl_renderer_runtime_diag(c.gl);
  overlay_loader_get_load_timing(&c.load_us, &c.load_max_us, &c.load_last_us);
  return c;
}

// Converts to double before multiplying, so a large tick count cannot overflow. At 10,000,000
// ticks a second, 25,000 ticks give 2.5 ms.
double ticks_ms(uint64_t ticks) { return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_runtime_perf.freq); }

// Prints totals for the whole window, not rates. The frame count comes from the configured bounds,
// so 100:400 reports 300 frames; the snapshots a and b must have been taken at exactly those
// frames.
void bench_line(const Counters& a, const Counters& b) {
  const RuntimePerf& p = g_runtime_perf;
  std::printf(
      "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f autocapture_main_ms=%.3f "
      "provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu overlay_native=+%llu overlay_interp=+%llu "
      "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u overlay_stale=+%llu "
      "overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d capture_last_dispatch_delta=%llu\n",
      static_cast<unsigned long long>(p.bench_start), static_cast<unsigned long long>(p.bench_end),
      static_cast<unsigned long long>(p.bench_end - p.bench_start), ticks_ms(b.t - a.t),
      ticks_ms(b.work[kWorkGuest] - a.work[kWorkGuest]), ticks_ms(b.work[PERF_WORK_PACER] - a.work[PERF_WORK_PACER]),
      ticks_ms(b.work[PERF_WORK_AUTOCAPTURE] - a.work[PERF_WORK_AUTOCAPTURE]),
      ticks_ms(b.work[PERF_WORK_PROVIDER_POLL] - a.work[PERF_WORK_PROVIDER_POLL]),
      static_cast<unsigned long long>(b.dirty_insns - a.dirty_insns),
      static_cast<unsigned long long>(b.dirty_dispatches - a.dirty_dispatches),
      static_cast<unsigned long long>(b.ov_native - a.ov_native), static_cast<unsigned long long>(b.ov_interp - a.ov_interp),
      static_cast<unsigned>(b.ov_loads - a.ov_loads), static_cast<unsigned>(b.ov_invalidations - a.ov_invalidations),
      b.ov_unregistered - a.ov_unregistered, static_cast<unsigned long long>(b.ov_stale - a.ov_stale),
      static_cast<unsigned>(b.ov_revalidations - a.ov_revalidations), static_cast<unsigned>(b.ac_triggers - a.ac_triggers),
      b.captures - a.captures, static_cast<unsigned long long>(b.ac_delta));
  std::fflush(stdout);
}

// Prints most totals as rates over the time between the snapshots: 300 frames over 5 seconds show
// as 60.00 Hz. Underruns, loads and the other values marked with a plus stay plain differences.
void cadence_line(const Counters& a, const Counters& b) {
  const double e = static_cast<double>(b.t - a.t) / static_cast<double>(g_runtime_perf.freq);
  // Two snapshots on the same tick would make the rates below divide by zero, so no line is
  // printed.
  if (e <= 0) return;
  double fill = 0, target = 0, corr = 0;
  uint64_t under = 0, over = 0;
  int legacy = 0, rate = 0;
  // Fill and correction are momentary values that Counters does not keep, so they are read again
  // here. The underrun and overflow totals from this call go unused; the line takes those from the
  // snapshots.
  psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate);
  uint32_t hot_addr = 0;
  uint64_t hot_count = 0;
  overlay_loader_take_hot_native(&hot_addr, &hot_count);
  auto per_s = [e](uint64_t d) { return static_cast<double>(d) / e; };
  // Host milliseconds spent per second of wall time: 2,000 ms of guest work over 5 seconds print
  // as 400.0, which is 40 percent of one core's time.
  auto ms_per_s = [e](uint64_t ticks) { return ticks_ms(ticks) / e; };
  std::printf(
      "psxbrenmark: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
      "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f "
      "ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f "
      "dispatch/s; overlay native=+%llu interp=+%llu hot_native=0x%08X/+%llu shadow=+%llu div=+%llu "
      "first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture "
      "triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
      per_s(b.frames - a.frames), per_s(b.spu - a.spu), fill, static_cast<unsigned long long>(b.underruns - a.underruns),
      static_cast<unsigned long long>(b.overflows - a.overflows), corr, per_s(b.gl[0] - a.gl[0]),
      per_s(b.gl[1] - a.gl[1]), per_s(b.gl[2] - a.gl[2]) / 1e6, ms_per_s(b.gl[3] - a.gl[3]),
      ms_per_s(b.gl[4] - a.gl[4]), ms_per_s(b.gl[5] - a.gl[5]), ms_per_s(b.work[kWorkGuest] - a.work[kWorkGuest]),
      ms_per_s(b.work[PERF_WORK_PACER] - a.work[PERF_WORK_PACER]),
      ms_per_s(b.work[PERF_WORK_AUTOCAPTURE] - a.work[PERF_WORK_AUTOCAPTURE]),
      ms_per_s(b.work[PERF_WORK_PROVIDER_POLL] - a.work[PERF_WORK_PROVIDER_POLL]), per_s(b.dirty_insns - a.dirty_insns),
      per_s(b.dirty_dispatches - a.dirty_dispatches), static_cast<unsigned long long>(b.ov_native - a.ov_native),
      static_cast<unsigned long long>(b.ov_interp - a.ov_interp), hot_addr, static_cast<unsigned long long>(hot_count),
      static_cast<unsigned long long>(b.shadow - a.shadow), static_cast<unsigned long long>(b.divergences - a.divergences),
      b.first_div, static_cast<unsigned>(b.ov_loads - a.ov_loads),
      static_cast<unsigned>(b.ov_revalidations - a.ov_revalidations),
      static_cast<double>(b.load_us - a.load_us) / 1000.0, static_cast<double>(b.load_max_us) / 1000.0,
      static_cast<double>(b.load_last_us) / 1000.0, static_cast<unsigned>(b.ac_triggers - a.ac_triggers),
      b.captures - a.captures, static_cast<unsigned long long>(b.ac_delta));
  std::fflush(stdout);
}

void runtime_perf_init() {
  RuntimePerf& p = g_runtime_perf;
  // Set before the switch is looked at, so that a run with diagnostics off does not come back here
  // on each frame.
  p.initialised = true;
  static int s_enabled = -1;
  p.enabled = psx_switch(&s_enabled, PSX_SW_FLAG, "PSX_RUNTIME_PERF_DIAG") != 0;
  if (!p.enabled) return;
  p.freq = platform_perf_frequency();
  // The frequency is a divisor in ticks_ms and cadence_line, so a reported 0 is replaced by 1.
  if (p.freq == 0) p.freq = 1;
  if (const char* v = std::getenv("PSX_RUNTIME_PERF_DIAG_MS")) {
    if (!runtime_perf_parse_interval(v, &p.interval_ms)) {
      std::fprintf(stderr, "psxbrenmark: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", v);
      p.interval_ms = kIntervalDefaultMs;
    }
  }
  if (const char* v = std::getenv("PSX_BENCH_WINDOW")) {
    // A rejected window turns off the [BENCH] line alone; the periodic cadence line still runs.
    p.bench_on = runtime_perf_parse_bench_window(v, &p.bench_start, &p.bench_end) != 0;
    if (!p.bench_on) {
      std::fprintf(stderr,
                   "psxbrenmark: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > "
                   "start)\n",
                   v);
    }
  }
  std::printf("psxbrenmark: runtime perf diagnostics enabled: interval=%u ms", p.interval_ms);
  if (p.bench_on) {
    std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(p.bench_start),
                static_cast<unsigned long long>(p.bench_end));
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Reads leading decimal digits; false on none or overflow beyond 64 bits.
bool parse_u64(const char** text, uint64_t* out) {
  // Works on a copy and writes both outputs after success, so a failed call leaves the caller's
  // position and value alone. A sign or a leading space counts as no digits. On success *text
  // points at the first character after the number, which callers test for a separator or the end.
  const char* p = *text;
  if (*p < '0' || *p > '9') return false;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const uint64_t d = static_cast<uint64_t>(*p - '0');
    // A number too large for 64 bits stays at UINT64_MAX and the call still returns true. The test
    // runs before the multiplication: with v = 1844674407370955161 a next digit of 5 just fits,
    // while a 6 saturates. Once at the maximum, further digits leave it there.
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
  }
  *text = p;
  *out = v;
  return true;
}

// ---- Post-load probe -------------------------------------------------------

struct PcTable {
  // Holds the first eight distinct addresses in order of arrival, with a hit count at the same
  // index in n. Entries from used upwards carry no meaning.
  uint32_t pc[kPcTable];
  uint32_t n[kPcTable];
  int used;
  void clear() { *this = PcTable{}; }
  // Address 0 stands for "not known" and is not counted. A known address has its count raised,
  // stopping at the 32-bit maximum instead of wrapping to 0.
  void note(uint32_t addr) {
    if (addr == 0) return;
    for (int i = 0; i < used; ++i) {
      if (pc[i] == addr) {
        if (n[i] != 0xFFFFFFFFu) ++n[i];
        return;
      }
    }
    // Once the table is full a new address is dropped and nothing is evicted, so the dump favours
    // where a stall began over where it went later.
    if (used < kPcTable) {
      pc[used] = addr;
      n[used++] = 1;
    }
  }
  void dump(const char* what, const char* tag) const {
    if (used == 0) return;
    std::fprintf(stderr, "post_load_probe %s (%s):", what, tag);
    for (int i = 0; i < used; ++i) std::fprintf(stderr, " 0x%08X\u00D7%u", pc[i], n[i]);
    std::fprintf(stderr, "\n");
  }
};

// One frame's counters; each line prints the differences to the previous.
struct ProbeBase {
  // The same type serves for a reading of running totals, from probe_read, and for the difference
  // of two readings, from probe_delta. probe_print expects the second kind.
  uint64_t chk[6];
  uint64_t ci[6];
  uint64_t hz_hits, hz_cycles;
  uint64_t gp0;
  uint64_t vb_raise, vb_deliver, vb_ack;
  uint64_t dirty_blocks, dirty_insns, dirty_pumps, stores;
  uint64_t idle_n, idle_cycles;
  uint64_t cycles;
  uint64_t t;
};

// -1 means the switch has not been read yet; psx_switch gets the address and keeps its answer
// here.
int s_post_load_probe_enabled = -1;
// Frames still to report, and also the on/off state: at 0 post_load_probe_frame_end returns at
// once. The index below counts the other way, from 1 to 300.
int s_post_load_probe_left = 0;
int s_post_load_probe_i = 0;
ProbeBase s_probe_base;
uint64_t s_post_load_probe_skip_tot = 0, s_post_load_probe_swap_tot = 0, s_post_load_probe_dirty_tot = 0,
         s_post_load_probe_gp0_tot = 0;
// Consecutive frames without a new GP0 write, which is what this probe calls a stall. The flag
// after it remembers that a stall is open, so that its end can be reported once.
int s_post_load_probe_stall_run = 0;
bool s_post_load_probe_in_stall = false;
PcTable s_stall_pcs;
PcTable s_live_pcs;

// Reads the running totals in one place, so that the baseline taken on arming and the later
// per-frame readings cover the same fields.
ProbeBase probe_read() {
  ProbeBase b{};
  psx_interrupt_check_path_diag(&b.chk[0], &b.chk[1], &b.chk[2], &b.chk[3], &b.chk[4], &b.chk[5]);
  overlay_loader_get_ci_skip_diag(&b.ci[0], &b.ci[1], &b.ci[2], &b.ci[3], &b.ci[4], &b.ci[5]);
  psx_vsync_query_hle_horizon_totals(&b.hz_hits, &b.hz_cycles);
  b.gp0 = gpu_get_gp0_count();
  b.vb_raise = g_vblank_raise_count;
  b.vb_deliver = g_vblank_deliver_count;
  b.vb_ack = g_vblank_ack_count;
  b.dirty_blocks = g_dirty_ram_blocks_run;
  b.dirty_insns = g_dirty_ram_insns_run;
  b.dirty_pumps = g_dirty_pump_count;
  b.stores = g_guest_store_count;
  b.idle_n = g_idle_skip_count;
  b.idle_cycles = g_idle_skip_cycles;
  b.cycles = psx_get_cycle_count();
  b.t = platform_perf_counter();
  return b;
}

// A diagnostic never reads an I/O register: RAM (any mirror) and the
// scratchpad only, else 0.
uint32_t probe_guest_word(uint32_t addr) {
  // Drops the segment bits, so the cached and uncached views of an address give the same physical
  // one: 0x80012344 becomes 0x00012344.
  const uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys < 0x00800000u) {
    const uint8_t* ram = memory_get_ram_ptr();
    if (!ram) return 0;
    uint32_t v;
    // The first 8 MB repeat the 2 MB of RAM. The mask folds the mirrors together and clears the
    // low two bits, so the four-byte copy stays inside RAM: 0x00201236 reads offset 0x1234.
    std::memcpy(&v, ram + (phys & 0x1FFFFCu), 4);
    return v;
  }
  if (phys >= 0x1F800000u && phys < 0x1F800400u) {
    const uint8_t* sp = memory_get_scratchpad_ptr();
    if (!sp) return 0;
    uint32_t v;
    // The scratchpad is 1 KB; the mask keeps the offset within it and word-aligned, so the last
    // word read starts at 0x3FC.
    std::memcpy(&v, sp + (phys & 0x3FCu), 4);
    return v;
  }
  return 0;
}

// Takes differences for one frame in d, but reads registers, display, disc and interrupt state
// live, as they are at the end of the frame. It has to run before the next guest code for the two
// to belong together.
void probe_print(int accelerated, int reached, const ProbeBase& d, uint64_t skips, uint64_t swaps, uint64_t marks,
                 int forced) {
  // May be null; the register values below then print as 0 instead of being read.
  const CPUState* cpu = debug_cpu_ptr;
  const uint32_t live = cpu ? cpu->pc : 0;
  const uint32_t ra = cpu ? cpu->gpr[31] : 0;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  // With an empty display area there is no rectangle to ask about, so the renderer is not called
  // and 0 is printed.
  const int rect_dirty = info.width > 0 && info.height > 0
                             ? gl_renderer_present_rect_dirty(info.start_x, info.start_y, info.width, info.height)
                             : 0;
  CdromDebugSnapshot cd;
  std::memset(&cd, 0, sizeof cd);
  cdrom_debug_snapshot(&cd);
  uint64_t checks = 0, deliveries = 0, refused = 0, cooldown = 0;
  int32_t dispatches = 0, in_exc = 0;
  psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &deliveries, &refused);
  // cop0[12] is the status register and cop0[13] the cause register. The line also splits out two
  // status bits: 0x00000401 prints iec=1 and im2=1.
  const uint32_t sr = cpu ? cpu->cop0[12] : 0;
  const uint32_t cause = cpu ? cpu->cop0[13] : 0;
  const uint32_t gp = cpu ? cpu->gpr[28] : 0;
  const uint32_t tcb = cpu ? psx_sched_current_tcb(const_cast<CPUState*>(cpu)) : 0;
  const uint64_t f = platform_perf_frequency();
  // The arguments must follow the format string exactly, and swaps comes before skips there
  // although the parameters have them the other way round. In the adv group, n, sum and svc run on
  // since arming while max covers one frame.
  std::fprintf(
      stderr,
      "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
      "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%" PRIu64 " skip=%" PRIu64 " dirty_marks=%" PRIu64
      " force=%d rect_dirty=%d fb=%dx%d@%d,%d dis=%d d24=%d gp0=%" PRIu64
      " cd(pend cmd dly read rdly xa wait boost)=%u/0x%02X/%u/%u/%d/%d/%d/%d exc=%d cool=%" PRIu64
      " istat=0x%04X imask=0x%04X vb(r d a)=%" PRIu64 "/%" PRIu64 "/%" PRIu64 " tcb=0x%08X gp9f8=0x%08X gpA48=0x%08X"
      " dirty_blks=%" PRIu64 " dins=%" PRIu64 " dpump=%" PRIu64 " stores=%" PRIu64
      " sr=0x%08X iec=%u im2=%u cause=0x%08X cyc=%" PRIu64 " host_ms=%.2f"
      " chk(e fsr fn mid eval irq)=%" PRIu64 "/%" PRIu64 "/%" PRIu64 "/%" PRIu64 "/%" PRIu64 "/%" PRIu64
      " ci(unit supp none sr deliv enter)=%" PRIu64 "/%" PRIu64 "/%" PRIu64 "/%" PRIu64 "/%" PRIu64 "/%" PRIu64
      " adv(n sum max svc)=%" PRIu64 "/%" PRIu64 "/%" PRIu64 "/%" PRIu64 " idle_skip(n cyc)=%" PRIu64 "/%" PRIu64
      " hz(n cyc)=%" PRIu64 "/%" PRIu64 "\n",
      s_post_load_probe_i, live, ra, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), g_debug_current_func_addr,
      g_debug_last_store_pc, g_idle_skip_last_pc, g_call_unit_depth, g_psx_dispatch_depth, accelerated, reached, swaps,
      skips, marks, forced, rect_dirty, info.width, info.height, info.start_x, info.start_y, info.display_disabled,
      info.is_24bit, d.gp0, cd.pending_active, cd.pending_cmd, cd.pending_delay, cd.reading, cd.read_delay,
      cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(), in_exc,
      cooldown, i_stat, i_mask, d.vb_raise, d.vb_deliver, d.vb_ack, tcb, probe_guest_word(gp + 0x9F8),
      probe_guest_word(gp + 0xA48), d.dirty_blocks, d.dirty_insns, d.dirty_pumps, d.stores, sr, sr & 1u,
      (sr >> 10) & 1u, cause, d.cycles, f ? static_cast<double>(d.t) * 1000.0 / static_cast<double>(f) : 0.0,
      d.chk[0], d.chk[1], d.chk[2], d.chk[3], d.chk[4], d.chk[5], d.ci[0], d.ci[1], d.ci[2], d.ci[3], d.ci[4],
      d.ci[5], g_plp_adv_calls, g_plp_adv_sum, g_plp_adv_max_chunk, g_plp_svc_calls, d.idle_n, d.idle_cycles,
      d.hz_hits, d.hz_cycles);
}

// Unsigned subtraction stays right if a counter wraps: 5 minus a base of 2^64 - 2 gives 7. d
// starts uninitialised, so a field added to ProbeBase must be set here as well as in probe_read,
// or an indeterminate value is printed.
ProbeBase probe_delta(const ProbeBase& now, const ProbeBase& base) {
  ProbeBase d;
  for (int i = 0; i < 6; ++i) {
    d.chk[i] = now.chk[i] - base.chk[i];
    d.ci[i] = now.ci[i] - base.ci[i];
  }
  d.hz_hits = now.hz_hits - base.hz_hits;
  d.hz_cycles = now.hz_cycles - base.hz_cycles;
  d.gp0 = now.gp0 - base.gp0;
  d.vb_raise = now.vb_raise - base.vb_raise;
  d.vb_deliver = now.vb_deliver - base.vb_deliver;
  d.vb_ack = now.vb_ack - base.vb_ack;
  d.dirty_blocks = now.dirty_blocks - base.dirty_blocks;
  d.dirty_insns = now.dirty_insns - base.dirty_insns;
  d.dirty_pumps = now.dirty_pumps - base.dirty_pumps;
  d.stores = now.stores - base.stores;
  d.idle_n = now.idle_n - base.idle_n;
  d.idle_cycles = now.idle_cycles - base.idle_cycles;
  d.cycles = now.cycles - base.cycles;
  d.t = now.t - base.t;
  return d;
}

}  // namespace

extern "C" {

// Values outside the range are clamped, not refused: "100" gives 250 and "900000" gives 600000.
// "1000ms" and an empty string return 0 and leave *interval_ms untouched.
int runtime_perf_parse_interval(const char* text, unsigned* interval_ms) {
  if (!text) return 0;
  uint64_t v = 0;
  if (!parse_u64(&text, &v) || *text != '\0') return 0;
  *interval_ms = static_cast<unsigned>(v < kIntervalMinMs ? kIntervalMinMs : (v > kIntervalMaxMs ? kIntervalMaxMs : v));
  return 1;
}

int runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end) {
  if (!text) return 0;
  uint64_t a = 0, b = 0;
  // The order of the tests does the parsing, as each one moves text on for the next: for "100:400"
  // the first number stops at the colon, the colon is stepped over, and the second number must
  // reach the end of the string.
  if (!parse_u64(&text, &a) || *text++ != ':' || !parse_u64(&text, &b) || *text != '\0') return 0;
  // "0:10" and "5:5" fail here, before either output is written. An end after the start also means
  // the two snapshots fall on different frames.
  if (a < 1 || b <= a) return 0;
  *start = a;
  *end = b;
  return 1;
}

void runtime_perf_frame_begin(void) {
  RuntimePerf& p = g_runtime_perf;
  if (!p.initialised) runtime_perf_init();
  if (!p.enabled) return;
  const uint64_t now = platform_perf_counter();
  // Closes the guest span before any snapshot below, so that the snapshot includes it. On the
  // first frame there is no stamp and nothing is added; a counter that stepped back would
  // otherwise add a huge unsigned value.
  if (p.frame_end != 0 && p.frame_end <= now) p.work[kWorkGuest] += now - p.frame_end;
  if (p.bench_on && !p.bench_done) {
    // Compares for equality, so the window opens only if a frame begins with exactly this count.
    // Diagnostics that start after that frame print no [BENCH] line, and bench_done keeps it to
    // one line.
    if (s_frame_count == p.bench_start) {
      p.bench = snapshot();
      p.bench_started = true;
    } else if (p.bench_started && s_frame_count == p.bench_end) {
      bench_line(p.bench, snapshot());
      p.bench_done = true;
    }
  }
  // The interval in ticks: 5,000 ms at 10,000,000 ticks a second is 50,000,000. The first pass
  // finds no earlier snapshot and stores one without printing. After that the same snapshot ends
  // one line and starts the next, so no time falls between lines.
  if (!p.have_last || now - p.last.t >= static_cast<uint64_t>(p.interval_ms) * p.freq / 1000) {
    const Counters c = snapshot();
    if (p.have_last) cadence_line(p.last, c);
    p.last = c;
    p.have_last = true;
  }
}

void runtime_perf_frame_end(void) {
  if (g_runtime_perf.enabled) g_runtime_perf.frame_end = platform_perf_counter();
}

// Returns 0 without reading the counter when diagnostics are off. The begin and end of a pair must
// see the same enabled state, because an end that gets 0 while enabled would add the whole counter
// value.
uint64_t runtime_perf_work_begin(void) { return g_runtime_perf.enabled ? platform_perf_counter() : 0; }

void runtime_perf_work_end(int work, uint64_t begin) {
  // Index 3 is refused as well: the guest's sum belongs to runtime_perf_frame_begin.
  if (!g_runtime_perf.enabled || work < 0 || work > 2) return;
  const uint64_t now = platform_perf_counter();
  if (now >= begin) g_runtime_perf.work[work] += now - begin;
}

// The wait takes place whether or not diagnostics are on; only the timing around it depends on
// them.
void frame_pacer_wait_timed(double period_ms) {
  const uint64_t t = runtime_perf_work_begin();
  frame_pacer_wait(&s_frame_pacer, period_ms);
  runtime_perf_work_end(PERF_WORK_PACER, t);
}

// Arming again during a run starts over with a full 300 frames. With the switch off it also stops
// a run in progress and turns the cycle diagnostics off.
void post_load_probe_arm(void) {
  if (!psx_switch(&s_post_load_probe_enabled, PSX_SW_EXPERIMENTAL, "PSX_POST_LOAD_PROBE")) {
    s_post_load_probe_left = 0;
    g_plp_cycle_diag = 0;
    return;
  }
  // The first reported frame is measured against this reading, so whatever the load did to the
  // counters before arming is left out.
  s_probe_base = probe_read();
  g_plp_cycle_diag = 1;
  g_plp_adv_calls = g_plp_adv_sum = g_plp_adv_max_chunk = g_plp_svc_calls = 0;
  s_post_load_probe_skip_tot = s_post_load_probe_swap_tot = s_post_load_probe_dirty_tot = 0;
  s_post_load_probe_gp0_tot = 0;
  s_post_load_probe_left = kProbeFrames;
  s_post_load_probe_i = 0;
  s_post_load_probe_stall_run = 0;
  s_post_load_probe_in_stall = false;
  s_stall_pcs.clear();
  s_live_pcs.clear();
  gl_renderer_present_probe_reset();
  std::fprintf(stderr,
               "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

void post_load_probe_frame_end(int accelerated, int present_reached) {
  if (s_post_load_probe_left <= 0) return;
  --s_post_load_probe_left;
  const int i = ++s_post_load_probe_i;
  const ProbeBase now = probe_read();
  const ProbeBase d = probe_delta(now, s_probe_base);
  // The baseline moves on even when no line is printed, so a printed line covers one frame and not
  // the gap since the last line.
  s_probe_base = now;
  uint64_t skips = 0, swaps = 0, marks = 0;
  int forced = 0;
  gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
  s_post_load_probe_skip_tot += skips;
  s_post_load_probe_swap_tot += swaps;
  s_post_load_probe_dirty_tot += marks;
  s_post_load_probe_gp0_tot += d.gp0;
  const bool last = s_post_load_probe_left == 0;
  const CPUState* cpu = debug_cpu_ptr;
  bool print = false;
  // No GP0 write during the whole frame counts as a stalled frame. Such frames are all printed,
  // and their addresses go into the two tables.
  if (d.gp0 == 0) {
    ++s_post_load_probe_stall_run;
    s_post_load_probe_in_stall = true;
    const uint32_t irq_pc = psx_last_irq_check_pc();
    // Prefers the last interrupt-check address and falls back on the resume address when that is
    // 0. With the current function noted too, one frame can add two hits to this table.
    s_stall_pcs.note(irq_pc ? irq_pc : psx_compiled_irq_resume_pc());
    s_stall_pcs.note(g_debug_current_func_addr);
    s_live_pcs.note(cpu ? cpu->pc : 0);
    print = true;
  } else {
    if (s_post_load_probe_in_stall) {
      std::fprintf(stderr,
                   "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                   "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                   i, s_post_load_probe_stall_run, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(),
                   g_debug_current_func_addr, cpu ? cpu->pc : 0, cpu ? cpu->gpr[31] : 0, g_call_unit_depth,
                   g_psx_dispatch_depth);
      // The tables are dumped before they are cleared below; clearing makes the next stall start
      // with its own addresses.
      post_load_probe_stall_pc_dump("end");
      post_load_probe_live_pc_dump("end");
      s_post_load_probe_stall_run = 0;
      s_post_load_probe_in_stall = false;
      s_stall_pcs.clear();
      s_live_pcs.clear();
    }
    // Frames that draw are thinned out: 1 to 32, then each fifteenth (45, 60 and so on up to 300).
    // A run without stalls prints 50 such lines.
    print = i <= 32 || i % 15 == 0 || last;
  }
  if (print) probe_print(accelerated, present_reached, d, skips, swaps, marks, forced);
  // Restarted after printing, so the maximum belongs to one frame, including frames that print
  // nothing.
  g_plp_adv_max_chunk = 0;
  if (!last) return;
  // A stall still open at the last frame has had no STALL_END line, so its addresses are dumped
  // here under a different tag.
  if (s_post_load_probe_in_stall) {
    post_load_probe_stall_pc_dump("done-still-stalled");
    post_load_probe_live_pc_dump("done-still-stalled");
  }
  g_plp_cycle_diag = 0;
  std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%" PRIu64 " skip_tot=%" PRIu64 " dirty_tot=%" PRIu64
               " gp0_tot=%" PRIu64 "\n",
               i, s_post_load_probe_swap_tot, s_post_load_probe_skip_tot, s_post_load_probe_dirty_tot,
               s_post_load_probe_gp0_tot);
}

void post_load_probe_stall_pc_dump(const char* tag) { s_stall_pcs.dump("stall_pcs", tag); }
void post_load_probe_live_pc_dump(const char* tag) { s_live_pcs.dump("live_pcs", tag); }

// The probe's baseline and its four totals are not touched, because post_load_probe_arm sets them
// again before they are used.
void frame_diag_reset_for_tests(void) {
  g_runtime_perf = RuntimePerf{};
  s_post_load_probe_enabled = -1;
  s_post_load_probe_left = 0;
  s_post_load_probe_i = 0;
  s_post_load_probe_in_stall = false;
  s_post_load_probe_stall_run = 0;
  s_stall_pcs.clear();
  s_live_pcs.clear();
  g_plp_cycle_diag = 0;
}

}  // extern "C"
