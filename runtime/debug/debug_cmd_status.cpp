/*
 * Answers debug commands that switch runtime features or report on them. Handlers that take fields
 * apply the ones present and then report the state after the change, so a request without fields
 * is a plain query. Reporting functions write JSON text into a buffer that the handler pastes
 * unescaped into one reply. Some of those buffers are static, so a handler must not be entered
 * again before its reply is sent.
 */
#include "runtime/debug/debug_cmd_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/timebase.h"
#include "runtime/core/vsync_query.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/interp/data_shards.h"
#include "runtime/interp/lockstep.h"
#include "runtime/state/game_options_store.h"
#include "runtime/state/text_xlate.h"

namespace {

// A switch field acts only for 0 or 1.
bool switch_field(const char* line, const char* key, int* value) {
  int v;
  // The cast folds the negative test into the upper bound: -1 becomes 4294967295 and is refused
  // just as 2 is. On failure *value stays untouched, so callers may pass an uninitialised int as
  // long as they test the result.
  if (!debug_field_int(line, key, &v) || static_cast<unsigned>(v) > 1u) return false;
  *value = v;
  return true;
}

// The xlate report can be 1 MiB: static, never on a guest fiber's stack.
char s_xlate_buf[1048576];

// Binds lockstep_command() to one of the two checkers; key names the reply member that holds its
// report.
struct LockstepOps {
  void (*set_record_only)(int);
  void (*set_window)(int, int);
  int (*report)(char*, int);
  const char* key;
};

void lockstep_command(int id, const char* line, const LockstepOps& ops, char* buf, int size) {
  // -1 marks an absent field, and a negative number in the request has the same effect.
  int lo = -1, hi = -1, record_only = -1;
  debug_field_int(line, "lo", &lo);
  debug_field_int(line, "hi", &hi);
  if (debug_field_int(line, "record_only", &record_only) && record_only >= 0) ops.set_record_only(record_only);
  // The window needs both ends. A request with only lo or only hi leaves it alone and still gets
  // the report.
  if (lo >= 0 && hi >= 0) ops.set_window(lo, hi);
  buf[0] = '\0';
  ops.report(buf, size);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, ops.key, buf);
}

}  // namespace

extern "C" {

void handle_data_shards(int id, const char* line) {
  int on;
  if (switch_field(line, "enable", &on)) ds_set_enabled(on);
  static char stats[1024];
  stats[0] = '\0';
  ds_stats_json(stats, sizeof stats);
  // The text follows "ok" without a key of its own, so ds_stats_json() has to supply complete
  // "name":value members, not an object in braces.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_vsync_query_hle(int id, const char* line) {
  int on;
  // The three switches are independent, and one request may set several before the statistics are
  // read.
  if (switch_field(line, "enable", &on)) psx_vsync_query_hle_set_enabled(on);
  if (switch_field(line, "horizon", &on)) psx_vsync_query_hle_set_horizon_enabled(on);
  if (switch_field(line, "extra", &on)) psx_vsync_query_hle_set_extra_horizon_enabled(on);
  char stats[512] = "";
  psx_vsync_query_hle_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void handle_warm_cd_route(int id, const char* line) {
  int on;
  if (switch_field(line, "enable", &on)) cdrom_warm_route_set_enabled(on);
  char stats[512] = "";
  cdrom_warm_route_stats_json(stats, sizeof stats);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

void handle_idle_skip(int id, const char* line) {
  int on;
  // Writes the flag directly, while the reply asks psx_idle_skip_is_enabled() for the state.
  if (switch_field(line, "enable", &on)) g_idle_skip_enabled = on;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
      "\"last_quantum\":%u}",
      id, psx_idle_skip_is_enabled(), static_cast<unsigned long long>(g_idle_skip_count),
      static_cast<unsigned long long>(g_idle_skip_cycles), g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void handle_lockstep(int id, const char* line) {
  static char buf[4096];
  lockstep_command(id, line, LockstepOps{ls_set_record_only, ls_set_window, ls_get_diverge_json, "lockstep"}, buf,
                   sizeof buf);
}

void handle_lockstep_func(int id, const char* line) {
  static char buf[8192];
  lockstep_command(id, line,
                   LockstepOps{ls_func_set_record_only, ls_func_set_window, ls_get_func_json, "lockstep_func"}, buf,
                   sizeof buf);
}

void handle_ping(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%d}",
                        id, static_cast<unsigned long long>(s_frame_count),
                        static_cast<unsigned long long>(crash_trace_unknown_seq_get()),
                        static_cast<int>(debug_unknown_unique_count()));
}

void handle_xlate(int id, const char* line) {
  char sub[32];
  if (!json_get_str(line, "sub", sub, sizeof sub)) std::strcpy(sub, "stats");
  int n = text_xlate_debug_json(sub, s_xlate_buf, static_cast<int>(sizeof s_xlate_buf));
  // A result of zero or less empties the buffer, which also keeps the report of an earlier request
  // out of this reply. A length of 1048576 or more gets a terminator forced into the last byte,
  // index 1048575, so that %s stops inside the buffer.
  if (n <= 0) s_xlate_buf[0] = '\0';
  else if (n > static_cast<int>(sizeof s_xlate_buf) - 1) s_xlate_buf[sizeof s_xlate_buf - 1] = '\0';
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, s_xlate_buf);
}

void handle_game_options(int id, const char*) {
  static char report[3072];
  report[0] = '\0';
  game_options_debug_json(report, sizeof report);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, report);
}

}  // extern "C"
