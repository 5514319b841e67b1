/*
 * Samples the running emulation about ten times a second into a ring, judges from that ring
 * whether the machine still makes progress, and reports to disk. freeze_heartbeat_start launches
 * the thread; a tick gathers values, stores a sample, classifies the window, asks the dump policy
 * whether a dump is due and then rewrites the heartbeat file. A fatal stop goes round the policy
 * and calls freeze_dump_write directly, so an atomic flag guards the dump code, while the ring,
 * the policy and the heartbeat buffer have no lock. The dump buffers are shared, which is why two
 * dumps must not overlap.
 */
#include "runtime/debug/freeze_watchdog.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/native_fault.h"
#include "platform/thread.h"
#include "psx_runtime.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/freeze_pieces.h"
#include "runtime/debug/guest_peek.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_diag.h"
#include "runtime/devices/timers.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/memory.h"

namespace {

// At one sample per 100 ms, 64 slots keep about 6.4 seconds of history. The ring must stay at
// least kWindow long, because classify reaches that far back.
constexpr int kRing = 64;
constexpr int kWindow = 20;  // samples compared: the newest and the one 19 ticks older
constexpr char kHeartbeatPath[] = "psx_freeze_heartbeat.json";

// One ring entry, a subset of FreezeValues in which exc_re holds exc_reentry. store_sample fills
// it by position, so a member moved or inserted here must be moved there too; two swapped
// neighbours of the same type would still compile.
struct Sample {
  uint64_t frame, cyc, exc_re, dirty_insns;
  uint32_t cur_fn, store_pc, i_stat;
  uint16_t sio_stat, sio_ctrl;
  uint8_t in_exc, mc_max;
  int64_t wall;
  uint64_t tcp_ms;
  uint16_t t1_count;
  uint64_t t1_irq_fired;
};

// Printed as it stands into the JSON and into the dump's file name, so a name must hold no quote,
// backslash or path separator.
char s_backend[32] = "psx-runtime";
long s_main_thread_id = 0;
std::atomic<bool> s_started{false};
// The process may end while the heartbeat thread is writing: exit lets the
// write in flight finish and stops the next, so no half-written temporary is
// left beside the heartbeat file.
std::atomic<bool> s_stopping{false};
// True from just before the stop check until the tick's files are written; freeze_heartbeat_stop
// waits for it to fall.
std::atomic<bool> s_ticking{false};
Sample s_ring[kRing];
// The next slot to write. Once the ring is full, this slot also holds the oldest sample.
uint32_t s_ring_head = 0;
uint32_t s_ring_count = 0;
FreezeDumpPolicy s_dump_policy = {};
// The kind the next dump reports. It has to be set before freeze_dump_write, which reads it here
// instead of taking an argument.
uint32_t s_last_wedge_kind = 0;
// Set to 1 while a dump is being written; it guards s_dump_file_buf and s_cpu_block, which have a
// single copy each.
std::atomic<uint32_t> s_dump_in_progress{0};
std::atomic<uint32_t> s_dump_sequence{0};
std::atomic<bool> s_fatal_dump_done{false};

// All buffers static: the watchdog allocates nothing, and the fatal dump may
// be written from a signal handler.
char s_heartbeat_buf[65536];
char s_dump_file_buf[65536];
char s_cpu_block[6144];

// Shared by the heartbeat and the dump so both rings have the same shape. With the widest numbers
// an entry takes about 375 characters, so it fits the dump's 512-byte entry buffer, and 64 entries
// use about 24,000 of the heartbeat's 65536 bytes.
const char* const kRingEntry =
    "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
    "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,"
    "\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}%s\n";

// Visits the samples from oldest to newest and tells emit which one is last, so that it can leave
// out the comma. A partly filled ring starts at slot 0; a full one with s_ring_head 5 runs through
// slots 5 to 63 and then 0 to 4.
template <typename Emit>
void for_each_sample(Emit emit) {
  const uint32_t start = s_ring_count < kRing ? 0 : s_ring_head;
  for (uint32_t k = 0; k < s_ring_count; ++k) emit(s_ring[(start + k) % kRing], k + 1 == s_ring_count);
}

int format_sample(char* out, size_t size, const Sample& s, bool last) {
  return diag_fmt(out, size, kRingEntry, static_cast<long long>(s.wall), static_cast<unsigned long long>(s.frame),
                  static_cast<unsigned long long>(s.cyc), static_cast<unsigned long long>(s.exc_re),
                  static_cast<unsigned long long>(s.dirty_insns), s.cur_fn, s.store_pc, s.i_stat,
                  static_cast<unsigned>(s.sio_stat), static_cast<unsigned>(s.sio_ctrl), static_cast<unsigned>(s.in_exc),
                  static_cast<unsigned>(s.mc_max), static_cast<unsigned>(s.t1_count),
                  static_cast<unsigned long long>(s.t1_irq_fired), static_cast<unsigned long long>(s.tcp_ms),
                  last ? "" : ",");
}

// The fatal reason as JSON: null, or the text quoted with quote and
// backslash escaped and control bytes turned into spaces (383 at most).
void fatal_json(char* out, size_t size) {
  const char* r = g_psx_fatal_reason;
  if (!r) {
    diag_fmt(out, size, "null");
    return;
  }
  size_t n = 0;
  out[n++] = '"';
  // One pass adds at most two characters, an escape and the byte itself, and the closing quote and
  // terminator follow. Requiring n + 3 < size reserves room for all four, so a reason full of
  // quotes is cut before it can overrun.
  for (size_t i = 0; r[i] && i < 383 && n + 3 < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(r[i]);
    if (c == '"' || c == '\\') out[n++] = '\\';
    out[n++] = c < 0x20 ? ' ' : static_cast<char>(c);
  }
  out[n++] = '"';
  out[n] = '\0';
}

// Compares only the two ends of the window, not the samples between them. Until 20 samples exist
// it reports no wedge, so the first two seconds or so after the start cannot trigger a dump.
int classify() {
  if (s_ring_count < kWindow) return FREEZE_KIND_NONE;
  const Sample& n = s_ring[(s_ring_head + kRing - 1) % kRing];
  // With s_ring_head at 5 the newest sample is in slot 4 and this one is in slot (5 + 64 - 20) %
  // 64 = 49, which is 19 steps earlier.
  const Sample& o = s_ring[(s_ring_head + kRing - kWindow) % kRing];
  // This test must come first: it also catches a frame counter that went backwards, and it
  // guarantees that frames is at least 1 for the division below.
  if (n.frame <= o.frame) return FREEZE_KIND_HARD;
  const uint64_t frames = n.frame - o.frame;
  const uint64_t re = n.exc_re > o.exc_re ? n.exc_re - o.exc_re : 0;
  // Integer division, so the average has to reach 20001 blocked reentries per frame: 2,000,100
  // over 100 frames counts, 2,000,000 does not. A counter that went down is taken as 0 above.
  if (re / frames > 20000) return FREEZE_KIND_REENTRY_STORM;
  // Nine frames or fewer across about 1.9 seconds, which is below roughly five frames per second.
  if (frames < 10) return FREEZE_KIND_SLOW_FRAMES;
  // Frames still advance here, but the current function, the last store and the dirty instruction
  // count are the same at both ends.
  if (n.cur_fn == o.cur_fn && n.store_pc == o.store_pc && n.dirty_insns == o.dirty_insns) return FREEZE_KIND_SPIN;
  return FREEZE_KIND_NONE;
}

struct Bail {
  uint32_t site_ra, wild_pc, site_sp, guest_sp, unique;
  uint64_t count;
};

Bail bail_top() {
  Bail b{};
  psx_bail_ledger_top(&b.site_ra, &b.site_sp, &b.wild_pc, &b.guest_sp, &b.count, &b.unique);
  return b;
}

// Builds the heartbeat in one static buffer: the scalar fields, the sample ring, then the CPU
// block. Most values come from v, but the bail, vblank, ra_tw and dirty-pump counters are read
// from their globals at this moment and may be slightly newer than the sample.
void heartbeat_write(const FreezeValues& v) {
  char* buf = s_heartbeat_buf;
  const size_t cap = sizeof s_heartbeat_buf;
  uint16_t t1_target = 0;
  uint32_t t1_mode = 0;
  timers_get_debug(1, nullptr, &t1_target, &t1_mode, nullptr);
  const Bail b = bail_top();
  char fatal[400];
  fatal_json(fatal, sizeof fatal);
  // The t1 fields are cut out of the mode word: bits 8 and 9 give the clock source and bit 4 the
  // interrupt on target, so 0x0158 prints 1 and 1. The dump limit of 2 is one hard-freeze dump
  // plus one for the other automatic kinds; the fatal dump is not counted.
  int n = diag_fmt(
      buf, cap,
      "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
      "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
      "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n"
      "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%d,\n"
      "  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n"
      "  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n"
      "  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n"
      "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n"
      "  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n"
      "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
      "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
      "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
      "  \"bail_first_in_exc\":%u,\n  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
      "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n"
      "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
      "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
      "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
      "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
      "  \"automatic_freeze_dump_limit\":%u,\n  \"fatal\":%s%s%s\n}\n",
      s_backend, static_cast<long long>(v.wall), static_cast<unsigned long long>(v.frame),
      static_cast<unsigned long long>(v.cycles), v.cur_fn, v.store_pc, static_cast<unsigned long long>(v.total_checks),
      static_cast<unsigned>(v.dispatch_count), v.in_exception, static_cast<int>(v.cooldown_left),
      static_cast<unsigned long long>(v.exc_entries), static_cast<unsigned long long>(v.exc_reentry),
      v.sio_irq_pending, v.sio_irq_countdown, static_cast<unsigned>(v.sio_stat), static_cast<unsigned>(v.sio_ctrl),
      v.sio_card_active, v.i_stat, v.i_mask, static_cast<int>(v.mc_max_state), static_cast<int>(v.tx_writes),
      static_cast<unsigned long long>(g_dirty_ram_blocks_run), static_cast<unsigned long long>(v.dirty_insns),
      static_cast<unsigned long long>(g_dirty_pump_max_gap_insns), static_cast<unsigned long long>(g_dirty_pump_count),
      static_cast<unsigned>(v.t1_count), static_cast<unsigned>(t1_target), t1_mode & 0xFFFFu, (t1_mode >> 8) & 3u,
      (t1_mode >> 4) & 1u, static_cast<unsigned long long>(v.t1_irq_fired), b.site_ra, b.wild_pc, b.site_sp,
      b.guest_sp, static_cast<unsigned long long>(b.count), b.unique, g_bail_first_site_ra, g_bail_first_wild_pc,
      g_bail_first_frame, g_bail_first_in_exc, static_cast<unsigned>(g_ra_tw_latched), g_ra_tw_site, g_ra_tw_pc,
      g_ra_tw_prev_ra, g_ra_tw_frame, g_ra_tw_in_exc, g_ra_tw_sp, static_cast<unsigned long long>(g_vblank_raise_count),
      static_cast<unsigned long long>(g_vblank_deliver_count), static_cast<unsigned long long>(g_vblank_ack_count),
      static_cast<unsigned long long>(g_irq_deliver_count), static_cast<unsigned long long>(v.tcp_ms),
      debug_server_get_tcp_drops(), static_cast<unsigned long long>(g_psx_bail_first),
      static_cast<unsigned long long>(g_psx_bail_resolved), static_cast<unsigned long long>(g_psx_bail_flattened),
      static_cast<unsigned long long>(g_psx_bail_anomaly), s_dump_policy.written, s_dump_policy.failed,
      s_dump_policy.suppressed, 2u, "", fatal, "");
  // If the fixed part does not fit, nothing is written and the previous heartbeat file stays in
  // place.
  if (n < 1 || n > 65535 || static_cast<size_t>(n) >= cap) return;
  size_t len = static_cast<size_t>(n) - 3;  // drop the closing "\n}\n"
  buf[len] = '\0';
  diag_append(buf, cap, &len, ",\n  \"ring\":[\n");
  bool full = false;
  // An entry that does not fit is cut off again at len, and the flag makes the remaining samples
  // be skipped, so no partial entry remains in the text.
  for_each_sample([&](const Sample& s, bool last) {
    if (full) return;
    int m = format_sample(buf + len, cap - len, s, last);
    if (m < 0 || static_cast<size_t>(m) >= cap - len) {
      buf[len] = '\0';
      full = true;
      return;
    }
    len += static_cast<size_t>(m);
  });
  diag_append(buf, cap, &len, "  ],\n");
  // This block brings no closing brace for the outer object, so the next append supplies it. A
  // return of 0 leaves len where it was.
  const int cpu = hb_format_cpu_scratchpad(buf + len, cap - len);
  len += static_cast<size_t>(cpu);
  diag_append(buf, cap, &len, "\n}\n");
  platform_write_file_replace(kHeartbeatPath, buf, len);
}

void store_sample(const FreezeValues& v) {
  Sample& s = s_ring[s_ring_head];
  s = Sample{v.frame,          v.cycles,   v.exc_reentry, v.dirty_insns,
             v.cur_fn,         v.store_pc, v.i_stat,      v.sio_stat,
             v.sio_ctrl,       static_cast<uint8_t>(v.in_exception ? 1 : 0),
             static_cast<uint8_t>(v.mc_max_state), v.wall, v.tcp_ms, v.t1_count, v.t1_irq_fired};
  s_ring_head = (s_ring_head + 1) % kRing;
  if (s_ring_count < kRing) ++s_ring_count;
}

void heartbeat_thread(void*) {
  for (;;) {
    // The flag goes up before s_stopping is read, while freeze_heartbeat_stop writes s_stopping
    // before it reads the flag. With sequentially consistent atomics at least one side sees the
    // other: either this tick gives up or the stopper waits for it. Reversing the order here would
    // let a write start unnoticed.
    s_ticking.store(true);
    if (s_stopping.load()) {
      s_ticking.store(false);
      return;
    }
    FreezeValues v;
    freeze_values_gather(&v);
    freeze_watchdog_tick(&v);
    s_ticking.store(false);
    platform_thread_sleep_ms(100);
  }
}

// Symbol names go into JSON strings: control bytes, quote and backslash
// become '_'.
void put_clean(DiagFile* f, const char* text, size_t max) {
  char clean[512];
  size_t n = 0;
  for (; text[n] && n < max && n + 1 < sizeof clean; ++n) {
    const unsigned char c = static_cast<unsigned char>(text[n]);
    clean[n] = (c < 0x20 || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
  }
  clean[n] = '\0';
  diag_file_puts(f, clean);
}

}  // namespace

extern "C" {

const char* freeze_wedge_kind_name(unsigned kind) {
  // Indexed by the FREEZE_KIND values, so the order must follow that enum; spin is 5, after fatal.
  // The parameter is unsigned, so a negative kind passed in becomes a large number and gives
  // "unknown".
  static const char* const names[] = {"none", "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze"};
  return kind < 6 ? names[kind] : "unknown";
}

// Reads counters one after another without stopping the emulation, so the fields can be a few
// instructions apart and do not form an exact snapshot. The structure is cleared first so that it
// starts from zeros.
void freeze_values_gather(FreezeValues* v) {
  *v = FreezeValues{};
  v->wall = platform_wall_seconds();
  v->frame = s_frame_count;
  v->cycles = psx_get_cycle_count();
  psx_get_freeze_diag(&v->total_checks, &v->dispatch_count, &v->in_exception, &v->cooldown_left, &v->exc_entries,
                      &v->exc_reentry);
  v->dirty_insns = g_dirty_ram_insns_run;
  v->cur_fn = g_debug_current_func_addr;
  v->store_pc = g_debug_last_store_pc;
  v->i_stat = i_stat;
  v->i_mask = i_mask;
  // The getter delivers 32-bit words while FreezeValues keeps 16 bits of each, hence the two
  // locals.
  uint32_t stat = 0, ctrl = 0;
  sio_get_freeze_diag(&v->sio_irq_pending, &v->sio_irq_countdown, &stat, &ctrl, &v->sio_card_active);
  v->sio_stat = static_cast<uint16_t>(stat);
  v->sio_ctrl = static_cast<uint16_t>(ctrl);
  v->mc_max_state = sio_get_mc_max_state();
  v->tx_writes = sio_get_tx_writes();
  v->tcp_ms = debug_server_get_tcp_stall_ms();
  timers_get_debug(1, &v->t1_count, nullptr, nullptr, &v->t1_irq_fired);
}

// The order matters: the sample is stored first so that classify sees this tick, the kind is set
// before the dump reads it, and the heartbeat comes last so that its written, failed and
// suppressed counters already include this tick's dump.
int freeze_watchdog_tick(const FreezeValues* v) {
  store_sample(*v);
  const int kind = classify();
  if (freeze_dump_policy_observe(&s_dump_policy, kind, g_psx_fatal_reason != nullptr)) {
    s_last_wedge_kind = static_cast<uint32_t>(kind);
    freeze_dump_policy_record_result(&s_dump_policy, freeze_dump_write(v));
  }
  heartbeat_write(*v);
  return kind;
}

const FreezeDumpPolicy* freeze_watchdog_policy(void) { return &s_dump_policy; }

// Groups consecutive wedge ticks into an episode so that a lasting freeze asks for a dump once and
// not ten times a second. A recorded fatal reason returns at once and leaves the policy untouched.
// After a return of 1 the caller must report the outcome through freeze_dump_policy_record_result.
int freeze_dump_policy_observe(FreezeDumpPolicy* p, int kind, int fatal_recorded) {
  if (fatal_recorded) return 0;
  if (kind == FREEZE_KIND_NONE) {
    // An episode closes after 20 quiet ticks, about two seconds. A single wedge tick in between
    // sets the count back to 0, so a flickering wedge remains one episode.
    if (p->episode_open && ++p->quiet_ticks >= 20) {
      p->quiet_ticks = 0;
      p->episode_kind = 0;
      p->episode_open = 0;
    }
    return 0;
  }
  if (kind != FREEZE_KIND_HARD && kind != FREEZE_KIND_REENTRY_STORM && kind != FREEZE_KIND_SLOW_FRAMES &&
      kind != FREEZE_KIND_SPIN) {
    return 0;
  }
  p->quiet_ticks = 0;
  if (p->episode_open) {
    // A wedge that turns into a hard freeze still gets its hard-freeze dump.
    if (kind != FREEZE_KIND_HARD || p->episode_kind == FREEZE_KIND_HARD) return 0;
    p->episode_kind = FREEZE_KIND_HARD;
  } else {
    p->episode_open = 1;
    p->episode_kind = static_cast<uint32_t>(kind);
  }
  const bool hard = kind == FREEZE_KIND_HARD;
  // The episode is already open at this point, so a spent class counts as suppressed once per
  // episode and not on each tick.
  if (hard ? p->disabled_hard : p->disabled_other) {
    ++p->suppressed;
    return 0;
  }
  p->pending_kind = static_cast<uint32_t>(kind);
  return 1;
}

// Does nothing unless observe has left a pending kind. A success spends the class, hard or other,
// for the rest of the run; only the test reset makes it available again.
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
  if (!p->pending_kind) return;
  const bool hard = p->pending_kind == FREEZE_KIND_HARD;
  if (ok) {
    ++p->written;
    (hard ? p->disabled_hard : p->disabled_other) = 1;
  } else {
    ++p->failed;
    uint32_t& failures = hard ? p->failures_hard : p->failures_other;
    // Failures add up across episodes. With a disk that refuses writes, three hard-freeze ticks
    // try in turn, the third failure disables the class, and the fourth tick is counted as
    // suppressed.
    if (++failures >= 3) (hard ? p->disabled_hard : p->disabled_other) = 1;
    // Closing the episode is what permits a retry: the next wedge tick opens a new one and asks
    // again. Left open, it would block further attempts until the wedge had cleared.
    p->episode_open = 0;
    p->episode_kind = 0;
    p->quiet_ticks = 0;
  }
  p->pending_kind = 0;
}

// Returns 1 only when the whole name fits, so a cut name is not used. Backend psx-runtime, epoch
// 1000 and sequence 0 give psx_freeze_dump_psx-runtime_1000_0.json; the sequence keeps two dumps
// of the same second apart.
int freeze_dump_format_path(char* buf, size_t size, const char* backend, long long epoch, unsigned seq) {
  if (!buf || size == 0) return 0;
  const int n = diag_fmt(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, epoch, seq);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Works without a CPU context: registers then print as zeros, so the keys stay the same. A whole
// block needs 2048 scratchpad digits, 480 peek digits and the text around them, which fits well
// inside s_cpu_block.
int hb_format_cpu_scratchpad(char* buf, size_t size) {
  if (!buf || size < 64) return 0;
  const CPUState* cpu = debug_cpu_ptr;
  const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0;
  size_t len = 0;
  buf[0] = '\0';
  // The block stops at the first piece that does not fit: what it holds is
  // always a prefix of the whole block.
  bool ok = true;
  auto add = [&](const char* fmt, auto... args) {
    if (ok) ok = diag_append(buf, size, &len, fmt, args...);
  };
  auto peek = [&](uint32_t addr, int want) {
    if (ok) ok = guest_peek_append(buf, size, &len, addr, want, 0);
  };
  // iec is bit 0 of the status register and im2 is bit 10, so an sr of 0x401 prints 1 for both.
  add("  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
      "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
      cpu ? cpu->pc : 0, cpu ? cpu->hi : 0, cpu ? cpu->lo : 0, sr, cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0,
      cpu ? cpu->cop0[PSX_COP0_EPC] : 0, sr & 1u, (sr >> 10) & 1u);
  for (int i = 0; i < 32; ++i) add("%s\"0x%08X\"", i ? "," : "", cpu ? cpu->gpr[i] : 0);
  add("]},\n  \"scratchpad\":\"");
  if (const uint8_t* sp = memory_get_scratchpad_ptr(); sp && ok) {
    static const char digits[] = "0123456789abcdef";
    int i = 0;
    // Each byte takes two digits, and the strict comparison leaves one byte for the terminator.
    // Stopping short of 1024 clears ok, so nothing is appended after a cut digit run. Without
    // scratchpad memory the string is simply empty.
    for (; i < 1024 && len + 2 < size; ++i) {
      buf[len++] = digits[sp[i] >> 4];
      buf[len++] = digits[sp[i] & 15];
    }
    buf[len] = '\0';
    ok = i == 1024;
  }
  add("\",\n  \"ram_peeks\":{\"ra\":");
  // The start lies 32 bytes before the aligned return address, so these 64 bytes show code on both
  // sides of it.
  peek(guest_peek_ra_start(cpu), 64);
  add(",\"s0\":");
  peek(guest_peek_s0_start(cpu), 48);
  add(",\"jal_target\":");
  uint32_t target = 0;
  if (guest_peek_jal_target(cpu, &target)) peek(target, 64);
  else peek(0, 0);
  add(",\"overlay_80165000\":");
  peek(0x80165000u, 64);
  add("}");
  return static_cast<int>(len);
}

// Up to 128 frames, innermost numbering as delivered by the sampler. A count of zero or less skips
// the loop and gives an empty array. Symbol and module are optional for each frame, but the raw
// address is printed regardless, so a frame can be resolved later.
void freeze_dump_main_stack_json(DiagFile* f) {
  void* addrs[128];
  const int n = platform_thread_sample_stack(addrs, 128, 100);
  diag_file_puts(f, "[");
  for (int i = 0; i < n; ++i) {
    diag_file_printf(f, "%s{\"depth\":%d,\"addr\":\"0x%016llX\"", i ? "," : "", i,
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(addrs[i])));
    PlatformSymbol sym;
    if (platform_symbolize(addrs[i], &sym)) {
      if (sym.symbol) {
        diag_file_puts(f, ",\"symbol\":\"");
        put_clean(f, sym.symbol, 510);
        diag_file_printf(f, "\",\"displacement\":%llu", static_cast<unsigned long long>(sym.displacement));
      }
      if (sym.module && sym.module[0]) {
        diag_file_puts(f, ",\"module\":\"");
        put_clean(f, sym.module, 510);
        // The offset from the module's load address stays comparable between runs even when the
        // module is loaded somewhere else.
        diag_file_printf(f, "\",\"rva\":\"0x%llX\"",
                         static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(addrs[i]) - sym.module_base));
      }
    }
    diag_file_puts(f, "}");
  }
  diag_file_puts(f, "]");
}

// Writes the dump piece by piece through a file buffer, since the traces are far larger than any
// buffer here. It does not consult the policy; the caller decides whether a dump is due.
int freeze_dump_write(const FreezeValues* v) {
  uint32_t expected = 0;
  // The loser of this exchange returns 0 without waiting. Waiting could hang for good if a signal
  // handler had interrupted the very thread that holds the gate.
  if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
  // The number is used up even if the file cannot be opened, so gaps in the sequence are normal.
  const unsigned seq = s_dump_sequence.fetch_add(1);
  char path[128];
  DiagFile f;
  if (!freeze_dump_format_path(path, sizeof path, s_backend, static_cast<long long>(v->wall), seq) ||
      !diag_file_open(&f, path, s_dump_file_buf, sizeof s_dump_file_buf)) {
    s_dump_in_progress.store(0);
    return 0;
  }
  const uint32_t kind = s_last_wedge_kind;
  diag_file_printf(
      &f,
      "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
      "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
      "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"exception_entries\":%llu,\n"
      "  \"exception_reentry_blocks\":%llu,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n"
      "  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n"
      "  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n"
      "  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n",
      s_backend, static_cast<long long>(v->wall), static_cast<unsigned long long>(v->frame),
      static_cast<unsigned long long>(v->cycles), v->cur_fn, v->store_pc,
      static_cast<unsigned long long>(v->total_checks), static_cast<unsigned>(v->dispatch_count), v->in_exception,
      static_cast<unsigned long long>(v->exc_entries), static_cast<unsigned long long>(v->exc_reentry),
      static_cast<unsigned>(v->sio_stat), static_cast<unsigned>(v->sio_ctrl), v->sio_card_active, v->i_stat,
      v->i_mask, static_cast<int>(v->mc_max_state), static_cast<int>(v->tx_writes),
      static_cast<unsigned long long>(g_dirty_ram_blocks_run), static_cast<unsigned long long>(v->dirty_insns),
      static_cast<unsigned long long>(g_dirty_pump_max_gap_insns), static_cast<unsigned long long>(g_dirty_pump_count));
  // The caps tell a reader how many entries each trace may hold. They repeat the numbers of the
  // pieces table below, so a limit changed there must be changed here too.
  diag_file_printf(
      &f,
      "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n  \"bail_first\":%llu,\n"
      "  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
      "  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n"
      "  \"wedge_kind_name\":\"%s\",\n  \"caps\":{\"wtrace_all\":%u,\"wtrace\":%u,\"frames\":%u,\"sio_pc\":%u,"
      "\"thread\":%u,\"restore\":%u,\"fn_entry\":%u,\"dirty_block\":%u},\n",
      static_cast<unsigned long long>(v->tcp_ms), debug_server_get_tcp_drops(),
      static_cast<unsigned long long>(g_psx_bail_first), static_cast<unsigned long long>(g_psx_bail_resolved),
      static_cast<unsigned long long>(g_psx_bail_flattened), static_cast<unsigned long long>(g_psx_bail_anomaly),
      g_psx_host.diag.present_slow_count(), g_psx_host.diag.present_vsync_disabled(), kind,
      freeze_wedge_kind_name(kind), 262144u, 65536u, 3600u, 65536u, 65536u, 65536u, 65536u, 262144u);
  diag_file_puts(&f, "  \"heartbeat_ring\":[\n");
  for_each_sample([&](const Sample& s, bool last) {
    char entry[512];
    format_sample(entry, sizeof entry, s, last);
    diag_file_puts(&f, entry);
  });
  diag_file_puts(&f, "  ],\n");
  struct Piece {
    const char* key;
    void (*write)(DiagFile*, int);
    int cap;
  };
  static const Piece pieces[] = {
      {"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 262144},
      {"wtrace", debug_server_freeze_dump_wtrace_json, 65536},
      {"frame_history", debug_server_freeze_dump_frame_history_json, 3600},
      {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json, 65536},
      {"thread_trace", debug_server_freeze_dump_thread_trace_json, 65536},
      {"restore_trace", debug_server_freeze_dump_restore_trace_json, 65536},
      {"fn_entry", debug_server_freeze_dump_fn_entry_json, 65536},
      {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144},
  };
  for (const Piece& p : pieces) {
    diag_file_printf(&f, "  \"%s\":", p.key);
    p.write(&f, p.cap);
    diag_file_puts(&f, ",\n");
  }
  diag_file_puts(&f, "  \"main_stack\":");
  // A hard freeze gets one stack, as the thread is expected to be stuck in one place. The other
  // automatic kinds get eight in main_stack_samples, because the thread is still moving. A fatal
  // dump leaves both arrays empty.
  if (kind == FREEZE_KIND_HARD) freeze_dump_main_stack_json(&f);
  else diag_file_puts(&f, "[]");
  diag_file_puts(&f, ",\n  \"main_stack_samples\":");
  const bool sampled = kind == FREEZE_KIND_REENTRY_STORM || kind == FREEZE_KIND_SLOW_FRAMES || kind == FREEZE_KIND_SPIN;
  // The sampling thread has to be a different one from the thread being sampled, so the loop is
  // skipped when the dump runs on the emulation thread.
  if (sampled && !platform_thread_is_sample_target()) {
    diag_file_puts(&f, "[");
    for (int i = 0; i < 8; ++i) {
      if (i) diag_file_puts(&f, ",");
      freeze_dump_main_stack_json(&f);
      platform_thread_sleep_ms(2);
    }
    diag_file_puts(&f, "]");
  } else {
    diag_file_puts(&f, "[]");
  }
  diag_file_puts(&f, "\n,\n");
  const int cpu = hb_format_cpu_scratchpad(s_cpu_block, sizeof s_cpu_block);
  diag_file_write(&f, s_cpu_block, static_cast<size_t>(cpu));
  diag_file_puts(&f, "\n}\n");
  // The result is taken before the gate opens, because the close still uses the shared file
  // buffer.
  const int ok = diag_file_close(&f);
  s_dump_in_progress.store(0);
  return ok;
}

void freeze_watchdog_bind_emulation_thread(void) {
  s_main_thread_id = platform_thread_id();
  platform_thread_bind_sample_target();
}

// Later calls return at once while s_started is set. A failed thread start clears it again, so a
// new call can try once more.
void freeze_heartbeat_start(const char* name) {
  bool expected = false;
  if (!s_started.compare_exchange_strong(expected, true)) return;
  if (name && name[0]) {
    std::strncpy(s_backend, name, sizeof s_backend - 1);
    s_backend[sizeof s_backend - 1] = '\0';
  }
  // The name and the sampled thread are both set before the watchdog thread exists, because its
  // first tick may already need them.
  freeze_watchdog_bind_emulation_thread();
  if (!platform_thread_start_detached("psx-watchdog", heartbeat_thread, nullptr)) {
    s_started.store(false);
    return;
  }
  std::atexit(freeze_heartbeat_stop);
}

// Bounded: a tick stuck on a wedged machine must not hold up the exit.
void freeze_heartbeat_stop(void) {
  s_stopping.store(true);
  for (int ms = 0; ms < 2000 && s_ticking.load(); ++ms) platform_thread_sleep_ms(1);
}

void freeze_heartbeat_fatal_dump(const char*) {
  // The flag is raised before any work, so a second fault raised while this dump is being written
  // returns here instead of starting over.
  if (s_fatal_dump_done.exchange(true)) return;
  FreezeValues v;
  freeze_values_gather(&v);
  s_last_wedge_kind = FREEZE_KIND_FATAL;
  freeze_dump_write(&v);
}

// The start and stop flags, the dump gate and the backend name are left alone, so this does not
// restart a stopped watchdog.
void freeze_watchdog_reset_for_tests(void) {
  std::memset(s_ring, 0, sizeof s_ring);
  s_ring_head = s_ring_count = 0;
  s_dump_policy = FreezeDumpPolicy{};
  s_last_wedge_kind = 0;
  s_dump_sequence.store(0);
  s_fatal_dump_done.store(false);
}

}  // extern "C"
