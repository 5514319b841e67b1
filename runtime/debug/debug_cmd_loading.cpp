/*
 * Answers debug requests about disc reads, load acceleration and overlay compilation with JSON
 * replies. A handler takes its optional fields from the request line, applies a setting if one was
 * given, and then reads the state back, so the reply shows what is in force afterwards. The state
 * lives in the CD-ROM code, the overlay code and the host's table g_psx_host; nothing is kept here
 * between requests. Lists go out in pieces, so an early return between header and closing line
 * would cut the JSON off.
 */
#include "runtime/debug/debug_cmd_loading.h"

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/dma_diag.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_autocapture.h"

namespace {

using ull = unsigned long long;

// Upper limit on the window of newest log entries one request walks, whatever tail it asks for.
constexpr uint32_t kDmaLogHeld = 65536;
// An enabled autocapture is reported as wedged when its last sample is more than this many
// milliseconds old; exactly 30000 does not count yet.
constexpr uint64_t kWedgedMs = 30000;

// A flag switch: n 0 or 1 sets it, anything else leaves it.
void set_flag_field(const char* line, void (*set)(int on)) {
  // Starting at -1 makes a request without n a plain query: the setter is not called.
  int n = -1;
  if (debug_field_int(line, "n", &n) && (n == 0 || n == 1)) set(n);
}

}  // namespace

extern "C" {

// Walks the newest entries from old to new and filters them by sector. With a total of 100000 and
// a tail of 256 it visits 99744 to 99999. The count in the reply is the size of that window, not
// the number of entries listed, because the filter and max_entries apply after the header has gone
// out.
void handle_cd_read_log(int id, const char* line) {
  int tail = 256, lba_lo = -1, lba_hi = -1, max_entries = 65536;
  debug_field_int(line, "tail", &tail);
  debug_field_int(line, "lba_lo", &lba_lo);
  debug_field_int(line, "lba_hi", &lba_hi);
  debug_field_int(line, "max_entries", &max_entries);
  const uint32_t total = cd_dma_log_get_total();
  // A negative tail becomes a huge unsigned number and so selects the whole log up to the limit
  // below; a tail of 0 gives an empty list.
  uint32_t count = total < static_cast<uint32_t>(tail) ? total : static_cast<uint32_t>(tail);
  if (count > kDmaLogHeld) count = kDmaLogHeld;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total,
                        static_cast<int>(count));
  int sent = 0;
  for (uint32_t i = total - count; i < total && sent < max_entries; ++i) {
    int32_t lba = -1;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(i, &lba, &dest, &size);
    if (lba < 0) continue;
    // Compared as unsigned, the default lba_hi of -1 becomes 0xFFFFFFFF and sets no upper bound.
    if (lba < lba_lo || static_cast<uint32_t>(lba) > static_cast<uint32_t>(lba_hi)) continue;
    debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", sent ? "," : "", lba, dest, size);
    ++sent;
  }
  debug_server_send_line("]}\n");
}

void handle_cdrom_instant_rate(int id, const char* line) {
  int n = 0;
  if (debug_field_int(line, "n", &n) && n > 0) cdrom_set_instant_rate(n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id,
                        static_cast<int>(cdrom_get_instant_rate()));
}

void handle_cd_overwrite(int id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
      "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
      id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_first_frame,
      g_cd_overwrite_last_prev, g_cd_overwrite_last_new, g_cd_overwrite_last_frame);
}

void handle_cdrom_bursts(int id, const char* line) {
  int count = 32;
  debug_field_int(line, "count", &count);
  // The upper limit is the size of the array below; the two must change together.
  count = debug_clamp(count, 1, 128);
  CdromBurst bursts[128];
  const int n = cdrom_get_bursts(bursts, count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                        cdrom_get_burst_total(), static_cast<int>(cdrom_get_instant_rate()));
  for (int i = 0; i < n; ++i) {
    const CdromBurst& b = bursts[i];
    // Both end frames belong to the burst, hence the plus one: 100 to 104 is reported as 5 frames.
    debug_server_send_fmt(
        "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,\"divisor\":%u}",
        i ? "," : "", b.start_frame, b.end_frame, b.end_frame - b.start_frame + 1,
        static_cast<ull>(b.end_ms - b.start_ms), b.sectors, b.rate, b.divisor);
  }
  debug_server_send_line("]}\n");
}

void handle_cdrom_timing(int id, const char* line) {
  int reset = 0;
  // The reset runs before the statistics are read, so the reply holds the figures from after it.
  if (debug_field_int(line, "reset", &reset) && reset == 1) cdrom_timing_reset();
  char stats[2048];
  stats[0] = '\0';
  cdrom_timing_stats_json(stats, sizeof stats);
  // The statistics are spliced in as bare members, so their text must not bring its own enclosing
  // braces.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

void handle_turbo_loads(int id, const char* line) {
  const PsxHostDebugSettings& host = g_psx_host.debug_settings;
  set_flag_field(line, host.set_turbo_loads);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n",
      id, host.turbo_loads(), cdrom_load_in_progress(), fntrace_is_game_started(),
      static_cast<ull>(host.turbo_loads_frames()));
}

void handle_turbo_audio_sink(int id, const char* line) {
  const PsxHostDebugSettings& host = g_psx_host.debug_settings;
  set_flag_field(line, host.set_turbo_audio_sink);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n",
                        id, host.turbo_audio_sink(), host.turbo_audio_sink_active(),
                        static_cast<ull>(host.turbo_audio_sink_frames()));
}

void handle_load_transitions(int id, const char* line) {
  int count = 128;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, LOAD_TRANSITION_RING_SIZE);
  const uint64_t total = g_psx_host.diag.load_transition_total();
  // Taking the smaller value keeps total - n from wrapping below zero: with 5 transitions and a
  // count of 128 the loop starts at 0.
  const uint64_t n = total < static_cast<uint64_t>(count) ? total : static_cast<uint64_t>(count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, static_cast<ull>(total));
  // The separator depends on what was sent, not on seq, since the first records may be skipped.
  bool first = true;
  for (uint64_t seq = total - n; seq < total; ++seq) {
    LoadTransitionRecord r{};
    if (!g_psx_host.diag.load_transition_get(seq, &r)) continue;  // no longer held
    debug_server_send_fmt(
        "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
        first ? "" : ",", static_cast<ull>(seq), r.frame, r.ms, static_cast<unsigned>(r.data_read),
        static_cast<unsigned>(r.loading), static_cast<unsigned>(r.accelerated), static_cast<unsigned>(r.load_run));
    first = false;
  }
  debug_server_send_line("]}\n");
}

void handle_autocompile_status(int id, const char*) {
  int enabled = 0, triggers = 0, futile = 0;
  uint64_t pressure = 0;
  uint32_t backoff = 0;
  overlay_autocapture_get_status(&enabled, &triggers, &pressure);
  overlay_autocapture_get_futility(&backoff, &futile);
  int capture_active = 0, write_state = 0, job_pending = 0, job_attempts = 0, provider_pending = 0,
      provider_attempts = 0;
  overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                &provider_attempts);
  const uint64_t since = overlay_autocapture_ms_since_sample();
  DebugText t;
  if (!debug_text_open(&t, 8192)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"last_pressure\":%llu,"
        "\"futile_skips\":%u,\"backoff_mult\":%u,\"last_insns_pressure\":%llu,"
        "\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%d,"
        "\"write_state\":%d,\"write_job_pending\":%d,\"write_job_attempts\":%u,\"provider_pending\":%d,"
        "\"provider_attempts\":%u},\"compile\":",
        id, enabled, static_cast<unsigned>(triggers), static_cast<ull>(pressure), static_cast<unsigned>(futile),
        backoff, static_cast<ull>(overlay_autocapture_last_insns_delta()), enabled && since > kWedgedMs ? 1 : 0,
        overlay_autocapture_gate_name(), static_cast<ull>(since), capture_active, write_state, job_pending,
        static_cast<unsigned>(job_attempts), provider_pending, static_cast<unsigned>(provider_attempts));
  char compile[4096];
  compile[0] = '\0';
  autocompile_status_json(compile, sizeof compile);
  t.add("%s}\n", compile);
  debug_text_send(&t);
}

void handle_autocompile_run(int id, const char*) {
  const OverlayCodeProvider* p = code_provider_active();
  // Without a provider, or with one that has no request function, started is 0 while ok stays
  // true, so a caller must look at started.
  const int started = p && p->request ? p->request() : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":\"%s\"}\n", id, started,
                        p && p->name ? p->name : "");
}

}  // extern "C"
