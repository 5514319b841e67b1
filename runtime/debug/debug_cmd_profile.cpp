/*
 * Handlers here turn profiling data gathered elsewhere into JSON replies. The phase commands read
 * the sampler's live state directly and do their own summing and ranking. The latency, stack,
 * call-entry and boundary-probe commands let another module write its report into a buffer and
 * embed that text in the reply. Such a buffer is emptied before the call, so that report() can put
 * null in place of a missing text and the reply stays valid JSON.
 */
#include "runtime/debug/debug_cmd_profile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/interp/xprobe.h"

namespace {

// The reports other modules write, each into its own fixed buffer (static:
// handlers may run on a guest fiber's small stack; emulation thread only).
char s_summary[2048];
char s_frames[16384];
char s_stack[24576];
char s_xprobe[56000];
char s_hot[4096];

// A zero total gives 0.0, because the NaN of a division by zero could not be written as a JSON
// number.
double share(uint64_t part, uint64_t total) { return total ? static_cast<double>(part) / total : 0.0; }

// A report text, or null when its writer wrote nothing.
const char* report(int written, const char* buf) { return written > 0 && buf[0] ? buf : "null"; }

// One ranked address with its sample count, copied out of the sampler's two parallel arrays.
struct HotEntry {
  uint32_t addr;
  uint64_t count;
};

// The top entries by count, descending; of equal counts the earlier slot
// ranks first and a later slot never displaces one already kept.
int rank_hot(const uint32_t* addrs, const uint64_t* counts, int top, HotEntry* out) {
  // top must be at least 1 and out must have room for top entries. With top 2 and counts 5, 9, 5,
  // 7 the list goes from [5] to [9, 5], the second 5 is skipped because it does not exceed the
  // smallest kept count, and 7 replaces the 5 to give [9, 7].
  int n = 0;
  for (int slot = 0; slot < PHOT_SLOTS; ++slot) {
    const uint64_t c = counts[slot];
    if (c == 0) continue;
    if (n == top) {
      if (c <= out[n - 1].count) continue;
      --n;  // the smallest kept entry leaves
    }
    // Insertion step: smaller entries move down one place until the new count fits. The strict
    // comparison keeps the earlier slot ahead when counts are equal.
    int at = n;
    while (at > 0 && out[at - 1].count < c) {
      out[at] = out[at - 1];
      --at;
    }
    out[at] = HotEntry{addrs[slot], c};
    ++n;
  }
  return n;
}

}  // namespace

extern "C" {

// Sums the last window full seconds, 10 by default and 62 at most. samples_total and interp_total
// come from the sampler's running totals and do not depend on the window.
void handle_phase_profile(int id, const char* line) {
  int window = 10;
  debug_field_int(line, "window", &window);
  window = debug_clamp(window, 1, 62);
  const PhaseSamplerState* st = phase_sampler_state();
  const uint64_t now = platform_tick_ms() / 1000u;
  uint32_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
  // k starts at 1 so that the second still being filled is left out: at second 100 a window of 3
  // reads 99, 98 and 97. The test against now stops the subtraction from wrapping when the clock
  // is younger than the window.
  for (int k = 1; k <= window && static_cast<uint64_t>(k) <= now; ++k) {
    const uint64_t sec = now - static_cast<uint64_t>(k);
    const PhaseBucket& b = st->buckets[sec % PHASE_BUCKETS];
    // Buckets are reused modulo PHASE_BUCKETS, so one may still hold a much older second. Only a
    // matching stamp counts; a second without samples adds nothing.
    if (b.sec != sec) continue;
    total += b.total;
    interp += b.interp;
    native += b.native;
    stat += b.stat;
    gpu += b.gpu;
    exc += b.exc;
  }
  // The sampler writes without locks: a torn read must not go below 0.
  const int64_t rest = int64_t{total} - interp - gpu - stat - native;
  // With 100 samples, 60 interp, 10 gpu, 5 stat and 20 native, other is 5. exc is not subtracted,
  // so exception samples are a separate tally and the shares can add up to more than 1.
  const uint32_t other = rest > 0 ? static_cast<uint32_t>(rest) : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
      "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,"
      "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
      "\"samples_total\":%llu,\"interp_total\":%llu}",
      id, window, total, interp, share(interp, total), native, share(native, total), stat, share(stat, total), gpu,
      share(gpu, total), other, share(other, total), exc, share(exc, total),
      static_cast<unsigned long long>(st->samples_all), static_cast<unsigned long long>(st->interp_all));
}

// A set value that starts with 's' selects the static table; anything else, or no set at all,
// selects the native one. Shares are relative to the total of the chosen table.
void handle_phase_hot(int id, const char* line) {
  int top = 20;
  debug_field_int(line, "top", &top);
  top = debug_clamp(top, 1, 64);
  char set[16];
  const bool is_static = json_get_str(line, "set", set, sizeof set) && set[0] == 's';
  const PhaseSamplerState* st = phase_sampler_state();
  const uint32_t* addrs = is_static ? st->static_addr : st->native_addr;
  const uint64_t* counts = is_static ? st->static_cnt : st->native_cnt;
  const uint64_t total = is_static ? st->static_total : st->native_total;
  const uint64_t drops = is_static ? st->static_drops : st->native_drops;
  // Must hold as many entries as the upper limit that top is clamped to.
  HotEntry best[64];
  const int n = rank_hot(addrs, counts, top, best);
  DebugText t{s_hot, sizeof s_hot, 0, 0};
  s_hot[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[", id,
        is_static ? "static" : "native", static_cast<unsigned long long>(total),
        static_cast<unsigned long long>(drops));
  // An entry is at most 68 characters, so one begun at length 3999 still leaves room for the
  // closing "]}" in the 4096 bytes. Past the limit the lowest ranks are dropped rather than the
  // JSON being cut.
  for (int i = 0; i < n && t.len < 4000; ++i) {
    t.add("%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "", best[i].addr,
          static_cast<unsigned long long>(best[i].count), share(best[i].count, total));
  }
  t.add("]}");
  debug_server_send_line(s_hot);
}

void handle_starv_ring(int id, const char* line) {
  int count = 128, kind = -1;
  debug_field_int(line, "count", &count);
  debug_field_int(line, "kind", &kind);
  // Nothing records starvation in this build: the ring is always empty.
  const int returned = 0;
  DebugText t;
  // Room for 160 bytes per entry plus two more units for the envelope, which makes 320 bytes for
  // an empty ring.
  if (!debug_text_open(&t, static_cast<size_t>(returned + 2) * 160)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, 0ull, returned);
  t.add("]}");
  debug_text_send(&t);
}

// The summary is always sent; the per-frame list is fetched only when raw is nonzero. window
// applies to the summary and count to the frame list, and both are passed on as read.
void handle_latency(int id, const char* line) {
  int window = 240, raw = 0, count = 120;
  debug_field_int(line, "window", &window);
  debug_field_int(line, "raw", &raw);
  debug_field_int(line, "count", &count);
  s_summary[0] = '\0';
  const char* summary = report(g_psx_host.diag.latency_summary_json(s_summary, sizeof s_summary, window), s_summary);
  if (!raw) return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
  s_frames[0] = '\0';
  const char* frames = report(g_psx_host.diag.latency_dump_json(s_frames, sizeof s_frames, count), s_frames);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames);
}

void handle_vk_perf(int id, const char* line) {
  int count = 60;
  debug_field_int(line, "count", &count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, "[]");
}

void handle_stack_profile(int id, const char*) {
  s_stack[0] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id,
                        report(g_psx_host.diag.stack_profile_json(s_stack, sizeof s_stack), s_stack));
}

void handle_ce_profile(int id, const char*) {
  char ce[512];
  ce[0] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, report(ce_profile_json(ce, sizeof ce), ce));
}

void handle_xprobe(int id, const char*) {
  s_xprobe[0] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id,
                        report(dirty_ram_xprobe_json(s_xprobe, sizeof s_xprobe), s_xprobe));
}

// Absent fields are armed as 0. The reply echoes the request, not the state of the probe.
void handle_xprobe_arm(int id, const char* line) {
  int frame_trip = 0, stk_kb = 0, warmup = 0;
  debug_field_int(line, "frame_trip", &frame_trip);
  debug_field_int(line, "stk_kb", &stk_kb);
  debug_field_int(line, "warmup", &warmup);
  dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip,
                        stk_kb, warmup);
}

// Without targets the watch set is left alone and only listed. In both cases the list is read back
// from the probe, so the reply shows what is watched now.
void handle_xprobe_watch(int id, const char* line) {
  char targets[512];
  if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
  const int count = dirty_ram_xprobe_watch_count();
  char list[800];
  DebugText t{list, sizeof list, 0, 0};
  list[0] = '\0';
  // An address takes 12 characters, or 13 with its comma, so the list stops after 58 addresses at
  // length 753, well inside the 800 bytes. count still gives the full number.
  for (int i = 0; i < count && t.len < 744; ++i) {
    uint32_t a = 0;
    dirty_ram_xprobe_watch_get(i, &a);
    t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", a);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
                        count > 0 ? ""
                                  : ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                                    "regardless of what the game calls; pass targets=0x... to watch\"");
}

}  // extern "C"
