/*
 * Reads and adjusts the widescreen and scanline settings at run time. A field usually starts at a
 * value that means absent, so a handler changes just what the request names and can serve as a
 * query; a few commands instead require their fields or use working defaults. Settings go to the
 * GTE, the GPU code, the host's settings hooks or plain globals, and many replies read them back
 * after the change. Long reports are built in heap text by their own JSON writers, while the
 * census dump goes to a file.
 */
#include "runtime/debug/debug_cmd_ws.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/gpu/ws_census.h"
#include "runtime/gpu/ws_cull_cone.h"
#include "runtime/gpu/ws_nw_draw.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/interp/interp.h"

namespace {

// The value that stands for an absent field where any int may be stored.
constexpr int kAbsent = -123456789;

// Sizes the three result arrays and the sort order, and is the limit given to
// gte_dome_probe_dump().
constexpr int kDomeProbeEntries = 48;

// "{"id":%d,"ok":true," in a heap text of size bytes, then what json
// writes in the room left below limit, then "}".
void members_reply(int id, size_t size, size_t limit, int (*json)(char*, int)) {
  // limit must stay below size: the callers keep 4 bytes back, which hold the closing brace and
  // the terminator.
  DebugText t;
  if (!debug_text_open(&t, size)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,", id);
  // json writes directly behind the text, bypassing add(), so the length is advanced by hand. This
  // relies on the result being the number of characters stored, not the number wanted. On zero or
  // less the length stays and the terminator below cuts off whatever was written.
  const int written = json(t.buf + t.len, static_cast<int>(limit - t.len));
  if (written > 0) t.len += static_cast<size_t>(written);
  t.buf[t.len] = '\0';
  t.add("}");
  debug_text_send(&t);
}

}  // namespace

extern "C" {

void handle_ws_aspect_cone_site(int id, const char* line) {
  uint32_t address;
  if (!debug_field_hex(line, "address", &address)) return send_error(id, "missing address");
  // s[0] is the site's address and s[1] to s[8] are the counters, in the order in which the reply
  // prints them.
  uint64_t s[9];
  if (!gpu_ws_get_aspect_cone_site_debug(address, s)) return send_error(id, "aspect-cone site not configured");
  using ull = unsigned long long;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
                        "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
                        "\"outside_reject\":%llu,\"queue_reject\":%llu}",
                        id, static_cast<uint32_t>(s[0]), static_cast<ull>(s[1]), static_cast<ull>(s[2]),
                        static_cast<ull>(s[3]), static_cast<ull>(s[4]), static_cast<ull>(s[5]),
                        static_cast<ull>(s[6]), static_cast<ull>(s[7]), static_cast<ull>(s[8]));
}

void handle_ws_margin(int id, const char* line) {
  int value;
  // -1 is a valid request that clears the override, and 0 forces a margin of zero, so an absent
  // field has to be told apart by the return value and not by a default.
  if (!debug_field_int(line, "value", &value) || value < -1) {
    return send_error(id, "missing value (>=0 to force, -1 to clear)");
  }
  gpu_ws_set_margin_override(value);
  GpuWsDebug d{};
  // Queried after the override is set; "override" itself echoes the request.
  gpu_ws_get_debug(&d);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}",
                        id, value, d.x_margin, d.activation_margin, d.active);
}

void handle_ws_aspect(int id, const char* line) {
  int num = 0, den = 0;
  debug_field_int(line, "num", &num);
  debug_field_int(line, "den", &den);
  // The zero defaults let one test catch absent as well as non-positive numbers. Both fields are
  // needed, since a ratio with one old half would make no sense.
  if (num <= 0 || den <= 0) return send_error(id, "need num>0 den>0 (4 3 = squash off)");
  gte_set_display_aspect(num, den);  // the GTE's factor only, never the GPU's aspect
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_ws_nw(int id, const char* line) {
  int on = -1;
  debug_field_int(line, "on", &on);
  // A negative or absent "on" makes this a query; any positive number turns the mode on.
  if (on >= 0) g_psx_host.debug_settings.set_native_wide(on != 0);
  GpuWsDebug d{};
  gpu_ws_get_debug(&d);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d}", id,
                        g_psx_host.debug_settings.get_native_wide(), d.mode, d.nw_extra);
}

void handle_scanline(int id, const char* line) {
  int on = -1, pct = -1;
  debug_field_int(line, "on", &on);
  debug_field_int(line, "pct", &pct);
  float strength = 0.0f;
  // The setter takes both values at once, so the current ones are fetched first to fill in for an
  // absent field. A pct of 25 becomes 0.25, while one outside 0 to 100, such as 150, keeps the
  // present strength.
  const int current = g_psx_host.debug_settings.get_scanlines(&strength);
  g_psx_host.debug_settings.set_scanlines(on < 0 ? current : on != 0, pct >= 0 && pct <= 100 ? pct / 100.0f : strength);
  const int flag = g_psx_host.debug_settings.get_scanlines(&strength);
  // Adding 0.5 rounds to the nearest percent; plain truncation could report one less after the
  // trip through float.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, flag,
                        static_cast<int>(strength * 100.0f + 0.5f));
}

void handle_ws_far_threshold(int id, const char* line) {
  int t = kAbsent;
  debug_field_int(line, "t", &t);
  if (t != kAbsent) gte_ws_set_far_threshold(t);
  uint32_t sz_min, sz_max, sz_n, sz_far;
  // Because reading restarts the statistics, each reply covers only the time since the previous
  // read, and a request meant just to set the threshold uses them up as well.
  gte_ws_get_sz_stats(&sz_min, &sz_max, &sz_n, &sz_far);  // and restarts them
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}",
                        id, gte_ws_get_far_threshold(), static_cast<int>(sz_min), static_cast<int>(sz_max), sz_n,
                        sz_far);
}

void handle_ws_dome(int id, const char* line) {
  // These are working defaults, not marks for absent fields: a bare request switches the expansion
  // on at 16:9, so this command cannot be used as a query.
  int on = 1, num = 16, den = 9;
  debug_field_int(line, "on", &on);
  debug_field_int(line, "num", &num);
  debug_field_int(line, "den", &den);
  gte_ws_set_dome_expand(on, num, den);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0, num, den);
}

void handle_ws_dome_probe(int id, const char* line) {
  int on = -1, thr = -1;
  debug_field_int(line, "on", &on);
  debug_field_int(line, "thr", &thr);
  // "thr" counts only together with "on"; if it is absent, -1 is passed along. Without "on" the
  // probe is left as it is and its table is just read.
  if (on >= 0) gte_dome_probe(on, thr);
  uint32_t ra[kDomeProbeEntries], hits[kDomeProbeEntries], max_sz[kDomeProbeEntries];
  const int n = gte_dome_probe_dump(ra, hits, max_sz, kDomeProbeEntries);
  // Most hits first; equal counts keep their table order.
  int order[kDomeProbeEntries];
  // Insertion sort over indices, so the three arrays stay in place. Hits of 5, 9, 5 give the order
  // 1, 0, 2: the strict comparison stops an entry from passing an equal one.
  for (int i = 0; i < n; ++i) {
    int at = i;
    while (at > 0 && hits[order[at - 1]] < hits[i]) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = i;
  }
  char buf[4096];
  DebugText t{buf, sizeof buf, 0, 0};
  buf[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, n);
  // An entry takes at most 56 characters, so below 4016 of the 4096 bytes there is room for one
  // more and the closing brackets. 48 entries need 2688 at most, so the limit only matters if
  // kDomeProbeEntries grows.
  for (int k = 0; k < n && t.len < 4016; ++k) {
    const int i = order[k];
    t.add("%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", k ? "," : "", ra[i], hits[i], static_cast<int>(max_sz[i]));
  }
  t.add("]}");
  debug_server_send_line(buf);
}

void handle_ws_hud_mode(int id, const char* line) {
  int tag_rects = -1;
  debug_field_int(line, "tag_rects", &tag_rects);
  // Absent and negative values are refused alike. The setter gets the number as given, while the
  // reply reduces it to 0 or 1.
  if (tag_rects < 0) return send_error(id, "missing tag_rects (0|1)");
  gpu_ws_set_nw_hud_tag_rects(tag_rects);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, tag_rects != 0);
}

void handle_ws_backdrop_ring(int id, const char*) { members_reply(id, 65536, 65532, psx_ws_backdrop_ring_json); }

void handle_ws_ui_groups(int id, const char*) { members_reply(id, 524288, 524284, psx_ws_ui_groups_json); }

void handle_ws_backdrop_margin(int id, const char* line) {
  int m = kAbsent;
  debug_field_int(line, "m", &m);
  // Negative margins are meaningful here, which is why absence is marked by kAbsent and not by -1.
  if (m != kAbsent) g_ws_bd_margin = m;
  const int32_t v = g_ws_bd_margin;
  // The sign selects the mode: -1 gives whole-row, 0 off and 8 widen-cols.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v,
                        v < 0 ? "whole-row" : v == 0 ? "off" : "widen-cols");
}

void handle_ws_backdrop_stretch(int id, const char* line) {
  int on = -1, pct = -1, thresh = -1, mode = -1;
  debug_field_int(line, "on", &on);
  debug_field_int(line, "pct", &pct);
  debug_field_int(line, "thresh", &thresh);
  debug_field_int(line, "mode", &mode);
  // Stored as given: the drawing code reads any non-zero "on" as on.
  if (on >= 0) g_ws_bd_stretch_on = on;
  // There is no upper bound on the percentage, threshold or mode; negative numbers count as
  // absent.
  if (pct >= 0) g_ws_bd_stretch_pct = pct;
  if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
  if (mode >= 0) g_ws_bd_phase_mode = mode;
  // The "dbg" members are only read here, so they show what the drawing code last left and not the
  // effect of this request.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{"
                        "\"applied\":%d,\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,"
                        "\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                        g_bdg_applied, g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo,
                        g_ws_backdrop_hi, g_bdg_src_lo, g_bdg_src_hi);
}

void handle_ws_dbg_stretch(int id, const char* line) {
  int mode = -1, pct = -1;
  debug_field_int(line, "mode", &mode);
  debug_field_int(line, "pct", &pct);
  // Any mode from 0 up forces the two stretch settings as well, and mode 0 does not restore them.
  // handle_ws_backdrop_stretch() can set them back, as it writes the same globals.
  if (mode >= 0) {
    // A debug rule only shows while the stretch runs in phase mode 1.
    g_dbg_mode = mode;
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 1;
  }
  if (pct >= 0) g_ws_bd_stretch_pct = pct;
  uint32_t v;
  // The range is kept without the top three address bits, so 0x80100000 is stored as 0x00100000.
  // The clut is cut to 16 bits: 0x12345 becomes 0x2345.
  if (debug_field_hex(line, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
  if (debug_field_hex(line, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
  if (debug_field_hex(line, "clut", &v)) g_dbg_clut = v & 0xFFFFu;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                        "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
                        static_cast<int>(g_dbg_match_n), static_cast<int>(g_dbg_match_tagged), g_bdg_applied);
}

void handle_ws_census(int id, const char* line) {
  char action[16];
  if (json_get_str(line, "action", action, sizeof action) &&
      (std::strcmp(action, "on") == 0 || std::strcmp(action, "off") == 0)) {
    // The second letter tells "on" from "off", which works only because the comparisons above let
    // no other word through. Any other action falls through to the dump.
    const int on = gpu_ws_census_set(action[1] == 'n');
    return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                                 static_cast<unsigned long long>(gpu_ws_census_seq()));
  }
  int start = -1, end = -1;
  debug_field_int(line, "start", &start);
  debug_field_int(line, "end", &end);
  if (start < 0 || end < 0) return send_error(id, "missing start/end (or action on|off)");
  // The preset name is used when the request has no "out".
  char out[256] = "psx_census.csv";
  json_get_str(line, "out", out, sizeof out);
  // Must come before the dump, which opens the file under the name from the request. The base is
  // the current working directory.
  if (!platform::path_confined_to(".", out)) {
    return send_error(id, "path refused (relative path inside the run folder only)");
  }
  // A negative result means that the file could not be opened; 0 rows is a normal answer.
  const int rows = gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), out);
  if (rows < 0) return send_error(id, "census dump: cannot open file");
  char echoed[1024];
  // The name comes from the request and may contain quotes or backslashes, which would break the
  // JSON reply if echoed as they are.
  debug_json_escape(out, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id, rows, echoed,
                        static_cast<unsigned long long>(gpu_ws_census_seq()));
}

void handle_kzp5_freshfix(int id, const char* line) {
  int on = -1, validate = 0;
  debug_field_int(line, "on", &on);
  debug_field_int(line, "validate", &validate);
  // Applied before the validation, so one request can switch the setting and check the result.
  if (on >= 0) gpu_ws_kzp5_set_freshfix(on);
  // When no validation is requested, the reply carries this total of 0 and bad of -1.
  int total = 0, bad = -1;
  if (validate > 0) total = gpu_ws_kzp5_validate(&bad);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
                        "\"validate_bad\":%d}",
                        id, gpu_ws_kzp5_freshfix_get(), static_cast<long>(gpu_ws_kzp5_refill_cols()), total, bad);
}

}  // extern "C"
